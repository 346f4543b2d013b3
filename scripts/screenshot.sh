#!/usr/bin/env bash
# Takes the README's picture of KorvaneApp: the built program in a private X
# server (Xvfb), started with a few prepared keys, its window captured with
# ImageMagick. Usage: screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/korvane.png}
build=$(cd "$build" && pwd)
app="$build/bin/KorvaneApp"
[ -x "$app" ] || { echo "screenshot: build KorvaneApp first ($app missing)" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "${app_pid:-}" "${x_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# config.dat: a few keys around middle C prepared with each treatment.
python3 - "$work/config.dat" <<'PY'
import struct, sys
methods = [0] * 128
ranges = [2.0] * 128
for note, method in {48: 1, 50: 2, 52: 3, 53: 4, 60: 2, 61: 1, 63: 3, 66: 4, 72: 1, 75: 2}.items():
    methods[note] = method
open(sys.argv[1], "wb").write(struct.pack("<128i128f", *methods, *ranges))
PY

display=:$((100 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

(cd "$work" && DISPLAY=$display KORVANE_AUDIO=null exec "$app" 2>/dev/null) &
app_pid=$!
window=""
for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^コルヴェイン$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
sleep 1
mkdir -p "$(dirname "$out")"
DISPLAY=$display import -window "$window" "$out"
echo "screenshot: $out"
