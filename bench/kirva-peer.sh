#!/bin/bash
# kirva-peer.sh: the engine as a peer of run-peers.sh (--custom kirva=bench/kirva-peer.sh).
# Scans $BENCH_URL with $BENCH_CONC workers through kirva-scan, internal links
# only unless $BENCH_EXTERNAL is 1, and prints what run-peers.sh reads:
# "STATUS URL" per URL checked, "PARSED URL" per page whose links were read,
# "BROKEN N". The built programs are found in $KIRVA_BUILD_DIR (default build/
# of this checkout); the engine keeps its files below $BENCH_OUT.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${KIRVA_BUILD_DIR:-$HERE/../build}
SCAN=$BUILD/scanner/kirva-scan
if [ "${1:-}" = --version ]; then
  echo "kirva-scan ($(git -C "$HERE" rev-parse --short HEAD 2>/dev/null || echo unknown))"
  exit 0
fi
OUT=${BENCH_OUT:-$(mktemp -d)}
mkdir -p -m 700 "$OUT/kirva-home"
args=(--site-map "$(cd "$OUT" && pwd)/kirva-site.xkvt")
[ "${BENCH_CONC:-default}" = default ] || args+=(--threads "$BENCH_CONC")
[ "${BENCH_EXTERNAL:-0}" = 1 ] && args+=(--external)
KIRVA_HOME="$OUT/kirva-home" "$SCAN" "${args[@]}" "$BENCH_URL" | sed 's/^STATUS \([0-9]*\) /\1 /'
