#!/bin/bash
# Screenshots of the "Scan Parameters" sheet as the program shows it when it
# opens a site's settings (Edit Scan Parameters, F7, shows the same) on a web site: its Plug-ins, Excludes, Extensions and
# Proxy pages, and the missing-plug-ins dialog of a site that names a plug-in
# that is not installed.
#   xparam/shots/take-sheet-shots.sh [build folder] [output folder]
# Needs xvfb-run, imagemagick's import and xdotool (setup.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=$(mkdir -p "${2:-/tmp/kirva-sheet-shots}" && cd "${2:-/tmp/kirva-sheet-shots}" && pwd)

if [ -z "${KIRVA_SHOTS_ON_DISPLAY:-}" ]; then
  export KIRVA_SHOTS_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$build" "$out"
fi

program=$build/desktop/KIRVAVantrel701
home=$(mktemp -d /tmp/kirva-sheet-shots.XXXXXX)
export KIRVA_HOME=$home HOME=$home
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
"$program" --register-components
cd "$home"

wait_window() {
  until xdotool search --sync --onlyvisible --name "$1" >/dev/null 2>&1; do sleep 0.2; done
  sleep "${2:-1.5}"
}
shoot() {
  import -window "$(xdotool search --onlyvisible --name "$2" | tail -1)" "$out/$1.png"
  echo "$out/$1.png"
}
settings() {
  cat > "$home/$1.xprm" <<XPRM
<?xml version="1.0" encoding="UTF-8"?>
<XPRM><startup_parameters><startup_parameters_version>KIRVASPV4</startup_parameters_version>
<start_URI>http://www.site.example/</start_URI>
<proxy_address>proxy.site.example:8080</proxy_address><proxy_exceptions>*.site.example;localhost</proxy_exceptions>
<proxy_username>scanner</proxy_username>
<exclude_paths2><match type="0" flags="0">*/private/*</match><match type="1" flags="4">^/tmp/[0-9]+\.html$</match></exclude_paths2>
<exclude_exception_paths2><match type="0" flags="0">*/private/open/*</match></exclude_exception_paths2>
<HTML_extensions><ext>php</ext><ext>jsp</ext></HTML_extensions>
<extended_settings>$2</extended_settings>
</startup_parameters></XPRM>
XPRM
}
# The program opened on a new site's settings shows the sheet first.
open_sheet() {
  "$program" "$home/$1.xprm" &
  pid=$!
  wait_window "Scan Parameters"
}
next_tab() {
  xdotool search --onlyvisible --name "Scan Parameters" windowfocus --sync key --clearmodifiers ctrl+Tab
  sleep 1
}

settings web ""
open_sheet web
position=0
for page in 2:plugins 4:excludes 10:extensions 11:proxy; do
  while [ $position -lt "${page%%:*}" ]; do next_tab; position=$((position + 1)); done
  shoot "sheet-${page#*:}" "Scan Parameters"
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""

settings missing '<plugin_scripts><mime_type name="text/html">
<plugin GUID="0C0FFEE0-1111-2222-3333-444444444444" name="Check accessibility" enabled="1"/>
<plugin GUID="7EBF8036-0491-4838-AEE7-0302FF6BC975" name="Process rules" enabled="0"/>
</mime_type></plugin_scripts>'
open_sheet missing
next_tab
next_tab
wait_window "Plug-ins Not Installed"
shoot missing-plugins "Plug-ins Not Installed"
