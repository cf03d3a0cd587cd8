#!/usr/bin/env bash
# Checks what `cmake --install` and the Debian package deliver, as a user of
# them would: consumers in C (pkg-config), C++ (find_package) and Python
# (ctypes) group a bundled record through the installed libtovrel.so, and the
# .deb installs, answers and removes cleanly.
# usage: scripts/test-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "test-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libtovrel.so' -print -quit)")
[ -n "$libdir" ] || fail "libtovrel.so not installed"
for f in bin/tovrel include/tovrel/tovrel.h share/bash-completion/completions/tovrel \
         share/man/man1/tovrel.1 share/tovrel/oracle/01_library.sql; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for f in libtovrel.so.4 pkgconfig/tovrel.pc cmake/tovrel/tovrelConfig.cmake tovrel/libtovrelproc.so; do
  [ -e "$libdir/$f" ] || fail "not installed: $libdir/$f"
done

# What the installed command says for the first records is what every consumer must say.
records=examples/records.txt
"$prefix/bin/tovrel" group "$records" 2>/dev/null | tail -n +2 | cut -d, -f3- >"$work/expected"
[ -s "$work/expected" ] || fail "tovrel group gave no rows"

export LD_LIBRARY_PATH=$libdir
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/c_consumer" examples/c/group_records.c \
  $(pkg-config --cflags --libs tovrel)
"$work/c_consumer" "$records" >"$work/c_rows"
diff -u "$work/expected" "$work/c_rows" || fail "C consumer differs from tovrel group"

cmake -S examples/cmake-consumer -B "$work/cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cxx" >/dev/null
xml_expected=$("$prefix/bin/tovrel" group --xml examples/xml/fim_2_60.xml 2>/dev/null | tail -1 | cut -d, -f3-)
"$work/cxx/group_xml" examples/xml/fim_2_60.xml /no/such.xml >"$work/cxx_rows"
grep -qxF "examples/xml/fim_2_60.xml: $xml_expected" "$work/cxx_rows" ||
  fail "C++ consumer: $(cat "$work/cxx_rows") (expected $xml_expected)"
grep -qxF "/no/such.xml: 99 Could not load xml file /no/such.xml. Error=Failed to open file. Exiting." \
  "$work/cxx_rows" || fail "C++ consumer: no failure line"

python3 examples/python/group_records.py --library "$libdir/libtovrel.so.4" "$records" >"$work/py_rows"
diff -u "$work/expected" "$work/py_rows" || fail "Python example differs from tovrel group"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH

# The SQLite extension, where the build made one, loaded by name from the installed tree.
if [ -e "$build/sqlite/libtovrel_sqlite.so" ]; then
  [ -e "$libdir/tovrel/libtovrel_sqlite.so" ] || fail "not installed: $libdir/tovrel/libtovrel_sqlite.so"
  if command -v sqlite3 >/dev/null; then
    sqlite3 -batch -cmd ".load $libdir/tovrel/libtovrel_sqlite" :memory: \
      "select g.status, g.cmg, g.motor_score, g.cog_score, g.age, g.grouper_version,
              g.program_version from tovrel(cast(readfile('$records') as text)) g" |
      tr '|' , >"$work/sqlite_row"
    head -1 "$work/expected" | diff -u - "$work/sqlite_row" || fail "installed SQLite extension differs"
  fi
fi
echo "test-install: installed tree and its C, C++ and Python consumers agree with tovrel group"

# The package: only where installing it cannot harm (root on a throwaway machine, or asked to).
if [ "$(id -u)" -ne 0 ] || { [ -z "${CI:-}" ] && [ -z "${TOVREL_TEST_DEB:-}" ]; }; then
  echo "test-install: .deb test skipped (runs as root in CI, or with TOVREL_TEST_DEB=1)"
  exit 0
fi
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/tovrel_*.deb)
echo "test-install: $(basename "$deb") depends on: $(dpkg-deb --field "$deb" Depends)"
# The PostgreSQL extension, where the build made it: module and every script.
if [ -f "$build/postgresql/tovrel.so" ]; then
  dpkg-deb -c "$deb" >"$work/deb_files"
  for f in lib/postgresql/15/lib/tovrel.so share/postgresql/15/extension/tovrel.control \
           share/postgresql/15/extension/tovrel--1.0--1.1.sql \
           share/postgresql/15/extension/tovrel--1.1--1.2.sql \
           share/postgresql/15/extension/tovrel--1.3.sql share/postgresql/15/extension/tovrel--1.2--1.3.sql; do
    grep -q " \./usr/$f\$" "$work/deb_files" || fail "the package lacks /usr/$f"
  done
fi
dpkg -i "$deb" >/dev/null
trap 'dpkg --purge tovrel >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
/usr/bin/tovrel --version | grep -q '^tovrel 4.00' || fail "installed tovrel --version"
man -w tovrel >/dev/null || fail "man -w tovrel finds no page"
/usr/bin/tovrel group "$records" 2>/dev/null | tail -n +2 | cut -d, -f3- | diff -q - "$work/expected" >/dev/null ||
  fail "packaged tovrel groups differently"
dpkg --purge tovrel >/dev/null
[ ! -e /usr/bin/tovrel ] || fail "removal left /usr/bin/tovrel"
! dpkg-query -W tovrel >/dev/null 2>&1 || fail "package still registered after removal"
echo "test-install: $(basename "$deb") installs, runs and removes cleanly"
