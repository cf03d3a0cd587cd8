#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# usage: scripts/deps.sh [--build] [MORE_PACKAGES...]
#   --build  only what building the libraries and the tovrel command needs
#            (compiler, cmake, TinyXML, Boost and JSON headers, Python for
#            the generated tables); without it, also what the tests, the
#            sanitizer and fuzz builds, the page's browser test, the Python
#            and R packages, the manual and package checks and the benchmarks need.
set -euo pipefail
build=(build-essential cmake pkg-config python3 libtinyxml-dev libboost-dev nlohmann-json3-dev)
tests=(libgtest-dev libsqlite3-dev sqlite3 man-db mandoc lintian bash-completion dpkg-dev
       clang libclang-rt-14-dev libbenchmark-dev libcpp-httplib-dev chromium
       python3-dev python3-pip python3-venv python3-setuptools python3-numpy python3-pandas
       python3-dask python3-distributed python3-pytest
       r-base-dev r-cran-jsonlite r-cran-testthat r-cran-data.table r-cran-dplyr)
pkgs=("${build[@]}")
if [ "${1:-}" = "--build" ]; then
  shift
else
  pkgs+=("${tests[@]}")
  # The page's browser test runs on Node.js; the machine image may bring its own.
  command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
fi
pkgs+=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    "${missing[@]}"
fi
