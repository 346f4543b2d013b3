# Sourced by the tests that drive a jalv host in a private X server on JACK's
# dummy driver. The sourcing script defines skip (exit 77) and sets $work.
. "$(dirname "$0")/../hosts/private_servers.sh"

# jalv_start_servers NAME: the private servers at 44.1 kHz (tests/hosts/private_servers.sh).
jalv_start_servers() {
    start_private_servers "$1" 44100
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
