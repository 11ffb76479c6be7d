#!/bin/bash
# page-steps-side-by-side.sh [BUILD]: the player's time per step on one local
# page (bench_page_steps of BUILD, default ./build) beside the plain DevTools
# client page_steps.py, in ROUNDS (2) interleaved rounds on the same machine.
set -u
here=$(dirname "$0")
build=${1:-$here/../build}
for round in $(seq "${ROUNDS:-2}"); do
  echo "round $round"
  "$build/bench/bench_page_steps" 2>/dev/null | grep BM_
  python3 "$here/page_steps.py"
done
