#!/usr/bin/env bash
# Takes the English screenshots the README shows: starts its own X server (Xvfb), runs lucen
# --lang en on a copy of the sample, drives it with the keyboard and mouse (xdotool) and saves
# each window (ImageMagick's import). Clicks are at the places of a 1040 x 760 main window.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-docs/screenshots/en}
mkdir -p "$out"
work=$(mktemp -d)
xvfb=""
lucen=""
cleanup() {
    [ -n "$lucen" ] && kill "$lucen" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$work/run" "$work/home" "$work/data"
chmod 700 "$work/run"
cp "$build"/sample/date.db "$build"/sample/lucen.ini "$work/data/"

LANG=en_US.UTF-8 "$build"/app/lucen --lang en --data "$work/data" >"$work/lucen.log" 2>&1 &
lucen=$!
window() {
    for _ in $(seq 50); do
        id=$(xdotool search --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    echo "no window '$1'" >&2
    exit 1
}
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.15; xdotool key Return; sleep 0.4; done; }
main=$(window 'V1.0')
sleep 1
xdotool windowmove "$main" 0 0 windowsize "$main" 1040 760
sleep 0.5

# 操作 > 受测者…, filled in.
xdotool mousemove 28 10 click 1; sleep 0.5; xdotool mousemove 73 59 click 1
form=$(window '^Respondent$'); sleep 0.5
xdotool type --delay 30 "S042"; xdotool key Tab
xdotool type --delay 30 "Wang Xiaoming"; xdotool key Tab Tab
xdotool type --delay 30 "2008-05-01"; xdotool key Tab Tab
xdotool type --delay 30 "Grade 8/Class 3"; sleep 0.5
import -window "$form" "$out/respondent-form.png"
xdotool key Return; sleep 0.8

# PHQ-9 answered to its result, item 9 with an alert.
xdotool mousemove 50 63 click 1; xdotool key Right; sleep 0.2; xdotool key Down; sleep 0.5
xdotool mousemove 256 703 click 1; sleep 0.8
keys 2 3 2 1 2 1 2 1 2
sleep 0.8
import -window "$main" "$out/result.png"
xdotool mousemove 256 703 click 1; sleep 0.6

# AUDIT-C to its category choice; no sex on the form, so it asks.
xdotool mousemove 45 191 click 1; sleep 0.3; xdotool key Right Down; sleep 0.5
xdotool mousemove 256 703 click 1; sleep 0.6
keys 3 2 2
sleep 0.6
import -window "$main" "$out/category-choice.png"
xdotool key 2; sleep 0.2; xdotool key Return; sleep 0.6
xdotool mousemove 256 703 click 1; sleep 0.5

# 操作 > 测试记录…
xdotool mousemove 28 10 click 1; sleep 0.5; xdotool mousemove 73 84 click 1
records=$(window '^Test records$'); sleep 1
import -window "$records" "$out/records-window.png"

# The PHQ-9 sitting's report.
xdotool mousemove 300 140 click 1; sleep 0.4; xdotool mousemove 453 538 click 1
report=$(window '^Test report$'); sleep 0.5
xdotool windowsize "$report" 760 830; sleep 0.6
import -window "$report" "$out/report-window.png"
xdotool windowfocus "$report"; sleep 0.2; xdotool key Escape; sleep 0.6

# The people window on the respondent and the PHQ-9 sitting.
xdotool windowfocus "$records"; sleep 0.2; xdotool mousemove 364 538 click 1
people=$(window '^People$'); sleep 0.5
xdotool windowmove "$people" 0 0; sleep 0.3
xdotool mousemove 100 76 click 1; sleep 0.5; xdotool mousemove 480 117 click 1; sleep 0.8
import -window "$people" "$out/people-window.png"
echo "screenshots in $out"
