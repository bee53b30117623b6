#!/usr/bin/env bash
# By hand, not in CI: shows the error report of a build without Test5 on a virtual X display
# and saves a picture of it, to see that the box reads right. Needs xvfb, xdotool, x11-apps and
# ImageMagick's convert. Usage (from the build folder of the win32 preset):
#   bash ../../tests/win32/box_screenshot.sh tests/win32/without-test5/Setup_Brimvale.exe box.png
set -u
program=$1 picture=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
prefix=$(mktemp -d)/prefix
display=:77
Xvfb $display -screen 0 800x600x24 >/dev/null 2>&1 &
xvfb=$!
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null; kill $xvfb; rm -rf "$(dirname "$prefix")"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32 DISPLAY=$display
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot -i >/dev/null 2>&1
wineserver -w
wine "$program" &
run=$!
# wine's own window names the box's title; wait for it, then for its contents to be drawn.
box_window() { xdotool search --name '^Anwendungsfehler$' 2>/dev/null | head -n 1 | grep .; }
await -s 20 box_window >/dev/null || { echo "no box appeared"; exit 1; }
window=$(box_window)
sleep 1
xwd -root -silent | /usr/bin/convert xwd:- "png:$picture"
xdotool windowactivate --sync "$window" key Return 2>/dev/null || xdotool key Return
wait $run
code=$?
echo "exit code $code; picture in $picture"
[ "$code" -eq 1 ]
