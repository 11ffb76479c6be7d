#!/usr/bin/env bash
# Stops the server that start-postgres.sh started and removes its folder.
set -uo pipefail
dir=${KIRVA_TEST_PG_DIR:-}
[ -n "$dir" ] && [ -d "$dir/data" ] || exit 0
. "$(dirname "$0")/pg-bin.sh"
as_owner=()
[ "$(id -u)" -eq 0 ] && as_owner=(runuser -u postgres --)
"${as_owner[@]}" "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1
rm -rf "$dir"
