#!/usr/bin/env bash
# Long equality run of the indexed tier step against the row-order scan:
# random code lists (2 000 000 unless given), outside CI.
#   scripts/tier-equality.sh [COUNT] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release-tests -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release-tests -j2 --target tier_tests
TOVREL_TIER_LISTS="${1:-2000000}" TOVREL_TIER_SEED="${2:-1}" \
  build/release-tests/tests/tiers/tier_tests --gtest_also_run_disabled_tests \
  --gtest_filter='TierIndex.DISABLED_AgreesWithScanOnManyRandomLists'
