#!/bin/sh
# A real host: jalv loads korvane.lv2 by URI with a preset made by
# korvane-lv2-preset, on a JACK server with the dummy driver (no sound card),
# and runs it for a few seconds. jalv must load it, take the preset and report
# no error, and a run must pass without an xrun. Every step is bounded by a
# time-out.
# Usage: jalv_dummy_test.sh LV2_DIR PRESET_TOOL WORK_DIR
# Exit status 77 (a skip) when jackd cannot start here, or when every run had
# xruns and so did jack_metro, a client that does nothing: then the machine,
# not the plug-in, misses the cycles.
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

xruns() { grep -ci xrun "$work/jackd.log"; }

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

# A busy machine delays a dummy server's cycles now and then, whoever the
# client is; a run counts when it had none, and three runs with xruns fail the
# test unless a client that does nothing (jack_metro) has them as well.
attempt=1
while [ $attempt -le 3 ]; do
    before=$(xruns)
    run_jalv
    during=$(($(xruns) - before))
    if [ $during -eq 0 ]; then
        echo "jalv ran korvane.lv2 for 6 s on JACK's dummy driver without error or xrun" \
             "(run $attempt)"
        exit 0
    fi
    echo "run $attempt: $during xruns"
    attempt=$((attempt + 1))
done
before=$(xruns)
timeout -s INT -k 5 6 jack_metro -b 120 >/dev/null 2>&1
control=$(($(xruns) - before))
if [ $control -gt 0 ]; then
    echo "jack_metro alone had $control xruns in 6 s: this machine cannot tell; skipped"
    exit 77
fi
echo "korvane.lv2 had xruns in every run while jack_metro had none:"
cat "$work/jackd.log"
exit 1
