#!/usr/bin/env bash
# Long equality run of the XML input (plain-document reader first) against
# TinyXML's reading alone, on generated and damaged documents (2 000 000
# unless given), outside CI.
#   scripts/xml-equality.sh [COUNT] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release-tests -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release-tests -j2 --target xml_plain_test
TOVREL_XML_DOCUMENTS="${1:-2000000}" TOVREL_XML_SEED="${2:-1}" \
  build/release-tests/tests/xml/xml_plain_test --gtest_also_run_disabled_tests \
  --gtest_filter='XmlPlainReader.DISABLED_AgreesWithTheParserOnManyGeneratedDocuments'
