#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# usage: scripts/deps.sh [MORE_PACKAGES...]
set -euo pipefail
pkgs=(build-essential cmake pkg-config python3 libgtest-dev libtinyxml-dev libsqlite3-dev sqlite3 help2man man-db dpkg-dev
      clang libclang-rt-14-dev libbenchmark-dev libcpp-httplib-dev libboost-dev nlohmann-json3-dev chromium
      python3-dev python3-pip python3-venv python3-setuptools python3-numpy python3-pandas
      python3-dask python3-distributed python3-pytest "$@")
# The page's browser test runs on Node.js; the machine image may bring its own.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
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
