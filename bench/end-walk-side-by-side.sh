#!/bin/bash
# end-walk-side-by-side.sh LABEL=KIRVA_SCAN [LABEL=KIRVA_SCAN ...]: the end of a
# scan apart from its crawl. The first build's kirva-scan scans the site once
# in a crash file and is killed as its end walk begins (KIRVA_TEST_KILL_AT=
# end-walk); then, in ROUNDS interleaved rounds, every build resumes a copy of
# that file (the same paths each time: the saved link pipe names its files)
# through scan-phases.py. Prints each resume's phases ("crawl" is the resume's
# rebuild of the store's index, "walk" the end walk), its wall and CPU seconds
# and peak RSS. The builds must share the site map's format. On a loaded
# machine the walk's wall grows with the load while its CPU stays: compare
# the CPU seconds too, and only within one run.
# Env: SITE (a folder made by ../shared/bench/gen-site.py), PORT (18083),
# ROUNDS (3), THREADS (6), TMPDIR (where the crash file and its copies go:
# about 85 KB a page, three times).
set -u
source "$(dirname "$0")/site-bench.sh"
site_bench_start 18083 end-walk "$0" "$@"
ROUNDS=${ROUNDS:-3}
first=${1#*=}
kept=$work/kept; mkdir -p "$kept"
home=$work/home; mkdir -p -m 700 "$home/tmp"
# In a shell of its own, which says nothing of the kill.
(KIRVA_TEST_KILL_AT=end-walk KIRVA_HOME=$home KIRVATEMP=$home/tmp \
  "$first" --threads "${THREADS:-6}" --crash-file "$work/walk.xkvt" "$url"; true) > /dev/null 2>&1
if [ ! -s "$work/walk.xkvt" ]; then
  echo "end-walk-side-by-side.sh: the scan left no crash file" >&2
  exit 1
fi
mv "$work/walk.xkvt" "$work/walk.xkvt-journal" "$kept/"
mv "$home" "$kept/home"
for round in $(seq "$ROUNDS"); do
  for pair in "$@"; do
    label=${pair%%=*} program=${pair#*=}
    rm -rf "$home" "$work/walk.xkvt" "$work/walk.xkvt-journal"
    cp -a "$kept/home" "$home"
    cp "$kept/walk.xkvt" "$kept/walk.xkvt-journal" "$work/"
    KIRVA_HOME=$home KIRVATEMP=$home/tmp /usr/bin/time -f "%e %M %U %S" -o "$work/time" \
      python3 "$HERE/scan-phases.py" "$program" "$url" --threads "${THREADS:-6}" --crash-file "$work/walk.xkvt" \
      > "$work/phases" 2> /dev/null
    read -r wall rss user sys < <(tail -n1 "$work/time")
    printf '%-10s round %d: %6.2f s  CPU %6.2f s  %5d MB  %s\n' "$label" "$round" "$wall" \
      "$(echo "$user + $sys" | bc)" $((rss / 1024)) "$(cat "$work/phases")"
  done
done
rm -rf "$home" "$work/walk.xkvt" "$work/walk.xkvt-journal" "$kept"
