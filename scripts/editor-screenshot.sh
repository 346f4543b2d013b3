#!/usr/bin/env bash
# Takes the README's picture of the LV2 editor: the built korvane_ui.so in a
# private X server (Xvfb), with a few prepared keys and a chord sounding, its
# window captured with ImageMagick. Usage: editor-screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/editor.png}
build=$(cd "$build" && pwd)
bundle="$build/lib/lv2/korvane.lv2"
preview="$build/tests/lv2_ui/lv2_ui_preview"
for file in "$bundle/korvane_ui.so" "$preview"; do
    [ -e "$file" ] || { echo "editor-screenshot: build korvane_lv2_ui and lv2_ui_preview first ($file missing)" >&2; exit 1; }
done

display=:$((100 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
trap 'kill "${preview_pid:-}" "$x_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$display "$preview" "$bundle/korvane_ui.so" "$bundle" 8 &
preview_pid=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --classname '^korvane_ui$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "editor-screenshot: the editor did not appear" >&2; exit 1; }
sleep 1
mkdir -p "$(dirname "$out")"
DISPLAY=$display import -window "$window" "$out"
echo "editor-screenshot: $out"
