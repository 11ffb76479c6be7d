#!/bin/bash
# A screenshot of the recorder's tool bar beside its browser on a virtual
# display, for a developer to look at: KirvaRecorder started as the
# scan-parameters sheet starts it on a small local page, then with the Date
# button's dialog open.
#   dralcet/recorder/shots/take-recorder-screenshot.sh [build folder] [output folder]
# Needs xvfb-run and imagemagick's import (setup.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=$(mkdir -p "${2:-/tmp/kirva-screenshots}" && cd "${2:-/tmp/kirva-screenshots}" && pwd)

if [ -z "${KIRVA_SHOTS_ON_DISPLAY:-}" ]; then
  export KIRVA_SHOTS_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$out"
fi

home=$(mktemp -d /tmp/kirva-recorder-shot.XXXXXX)
export KIRVA_HOME=$home
recorder=""
cleanup() {
  [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# The package writer the recorder creates by its class.
"$build/tools/kirvaregsvr" /s "$build/dralcet/scriptparser/KirvaScriptParser.so"
cat > "$home/shop.html" <<'HTML'
<html><head><title>Example shop</title></head>
<body style="font-family:sans-serif"><h1>Example shop</h1>
<p><a href="cart.html">Cart</a> | <a href="help.html">Help</a></p>
<form><input name="q" value="lamp"> <input type="submit" value="Search"></form></body></html>
HTML
control=$home/control
: > "$control"
export KIRVA_RECORDER_CONTROL=$control KIRVA_RECORDER_EVENT="RECORDINGDONE-SHOT-$$"
"$build/dralcet/recorder/KirvaRecorder" "$home/out.xml" 4 "file://$home/shop.html
\"Shop\"
host\\user
" &
recorder=$!
sleep 6
import -window root "$out/recorder-toolbar-beside-browser.png"
# The Date button's dialog over the tool bar; the recorder is ended after it
# (a command file waits while a modal dialog is open).
echo "button 214" >> "$control"
sleep 3
import -window root "$out/recorder-date-dialog.png"
echo "$out/recorder-toolbar-beside-browser.png"
echo "$out/recorder-date-dialog.png"
