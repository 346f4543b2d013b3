#!/bin/bash
# Times korvane-render against FluidSynth rendering the same MIDI files to a
# file, both as whole processes in the same run (hyperfine, medians of several
# runs), and compares their peak memory (/usr/bin/time -v).
#
#   bench/render/run.sh [BIN_DIR] [RUNS]
#
# BIN_DIR holds korvane-render, Korvane.so and SampleData (default build/bin;
# the LV2 bundle is found from there as the tool finds it).
# Cases: plain, a settings file that prepares all 128 notes (prepared), and one
# that prepares 24 keys as for one piece (prepared24), and the LV2 instrument
# hosted through lilv (lv2), each on a short song and on a dense song of
# several minutes.
# Goals: korvane-render at least 10 times faster than FluidSynth on the dense
# song, plain, with all 128 notes prepared and through the LV2 instrument; at
# least 5 times faster on the short song with 24 keys prepared, where
# preparing the keys weighs most; peak memory below FluidSynth's in every row.
# Rows without a speed goal show "-".
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
runs=${2:-7}
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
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

printf '%-7s %-10s %12s %12s %12s %6s %-6s %10s %10s\n' song case fluid_s korvane_s ratio goal result fluid_MB korvane_MB
status=0
for song in short dense; do
    mid=$work/$song.mid
    for case in plain prepared prepared24 lv2; do
        settings=()
        case $case in
            plain) ;;
            lv2) settings=(--lv2) ;;
            *) settings=(--settings "$work/$case.dat") ;;
        esac
        case $song/$case in
            dense/plain | dense/prepared | dense/lv2) goal=10 ;;
            short/prepared24) goal=5 ;;
            *) goal=0 ;;
        esac
        fluid="fluidsynth -ni -F $work/fluid.wav -R 0 -C 0 $soundfont $mid"
        korvane="$render -q ${settings[*]} $mid $work/korvane.wav"
        hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/t.json" \
            -n fluid "$fluid" -n korvane "$korvane" >/dev/null 2>&1
        read -r tf tk < <(python3 -c '
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["fluid"], r["korvane"])' "$work/t.json")
        # shellcheck disable=SC2086
        mf=$(peak_kb $fluid)
        # shellcheck disable=SC2086
        mk=$(peak_kb $korvane)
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
exit $status
