#!/usr/bin/env bash
# Times the SQLite extension on ROWS records (default one million) against
# the cost of the query without it: a plain count(*) and a query that reads
# every record (sum(length(rec))). Then makes a million calls of each function
# and checks that memory stays put. Not part of the tests: it takes minutes
# and a few GB of disk (in $TMPDIR).
# usage: scripts/bench-sqlite.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
scripts/deps.sh
build=build/bench-sqlite
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tovrel_sqlite sqlite_gen_records sqlite_tests >/dev/null
module=$PWD/$build/sqlite/libtovrel_sqlite
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db() { sqlite3 -batch -cmd ".load $module" "$work/bench.db" "$@"; }

# 100 000 distinct generated records (fewer for a small run), repeated to ROWS rows.
pool=$((rows < 100000 ? rows : 100000))
echo "bench-sqlite: building a table of $rows records ($pool distinct)"
"$build/tests/sqlite/sqlite_gen_records" "$pool" 1 grouper/tiertables >"$work/pool.txt"
{
  echo "pragma synchronous = off; pragma journal_mode = off;"
  echo "create table pool(rec text); begin;"
  sed "s/'/''/g; s/.*/insert into pool values ('&');/" "$work/pool.txt"
  echo "commit;"
  echo "create table t(id integer primary key, rec text);"
  echo "insert into t(rec) select rec from generate_series(1, $(((rows + pool - 1) / pool))), pool"
  echo "  limit $rows;"
  echo "drop table pool; vacuum;"
} | db >/dev/null
rm "$work/pool.txt"
echo "bench-sqlite: $(db "select count(*) from t") rows, $(du -h "$work/bench.db" | cut -f1) of database"

# Best of three wall-clock seconds for one query.
best() {
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT=%R; time db "$1" >/dev/null; } 2>&1 )
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
db "select sum(length(rec)) from t" >/dev/null  # into the page cache
count=$(best "select count(*) from t")
read=$(best "select sum(length(rec)) from t")
table=$(best "select count(g.cmg) from t, tovrel(t.rec) as g")
scalar=$(best "select count(tovrel_group(rec)) from t")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
per_row() { awk -v a="$1" -v n="$rows" 'BEGIN { printf "%.2f", a * 1e6 / n }'; }
cat <<EOF
bench-sqlite: $rows rows, best of three, seconds (microseconds per row)
  select count(*) from t                               $count ($(per_row "$count"))
  select sum(length(rec)) from t                       $read ($(per_row "$read"))
  select count(g.cmg) from t, tovrel(t.rec) as g       $table ($(per_row "$table"))
  select count(tovrel_group(rec)) from t               $scalar ($(per_row "$scalar"))
  tovrel() / count(*)                   $(ratio "$table" "$count")
  tovrel() / sum(length(rec))           $(ratio "$table" "$read")
  tovrel_group() / sum(length(rec))     $(ratio "$scalar" "$read")
EOF

# Memory over a million calls: the process's peak is the same for a tenth of them.
if [ -x /usr/bin/time ]; then
  peak() {
    /usr/bin/time -f %M sqlite3 -batch -cmd ".load $module" "$work/bench.db" \
      "select count(tovrel_group(rec)), count(tovrel_group_xml(rec)), count(g.cmg)
       from (select rec from t limit $1), tovrel(rec) as g" 2>&1 >/dev/null | tail -1
  }
  echo "bench-sqlite: peak memory (KB) for $((rows / 10)) rows: $(peak $((rows / 10))), for $rows: $(peak "$rows")"
fi
echo "bench-sqlite: a million calls of each function and of each error, through the C API:"
TOVREL_SQLITE_CALLS=1000000 "$build/tests/sqlite/sqlite_tests" \
  --gtest_filter='SqliteExtension.ManyCallsLeaveNothingBehind' | grep -E '^\[ +(OK|FAILED) '
