#!/bin/bash
# Screenshots of the desktop program's windows on a virtual display, for a
# developer to look at: the empty program, the example site with its folders
# expanded, a scan's progress dialog, the small progress window, Find and
# Replace in its three layouts, the three browser tabs of the example site, the
# Compare Sites dialog, the example site's broken links in the List View with
# its heading menu, the link-repair windows, the Scan Parameters sheet's
# Sentrels and Corvisk pages, the Page View of the index page, and the Source
# View and tree editing of the example site, and the Regular Expression Match
# dialog over its about page.
#   desktop/ui/shots/take-screenshots.sh [build folder] [output folder]
# Needs xvfb-run, imagemagick's import and xdotool (setup.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=$(mkdir -p "${2:-/tmp/kirva-screenshots}" && cd "${2:-/tmp/kirva-screenshots}" && pwd)

if [ -z "${KIRVA_SHOTS_ON_DISPLAY:-}" ]; then
  export KIRVA_SHOTS_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$out"
fi

program=$build/desktop/KIRVAVantrel701
harness=$build/desktop/ui/kirva-window-shot
home=$(mktemp -d /tmp/kirva-shots.XXXXXX)
export KIRVA_HOME=$home
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

"$program" --register-components
# Whatever the programs write beside them stays in the temporary home.
cd "$home"

# The window of a program (by its title) once it shows, then a moment to draw.
# A search that meets a window while it closes fails: search again.
wait_window() {
  until xdotool search --sync --onlyvisible --name "$1" >/dev/null 2>&1; do sleep 0.2; done
  sleep "${2:-1.5}"
}
shoot() {
  import -window root "$out/$1.png"
  echo "$out/$1.png"
}
quit_program() {
  xdotool search --onlyvisible --name "KIRVA Vantrel" windowfocus --sync key --clearmodifiers ctrl+q 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill "$1" 2>/dev/null || true
}

# The example site's settings and site map.
site=$source_dir/desktop/examples/site
sed -e "s#@SITE@#$site#" -e "s#@OUT@#$home/reports#" "$source_dir/desktop/examples/example.xprm.in" \
  > "$home/example.xprm"
QT_QPA_PLATFORM=offscreen "$program" "/scan:$home/example.xprm" "/savemap:$home/example.xkvt" /nodialog \
  2>/dev/null || true

# 1. The program without a site.
"$program" /nodialog &
pid=$!
wait_window "KIRVA Vantrel"
shoot 01-empty
quit_program $pid

# The program on the example site map, its window focused ($pid, $window).
open_example_map() {
  "$program" "$home/example.xkvt" &
  pid=$!
  wait_window "KIRVA Vantrel" 3
  window=$(xdotool search --onlyvisible --name "KIRVA Vantrel" | head -1)
  xdotool windowfocus --sync "$window"
}

# 2. The example site map, every folder expanded (View, Expand All Folders).
open_example_map
xdotool key --window "$window" --clearmodifiers alt+v
sleep 0.5
xdotool key --window "$window" e
sleep 1.5
shoot 02-example-site
quit_program $pid

# 3. A scan's progress dialog, the site served slowly on 127.0.0.1.
coproc SERVER { exec python3 "$here/slow-site-server.py" "$site" 1.5; }
server=$SERVER_PID
read -r port <&"${SERVER[0]}"
sed -e "s#@SITE@/index.html#http://127.0.0.1:$port/index.html#" -e "s#@OUT@#$home/reports-web#" \
  "$source_dir/desktop/examples/example.xprm.in" > "$home/web.xprm"
"$program" "/scan:$home/web.xprm" /nodialog &
pid=$!
wait_window "KIRVA Vantrel - Progress" 3.5
shoot 03-scan-progress
# The dialog closes itself at the end of the scan and the run ends.
for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "the scan's program did not end by itself" >&2; kill $pid; fi

# 4. The small progress window (its users, find and replace, come later: a harness shows it).
"$harness" progress &
pid=$!
wait_window "Progress"
shoot 04-small-progress
kill $pid 2>/dev/null || true

# 5-7. Find and Replace in its three layouts: in-view, list and global; a
# global replace with its progress window, and a match selected in a page's source.
for use in inview:05 list:06 global:07 global-run:07a source:07b; do
  "$harness" "find-${use%%:*}" &
  pid=$!
  wait_window "Find and Replace"
  shoot "${use##*:}-find-${use%%:*}"
  kill $pid 2>/dev/null || true
done

# 8-11. The example site's Site Properties (shown when a site map opens), Scan
# Parameters and Browser View tabs (View, Next View moves from tab to tab),
# and the Compare Sites dialog.
open_example_map
next_tab() {
  xdotool key --window "$window" --clearmodifiers ctrl+Tab
  sleep 1.5
}
shoot 08-site-properties
next_tab
shoot 09-scan-parameters
next_tab
shoot 10-browser-view
quit_program $pid
"$harness" compare "$home" &
pid=$!
wait_window "Compare Sites"
shoot 11-compare-sites
kill $pid 2>/dev/null || true

# 12. The example site's broken links in the List View (List View, Problems, Links Not Found).
open_example_map
xdotool key --window "$window" --clearmodifiers alt+l
sleep 0.5
xdotool key --window "$window" p
sleep 0.5
xdotool key --window "$window" n
sleep 1.5
shoot 12-links-not-found
# 12b. Its heading menu (a right click on the Defect heading).
xdotool mousemove 850 138 click 3
sleep 1.2
shoot 12b-column-menu
xdotool key --clearmodifiers Escape
quit_program $pid

