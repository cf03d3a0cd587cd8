#!/usr/bin/env bash
# Builds everything and runs all tests: once plain, the PostgreSQL extension
# against a real server, the installed files, then once under AddressSanitizer and
# UndefinedBehaviorSanitizer, once under ThreadSanitizer (grouping from several
# threads), and a short fuzz pass.
set -euo pipefail
cd "$(dirname "$0")/.."
# The server and its headers, so that the extension is built and tested.
scripts/deps.sh postgresql-15 postgresql-server-dev-15
jobs="$(nproc)"
# axe-core, from the npm registry, for the page's accessibility check in the
# browser test (found when build/test is configured). The machine's Node.js may
# bring its own npm, which Debian's npm package conflicts with.
if [ ! -f build/axe/node_modules/axe-core/axe.min.js ]; then
  command -v npm >/dev/null 2>&1 || scripts/deps.sh npm
  npm install --prefix build/axe --no-audit --no-fund --loglevel=error axe-core@4
fi
# Configured for /usr, as the Debian packages are made from it (test-install.sh).
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build/test -j"$jobs"
(cd build/test && ctest --output-on-failure -j"$jobs")
# The R package, built against this build and checked with R CMD check.
r/run-tests.sh build/test
scripts/test-postgresql.sh build/test
scripts/test-install.sh build/test
# The Python package: its wheel built from the tree, installed in a venv, its tests.
scripts/test-python.sh build/test
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTOVREL_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")
scripts/test-tsan.sh
# A short fuzz pass on the instrumented build: 20 s per target, about three
# minutes with the clang build.
scripts/fuzz.sh 20
