#!/usr/bin/env bash
# Checks what `cmake --install` and the Debian packages deliver, as a user of
# them would: consumers in C (pkg-config), C++ (find_package) and Python
# (ctypes) group a bundled record through the installed libtovrel.so, each
# finding it the way the README says, with no LD_LIBRARY_PATH; and the
# packages hold what their names say, pass lintian, install, answer and
# remove cleanly.
# usage: scripts/test-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "test-install: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
# It says how programs find libtovrel.so there.
grep -q "^-- libtovrel.so is in $prefix/.*-Wl,-rpath,.*LD_LIBRARY_PATH=.*ldconfig" "$work/install.log" ||
  fail "a prefix install does not say how to find libtovrel.so"
libdir=$(dirname "$(find "$prefix" -name 'libtovrel.so' -print -quit)")
[ "$libdir" != . ] || fail "libtovrel.so not installed"
for f in bin/tovrel include/tovrel/tovrel.h share/bash-completion/completions/tovrel \
         share/man/man1/tovrel.1.gz share/doc/tovrel/README.md.gz share/tovrel/oracle/01_library.sql; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for f in libtovrel.so.4 pkgconfig/tovrel.pc cmake/tovrel/tovrelConfig.cmake tovrel/libtovrelproc.so; do
  [ -e "$libdir/$f" ] || fail "not installed: $libdir/$f"
done
# The packages' own documents stay out of a plain install.
[ ! -e "$prefix/share/doc/tovrel/copyright" ] || fail "a prefix install got the package's copyright"
if command -v man >/dev/null; then
  man -l "$prefix/share/man/man1/tovrel.1.gz" 2>&1 | grep -q "EXIT STATUS" || fail "installed manual page unreadable"
fi

# What the installed command says for the first records is what every consumer must say.
records=examples/records.txt
"$prefix/bin/tovrel" group "$records" 2>/dev/null | tail -n +2 | cut -d, -f3-9 >"$work/expected"
[ -s "$work/expected" ] || fail "tovrel group gave no rows"

# C, through pkg-config, with the library's directory recorded in the program.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/c_consumer" examples/c/group_records.c \
  $(pkg-config --cflags --libs tovrel) -Wl,-rpath,"$(pkg-config --variable=libdir tovrel)"
"$work/c_consumer" "$records" >"$work/c_rows"
diff -u "$work/expected" "$work/c_rows" || fail "C consumer differs from tovrel group"
found=$(ldd "$work/c_consumer" | sed -n 's/.*libtovrel\.so\.4 => \([^ ]*\).*/\1/p')
[ "$(realpath "$found")" = "$(realpath "$libdir/libtovrel.so.4")" ] ||
  fail "C consumer loads '$found', not the installed library"
unset PKG_CONFIG_PATH

# C++, through find_package; CMake records the path.
cmake -S examples/cmake-consumer -B "$work/cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cxx" >/dev/null
xml_expected=$("$prefix/bin/tovrel" group --xml examples/xml/fim_2_60.xml 2>/dev/null | tail -1 | cut -d, -f3-9)
"$work/cxx/group_xml" examples/xml/fim_2_60.xml /no/such.xml >"$work/cxx_rows"
grep -qxF "examples/xml/fim_2_60.xml: $xml_expected" "$work/cxx_rows" ||
  fail "C++ consumer: $(cat "$work/cxx_rows") (expected $xml_expected)"
grep -qxF "/no/such.xml: 99 Could not load xml file /no/such.xml. Error=Failed to open file. Exiting." \
  "$work/cxx_rows" || fail "C++ consumer: no failure line"

python3 examples/python/group_records.py --library "$libdir/libtovrel.so.4" "$records" >"$work/py_rows"
diff -u "$work/expected" "$work/py_rows" || fail "Python example differs from tovrel group"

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

# The installed command reads tier tables imported into a data directory.
mkdir -p "$work/prefix-round"
scripts/tier-data-round.sh "$prefix/bin/tovrel" "$work/prefix-round"

# The packages: only where installing them cannot harm (root on a throwaway machine, or asked to).
if [ "$(id -u)" -ne 0 ] || { [ -z "${CI:-}" ] && [ -z "${TOVREL_TEST_DEB:-}" ]; }; then
  echo "test-install: .deb test skipped (runs as root in CI, or with TOVREL_TEST_DEB=1)"
  exit 0
fi

# A tree configured for another prefix is refused, naming the fix.
cmake -S . -B "$work/opt" -DCMAKE_INSTALL_PREFIX=/opt/tovrel -DTOVREL_BUILD_TESTS=OFF >/dev/null
if (cd "$work" && cpack -G DEB --config "$work/opt/CPackConfig.cmake" >"$work/opt.log" 2>&1); then
  fail "cpack made packages from a tree configured for /opt/tovrel"
fi
grep -q "CMAKE_INSTALL_PREFIX=/usr" "$work/opt.log" || { cat "$work/opt.log" >&2; fail "refusal does not name the fix"; }

# The packages come from a tree configured for /usr: this one, or one built here.
debbuild=$build
if [ "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")" != /usr ]; then
  debbuild=$work/deb
  echo "test-install: $build is not configured for /usr; building the packages' tree in $debbuild"
  (export DEB_BUILD_MAINT_OPTIONS=hardening=+all && eval "$(dpkg-buildflags --export=sh)" &&
   export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" &&
   cmake -S . -B "$debbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
     -DTOVREL_BUILD_TESTS=OFF >/dev/null &&
   cmake --build "$debbuild" -j"$(nproc)" >/dev/null)
