#!/bin/sh
# Load and attack on `tovrel serve` over loopback (outside ctest; bounded).
#   scripts/load-web.sh [TOVREL_BINARY] [load_web.py options]
# With no options it runs the full goals: 1000 trickling connections for
# 30 s, 64 keep-alive clients for 60 s and the 143 364-attribute document.
# Shorter runs: --trickle-seconds 5 --keepalive-seconds 5 --only a|b|c.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tovrel=${1:-$root/build/release/cli/tovrel}
[ $# -gt 0 ] && shift
[ -x "$tovrel" ] || { echo "load-web.sh: no tovrel binary at $tovrel" >&2; exit 2; }
# A thousand connections need a descriptor each, on both ends.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# The C++ client of the tests, when built beside the binary, drives (b).
web_load=$(dirname "$(dirname "$tovrel")")/tests/web/web_load
if [ -x "$web_load" ]; then set -- --web-load "$web_load" "$@"; fi
exec /usr/bin/python3 "$here/load_web.py" "$tovrel" "$root/examples" "$@"
