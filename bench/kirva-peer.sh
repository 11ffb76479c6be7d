#!/bin/bash
# kirva-peer.sh: the program's main job as a peer of run-peers.sh
# (--custom kirva=bench/kirva-peer.sh). It scans $BENCH_URL headless with
# KIRVAVantrel701 (/scan: with a settings file, /savemap:, /nodialog,
# /tescodes) and $BENCH_CONC workers, internal links only unless
# $BENCH_EXTERNAL is 1, then lists the scan it left in the scans database (the
# SQLite catalog of its home) in the lines run-peers.sh reads: "STATUS code
# URL" per URL checked, "PARSED URL" per page whose links were read, "BROKEN
# N" (the same lines as `build/bench/sitemap_list` of the saved site map, which
# reads every record of a map of about 100 KB a page). The engine's peak
# resident size and the seconds of the program and of the listing go to
# standard error, the peak also to $BENCH_OUT/engine-peak-rss-kb and its CPU
# seconds (sampled every 50 ms, the last 50 ms missed) to $BENCH_OUT/engine-cpu-s. The built
# programs are found in $KIRVA_BUILD_DIR (default build/ of this checkout); the
# run keeps its files (home with the scans database, settings, site map, HTML
# reports, temporary files) below $BENCH_OUT.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${KIRVA_BUILD_DIR:-$HERE/../build}
PROGRAM=$BUILD/desktop/KIRVAVantrel701
if [ "${1:-}" = --version ]; then
  echo "KIRVAVantrel701 ($(git -C "$HERE" rev-parse --short HEAD 2>/dev/null || echo unknown))"
  exit 0
fi
OUT=$(cd "${BENCH_OUT:-$(mktemp -d)}" && pwd)
# A temporary folder of its own too: the engine's link pipes and kept page
# bodies never meet those of other engines in the user's temporary folder.
export KIRVA_HOME=$OUT/kirva-home KIRVATEMP=$OUT/kirva-tmp QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$KIRVA_HOME" "$KIRVATEMP"
threads=${BENCH_CONC:-default}
[ "$threads" = default ] && threads=6
external=false
[ "${BENCH_EXTERNAL:-0}" = 1 ] && external=true
cat > "$OUT/kirva.xprm" <<XPRM
<?xml version="1.0" encoding="UTF-8"?>
<XPRM>
  <do_report>1</do_report>
  <do_save_map>1</do_save_map>
  <startup_parameters>
    <startup_parameters_version>KIRVASPV4</startup_parameters_version>
    <start_URI>$BENCH_URL</start_URI>
    <num_scanning_threads>$threads</num_scanning_threads>
    <check_external_links>$external</check_external_links>
    <extended_settings>
      <display_sentrels>true</display_sentrels>
      <display_brokenlinks>true</display_brokenlinks>
      <display_hasbrokenanchors>true</display_hasbrokenanchors>
      <display_brokenanchors>true</display_brokenanchors>
      <display_orphans>true</display_orphans>
      <display_slowdownloads>true</display_slowdownloads>
      <display_brokeninternal>true</display_brokeninternal>
      <display_brokenexternal>true</display_brokenexternal>
      <display_moved>true</display_moved>
      <display_pageswithbroken>true</display_pageswithbroken>
      <generate_HTMLReports>true</generate_HTMLReports>
      <save_sitemap>true</save_sitemap>
      <html_reportlocation>$OUT/report</html_reportlocation>
    </extended_settings>
  </startup_parameters>
