#!/usr/bin/env bash
# Starts a throw-away PostgreSQL server (the newest installed) for the database tests: a new
# cluster in a temporary folder, reachable only through a Unix socket there
# (no TCP), whose superuser is the calling account (so the layer's
# "integrated security", the operating-system account, logs in). Prints the shell lines that export KIRVA_TEST_PG (the libpq
# settings the tests read) and KIRVA_TEST_PG_DIR (for stop-postgres.sh):
#   pg_env=$(testing/pg/start-postgres.sh) && eval "$pg_env"
# (not eval "$(...)": a failure inside the substitution would go unseen).
set -euo pipefail

. "$(dirname "$0")/pg-bin.sh"
[ -n "$PG_BIN" ] && [ -x "$PG_BIN/initdb" ] || { echo "start-postgres: no PostgreSQL server installed (no /usr/lib/postgresql/*/bin/initdb)" >&2; exit 1; }

dir=$(mktemp -d /tmp/kirva-pg-XXXXXX)
mkdir -p "$dir/sock"
port=$(( 20000 + RANDOM % 40000 ))

# initdb and postgres refuse to run as root: use the postgres account then.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R postgres:postgres "$dir"
  as_owner=(runuser -u postgres --)
fi
# Only the owner (and root) reaches the socket: the cluster trusts local logins.
chmod 0700 "$dir" "$dir/sock"

"${as_owner[@]}" "$PG_BIN/initdb" -D "$dir/data" -U "$(id -un)" -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
  || { cat "$dir/initdb.log" >&2; exit 1; }
"${as_owner[@]}" "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-k $dir/sock -c listen_addresses='' -p $port -c fsync=off -c max_connections=200" start >&2 \
  || { cat "$dir/server.log" >&2; exit 1; }

echo "export KIRVA_TEST_PG='host=$dir/sock port=$port dbname=postgres'"
echo "export KIRVA_TEST_PG_DIR='$dir'"
