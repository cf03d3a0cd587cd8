#!/usr/bin/env bash
# Builds the Python package's wheel from the tree with the library of a CMake
# build, installs it into a fresh venv over Debian's numpy, pandas and Dask,
# runs its tests there against that build's `tovrel` command, and sends the
# shared corpus's items objects through it (tests/corpus/corpus_test.py).
# usage: scripts/test-python.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
py=/usr/bin/python3
# Nothing is fetched: Debian's packages only.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
work=$(mktemp -d)
# The package's own build files stay out of the tree, also when the build fails.
top=$(pwd)
trap 'rm -rf "$work" "$top/python/build" "$top/python/tovrel.egg-info"' EXIT
rm -rf python/build python/tovrel.egg-info
TOVREL_BUILD_DIR=$build "$py" -m pip wheel --no-build-isolation --no-deps -q ./python -w "$work/dist"
"$py" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index "$work"/dist/tovrel-*.whl
# From outside the tree, so the installed package is the one imported.
cd "$work"
TOVREL_CLI=$build/cli/tovrel "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$OLDPWD/python/tests"
# The shared corpus's items objects through the installed package, held to
# the C library of the same build.
cd "$top"
corpus_gen=()
[ -x "$build/tests/sqlite/sqlite_gen_records" ] &&
  corpus_gen=(--gen-records "$build/tests/sqlite/sqlite_gen_records" --tier-tables grouper/tiertables)
"$py" tests/corpus/corpus_test.py --tovrel "$build/cli/tovrel" \
  --libtovrel "$build/libtovrel/libtovrel.so" --examples examples "${corpus_gen[@]}" \
  --only C,Python --python "$work/venv/bin/python" >"$work/corpus.log" 2>&1 ||
  { cat "$work/corpus.log" >&2; echo "test-python: the package differs from the C library on the corpus" >&2; exit 1; }
grep '^Python' "$work/corpus.log"
echo "test-python: the corpus's items agree with the C library"
