#!/usr/bin/env bash
# Times grouping one million records in PostgreSQL against the same queries
# without the grouper, serially and with 2 parallel workers, and checks that
# one query of a million calls leaves the backend's memory flat. Not part of
# the tests: it takes a few minutes and about 1 GB of disk.
# usage: scripts/bench-postgresql.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
# shellcheck source=lib-postgresql.sh
source scripts/lib-postgresql.sh
pg_install_server
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tovrel_pg -j2 >/dev/null
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd cmake --install "$build" --component postgresql >/dev/null

work=$(mktemp -d)
trap 'pg_stop; rm -rf "$work"' EXIT
# 10 000 distinct records, repeated to the number of rows asked for.
python3 postgresql/test/make_records.py 10000 1 >"$work/records.txt"
pg_start "$work"
pg_psql <<SQL
CREATE EXTENSION tovrel;
CREATE TABLE distinct_records (rec text);
COPY distinct_records FROM '$work/records.txt';
CREATE TABLE t (id bigint, rec text);
INSERT INTO t SELECT n, rec
  FROM generate_series(0, ($rows - 1) / 10000) AS r,
       LATERAL (SELECT row_number() OVER () + r * 10000 AS n, rec FROM distinct_records) d
 WHERE n <= $rows;
VACUUM ANALYZE t;
SQL
# Timings mean little on a busy machine; say how busy it was.
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rows: $(pg_psql -At -c 'SELECT count(*) FROM t'), table: $(pg_psql -At -c "SELECT pg_size_pretty(pg_total_relation_size('t'))")"

serial="SET max_parallel_workers_per_gather = 0;"
parallel="SET max_parallel_workers_per_gather = 2; SET parallel_setup_cost = 0;
  SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0;"
# Best of three runs, in milliseconds.
best_ms() {
  local settings=$1 query=$2 best="" t
  for _ in 1 2 3; do
    t=$(pg_psql -c '\timing on' -c "$settings" -c "$query" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' | tail -1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
count_q="SELECT count(*) FROM t"
read_q="SELECT sum(length(rec)) FROM t"
group_q="SELECT count(*) FROM t, tovrel_group(t.rec)"
pg_psql -At -c "$parallel" -c "EXPLAIN (COSTS OFF) $group_q" | grep -q "Workers Planned: 2" ||
  { echo "bench-postgresql: no parallel plan" >&2; exit 1; }
pg_psql -At -c "$count_q" >/dev/null  # warm the cache

report() {
  local label=$1 settings=$2 c r g
  c=$(best_ms "$settings" "$count_q")
  r=$(best_ms "$settings" "$read_q")
  g=$(best_ms "$settings" "$group_q")
  awk -v l="$label" -v c="$c" -v r="$r" -v g="$g" 'BEGIN {
    printf "%-10s count(*) %8.0f ms   length(rec) %8.0f ms   tovrel_group %8.0f ms   ratio to count(*) %5.1f   to length(rec) %4.1f\n",
           l, c, r, g, g / c, g / r }'
  last_group=$g
}
report serial "$serial"
serial_group=$last_group
report 2-workers "$parallel"
awk -v s="$serial_group" -v p="$last_group" \
  'BEGIN { printf "tovrel_group with 2 workers: %.1f times as fast as serial\n", s / p }'

# One query, a million calls: the backend's private memory (shared buffers
# left out), sampled while it runs.
pg_psql -At -c "SET application_name = 'tovrel_memory'" -c "SET jit = off" \
  -c "SET max_parallel_workers_per_gather = 0" -c "SELECT pg_sleep(1)" \
  -c "SELECT count(*) FROM t, tovrel_group(t.rec)" >/dev/null &
query=$!
sleep 0.5
pid=$(pg_psql -At -c "SELECT pid FROM pg_stat_activity WHERE application_name = 'tovrel_memory'")
first="" peak=0 samples=0
while kill -0 "$query" 2>/dev/null; do
  kb=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$kb" ] || break
  [ -n "$first" ] || first=$kb
  [ "$kb" -gt "$peak" ] && peak=$kb
  samples=$((samples + 1))
  sleep 0.2
done
wait "$query"
echo "backend private memory over $rows calls in one query: $first kB before, at most $peak kB during ($samples samples)"
