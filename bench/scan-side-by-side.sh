#!/bin/bash
# scan-side-by-side.sh LABEL=KIRVA_SCAN [LABEL=KIRVA_SCAN ...]  (or build/bench/crawl_floor)
# kirva-scan builds and wget2 --spider -r, 6 threads each, on one site served
# by the loopback nginx of ../shared/bench inside a private network
# namespace, in ROUNDS interleaved rounds (the machine is shared: compare
# only within one run). Prints each run's wall and CPU seconds (user and
# system), peak RSS, URLs checked, PARSED and BROKEN; with THREADS=1 also
# each thread name's CPU seconds (bench/thread-cpu.py); with PHASES=1 each
# kirva-scan runs once more a round through bench/scan-phases.py, for the
# seconds of its phases.
# Env: SITE (a folder made by gen-site.py), PORT (18080), ROUNDS (3), THREADS,
# SHARED_BENCH (../shared/bench).
set -u
source "$(dirname "$0")/site-bench.sh"
site_bench_start 18080 side-by-side "$0" "$@"
ROUNDS=${ROUNDS:-3}
for round in $(seq "$ROUNDS"); do
  for pair in "$@"; do
    label=${pair%%=*} program=${pair#*=}
    home=$work/home-$label; mkdir -p -m 700 "$home/tmp"
    run=("$program" --threads 6 "$url")
    [ "${THREADS:-0}" = 1 ] && run=(python3 "$HERE/thread-cpu.py" "$work/threads" "${run[@]}")
    KIRVA_HOME=$home KIRVATEMP=$home/tmp /usr/bin/time -f "%e %M %U %S" -o "$work/time" "${run[@]}" \
      > "$work/out" 2> "$work/err"
    read -r wall rss user sys < <(tail -n1 "$work/time")
    printf '%-10s round %d: %6.2f s  CPU %6.2f s  %5d MB  URLs %d  PARSED %d  %s\n' "$label" "$round" "$wall" \
      "$(echo "$user + $sys" | bc)" $((rss / 1024)) "$(grep -c '^STATUS' "$work/out")" "$(grep -c '^PARSED' "$work/out")" \
      "$(grep '^BROKEN' "$work/out")"
    [ "${THREADS:-0}" = 1 ] && sed 's/^/    /' "$work/threads"
    rm -rf "$home"  # its site map is about 110 KB a page
    if [ "${PHASES:-0}" = 1 ] && [ "${program##*/}" = kirva-scan ]; then
      mkdir -p -m 700 "$home/tmp"
      printf '%-10s round %d: %s\n' "$label" "$round" \
        "$(KIRVA_HOME=$home KIRVATEMP=$home/tmp python3 "$HERE/scan-phases.py" "$program" "$url" --threads 6)"
      rm -rf "$home"
    fi
  done
  run_wget2 "$round"
done
