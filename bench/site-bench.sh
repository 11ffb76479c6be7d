# Sourced by the site benchmarks of bench/: finds ../shared/bench (beside the
# checkout, or beside the folder of worktrees), runs the calling script again
# inside a private network namespace, serves $SITE on 127.0.0.1:$PORT with
# the loopback nginx there, and makes $work, a folder removed with the server
# stopped when the script ends. Sets HERE, BENCH, PORT (default: the first
# argument of site_bench_start), work and url.
HERE=$(cd "$(dirname "$0")" && pwd)
BENCH=${SHARED_BENCH:-$(cd "$HERE/../../shared/bench" 2>/dev/null || cd "$HERE/../../../shared/bench" && pwd)}

# site_bench_start DEFAULT_PORT WORK_PREFIX "$0" "$@"
site_bench_start() {
  local port=$1 prefix=$2
  shift 2
  if [ -z "${IN_NETNS:-}" ]; then
    IN_NETNS=1 exec "$BENCH/netns-run.sh" env IN_NETNS=1 "$@"
  fi
  : "${SITE:?SITE must name a site made by $BENCH/gen-site.py}"
  PORT=${PORT:-$port}
  "$BENCH/serve.sh" "$SITE" "$PORT" >/dev/null || exit 1
  work=${KEEP:-$(mktemp -d "${TMPDIR:-/tmp}/$prefix-XXXXXX")}
  mkdir -p "$work"
  trap '"$BENCH/stop.sh" "$PORT" >/dev/null; [ -z "${KEEP:-}" ] && rm -rf "$work"' EXIT
  url=http://127.0.0.1:$PORT/
}

# run_wget2 ROUND: wget2 --spider -r over the site, 6 threads; prints its wall
# and CPU seconds and peak RSS.
run_wget2() {
  local wall rss user sys
  mkdir -p "$work/wget"
  # wget2 exits 8 for the broken links it found: its figures come from time's last line.
  (cd "$work/wget" && /usr/bin/time -f "%e %M %U %S" -o "$work/time" \
    wget2 --spider -r -l inf --max-threads=6 -nv "$url" > /dev/null 2>&1)
  read -r wall rss user sys < <(tail -n1 "$work/time")
  printf '%-10s round %d: %6.2f s  CPU %6.2f s  %5d MB\n' wget2 "$1" "$wall" "$(echo "$user + $sys" | bc)" \
    $((rss / 1024))
  rm -rf "$work/wget"
}
