#!/bin/bash
# kirva-peer.sh: the program's main job as a peer of run-peers.sh
# (--custom kirva=bench/kirva-peer.sh). It scans $BENCH_URL headless with
# KIRVAVantrel701 (/scan: with a settings file, /savemap:, /nodialog,
# /tescodes) and $BENCH_CONC workers, internal links only unless
# $BENCH_EXTERNAL is 1, then lists the saved site map in the lines run-peers.sh
# reads: "STATUS code URL" per URL checked, "PARSED URL" per page whose links
# were read, "BROKEN N". The engine's peak resident size goes to standard error
# and to $BENCH_OUT/engine-peak-rss-kb. The built programs are found in
# $KIRVA_BUILD_DIR (default build/ of this checkout); the run keeps its files
# (home, settings, site map, HTML reports) below $BENCH_OUT.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${KIRVA_BUILD_DIR:-$HERE/../build}
PROGRAM=$BUILD/desktop/KIRVAVantrel701
LIST=$BUILD/bench/sitemap_list
if [ "${1:-}" = --version ]; then
  echo "KIRVAVantrel701 ($(git -C "$HERE" rev-parse --short HEAD 2>/dev/null || echo unknown))"
  exit 0
fi
OUT=$(cd "${BENCH_OUT:-$(mktemp -d)}" && pwd)
export KIRVA_HOME=$OUT/kirva-home QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$KIRVA_HOME"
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
      <generate_HTMLReports>true</generate_HTMLReports>
      <save_sitemap>true</save_sitemap>
      <html_reportlocation>$OUT/report</html_reportlocation>
    </extended_settings>
  </startup_parameters>
</XPRM>
XPRM
"$PROGRAM" --register-components

# The engine runs as a server of its own (not a child): its peak is sampled.
sample_engine() {
  local peak=0 pid value
  while :; do
    for pid in $(pgrep -x KirvaScanTask || true); do
      tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qx "KIRVA_HOME=$KIRVA_HOME" || continue
      value=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ "${value:-0}" -gt "$peak" ] && peak=$value && echo "$peak" > "$OUT/engine-peak-rss-kb"
    done
    sleep 0.05
  done
}
sample_engine &
sampler=$!
status=0
"$PROGRAM" "/scan:$OUT/kirva.xprm" "/savemap:$OUT/kirva-site.xkvt" /nodialog /tescodes \
  > "$OUT/kirva-program.log" 2>&1 || status=$?
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
echo "kirva-peer: exit code $status (test codes: 1 no problems, 0 problems), engine peak RSS $(cat "$OUT/engine-peak-rss-kb" 2>/dev/null || echo '?') kB" >&2
args=("$OUT/kirva-site.xkvt")
[ "$external" = true ] && args+=(--external)
"$LIST" "${args[@]}" | sed 's/^STATUS \([0-9]*\) /\1 /'
