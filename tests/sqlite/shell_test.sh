#!/usr/bin/env bash
# The extension in the real sqlite3 shell, held against `tovrel group`:
# the bundled records and documents, generated records row by row through
# both the scalar and the table-valued form, and bad input.
# usage: shell_test.sh SQLITE3 MODULE TOVREL GEN_RECORDS EXAMPLES_DIR TIER_TABLE_DIR [COUNT]
set -euo pipefail
sqlite=$1 module=$2 tovrel=$3 gen=$4 examples=$5 tiers=$6 count=${7:-10000}
module=${module%.so}  # loaded by its name alone, as a user would
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
db() { "$sqlite" -batch -cmd ".load $module" "$@"; }
sql() { db :memory: "$@"; }
# The records of FILE as SQL: table t(rec), the rowid being the line number.
# (The shell's .import would drop empty lines.)
load_records() {
  echo "pragma synchronous = off; create table t(rec text); begin;"
  sed "s/'/''/g; s/.*/insert into t values ('&');/" "$1"
  echo "commit;"
}
# `tovrel group` JSON rows without their file and line.
jsonl() { "$tovrel" group --format jsonl "$@" 2>/dev/null | sed -E 's/^\{"file":"[^"]*","line":(null|[0-9]+),/{/'; }

# A bundled record gives its CMG.
cmg=$(sql "select json_extract(tovrel_group(cast(readfile('$examples/records.txt') as text)), '\$.cmg')")
[ "$cmg" = B0105 ] || fail "first bundled record: cmg '$cmg', expected B0105"

# Every bundled record, scalar form, in one query.
{ load_records "$examples/records.txt"; echo "select tovrel_group(rec) from t order by rowid;"; } |
  sql >"$work/examples.sqlite"
jsonl "$examples/records.txt" >"$work/examples.cli"
diff -u "$work/examples.cli" "$work/examples.sqlite" >&2 || fail "bundled records differ from tovrel group"

# Every bundled document, as text and as read from the file (a BLOB).
for xml in "$examples"/xml/*.xml; do
  want=$(jsonl --xml "$xml")
  for arg in "cast(readfile('$xml') as text)" "readfile('$xml')"; do
    got=$(sql "select tovrel_group_xml($arg)")
    [ "$got" = "$want" ] || fail "$xml via $arg: $got, expected $want"
  done
done

# Every bundled document explained, as text and as a BLOB, as `tovrel explain`
# explains it; a NUL read from a file gives the status 99 line.
for xml in "$examples"/xml/*.xml; do
  want=$("$tovrel" explain --xml --format json "$xml" | sed -E 's/^\{"file":"[^"]*","line":null,/{/')
  for arg in "cast(readfile('$xml') as text)" "readfile('$xml')"; do
    got=$(sql "select tovrel_explain_xml($arg)")
    [ "$got" = "$want" ] || fail "explain $xml via $arg: $got, expected $want"
  done
done
printf '<ASSESSMENT>\0</ASSESSMENT>' >"$work/nul.xml"
got=$(sql "select json_extract(tovrel_explain_xml(readfile('$work/nul.xml')), '\$.steps[0].message'),
              json_extract(tovrel_group_xml(readfile('$work/nul.xml')), '\$.message')")
[ "$got" = "Null character in the document|Null character in the document" ] ||
  fail "a NUL read from a file: $got"

# Generated records, row by row, through both forms.
"$gen" "$count" 20261212 "$tiers" >"$work/records.txt"
jsonl "$work/records.txt" >"$work/gen.cli"
[ "$(wc -l <"$work/gen.cli")" -eq "$count" ] || fail "tovrel group gave $(wc -l <"$work/gen.cli") rows"
load_records "$work/records.txt" | db "$work/records.db"
db "$work/records.db" "select tovrel_group(rec) from t order by rowid" >"$work/gen.sqlite"
cmp -s "$work/gen.cli" "$work/gen.sqlite" ||
  { diff "$work/gen.cli" "$work/gen.sqlite" | head -5 >&2; fail "generated records: tovrel_group differs"; }

"$tovrel" group "$work/records.txt" 2>/dev/null | tail -n +2 | cut -d, -f3- >"$work/gen.csv"
db -separator , "$work/records.db" \
  "select g.status, g.cmg, g.motor_score, g.cog_score, g.age, g.grouper_version,
          g.program_version,
          case g.tier_certain when 1 then 'true' when 0 then 'false' else '' end,
          coalesce((select group_concat(value, ';') from json_each(g.warnings)), '')
     from t, tovrel(t.rec) as g order by t.rowid" >"$work/gen.vtab"
cmp -s "$work/gen.csv" "$work/gen.vtab" ||
  { diff "$work/gen.csv" "$work/gen.vtab" | head -5 >&2; fail "generated records: tovrel() differs"; }

# The tier is the CMG's first letter, for grouped records only.
bad_tiers=$(db "$work/records.db" "select count(*) from t, tovrel(t.rec) g
  where g.tier is not (case when g.status = 0 then substr(g.cmg, 1, 1) end)")
[ "$bad_tiers" = 0 ] || fail "$bad_tiers rows with a wrong tier"
grouped=$(grep -c '"status":0,' "$work/gen.cli" || true)
echo "generated: $count records, $grouped grouped"
[ "$grouped" -gt $((count / 4)) ] && [ "$grouped" -lt "$count" ] ||
  fail "generated records are too uniform to test much ($grouped of $count grouped)"

# Bad input: an error naming the function, NULL for NULL.
for case in "tovrel_group(42)|tovrel_group() takes a record as text or a blob, not an integer" \
            "tovrel_group_xml(1.5)|tovrel_group_xml() takes a document as text or a blob, not a real" \
            "status from tovrel(7)|tovrel() takes a record as text or a blob, not an integer" \
            "status from tovrel|tovrel() needs a record"; do
  query=${case%%|*} message=${case#*|}
  if out=$(sql "select $query" 2>&1); then
    fail "select $query succeeded: $out"
  elif [[ "$out" != *"$message"* ]]; then
    fail "select $query: '$out', expected '$message'"
  fi
done
out=$(sql "select quote(tovrel_group(null)), quote(tovrel_group_xml(null)), (select count(*) from tovrel(null))")
[ "$out" = "NULL|NULL|0" ] || fail "NULL input: $out"
out=$(sql "select json_extract(tovrel_group_xml(''), '\$.status'), json_extract(tovrel_group_xml(''), '\$.message') is not null")
[ "$out" = "99|1" ] || fail "empty document: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "sqlite3 shell: all checks passed"
