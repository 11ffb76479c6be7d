#!/bin/bash
# scan-side-by-side.sh LABEL=KIRVA_SCAN [LABEL=KIRVA_SCAN ...]  (or build/bench/crawl_floor)
# kirva-scan builds and wget2 --spider -r, 6 threads each, on one site served
# by the loopback nginx of ../shared/bench inside a private network
# namespace, in ROUNDS interleaved rounds (the machine is shared: compare
# only within one run). Prints each run's wall and CPU seconds (user and
# system), peak RSS, URLs checked, PARSED and BROKEN; with THREADS=1 also
# each thread name's CPU seconds (bench/thread-cpu.py).
# Env: SITE (a folder made by gen-site.py), PORT (18080), ROUNDS (3), THREADS,
# SHARED_BENCH (../shared/bench).
set -u
BENCH=$(cd "${SHARED_BENCH:-$(dirname "$0")/../../shared/bench}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -z "${IN_NETNS:-}" ]; then
  IN_NETNS=1 exec "$BENCH/netns-run.sh" env IN_NETNS=1 "$0" "$@"
fi
: "${SITE:?SITE must name a site made by $BENCH/gen-site.py}"
PORT=${PORT:-18080} ROUNDS=${ROUNDS:-3}
"$BENCH/serve.sh" "$SITE" "$PORT" >/dev/null || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side-XXXXXX")
trap '"$BENCH/stop.sh" "$PORT" >/dev/null; rm -rf "$work"' EXIT
url=http://127.0.0.1:$PORT/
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
  done
  mkdir -p "$work/wget"
  # wget2 exits 8 for the broken links it found: its figures come from time's last line.
  (cd "$work/wget" && /usr/bin/time -f "%e %M %U %S" -o "$work/time" \
    wget2 --spider -r -l inf --max-threads=6 -nv "$url" > /dev/null 2>&1)
  read -r wall rss user sys < <(tail -n1 "$work/time")
  printf '%-10s round %d: %6.2f s  CPU %6.2f s  %5d MB\n' wget2 "$round" "$wall" "$(echo "$user + $sys" | bc)" \
    $((rss / 1024))
  rm -rf "$work/wget"
done