</XPRM>
XPRM
"$PROGRAM" --register-components
# The program's trace of its own steps (category G-02, a few lines a scan) goes
# to a log file in the home: the steps' seconds are read from its time stamps.
runtime='HKLM\Software\KIRVA Software Inc.\Vantrel\Runtime'
"$BUILD/tools/kirvareg" add "$runtime" /v RunTimeOutput /d logfile /f > /dev/null
"$BUILD/tools/kirvareg" add "$runtime" /v RunTimeCatTrace /t REG_DWORD /d 2 /f > /dev/null
# KIRVA_PEER_WARNINGS: a mask of warning categories the engine logs to a log
# file of its own in the home (0x40001000: the export's loads and the
# post-scan's batches, each stamped as it starts).
if [ -n "${KIRVA_PEER_WARNINGS:-}" ]; then
  engine='HKLM\Software\KIRVA Software Inc.\RivOdarozu2\Runtime'
  "$BUILD/tools/kirvareg" add "$engine" /v RunTimeOutput /d logfile /f > /dev/null
  "$BUILD/tools/kirvareg" add "$engine" /v RunTimeCatWarnings /t REG_DWORD /d "$KIRVA_PEER_WARNINGS" /f > /dev/null
fi

# The engine runs as a server of its own (not a child): its peak is sampled.
sample_engine() {
  local peak=0 pid value
  while :; do
    for pid in $(pgrep -x KirvaScanTask || true); do
      tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qx "KIRVA_HOME=$KIRVA_HOME" || continue
      value=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      # The time of day of the last rise too, to tell the step that set the peak.
      [ "${value:-0}" -gt "$peak" ] && peak=$value && echo "$peak" > "$OUT/engine-peak-rss-kb" &&
        date +%H:%M:%S.%N > "$OUT/engine-peak-time"
      # Its CPU seconds (user and system, every thread's), as last sampled.
      value=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk -v hz="$(getconf CLK_TCK)" '{print ($12 + $13) / hz}')
      [ -n "$value" ] && echo "$value" > "$OUT/engine-cpu-s"
    done
    sleep 0.05
  done
}
sample_engine &
sampler=$!
status=0
started=$(date +%s.%N)
"$PROGRAM" "/scan:$OUT/kirva.xprm" "/savemap:$OUT/kirva-site.xkvt" /nodialog /tescodes \
  > "$OUT/kirva-program.log" 2>&1 || status=$?
ended=$(date +%s.%N)
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
echo "kirva-peer: exit code $status (test codes: 1 no problems, 0 problems), engine peak RSS $(cat "$OUT/engine-peak-rss-kb" 2>/dev/null || echo '?') kB, engine CPU $(cat "$OUT/engine-cpu-s" 2>/dev/null || echo '?') s" >&2

# The resources of the newest scan: internal ones (location 0) unless external
# links are checked too; a page whose links were read has status 1 and kind 1.
where="p.location = 0"
[ "$external" = true ] && where="1 = 1"
# The engine may still be closing its last connection of the catalog (which
# checkpoints it): the listing waits for it instead of failing at once.
sqlite3 -bail -cmd ".timeout 10000" "$KIRVA_HOME/db/NVXCentral.sqlite" "
  WITH r AS (
    SELECT p.uri, p.status, p.kind,
           COALESCE((SELECT q.http_ret_code FROM Requests q WHERE q.ResourceID = p.ResourceID), 0) AS code
    FROM ResourceProperties p
    WHERE p.ScanId = (SELECT MAX(ScanId) FROM SiteProperties) AND $where)
  SELECT code || ' ' || uri FROM r
  UNION ALL SELECT 'PARSED ' || uri FROM r WHERE status = 1 AND kind = 1
  UNION ALL SELECT 'BROKEN ' || COUNT(*) FROM r WHERE status = 0;"
