#!/usr/bin/env bash
# Builds the R package against a build of the project and checks it: installs
# it, runs `R CMD check --no-manual` (its tests included: the bundled
# examples, and 10 000 generated records held against the `tovrel` command of
# the same build), and fails on any ERROR or WARNING; then sends the shared
# corpus's items objects through the installed package.
# usage: r/run-tests.sh BUILD_DIR   (libtovrel and the tovrel command built there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
[ -x "$build/cli/tovrel" ] || { echo "run-tests: $build/cli/tovrel is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 postgresql/test/make_records.py 10000 20261213 >"$work/generated.txt"
# The bundled copies of the examples must be the project's examples.
for f in records.txt items.csv xml/fim_2_60.xml xml/fim_2_60.txt xml/fim_3_10.xml \
         xml/fim_3_10.txt xml/gg_4_00.xml xml/gg_4_00.txt; do
  cmp -s "examples/$f" "r/inst/extdata/$f" || { echo "run-tests: r/inst/extdata/$f differs from examples/$f" >&2; exit 1; }
done

# R CMD check looks packages up in the repositories set: an empty local one,
# so that nothing is fetched from outside.
mkdir -p "$work/repo/src/contrib"
: >"$work/repo/src/contrib/PACKAGES"
echo "options(repos = c(local = \"file://$work/repo\"))" >"$work/Rprofile"
export R_PROFILE=$work/Rprofile
export TOVREL_BUILD=$build TOVREL_CLI=$build/cli/tovrel TOVREL_R_RECORDS=$work/generated.txt
root=$(pwd)
(cd "$work" && R CMD build --no-build-vignettes "$root/r" >build.log 2>&1) ||
  { cat "$work/build.log" >&2; exit 1; }
tarball=$(ls "$work"/tovrel_*.tar.gz)
status=0
(cd "$work" && R CMD check --no-manual "$tarball") >"$work/check.log" 2>&1 || status=$?
cat "$work/check.log"
if [ "$status" -ne 0 ] || grep -qE '^Status: .*(ERROR|WARNING)' "$work/check.log"; then
  [ -f "$work/tovrel.Rcheck/tests/testthat.Rout.fail" ] && cat "$work/tovrel.Rcheck/tests/testthat.Rout.fail"
  echo "run-tests: R CMD check failed" >&2
  exit 1
fi
# The tests' summary, with the reason for each skip.
sed -n '/\[ FAIL/,$p' "$work/tovrel.Rcheck/tests/testthat.Rout"
# The tests ran, not skipped for want of the command or the records.
grep -qE '\((the tovrel command|generated records)\) not given' "$work/tovrel.Rcheck/tests/testthat.Rout" &&
  { echo "run-tests: the comparisons with the tovrel command were skipped" >&2; exit 1; }

# Installed from an installed tree too, found through its pkg-config file, and
# loaded from there with no library path set.
prefix=$work/prefix
for component in library development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
mkdir "$work/lib"
(unset TOVREL_BUILD; TOVREL_PREFIX=$prefix R CMD INSTALL -l "$work/lib" "$tarball") >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "run-tests: R CMD INSTALL with TOVREL_PREFIX failed" >&2; exit 1; }
ldd "$work/lib/tovrel/libs/tovrel.so" >"$work/ldd"
grep -q "$prefix/.*libtovrel.so" "$work/ldd" ||
  { echo "run-tests: the package does not load libtovrel from $prefix" >&2; exit 1; }
"$build/cli/tovrel" group --quiet examples/records.txt 2>/dev/null | tail -n +2 | cut -d, -f4 >"$work/expected"
Rscript -e "library(tovrel, lib.loc = '$work/lib')" \
        -e "writeLines(tovrel_group(readLines('examples/records.txt'))\$cmg)" >"$work/got"
diff -u "$work/expected" "$work/got" || { echo "run-tests: installed from a prefix, the package groups differently" >&2; exit 1; }

# The shared corpus's items objects through the installed package, held to
# the C library of the same build (tests/corpus/corpus_test.py).
corpus_gen=()
[ -x "$build/tests/sqlite/sqlite_gen_records" ] &&
  corpus_gen=(--gen-records "$build/tests/sqlite/sqlite_gen_records" --tier-tables grouper/tiertables)
/usr/bin/python3 tests/corpus/corpus_test.py --tovrel "$build/cli/tovrel" \
  --libtovrel "$build/libtovrel/libtovrel.so" --examples examples "${corpus_gen[@]}" \
  --only C,R --r-lib "$work/lib" >"$work/corpus.log" 2>&1 ||
  { cat "$work/corpus.log" >&2; echo "run-tests: the package differs from the C library on the corpus" >&2; exit 1; }
grep '^R ' "$work/corpus.log"

# The package's C code under AddressSanitizer and UndefinedBehaviorSanitizer:
# built with them, its tests run in an R that loads their runtimes first.
cat >"$work/asan.mk" <<'MK'
CFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -Wall -Wextra -Wno-cast-function-type
LDFLAGS = -fsanitize=address,undefined
MK
mkdir "$work/asanlib"
R_MAKEVARS_USER=$work/asan.mk R CMD INSTALL --no-test-load -l "$work/asanlib" "$tarball" >"$work/asan-install.log" 2>&1 ||
  { cat "$work/asan-install.log" >&2; echo "run-tests: the sanitizer build failed" >&2; exit 1; }
if grep -q 'warning:' "$work/asan-install.log"; then
  grep 'warning:' "$work/asan-install.log" >&2; echo "run-tests: compiler warnings" >&2; exit 1
fi
(cd r/tests &&
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 R_LIBS="$work/asanlib" \
  Rscript -e 'testthat::test_dir("testthat", package = "tovrel", load_package = "installed",
                                 reporter = "summary", stop_on_failure = TRUE)') \
  >"$work/asan-tests.log" 2>&1 ||
  { cat "$work/asan-tests.log" >&2; echo "run-tests: tests under the sanitizers failed" >&2; exit 1; }
grep -q 'ERROR: AddressSanitizer\|runtime error' "$work/asan-tests.log" &&
  { cat "$work/asan-tests.log" >&2; echo "run-tests: sanitizer report" >&2; exit 1; }
echo "run-tests: R package checked against $build, installed from an installed tree, and clean under ASan and UBSan"