# 13-17. The link-repair windows a rename, a delete and an undo ask with (harness).
shoot_harness() {
  "$harness" "${@:3}" &
  pid=$!
  wait_window "$2"
  shoot "$1"
  kill $pid 2>/dev/null || true
}
shoot_harness 13-lenvix-rename "KIRVA Vantrel Lenvix" lenvix 0 5 2
shoot_harness 14-lenvix-delete "KIRVA Vantrel Lenvix" lenvix 1 3 1
shoot_harness 15-lenvix-details Details details
shoot_harness 16-confirm-undo "Confirm Undo" undo
shoot_harness 17-fix-link "Fix Link" fixlink

# 18. The Sentrel centre, from Tools, Advanced Sentrels, over the example site
# (the installation key it needs is made in the temporary home's registry).
"$build/tools/kirvareg" add "HKLM\\Software\\KIRVA Software Inc.\\NVXCentral" /f >/dev/null
open_example_map
xdotool key --window "$window" --clearmodifiers alt+t
sleep 0.5
xdotool key --window "$window" s
wait_window "Sentrels Center"
shoot 18-sentrel-center
quit_program $pid

# The sheet's Sentrels and Corvisk pages: the sheet that opens with the
# program, Ctrl+Tab from page to page.
"$program" &
pid=$!
wait_window "^Scan Parameters$"
sheet=$(xdotool search --onlyvisible --name "^Scan Parameters$" | head -1)
xdotool windowfocus --sync "$sheet"
for _ in 1 2 3 4 5; do xdotool key --window "$sheet" --clearmodifiers ctrl+Tab; sleep 0.3; done
sleep 1
shoot sheet-sentrels
xdotool key --window "$sheet" --clearmodifiers ctrl+Tab
sleep 1
shoot sheet-corvisk
kill $pid 2>/dev/null || true

# 19-20. The Page View of the example site's index page at zoom 1.5, and the
# page menu of a linked page: the index page in the expanded tree, the Page
# View tab, Zoom In, a right click (places on the 1280 x 800 screen).
open_example_map
xdotool key --window "$window" --clearmodifiers alt+v
sleep 0.5
xdotool key --window "$window" e
sleep 1
click_at() { xdotool mousemove "$1" "$2" click "${3:-1}"; sleep 1.2; }
click_at 177 260
click_at 735 713
click_at 400 120
shoot 19-page-view
click_at 950 390 3
shoot 20-page-view-menu
xdotool key --clearmodifiers Escape
quit_program $pid

# 21-24. Editing the example site: about.html in the Source View tab (its link
# to the missing team.html red), the popup of a hovered link, the tree's
# context menu and a label being edited. A copy of the site, so nothing of the
# checkout changes; positions are the window's own at its default place.
cp -r "$site" "$home/edit-site"
sed -e "s#@SITE@#$home/edit-site#" -e "s#@OUT@#$home/reports-edit#" "$source_dir/desktop/examples/example.xprm.in" \
  > "$home/edit.xprm"
QT_QPA_PLATFORM=offscreen "$program" "/scan:$home/edit.xprm" "/savemap:$home/edit.xkvt" /nodialog 2>/dev/null || true
open_edit_map() {
  "$program" "$home/edit.xkvt" &
  pid=$!
  wait_window "KIRVA Vantrel" 3
  window=$(xdotool search --onlyvisible --name "KIRVA Vantrel" | head -1)
  xdotool windowfocus --sync "$window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
}
at() { xdotool mousemove "$((X + $1))" "$((Y + $2))" "${@:3}"; }
open_edit_map
at 98 138 click 1
sleep 1
at 563 663 click 1
sleep 2
shoot 21-source-view
at 375 181
sleep 0.3
at 379 182
sleep 1.5
shoot 22-source-hover-popup
at 98 138 click 3
sleep 1.5
shoot 23-tree-context-menu
xdotool key Escape
sleep 0.5
at 98 156 click 1
sleep 0.5
xdotool key F2
sleep 0.5
xdotool key ctrl+a
xdotool type "home-page.html"
sleep 1
shoot 24-tree-label-editing
xdotool key Escape
sleep 0.5
quit_program $pid

# 25-26. Tools, Regular Expressions... over about.html in the Source View tab:
# the second link's target found (search), then the whole page matched.
open_edit_map
at 98 138 click 1
sleep 1
at 563 663 click 1
sleep 1.5
xdotool key --window "$window" --clearmodifiers alt+t
sleep 0.5
xdotool key --clearmodifiers r
wait_window "Regular Expression Match"
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "Regular Expression Match" | head -1)"
xdotool type 'href="([^"]*)"'
xdotool key --clearmodifiers alt+u
sleep 0.3
xdotool key --clearmodifiers alt+Down
sleep 0.5
xdotool key --clearmodifiers Down Return
sleep 0.3
xdotool key --clearmodifiers alt+n
sleep 0.3
xdotool key --clearmodifiers alt+n
sleep 1
shoot 25-regex-search
xdotool key --clearmodifiers alt+m alt+i
sleep 0.3
xdotool key --clearmodifiers alt+x
xdotool type '.*'
# ".*" has no sub-expression: the list holds 0 alone once it opens.
xdotool key --clearmodifiers alt+u
sleep 0.3
xdotool key --clearmodifiers alt+Down
sleep 0.5
xdotool key --clearmodifiers Return
xdotool key --clearmodifiers alt+n
sleep 1
shoot 26-regex-match
quit_program $pid
