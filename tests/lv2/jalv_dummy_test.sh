#!/bin/sh
# A real host: jalv loads korvane.lv2 by URI with a preset made by
# korvane-lv2-preset, on a JACK server with the dummy driver (no sound card),
# and runs it for a few seconds. jalv must load it, take the preset and report
# no error, and a run must pass without an xrun (up to three runs, below).
# Every step is bounded by a time-out.
# Usage: jalv_dummy_test.sh LV2_DIR PRESET_TOOL WORK_DIR
# Exit status 77 (a skip) when jackd cannot start here, or when the server's
# own timer lost time in every run: then the machine, not the plug-in, misses
# the cycles.
set -u
lv2_dir=$1
preset_tool=$2
work=$3/jalv-dummy-$$
rm -rf "$work"
mkdir -p "$work/state"
server=korvane-test-$$
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1

jackd_pid=
cleanup() {
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Real-time scheduling where the system grants it, as a studio runs JACK;
# otherwise a plain server, whose cycles a busy machine may delay.
start_jackd() {
    timeout 60 jackd "$@" -n "$server" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    if timeout 15 jack_wait -w -t 10 >/dev/null 2>&1; then
        return 0
    fi
    kill "$jackd_pid" 2>/dev/null
    wait "$jackd_pid" 2>/dev/null
    jackd_pid=
    return 1
}
if ! start_jackd -R && ! start_jackd --no-realtime; then
    echo "jackd cannot start here; skipped:"
    cat "$work/jackd.log"
    exit 77
fi

# Keys 60..71 bolted at 3.0 in a settings file, made into jalv's state folder.
python3 - "$work/prep.dat" <<'PY' || exit 1
import struct, sys
methods = [2 if 60 <= k < 72 else 0 for k in range(128)]
ranges = [3.0 if 60 <= k < 72 else 2.0 for k in range(128)]
open(sys.argv[1], "wb").write(struct.pack("<128i", *methods) + struct.pack("<128f", *ranges))
PY
"$preset_tool" "$work/prep.dat" --name state --dir "$work/state" >/dev/null || exit 1

# The client's xruns, and the server timer's own: on a machine that loses time
# the dummy driver's timer wakes late, and JACK then blames every client.
client_xruns() { grep -c "was not finished" "$work/jackd.log"; }
timer_xruns() { grep -c "JackTimedDriver::Process XRun" "$work/jackd.log"; }

# jalv reads commands from standard input: it stays open for longer than the run.
run_jalv() {
    (sleep 9) | LV2_PATH="$lv2_dir" timeout -s INT -k 5 6 jalv -l "$work/state" \
        urn:korvane:lv2:piano >"$work/jalv.log" 2>&1
    failed=0
    if ! grep -q "^Plugin: *urn:korvane:lv2:piano" "$work/jalv.log"; then
        echo "jalv did not load the plug-in"
        failed=1
    fi
    if ! grep -q "^key_060_treatment = 2.0" "$work/jalv.log"; then
        echo "jalv did not take the preset's values"
        failed=1
    fi
    if grep -qi "error\|fail" "$work/jalv.log"; then
        echo "jalv reported an error"
        failed=1
    fi
    if [ $failed -ne 0 ]; then
        echo "--- jalv"; grep -v "^key_" "$work/jalv.log"
        echo "--- jackd"; cat "$work/jackd.log"
        exit 1
    fi
}

# A run counts when the server kept its time. On a virtual machine a stall can
# still delay the client's wake-up alone (jack_metro, which does nothing, is
# late the same way then), so one counted run without an xrun passes; a
# plug-in whose run() misses its cycles misses them in every run, and fails.
# Three runs in which the server itself lost time tell nothing.
attempt=1
counted=0
while [ $attempt -le 3 ]; do
    client_before=$(client_xruns)
    timer_before=$(timer_xruns)
    run_jalv
    client=$(($(client_xruns) - client_before))
    timer=$(($(timer_xruns) - timer_before))
    if [ $timer -eq 0 ]; then
        if [ $client -eq 0 ]; then
            echo "jalv ran korvane.lv2 for 6 s on JACK's dummy driver without error or xrun" \
                 "(run $attempt)"
            exit 0
        fi
        echo "run $attempt: korvane.lv2 had $client xruns while the server kept its time"
        counted=$((counted + 1))
    else
        echo "run $attempt: the server's timer lost time $timer times; not counted"
    fi
    attempt=$((attempt + 1))
done
if [ $counted -gt 0 ]; then
    echo "korvane.lv2 had xruns in every run in which the server kept its time:"
    cat "$work/jackd.log"
    exit 1
fi
echo "the server lost time in every run: this machine cannot tell; skipped"
exit 77
