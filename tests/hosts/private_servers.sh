# Sourced by the tests that drive a real host in a private X server on JACK's
# dummy driver. The sourcing script defines skip (exit 77) and sets $work.
#
# start_private_servers NAME [RATE]: a private X server on a display of its
# own choosing (DISPLAY set) and a JACK server NAME-PID with the dummy driver
# at RATE Hz (44100 unless given; JACK_DEFAULT_SERVER set). Both are ended,
# with the host in $host_pid, and $work removed when the script exits. Skips
# when either cannot start here.
start_private_servers() {
    x_pid= jackd_pid= host_pid=
    trap stop_private_servers EXIT
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
    x_pid=$!
    number=$(timeout 20 head -n 1 "$work/displayfd")
    [ -n "$number" ] || skip "Xvfb cannot start here"
    export DISPLAY=:$number

    export JACK_DEFAULT_SERVER=$1-$$ JACK_NO_AUDIO_RESERVATION=1
    timeout 120 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "${2:-44100}" -p 1024 \
        >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    timeout 15 jack_wait -w -t 10 >/dev/null 2>&1 || skip "jackd cannot start here"
}

stop_private_servers() {
    # A host showing a modal dialog may not end on a polite signal.
    [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    for pid in $jackd_pid $x_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
