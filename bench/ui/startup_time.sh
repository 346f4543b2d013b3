#!/usr/bin/env bash
# From launch to the window shown: KorvaneApp started in a private X server,
# timed until its main window is mapped, with no config.dat, with one that
# prepares 24 notes as for one piece, and with one that prepares all 128 (the
# treatments of the prepared notes run before the window appears). Prints the
# median of several runs of each.
# Usage: startup_time.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-7}
app="$build/bin/KorvaneApp"
[ -x "$app" ] || { echo "startup_time: $app missing" >&2; exit 1; }

work=$(mktemp -d)
# The server picks a free display itself and writes its number once it
# listens: a number chosen here could belong to another X server. Without
# -noreset it would reset whenever a launch ends, refusing the next one.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
x_pid=$!
trap 'kill $x_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "startup_time: Xvfb did not start" >&2; exit 1; }
display=:$(head -n1 "$work/display")

python3 - "$work/prepared.dat" <<'PY'
import struct, sys
methods = [1 + n % 4 for n in range(128)]
ranges = [1.0 + (n % 41) / 10 for n in range(128)]
open(sys.argv[1], "wb").write(struct.pack("<128i128f", *methods, *ranges))
PY
python3 - "$work/prepared24.dat" <<'PY'
import struct, sys
methods = [0] * 128
ranges = [2.0] * 128
for i, n in enumerate(range(43, 91, 2)):
    methods[n] = 1 + i % 4
    ranges[n] = 1.0 + (i * 7 % 41) / 10
open(sys.argv[1], "wb").write(struct.pack("<128i128f", *methods, *ranges))
PY

# One launch: milliseconds until the window is visible.
launch() {
    local config=$1 dir="$work/run"
    rm -rf "$dir" && mkdir -p "$dir"
    [ -n "$config" ] && cp "$config" "$dir/config.dat"
    local start end pid
    start=$(date +%s%N)
    (cd "$dir" && DISPLAY=$display KORVANE_AUDIO=null exec "$app" 2>/dev/null) &
    pid=$!
    local waited=0
    until DISPLAY=$display xdotool search --onlyvisible --name '^コルヴェイン$' >/dev/null 2>&1; do
        sleep 0.005
        if (( ++waited > 4000 )) || ! kill -0 "$pid" 2>/dev/null; then
            echo "startup_time: no window (see $dir)" >&2
            kill "$pid" 2>/dev/null
            return 1
        fi
    done
    end=$(date +%s%N)
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for kind in empty prepared24 prepared; do
    config=""
    [ "$kind" != empty ] && config="$work/$kind.dat"
    launch "$config" >/dev/null  # warm the page cache
    times=$(for _ in $(seq "$runs"); do launch "$config"; done)
    echo "$kind config.dat: median $(echo "$times" | median) ms over $runs launches ($(echo $times))"
done
