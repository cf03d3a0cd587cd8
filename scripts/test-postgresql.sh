#!/usr/bin/env bash
# Tests the PostgreSQL extension against a real PostgreSQL 15 server: installs
# the server packages when missing, installs the extension built in BUILD_DIR
# into the server's directories, starts a throwaway cluster (Unix socket in a
# temporary folder, no TCP), runs the pg_regress tests of postgresql/test and
# always stops the cluster.
# usage: scripts/test-postgresql.sh BUILD_DIR
# TOVREL_PG_RESULTS=DIR copies the tests' actual outputs to DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
# shellcheck source=lib-postgresql.sh
source scripts/lib-postgresql.sh
fail() { echo "test-postgresql: $*" >&2; exit 1; }

pg_install_server
[ -f "$build/postgresql/tovrel.so" ] ||
  fail "$build/postgresql/tovrel.so not built (configure with the server headers installed)"
[ -x "$build/cli/tovrel" ] || fail "$build/cli/tovrel not built"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd cmake --install "$build" --component postgresql >/dev/null

work=$(mktemp -d)
trap 'pg_stop; rm -rf "$work"' EXIT
data=$work/data
mkdir -p "$data"

# The files the tests read, with what the batch command makes of them.
cp examples/records.txt examples/xml/*.xml examples/xml/*.txt "$data/"
python3 postgresql/test/make_records.py 10000 20261212 >"$data/generated.txt"
"$build/cli/tovrel" group --format csv "$data/generated.txt" >"$data/generated.csv" 2>/dev/null
"$build/cli/tovrel" group --format csv "$data/records.txt" >"$data/records.csv" 2>/dev/null
# The tier table report as CSV, with its header line.
"$build/cli/tovrel" tables --format csv >"$data/tables.csv"
[ -s "$data/tables.csv" ] || fail "could not read the output of tovrel tables"
# The item layout (name, position, width), from the record layout document.
awk -F'|' '/^\| `/ { gsub(/[ `]/, "", $2); gsub(/ /, "", $3); gsub(/ /, "", $4);
  printf "%s,%s,%s\n", $2, $3, $4 }' docs/record-layout.md >"$data/layout.csv"
[ -s "$data/layout.csv" ] || fail "could not read the item layout from docs/record-layout.md"
cp -r postgresql/test "$work/regress"

pg_start "$work"
regress=$(dirname "$(pg_config --pgxs)")/../test/regress/pg_regress
start=$(date +%s)
status=0
(cd "$work/regress" && as_pg_user env PGHOST="$PGHOST" PGPORT="$PGPORT" PGUSER="$PGUSER" \
  TOVREL_TEST_DATA="$data" "$regress" --bindir="$PG_BINDIR" \
  --inputdir=. --outputdir=. --dbname=tovrel_regression \
  setup examples compare parallel bad_input tables memory encodings items upgrade) || status=$?
echo "test-postgresql: pg_regress took $(( $(date +%s) - start )) s"
# The shared corpus of records and documents: in a database of each encoding
# the functions give what the C library gives (inputs that an encoding cannot
# hold are left out).
if [ -f "$build/libtovrel/libtovrel.so" ]; then
  corpus_gen=()
  [ -x "$build/tests/sqlite/sqlite_gen_records" ] &&
    corpus_gen=(--gen-records "$build/tests/sqlite/sqlite_gen_records" --tier-tables grouper/tiertables)
  for enc in UTF8 LATIN1 SQL_ASCII; do
    db=tovrel_corpus_$(echo "$enc" | tr '[:upper:]' '[:lower:]')
    pg_psql -q -c "CREATE DATABASE $db ENCODING '$enc' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" &&
      PGDATABASE=$db pg_psql -q -c "CREATE EXTENSION tovrel" &&
      /usr/bin/python3 tests/corpus/corpus_test.py --tovrel "$build/cli/tovrel" \
        --libtovrel "$build/libtovrel/libtovrel.so" --examples examples "${corpus_gen[@]}" \
        --only C,PostgreSQL --pg-db "$db" --pg-host "$PGHOST" --pg-port "$PGPORT" \
        --pg-user "$PGUSER" >"$work/corpus-$enc.log" 2>&1 &&
      echo "test-postgresql: the corpus agrees in a $enc database" ||
      { cat "$work/corpus-$enc.log" >&2; echo "test-postgresql: corpus differs in $enc" >&2; status=1; }
  done
fi
# A session given tovrel.data_directory reads the imported (synthetic) tier
# table and groups as the command does with it.
mkdir -p "$work/tier-round"
scripts/tier-data-round.sh "$build/cli/tovrel" "$work/tier-round"
chmod -R a+rX "$work/tier-round"
python3 -c 'import csv, sys; [print(r["cmg"]) for r in csv.DictReader(open(sys.argv[1]))]' \
  "$work/tier-round/tier-loaded.csv" >"$work/tier-round/cmg-command.txt"
# (psql does not put variables into \copy, so the paths are written in.)
pg_psql -c "CREATE DATABASE tovrel_tier_round" && PGDATABASE=tovrel_tier_round pg_psql -c "CREATE EXTENSION tovrel"
PGDATABASE=tovrel_tier_round pg_psql -At >"$work/tier-round/pg.txt" <<SQL || status=1
SET tovrel.data_directory = '$work/tier-round/tier-data';
CREATE TEMP TABLE tier_records (n serial, rec text);
\\copy tier_records (rec) FROM '$work/tier-round/tier-records.txt' WITH (FORMAT csv, QUOTE E'\\x01', DELIMITER E'\\x02')
SELECT source FROM tovrel_tables() WHERE "table" = '400s1';
SELECT coalesce(g.cmg, '') FROM tier_records r, tovrel_group(r.rec) g ORDER BY r.n;
SQL
[ "$(head -1 "$work/tier-round/pg.txt")" = "$work/tier-round/tier-data/400s1.csv" ] ||
  { echo "test-postgresql: tovrel_tables() does not show the data file: $(head -1 "$work/tier-round/pg.txt")" >&2; status=1; }
tail -n +2 "$work/tier-round/pg.txt" | diff -q - "$work/tier-round/cmg-command.txt" >/dev/null &&
  echo "test-postgresql: a session with tovrel.data_directory groups with the imported table as tovrel does" ||
  { echo "test-postgresql: PostgreSQL with the imported table differs from tovrel" >&2; status=1; }
if [ -n "${TOVREL_PG_RESULTS:-}" ]; then
  mkdir -p "$TOVREL_PG_RESULTS"
  cp "$work/regress/results/"*.out "$TOVREL_PG_RESULTS/"
fi
if [ "$status" -ne 0 ]; then
  [ -f "$work/regress/regression.diffs" ] && cat "$work/regress/regression.diffs" >&2
  fail "regression tests failed"
fi
