#!/bin/bash
# Times korvane-render playing the LV2 instrument's concert grand against
# FluidSynth playing the same SoundFont's piano, the one the concert set is
# made from, on the same files: the dense song and chuggachugga (Debian's
# openttd-openmsx), each made piano-only by piano_only.py so that both play
# every note on the piano (FluidSynth: program 0 everywhere, channel 10's notes
# moved off the drum channel). FluidSynth runs with reverb and chorus off;
# one run of each in turn, medians. Goal: at least 8 times faster on both.
#
#   bench/render/concert_speed.sh [BIN_DIR] [RUNS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
runs=${2:-10}
soundfont=/usr/share/sounds/sf2/MuseScore_General_Full.sf2
chugga=/usr/share/games/openttd/baseset/openmsx/chuggachugga.mid
render=$bin/korvane-render
for tool in hyperfine fluidsynth python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
for file in "$soundfont" "$chugga"; do
    [ -f "$file" ] || {
        echo "missing: $file (apt-get install musescore-general-soundfont-lossless openttd-openmsx)" >&2
        exit 1
    }
done
[ -x "$render" ] || { echo "missing: $render (build korvane-render)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_songs.py" "$work"
python3 "$here/piano_only.py" "$work/dense.mid" "$work/dense_piano.mid"
python3 "$here/piano_only.py" "$chugga" "$work/chuggachugga_piano.mid"
# shellcheck source=bench/render/time_pair.sh
source "$here/time_pair.sh"

status=0
printf '%-14s %10s %10s %8s %6s %s\n' song fluid_s korvane_s ratio goal result
for song in dense chuggachugga; do
    read -r tf tk < <(time_pair "$runs" "$work/${song}_piano.mid" --lv2)
    ratio=$(python3 -c "print(f'{$tf / $tk:.2f}')")
    ok=$(python3 -c "print('met' if $tf / $tk >= 8 else 'MISSED')")
    [ "$ok" = met ] || status=1
    printf '%-14s %10.3f %10.3f %7sx %6s %s\n' "$song" "$tf" "$tk" "$ratio" 8x "$ok"
done
exit $status
