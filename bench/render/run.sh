#!/bin/bash
# Times korvane-render against FluidSynth rendering the same MIDI files to a
# file, both as whole processes (hyperfine, one run of each in turn, so that a
# change in the machine's load falls on both alike; medians), and compares
# their peak memory (/usr/bin/time -v).
#
#   bench/render/run.sh [BIN_DIR] [RUNS]
#
# BIN_DIR holds korvane-render, Korvane.so and SampleData (default build/bin;
# the LV2 bundle is found from there as the tool finds it).
# Cases: plain, a settings file that prepares all 128 notes (prepared), and one
# that prepares 24 keys as for one piece (prepared24), and the LV2 instrument
# hosted through lilv (lv2), each on a short song and on a dense song of
# several minutes; then real files: every song of Debian's openttd-openmsx
# (installed here when missing and run as root), plain.
# Goals: korvane-render at least 20 times faster than FluidSynth on the dense
# song, and 10 times with all 128 notes prepared and through the LV2
# instrument; at least 5 times faster on the short song with 24 keys prepared,
# where preparing the keys weighs most; peak memory below FluidSynth's in
# every row of the first table. On the openttd-openmsx set: at least 10 times
# on chuggachugga and on the median of the set, and no file below 7 times.
# Rows without a speed goal show "-".
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
runs=${2:-7}
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
songs=/usr/share/games/openttd/baseset/openmsx
render=$bin/korvane-render
for tool in hyperfine fluidsynth python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$render" ] || { echo "missing: $render (build korvane-render)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_songs.py" "$work"

peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

# shellcheck source=bench/render/time_pair.sh
source "$here/time_pair.sh"

printf '%-7s %-10s %12s %12s %12s %6s %-6s %10s %10s\n' song case fluid_s korvane_s ratio goal result fluid_MB korvane_MB
status=0
for song in short dense; do
    mid=$work/$song.mid
    for case in plain prepared prepared24 lv2; do
        args=()
        case $case in
            plain) ;;
            lv2) args=(--lv2) ;;
            *) args=(--settings "$work/$case.dat") ;;
        esac
        case $song/$case in
            dense/plain) goal=20 ;;
            dense/prepared | dense/lv2) goal=10 ;;
            short/prepared24) goal=5 ;;
            *) goal=0 ;;
        esac
        read -r tf tk < <(time_pair "$runs" "$mid" "${args[@]}")
        mf=$(peak_kb fluidsynth -ni -q -R 0 -C 0 -F "$work/fluid.wav" "$soundfont" "$mid")
        mk=$(peak_kb "$render" -q "${args[@]}" "$mid" "$work/korvane.wav")
        ratio=$(python3 -c "print(f'{$tf / $tk:.1f}')")
        ok=$(python3 -c "print('met' if $tf / $tk >= $goal and $mk < $mf else 'MISSED')")
        [ "$ok" = met ] || status=1
        shown=$([ "$goal" = 0 ] && echo - || echo "${goal}x")
        printf '%-7s %-10s %12.3f %12.3f %11sx %6s %-6s %10.1f %10.1f\n' "$song" "$case" "$tf" "$tk" \
            "$ratio" "$shown" "$ok" "$(python3 -c "print($mf/1024)")" "$(python3 -c "print($mk/1024)")"
    done
done
audio=$(python3 -c "
import wave; w = wave.open('$work/korvane.wav'); print(f'{w.getnframes() / w.getframerate():.1f}')")
echo "dense song: $audio s of audio"

if [ ! -d "$songs" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q openttd-openmsx >/dev/null 2>&1 || true
fi
if [ ! -d "$songs" ]; then
    echo "missing: $songs (apt-get install openttd-openmsx)" >&2
    exit 1
fi
# Fewer rounds per file: the set's median and lowest smooth out one file's noise.
set_rounds=$(((runs + 1) / 2))
echo
printf '%-28s %10s %10s %8s\n' file fluid_s korvane_s ratio
: >"$work/ratios"
for mid in "$songs"/*.mid; do
    read -r tf tk < <(time_pair "$set_rounds" "$mid")
    name=$(basename "$mid" .mid)
    ratio=$(python3 -c "print(f'{$tf / $tk:.2f}')")
    echo "$name $ratio" >>"$work/ratios"
    printf '%-28s %10.3f %10.3f %7sx\n' "$name" "$tf" "$tk" "$ratio"
done
python3 - "$work/ratios" <<'PY' || status=1
import statistics, sys
ratios = dict(line.split() for line in open(sys.argv[1]))
ratios = {name: float(r) for name, r in ratios.items()}
median = statistics.median(ratios.values())
lowest = min(ratios, key=ratios.get)
rows = [("chuggachugga", ratios.get("chuggachugga", 0.0), 10),
        ("set median", median, 10),
        (f"set lowest ({lowest})", ratios[lowest], 7)]
failed = False
print()
for label, value, goal in rows:
    ok = value >= goal
    failed |= not ok
    print(f"{label:36} {value:6.1f}x  goal {goal}x  {'met' if ok else 'MISSED'}")
sys.exit(1 if failed else 0)
PY
exit $status