# Seconds from the scan's start to the engine's end of it, of the export, of
# the reports and of the end (the engine's exit) after the program's close;
# the step in which the engine's peak was sampled (its last rise).
awk -v b="$ended" -v p="$(cat "$OUT/engine-peak-time" 2>/dev/null || echo 0:0:0)" '
  match($0, /[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]/) {
    split(substr($0, RSTART, RLENGTH), t, ":"); now = t[1] * 3600 + t[2] * 60 + t[3]; next }
  /Entering: KVTLDoc::OnScanStart/ { start = now }
  /on_engine_site_expansion_complete/ { scanned = now }
  /Entering: KVTLDoc::ExportScanToDatabase/ { e0 = now }
  /Exiting: KVTLDoc::ExportScanToDatabase/ { export += now - e0 }
  /Entering: KVTLDoc::GenerateReports/ { r0 = now }
  /Exiting: KVTLDoc::GenerateReports/ { reports += now - r0 }
  /CMainFrame::OnClose/ { closed = now }
  END {
    split(b, e, "."); cmd = "date -d @" e[1] " +%H:%M:%S"; cmd | getline hms; close(cmd)
    split(hms, t, ":"); end = t[1] * 3600 + t[2] * 60 + t[3] + ("0." e[2])
    split(p, t, ":"); peak = t[1] * 3600 + t[2] * 60 + t[3]
    step = peak < scanned ? "scan" : peak < e0 ? "after the scan" : peak < e0 + export ? "export" : "after the export"
    if (start && scanned && closed)
      printf "kirva-peer: steps: scan %.1f s, export %.1f s, reports %.1f s, end %.1f s, engine peak in: %s\n",
             scanned - start, export, reports, end - closed, step
  }' "$KIRVA_HOME"/KIRVARunTimeLog_*.log >&2 || true
# With the engine's log (KIRVA_PEER_WARNINGS): the export's parts, from the
# stamps of its steps (the first export of the run): the keys and the files
# made, the walk over the site map with the link rows' load beside it, that
# load's end, the other tables' loads, the commit, the post-scan's inbound
# links from the outbound ones, its page counts, its other batches, the rest.
# An export the end walk staged: the wait for its loads (from the walk's end)
# in place of the keys, the walk and the links.
[ -n "${KIRVA_PEER_WARNINGS:-}" ] && awk '
  match($0, /[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]/) {
    split(substr($0, RSTART, RLENGTH), t, ":"); now = t[1] * 3600 + t[2] * 60 + t[3]; next }
  /Entering: KVTLDoc::ExportScanToDatabase/ && !e0 { e0 = now }
  /Exiting: KVTLDoc::ExportScanToDatabase/ && !e1 { e1 = now }
  /Calling OpenConnection\(\) without timeout/ && !open { open = now }
  /^Caddy count =|^Looped through/ && !walked { walked = now }
  /bcpPopulateTable .* table OutboundLinks/ && !links { links = now }
  /^bcpPopulateTable/ && !post { loaded = now }
  /^The staged export.s loads are done/ && !staged { staged = now }
  /^The end walk of the staged export is over/ && !walkend { walkend = now }
  /^PostProcessing:/ && !post { post = now }
  /^PostProcessing: Generating inbound links from Redirections/ && !inbound { inbound = now }
  /^PostProcessing: Calculating number of pages with broken links/ && !counts { counts = now }
  /elapsed time/ && post { batch = now }
  END {
    if (walkend && links)
      printf "kirva-peer: export parts: staged link rows loaded %.2f s after the end walk, its loads found done %.2f s after it\n",
             links - walkend, staged - walkend
    if (e0 && e1 && staged && post && inbound && counts)
      printf "kirva-peer: export parts: staged, waiting for its loads %.2f s, " \
             "other loads %.2f s, commit %.2f s, inbound links %.2f s, page counts %.2f s, " \
             "other batches %.2f s, the rest %.2f s\n", staged - e0, loaded - staged, post - loaded,
             inbound - post, counts - inbound, batch - counts, e1 - batch
    else if (e0 && e1 && open && walked && links && post && inbound && counts)
      printf "kirva-peer: export parts: keys and files %.2f s, walk %.2f s, link rows after it %.2f s, " \
             "other loads %.2f s, commit %.2f s, inbound links %.2f s, page counts %.2f s, " \
             "other batches %.2f s, the rest %.2f s\n", open - e0, walked - open, links - walked,
             loaded - links, post - loaded, inbound - post, counts - inbound, batch - counts, e1 - batch
  }' $(ls "$KIRVA_HOME"/KIRVARunTimeLog_*.log | sort) >&2
awk -v a="$started" -v b="$ended" -v c="$(date +%s.%N)" \
  'BEGIN { printf "kirva-peer: program %.1f s, listing %.1f s\n", b - a, c - b }' >&2
