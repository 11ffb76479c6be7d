#!/usr/bin/env bash
# Creates the scans catalog CATALOG on a PostgreSQL server, or brings an
# existing one up to the current schema (every statement of schema.sql may run
# again). The server is named by a libpq connection string (for example
# "host=db.example.org port=5432 user=kirva") or, when it is left out, by the
# usual PGHOST, PGPORT, PGUSER ... variables.
#   db/postgresql/create-catalog.sh CATALOG [CONNECTION]
set -euo pipefail

usage="usage: $(basename "$0") CATALOG [CONNECTION]"
case "${1:-}" in
  -h|--help) echo "$usage"; echo "Creates the scans catalog CATALOG from schema.sql on the PostgreSQL server CONNECTION names."; exit 0 ;;
  "") echo "$usage" >&2; exit 2 ;;
esac
catalog=$1
connection=${2:-}
# The catalog name goes into SQL: plain names only, as the engine accepts them.
[[ "$catalog" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] \
  || { echo "$(basename "$0"): invalid catalog name \"$catalog\" (letters, digits and _ only)" >&2; exit 2; }
catalog=${catalog,,}
schema="$(dirname "$(readlink -f "$0")")/schema.sql"

psql_on() { PGOPTIONS="-c client_min_messages=warning" psql "$1" -X -q -v ON_ERROR_STOP=1 "${@:2}"; }

exists=$(psql_on "$connection dbname=postgres" -tA -c "SELECT 1 FROM pg_database WHERE datname = '$catalog'")
if [ "$exists" != 1 ]; then
  psql_on "$connection dbname=postgres" -c "CREATE DATABASE $catalog"
fi
psql_on "$connection dbname=$catalog" -f "$schema"
echo "Scans catalog \"$catalog\" is ready."
