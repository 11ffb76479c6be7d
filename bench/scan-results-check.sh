#!/bin/bash
# scan-results-check.sh BEFORE_BUILD AFTER_BUILD: scans one site with the
# kirva-scan of two build folders (THREADS workers, 6 by default) and says
# whether their site maps hold the same results: the link rows
# (`sitemap_rows`, ids given as their targets' keys), the resources and
# statuses (`sitemap_list`) and the site-map entries (`sitemap_entries`:
# counts, folder tree, report nodes and problem rows), each sorted. Two scans
# of one build differ in what the order the pages came in decides: a row's
# level_found (the level of the first page that linked to it), which is left
# out, and each entry's hash (times, ids) and the problem rows' order; so
# entries are compared by name, the folder tree by size and the problem rows
# by the sizes they hold, sorted; and each report node's contents
# (`sitemap_entries --nodes`), sorted. With MAIN_JOB=1 it also runs
# each build's main job (bench/kirva-peer.sh) and compares the scans
# database's rows, time columns aside. Exit code 0 when all are the same.
# Env: SITE (a folder made by ../shared/bench/gen-site.py), PORT (18081), KEEP
# (a folder to keep the lists in).
set -u
[ $# -eq 2 ] || { echo "usage: scan-results-check.sh BEFORE_BUILD AFTER_BUILD" >&2; exit 2; }
source "$(dirname "$0")/site-bench.sh"
site_bench_start 18081 results-check "$0" "$@"
same=0
for side in before after; do
  build=$1; [ $side = after ] && build=$2
  home=$work/home-$side; mkdir -p -m 700 "$home/tmp"
  KIRVA_HOME=$home KIRVATEMP=$home/tmp "$build/scanner/kirva-scan" --threads "${THREADS:-6}" --site-map "$work/$side.xkvt" "$url" \
    > "$work/$side.out" 2> "$work/$side.err" || { echo "$side: kirva-scan failed" >&2; cat "$work/$side.err" >&2; exit 1; }
  # One build's tools read both maps: the format is the same.
  "$2/bench/sitemap_rows" "$work/$side.xkvt" | sed 's/\tlevel_found=[0-9]*//' | LC_ALL=C sort > "$work/$side.rows"
  "$2/bench/sitemap_list" "$work/$side.xkvt" | LC_ALL=C sort > "$work/$side.list"
  "$2/bench/sitemap_entries" "$work/$side.xkvt" |
    awk '$1 == "KIRVA_VH" { print $1, $2; next } $1 ~ /^prn/ { print "prn", $2; next } { print $1 }' |
    LC_ALL=C sort > "$work/$side.entries"
  # Each report node's contents, whatever its entry's place and bytes.
  "$2/bench/sitemap_entries" --nodes "$work/$side.xkvt" | LC_ALL=C sort > "$work/$side.nodes"
  LC_ALL=C sort "$work/$side.out" > "$work/$side.sorted-out"
  # Where the records lie in the file may differ: its size is only shown.
  # The map goes once listed (about 110 KB a page).
  stat -c %s "$work/$side.xkvt" > "$work/$side.bytes"
  rm -rf "$home" "$work/$side.xkvt"
done
printf 'site map bytes: before %d, after %d\n' "$(cat "$work/before.bytes")" "$(cat "$work/after.bytes")"
for what in rows list entries nodes sorted-out; do
  if cmp -s "$work/before.$what" "$work/after.$what"; then
    printf 'same %-10s %8d lines\n' "$what" "$(wc -l < "$work/after.$what")"
  else
    printf 'DIFFERENT %s:\n' "$what"; diff "$work/before.$what" "$work/after.$what" | head -20
    same=1
  fi
done
if [ "${MAIN_JOB:-0}" = 1 ]; then
  for side in before after; do
    build=$1; [ $side = after ] && build=$2
    out=$work/main-$side; mkdir -p "$out"
    BENCH_URL=$url BENCH_OUT=$out KIRVA_BUILD_DIR=$build "$HERE/kirva-peer.sh" > /dev/null 2> "$out/peer.err"
    db=$out/kirva-home/db/NVXCentral.sqlite
    # Every table's rows, the columns that hold times or the scan's own
    # moment left out.
    for table in $(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"); do
      cols=$(sqlite3 "$db" "SELECT group_concat(quote(name), ',') FROM pragma_table_info('$table')
             WHERE lower(name) NOT GLOB '*time*' AND lower(name) NOT GLOB '*date*' AND lower(name) NOT GLOB '*start*'
               AND lower(name) NOT GLOB '*end*' AND lower(name) NOT GLOB '*speed*' AND lower(name) NOT GLOB '*duration*'")
      [ -n "$cols" ] && sqlite3 "$db" "SELECT '$table', $cols FROM \"$table\"" | LC_ALL=C sort
    done > "$work/$side.db"
    rm -rf "$out"
  done
  if cmp -s "$work/before.db" "$work/after.db"; then
    printf 'same %-10s %8d lines\n' database "$(wc -l < "$work/after.db")"
  else
    printf 'DIFFERENT database:\n'; diff "$work/before.db" "$work/after.db" | head -20
    same=1
  fi
fi
exit $same
