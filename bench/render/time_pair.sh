# time_pair ROUNDS MID [OPTION...]: prints the median seconds of FluidSynth and
# of korvane-render (with those options) on MID, one run of each in turn (so
# that a change in the machine's load falls on both alike), after one round
# that is not counted. Needs $work, $soundfont and $render.
time_pair() {
    local rounds=$1 mid=$2
    local settings=("${@:3}")
    : >"$work/times"
    for ((round = 0; round <= rounds; round++)); do
        hyperfine -N --style none --runs 1 --export-json "$work/t.json" \
            -n fluid "fluidsynth -ni -q -R 0 -C 0 -F $work/fluid.wav $soundfont $mid" \
            -n korvane "$render -q ${settings[*]} $mid $work/korvane.wav" >/dev/null 2>&1
        [ "$round" = 0 ] && continue
        python3 -c '
import json, sys
r = {x["command"]: x["times"][0] for x in json.load(open(sys.argv[1]))["results"]}
print(r["fluid"], r["korvane"])' "$work/t.json" >>"$work/times"
    done
    python3 -c '
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
print(statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows))' "$work/times"
}
