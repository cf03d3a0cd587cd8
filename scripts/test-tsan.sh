#!/usr/bin/env bash
# Builds the several-threads grouping test with ThreadSanitizer and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVREL_SANITIZE_THREAD=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target threads_test tier_first_load_test >/dev/null
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/threads/threads_test"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/threads/tier_first_load_test"
echo "test-tsan: grouping from several threads is race-free and gives the sequential results; so is the first load of the tier tables"