fi
mkdir "$work/debs"
(cd "$work/debs" && cpack -G DEB --config "$debbuild/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb() { ls "$work"/debs/"$1"_*.deb 2>/dev/null || fail "no package $1"; }
command_deb=$(deb tovrel)
lib_deb=$(deb libtovrel4)
dev_deb=$(deb libtovrel-dev)
for d in "$command_deb" "$lib_deb" "$dev_deb"; do
  dpkg-deb -c "$d" | awk '{print $6}' | sed 's|^\./|/|' >"$d.files"
  name=$(dpkg-deb --field "$d" Package)
  for f in "/usr/share/doc/$name/copyright" "/usr/share/doc/$name/changelog.Debian.gz"; do
    grep -qxF "$f" "$d.files" || fail "$name lacks $f"
  done
  echo "test-install: $name depends on: $(dpkg-deb --field "$d" Depends)"
done
has() { grep -qxF "$2" "$1.files" || fail "$(basename "$1") lacks $2"; }
lacks() { ! grep -q "$2" "$1.files" || fail "$(basename "$1") holds $(grep "$2" "$1.files" | head -1)"; }
multiarch=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
has "$command_deb" /usr/bin/tovrel
has "$command_deb" /usr/share/man/man1/tovrel.1.gz
has "$command_deb" /usr/share/doc/tovrel/README.md.gz
has "$command_deb" "$multiarch/tovrel/libtovrelproc.so"
lacks "$command_deb" '^/usr/include\|\.pc$\|/cmake/\|libtovrel\.so'
has "$lib_deb" "$multiarch/libtovrel.so.4"
lacks "$lib_deb" '^/usr/include\|\.pc$\|/cmake/\|libtovrel\.so$\|/usr/bin'
has "$dev_deb" "$multiarch/libtovrel.so"
has "$dev_deb" "$multiarch/pkgconfig/tovrel.pc"
has "$dev_deb" /usr/include/tovrel/tovrel.h
[ "$(dpkg-deb --field "$command_deb" Recommends)" = bash-completion ] ||
  fail "tovrel does not recommend bash-completion, which its completion needs"
dpkg-deb --field "$dev_deb" Depends | grep -q "^libtovrel4 (= " || fail "libtovrel-dev does not depend on libtovrel4"
# The PostgreSQL extension, where the build made it: module, control file and
# every install and update script of the source tree.
pg_deb=""
if [ -f "$debbuild/postgresql/tovrel.so" ]; then
  pg_deb=$(ls "$work"/debs/postgresql-*-tovrel_*.deb) || fail "no PostgreSQL extension package"
  dpkg-deb -c "$pg_deb" >"$work/pg_files"
  pg=$(basename "$pg_deb" | sed -n 's/^postgresql-\([0-9]*\)-tovrel_.*/\1/p')
  extension_files=$(cd postgresql && ls tovrel.control tovrel--*.sql)
  for f in "lib/postgresql/$pg/lib/tovrel.so" $extension_files; do
    case $f in lib/*) ;; *) f=share/postgresql/$pg/extension/$f ;; esac
    grep -q " \./usr/$f\$" "$work/pg_files" || fail "the package lacks /usr/$f"
  done
fi
if command -v lintian >/dev/null; then
  # shellcheck disable=SC2086
  lintian --fail-on error "$command_deb" "$lib_deb" "$dev_deb" $pg_deb >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian finds errors"; }
  grep '^[EW]:' "$work/lintian.log" | sed 's/^/test-install: lintian: /' || true
fi

# Installed (not the PostgreSQL package: its files are the server's, which
# scripts/test-postgresql.sh installs by itself), used and removed.
packages="tovrel libtovrel4 libtovrel-dev"
trap 'dpkg --purge $packages >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg -i "$command_deb" "$lib_deb" "$dev_deb" >/dev/null
/usr/bin/tovrel --version | grep -q '^tovrel 4.00' || fail "installed tovrel --version"
man -w tovrel >/dev/null || fail "man -w tovrel finds no page"
/usr/bin/tovrel group "$records" 2>/dev/null | tail -n +2 | cut -d, -f3-9 | diff -q - "$work/expected" >/dev/null ||
  fail "packaged tovrel groups differently"
mkdir -p "$work/deb-round"
scripts/tier-data-round.sh /usr/bin/tovrel "$work/deb-round"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/c_system" examples/c/group_records.c $(pkg-config --cflags --libs tovrel)
"$work/c_system" "$records" | diff -q - "$work/expected" >/dev/null || fail "C consumer of the packages differs"
# shellcheck disable=SC2086
dpkg --purge $packages >/dev/null
for f in /usr/bin/tovrel "$multiarch/libtovrel.so.4" /usr/include/tovrel /usr/share/doc/tovrel; do
  [ ! -e "$f" ] || fail "removal left $f"
done
for p in $packages; do
  ! dpkg-query -W "$p" >/dev/null 2>&1 || fail "package $p still registered after removal"
done
echo "test-install: $(cd "$work/debs" && echo *.deb) pass lintian; $packages install, run and remove cleanly"
