# Sourced by the tests that play a session in Qtractor on JACK's dummy driver
# in a private X server (tests/hosts/private_servers.sh). The sourcing script
# defines skip (exit 77) and sets $work. Qtractor will not start its engine
# without an ALSA sequencer: $silent_seq (built from silent_alsa_seq.c) stands
# in for one.
. "$(dirname "$0")/private_servers.sh"

# qtractor_configure LV2_PATH VST_PATH [CLAP_PATH]: a home of Qtractor's own under $work,
# which finds plug-ins only there, opens no dialog at start and leaves what
# Qt and the plug-ins print on its standard error (its log) rather than in
# its Messages window.
qtractor_configure() {
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home
    mkdir -p "$XDG_CONFIG_HOME/rncbc.org"
    chmod 700 "$HOME"
    cat >"$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf" <<CONF
[Plugins]
Lv2Paths=$1
Vst2Paths=$2
ClapPaths=${3:-}
[Options]
Display\\StdoutCapture=false
CONF
}

# qtractor_open SESSION: starts Qtractor on SESSION and waits (up to 20 s)
# until its window shows that session and its Master bus is on JACK.
qtractor_open() {
    # Qtractor itself in $host_pid, which the servers' clean-up ends; CTest's
    # time-out bounds the whole test.
    # The test suite runs Qt's unit tests off screen; Qtractor needs the X
    # server's windows, which xdotool finds and clicks.
    LD_PRELOAD=$silent_seq QT_QPA_PLATFORM=xcb qtractor "$1" >>"$work/qtractor.log" 2>&1 &
    host_pid=$!
    for _ in $(seq 100); do
        if xdotool search --name "$(basename "$1")" >/dev/null 2>&1 &&
            jack_lsp 2>/dev/null | grep -q "^Qtractor:Master/out_2\$"; then
            sleep 1  # the plug-ins' first blocks
            return 0
        fi
        sleep 0.2
    done
    echo "Qtractor did not open $1:"
    cat "$work/qtractor.log"
    return 1
}

# qtractor_record SECONDS OUT: records the Master bus for SECONDS while the
# session plays from its start (the transport's play button), into OUT as a
# 16-bit WAV file.
qtractor_record() {
    jack_capture -f wav -d "$1" -p Qtractor:Master/out_1 -p Qtractor:Master/out_2 \
        "$work/capture.wav" >"$work/capture.log" 2>&1 &
    capture_pid=$!
    sleep 0.3
    # Keys reach no window without a window manager; the button is at a fixed
    # place in Qtractor's default layout.
    xdotool mousemove 240 77 click 1
    wait "$capture_pid"
    sox "$work/capture.wav" -b 16 -e signed-integer "$2" || return 1
}

# qtractor_show_properties: opens the Properties window of the first track's
# first plug-in, Qtractor's generic view of its ports and parameters, through
# the plug-in list's menu at its fixed place in the default layout.
qtractor_show_properties() {
    xdotool mousemove 180 179 click 3
    sleep 1
    xdotool mousemove 243 441 click 1
    sleep 2
}

# qtractor_save_and_close SESSION: Qtractor saves its session on SIGUSR1; waits for
# the file to change, then ends Qtractor.
qtractor_save_and_close() {
    before=$(stat -c %Y.%s "$1")
    kill -USR1 "$host_pid"
    for _ in $(seq 50); do
        [ "$(stat -c %Y.%s "$1")" != "$before" ] && break
        sleep 0.2
    done
    sleep 0.5
    qtractor_close
    [ "$(stat -c %Y.%s "$1")" != "$before" ]
}

# qtractor_close: ends Qtractor at once (it would ask about unsaved changes).
qtractor_close() {
    kill -KILL "$host_pid" 2>/dev/null
    wait "$host_pid" 2>/dev/null
    host_pid=
}
