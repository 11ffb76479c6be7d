#!/bin/bash
# Screenshots of the monitor's windows on a virtual display, for a developer
# to look at (see TarnocShot.cpp for what they show).
#   monitor/ui/shots/take-screenshots.sh [build folder] [output folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
out=$(mkdir -p "${2:-/tmp/kirva-screenshots}" && cd "${2:-/tmp/kirva-screenshots}" && pwd)
home=$(mktemp -d /tmp/kirva-shots.XXXXXX)
trap 'rm -rf "$home"' EXIT
KIRVA_HOME=$home xvfb-run -a -s "-screen 0 1280x800x24" "$build/monitor/ui/tarnoc-window-shot" "$out"
