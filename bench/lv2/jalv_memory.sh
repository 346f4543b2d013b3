#!/bin/bash
# The LV2 instrument's resident memory as a musician's host shows it: jalv on
# a JACK server of its own (dummy driver), with the concert grand, once the
# instrument has started; then the same with every key of the piano reversed;
# then while a sequencer plays notes over the whole keyboard, and once they
# have rung out.
# Beside it, jack_metro on the same server: a client that only ticks, whose
# size is the JACK server's port memory that every client maps.
#
#   bench/lv2/jalv_memory.sh [--ports N] [LV2_DIR]
#
# LV2_DIR holds korvane.lv2 (default build/lib/lv2). --ports sets the server's
# port maximum (jackd -p; its default is 2048), which the mapped memory follows.
# Goals: at most 300 MB with no key prepared, 450 MB with all 88 reversed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ports=()
if [[ ${1:-} == --ports ]]; then
    ports=(-p "$2")
    shift 2
fi
lv2=${1:-$here/../../build/lib/lv2}
for tool in jackd jalv jack_metro jack_lsp; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[[ -f $lv2/korvane.lv2/manifest.ttl ]] || { echo "missing: $lv2/korvane.lv2" >&2; exit 1; }

export JACK_DEFAULT_SERVER=korvane-memory-$$
export JACK_NO_START_SERVER=1
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

jackd -n "$JACK_DEFAULT_SERVER" "${ports[@]}" -d dummy -r 48000 -p 128 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    timeout 3 jack_lsp >/dev/null 2>&1 && break
    sleep 0.2
done
timeout 3 jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log" >&2; exit 1; }

# "name: total MB (anonymous, files, shared)" of a running process.
resident() {
    awk -v name="$2" '
        /^VmRSS:/ { total = $2 } /^RssAnon:/ { anon = $2 }
        /^RssFile:/ { file = $2 } /^RssShmem:/ { shm = $2 }
        END { printf "%-40s %4.0f MB (its own %3.0f MB, files %.0f MB, JACK shared %3.0f MB)\n",
                     name, total / 1024, anon / 1024, file / 1024, shm / 1024 }' "/proc/$1/status"
}

# Feeds jalv its commands, then keeps its input open while it is measured.
measure() {
    local name=$1 commands=$2
    mkfifo "$work/in"
    LV2_PATH=$lv2 jalv urn:korvane:lv2:piano <"$work/in" >"$work/jalv.log" 2>&1 &
    local pid=$!
    exec 3>"$work/in"
    printf '%s' "$commands" >&3
    # Started once its ports are on the server; then time for the worker's copies.
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q '^Korvane:' && break
        sleep 0.1
    done
    sleep "${3:-1}"
    resident "$pid" "$name"
    exec 3>&-
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$work/in"
}

echo "JACK server: dummy, 48000 Hz, 128 frames, port maximum ${ports[1]:-2048 (default)}"
measure "jalv, concert grand" ""
reversed=""
for key in $(seq 21 108); do
    reversed+=$(printf 'key_%03d_treatment = 4\n' "$key")$'\n'
done
measure "jalv, concert grand, 88 keys reversed" "$reversed" 4
# Notes over the whole keyboard, each a second long, struck in turn on a loop
# of two seconds, as a player's hands move: the keeper brings in the tails of
# what sounds and lets them go two seconds after a key last sounded.
playing() {
    mkfifo "$work/in"
    LV2_PATH=$lv2 jalv urn:korvane:lv2:piano <"$work/in" >"$work/jalv.log" 2>&1 &
    local pid=$!
    exec 3>"$work/in"
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -q '^Korvane:' && break
        sleep 0.1
    done
    sleep 1
    local notes=() at=0
    for key in 21 33 40 45 52 57 64 69 76 81 88 93 100 105 36 48; do
        notes+=("$at" "$key" 48000)
        at=$((at + 6000))
    done
    jack_midiseq korvane-notes 96000 "${notes[@]}" >/dev/null 2>&1 &
    local seq=$!
    pids+=("$seq")
    local input
    input=$(jack_lsp 2>/dev/null | grep '^Korvane:' | grep -i 'midi\|control\|events' | head -1)
    for _ in $(seq 50); do
        jack_lsp 2>/dev/null | grep -q '^korvane-notes:' && break
        sleep 0.1
    done
    jack_connect korvane-notes:out "$input"
    local most=0 now
    for _ in $(seq 16); do
        sleep 0.5
        now=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
        ((now > most)) && most=$now
    done
    printf '%-40s %4.0f MB at most\n' "jalv, concert grand, 16 keys playing" $((most / 1024))
    # A sequencer stopped leaves its held notes sounding: they ring to the
    # end of their recordings (half a minute in the bass) before their tails go.
    kill "$seq" 2>/dev/null || true
    sleep 35
    resident "$pid" "jalv, concert grand, rung out"
    exec 3>&-
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$work/in"
}
playing

jack_metro -b 120 >/dev/null 2>&1 &
metro=$!
pids+=("$metro")
sleep 1
resident "$metro" "jack_metro on the same server"
