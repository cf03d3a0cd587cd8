#!/usr/bin/env bash
# The long equality run: explains RECORDS generated records (default 200 000)
# and checks each against TOVREL's outputs, the JSON form and the trace's own
# sums. Not part of CI; takes some seconds per 100 000 records.
set -euo pipefail
cd "$(dirname "$0")/.."
records="${1:-200000}"
cmake -S . -B build/release-tests -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release-tests --target explain_tests -j2 >/dev/null
TOVREL_PROPERTY_RECORDS="$records" build/release-tests/tests/explain/explain_tests \
  --gtest_filter='ExplainProperty.*'
