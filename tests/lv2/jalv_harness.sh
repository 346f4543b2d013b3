# Sourced by the tests that drive a jalv host in a private X server on JACK's
# dummy driver. The sourcing script defines skip (exit 77) and sets $work.
#
# jalv_start_servers NAME: a private X server on a display of its own choosing
# (DISPLAY set) and a JACK server NAME-PID with the dummy driver
# (JACK_DEFAULT_SERVER set), both ended, with the host in $host_pid, and $work
# removed when the script exits. Skips when either cannot start here.
jalv_start_servers() {
    x_pid= jackd_pid= host_pid=
    trap jalv_stop_servers EXIT
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
    x_pid=$!
    number=$(timeout 20 head -n 1 "$work/displayfd")
    [ -n "$number" ] || skip "Xvfb cannot start here"
    export DISPLAY=:$number

    export JACK_DEFAULT_SERVER=$1-$$ JACK_NO_AUDIO_RESERVATION=1
    timeout 120 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 \
        >"$work/jackd.log" 2>&1 &
    jackd_pid=$!
    timeout 15 jack_wait -w -t 10 >/dev/null 2>&1 || skip "jackd cannot start here"
}

jalv_stop_servers() {
    # A host showing a modal dialog may not end on a polite signal.
    [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    for pid in $jackd_pid $x_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}

# jalv_save_state LEFT TOP FOLDER: File > Save in the jalv.gtk3 window whose
# top left corner is at LEFT TOP, into FOLDER, named in the host's dialog.
# Returns 0 when FOLDER/state.ttl was written; otherwise 1 with the reason in
# $save_error.
jalv_save_state() {
    save_error=
    xdotool mousemove $(($1 + 19)) $(($2 + 12)) click 1
    sleep 0.7
    xdotool key Down Return
    dialog=
    for _ in $(seq 50); do
        dialog=$(xdotool search --onlyvisible --name '^Save State$' 2>/dev/null | head -1)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    if [ -z "$dialog" ]; then
        save_error="the host's save dialog did not open"
        return 1
    fi
    sleep 0.7
    xdotool windowfocus --sync "$dialog"
    eval "$(xdotool getwindowgeometry --shell --prefix D_ "$dialog")"
    xdotool mousemove $((D_X + D_WIDTH / 2)) $((D_Y + 15)) click 1
    sleep 0.3
    xdotool type --delay 10 "$3"
    # The dialog may first take a Return to close its completion list.
    for _ in 1 2 3; do
        sleep 0.5
        xdotool key Return
        for _ in $(seq 20); do
            [ -s "$3/state.ttl" ] && return 0
            sleep 0.1
        done
    done
    save_error="the host saved no state"
    return 1
}
