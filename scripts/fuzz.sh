#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (TinyXML instrumented as well) and runs each for
# SECONDS (default 60). Findings land in build/fuzz/findings/; the corpora
# grow in build/fuzz/corpus/ and are reused by the next run.
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_record fuzz_tier fuzz_xml fuzz_xml_nesting fuzz_xml_plain fuzz_xml_cost fuzz_line_reader fuzz_items fuzz_items_reader)

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVREL_FUZZ=ON -DTOVREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

# Seeds from the examples: each record line, each document, the record file.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/record" "$seeds/xml" "$seeds/xml_plain" "$seeds/lines" "$seeds/tier" "$seeds/items"
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  printf '%s' "$line" >"$seeds/record/records-$n"
done <examples/records.txt
for f in examples/xml/*.txt; do cp "$f" "$seeds/record/"; done
for f in examples/xml/*.xml; do cp "$f" "$seeds/xml/"; cp "$f" "$seeds/xml_plain/"; done
# Fragments for the plain-document reader, which tries each input as an
# item's text, the assessment's content and what comes before it as well.
n=0
for fragment in ' I10 .9 ' '&#32;&#32;01.1' 'a&amp;b&lt;&#x41;&#9;' \
    '<R40>20190101</R40><!-- c --><R6/>' '<?xml version="1.0" encoding="UTF-8"?><!-- a -->'; do
  n=$((n + 1))
  printf '%s' "$fragment" >"$seeds/xml_plain/fragment-$n"
done
printf '\x10\x07' | cat - examples/records.txt >"$seeds/lines/records"
printf '\x00\x00a\r\nb\n\nc' >"$seeds/lines/small"
# Large documents of the shapes that cost the parser most, written here
# rather than kept in the tree.
python3 fuzz/xml_cost_seeds.py "$seeds/xml_cost"
# Tier inputs: version, RIC, then a selector (and code index) per code.
for v in 0 4 8; do
  { printf "\\x0$v\\x01"; head -c 64 examples/records.txt; } >"$seeds/tier/v$v"
done

# Item lists (selector, length, value) and a JSON object.
printf '\x00\x07IRF-PAI\x01\x011\x20\x0820130420\x04\x06  01.2' >"$seeds/items/list"
printf '{"R40":"20130420","r21a":"  01.2","R6":19440312,"R24A":null}' >"$seeds/items/json"
head -3 examples/items.csv >"$seeds/items/csv"

status=0
for t in "${targets[@]}"; do
  timeout=
  case "$t" in
    fuzz_record) seed=record; dict=fuzz/record.dict; maxlen=65536 ;;
    fuzz_tier) seed=tier; dict=; maxlen=512 ;;
    fuzz_xml | fuzz_xml_nesting) seed=xml; dict=fuzz/xml.dict; maxlen=65536 ;;
    fuzz_xml_plain) seed=xml_plain; dict=fuzz/xml.dict; maxlen=65536 ;;
    fuzz_line_reader) seed=lines; dict=; maxlen=4096 ;;
    fuzz_items | fuzz_items_reader) seed=items; dict=; maxlen=8192 ;;
    # A slow input is the finding: one second for any document up to the limit.
    fuzz_xml_cost) seed=xml_cost; dict=fuzz/xml.dict; maxlen=1048576; timeout=1 ;;
    *) echo "fuzz.sh: unknown target $t" >&2; exit 2 ;;
  esac
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/$t.log"
  echo "== $t: ${seconds}s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/fuzz/$t" -max_total_time="$seconds" -max_len="$maxlen" -rss_limit_mb=2048 \
         -print_final_stats=1 -artifact_prefix="$findings/" ${dict:+-dict=$dict} \
         ${timeout:+-timeout=$timeout} \
         "$corpus" "$seeds/$seed" >"$log" 2>&1; then
    echo "fuzz.sh: $t found a fault; see $log and $findings/" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -n 2 >&2 || true
done
exit "$status"
