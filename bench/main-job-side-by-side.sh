#!/bin/bash
# main-job-side-by-side.sh LABEL=BUILD_DIR [LABEL=BUILD_DIR ...]: the desktop
# program's main job (bench/kirva-peer.sh: scan, export, reports) of each
# build folder beside wget2 --spider -r (6 threads each) on one site served by
# the loopback nginx of ../shared/bench in a private network namespace, in
# ROUNDS interleaved rounds (compare only within one run). Prints each run's
# wall seconds, the engine's peak RSS, the URLs listed from the scans
# database and the steps' seconds kirva-peer.sh reads from the program's
# trace (the engine is a server of its own, not a child: its CPU seconds are
# sampled by kirva-peer.sh); with KIRVA_PEER_WARNINGS=0x40001000 also the
# export's parts (see kirva-peer.sh).
# Env: SITE (a folder made by gen-site.py), PORT (18085), ROUNDS (3).
set -u
source "$(dirname "$0")/site-bench.sh"
site_bench_start 18085 main-job "$0" "$@"
ROUNDS=${ROUNDS:-3}
for round in $(seq "$ROUNDS"); do
  for pair in "$@"; do
    label=${pair%%=*} build=${pair#*=}
    out=$work/$label; rm -rf "$out"; mkdir -p "$out"
    BENCH_URL=$url BENCH_OUT=$out KIRVA_BUILD_DIR=$build "$HERE/kirva-peer.sh" > "$out/list" 2> "$out/peer.err"
    peak=$(cat "$out/engine-peak-rss-kb" 2>/dev/null || echo 0)
    printf '%-10s round %d: %s  engine CPU %s s  %5d MB engine  URLs %d  %s\n' "$label" "$round" \
      "$(grep -o 'program [0-9.]* s' "$out/peer.err")" "$(cat "$out/engine-cpu-s" 2>/dev/null || echo '?')" \
      $((peak / 1024)) "$(grep -vc '^PARSED\|^BROKEN' "$out/list")" "$(grep -o 'steps: .*' "$out/peer.err")"
    grep -o "export parts: .*\|exit code [0-9]*" "$out/peer.err" | sed "s/^/$(printf '%-10s' "$label")   /"
    rm -rf "$out"  # its site map is about 110 KB a page
  done
  run_wget2 "$round"
done
