#!/usr/bin/env bash
# Builds TinyXML 2.6.2 from Debian's own source package with AddressSanitizer
# and UndefinedBehaviorSanitizer, so that sanitizer and fuzz builds see
# inside the parser instead of linking Debian's uninstrumented library.
#
# usage: scripts/tinyxml-sanitized.sh OUTDIR [CXX [EXTRA_FLAGS...]]
# Leaves OUTDIR/include/tinyxml.h and OUTDIR/lib/libtinyxml.a. The source is
# kept in OUTDIR/src, so a second run only recompiles when asked to.
set -euo pipefail
out="${1:?usage: $0 OUTDIR [CXX [FLAGS...]]}"
cxx="${2:-c++}"
shift $(( $# >= 2 ? 2 : 1 ))
extra=("$@")
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if [ -f "$out/lib/libtinyxml.a" ] && [ -f "$out/include/tinyxml.h" ]; then
  exit 0
fi

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

src="$out/src"
if [ ! -f "$src/tinyxmlparser.cpp" ]; then
  # apt-get source needs a deb-src entry; the base image has only binary ones.
  if ! apt-get source --print-uris tinyxml >/dev/null 2>&1; then
    echo "tinyxml-sanitized: adding a deb-src entry for Debian bookworm" >&2
    $sudo_cmd tee /etc/apt/sources.list.d/tovrel-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $sudo_cmd apt-get update -qq
  fi
  fetch="$out/fetch"
  rm -rf "$fetch"
  mkdir -p "$fetch"
  # dpkg-source unpacks and applies Debian's patches (the header then forces
  # TIXML_USE_STL, as the installed one does).
  (cd "$fetch" && apt-get source -qq tinyxml=2.6.2-6+deb12u1 >/dev/null 2>&1 ||
                  apt-get source -qq tinyxml >/dev/null)
  dir="$(find "$fetch" -maxdepth 1 -type d -name 'tinyxml-*' | head -n1)"
  [ -n "$dir" ] && [ -f "$dir/tinyxmlparser.cpp" ] || {
    echo "tinyxml-sanitized: no TinyXML source unpacked" >&2
    exit 1
  }
  grep -q 'TIXML_PATCH_VERSION = 2' "$dir/tinyxml.h" &&
    grep -q 'TIXML_MINOR_VERSION = 6' "$dir/tinyxml.h" || {
    echo "tinyxml-sanitized: the source is not TinyXML 2.6.2" >&2
    exit 1
  }
  rm -rf "$src"
  mv "$dir" "$src"
  rm -rf "$fetch"
fi

flags=(-O1 -g -fPIC -fno-omit-frame-pointer -DTIXML_USE_STL
       -fsanitize=address,undefined -fno-sanitize-recover=undefined "${extra[@]}")
mkdir -p "$out/obj" "$out/lib" "$out/include"
objs=()
for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
  "$cxx" "${flags[@]}" -w -c "$src/$f.cpp" -o "$out/obj/$f.o"
  objs+=("$out/obj/$f.o")
done
rm -f "$out/lib/libtinyxml.a"
ar rcs "$out/lib/libtinyxml.a" "${objs[@]}"
cp "$src/tinyxml.h" "$src/tinystr.h" "$out/include/"
echo "tinyxml-sanitized: $out/lib/libtinyxml.a" >&2
