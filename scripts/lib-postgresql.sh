# Helpers for a throwaway PostgreSQL cluster; sourced by the PostgreSQL test
# and benchmark scripts.
#
# The server refuses to run as root, so when run as root everything server-
# side runs as the unprivileged system user $PG_TEST_USER (made if missing);
# otherwise as the calling user. The cluster lives in a temporary folder and
# listens only on a Unix socket in that folder.

PG_TEST_USER=${PG_TEST_USER:-tovreltest}

# Runs a command as the cluster's owner.
as_pg_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$PG_TEST_USER" -- "$@"
  else
    "$@"
  fi
}

# Installs the server and its headers when missing.
pg_install_server() {
  "$(dirname "${BASH_SOURCE[0]}")/deps.sh" postgresql-15 postgresql-server-dev-15
  PG_BINDIR=$(pg_config --bindir)
}

# pg_start DIR: a new cluster in DIR/cluster, socket in DIR. Sets PGHOST, PGPORT,
# PGUSER and PGDATABASE for the clients.
pg_start() {
  PG_DIR=$1
  if [ "$(id -u)" -eq 0 ]; then
    id -u "$PG_TEST_USER" >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$PG_TEST_USER"
    chown -R "$PG_TEST_USER" "$PG_DIR"
    chmod 755 "$PG_DIR"
    PGUSER=$PG_TEST_USER
  else
    PGUSER=$(id -un)
  fi
  as_pg_user "$PG_BINDIR/initdb" -D "$PG_DIR/cluster" -U "$PGUSER" --auth=trust \
    --encoding=UTF8 --locale=C >"$PG_DIR/initdb.log" 2>&1 ||
    { cat "$PG_DIR/initdb.log" >&2; return 1; }
  # No TCP at all; workers enough for the parallel tests whatever the machine.
  as_pg_user "$PG_BINDIR/pg_ctl" -D "$PG_DIR/cluster" -l "$PG_DIR/server.log" -w -t 60 start \
    -o "-c listen_addresses='' -c unix_socket_directories='$PG_DIR' -c max_worker_processes=8 -c max_parallel_workers=4 -c fsync=off" \
    >/dev/null || { cat "$PG_DIR/server.log" >&2; return 1; }
  PG_STARTED=1
  export PGHOST=$PG_DIR PGPORT=5432 PGUSER PGDATABASE=postgres
}

# Stops the cluster started by pg_start, if any; safe to call twice.
pg_stop() {
  if [ -n "${PG_STARTED:-}" ]; then
    as_pg_user "$PG_BINDIR/pg_ctl" -D "$PG_DIR/cluster" -m immediate -w stop >/dev/null 2>&1 || true
    PG_STARTED=
  fi
}

# psql as the cluster's owner, stopping at the first error.
pg_psql() {
  as_pg_user env PGHOST="$PGHOST" PGPORT="$PGPORT" PGUSER="$PGUSER" PGDATABASE="$PGDATABASE" \
    "$PG_BINDIR/psql" -X -q -v ON_ERROR_STOP=1 "$@"
}
