# Sourced by the PostgreSQL helper scripts: sets PG_BIN to the server programs
# of the newest PostgreSQL installed (Debian keeps them per version), unless the
# caller set it.
if [ -z "${PG_BIN:-}" ]; then
  PG_BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
