#!/bin/sh
# A session with a tuning, opened in a real host: korvane-lv2-preset writes a
# state folder whose state carries a 19-step scale and a keyboard map, and the
# files themselves are then deleted, as on another machine. jalv.gtk3 opens
# the folder (-l) on JACK's dummy driver in a private X server and saves the
# session again through its File menu. The tuning was restored from the state
# alone when
#   - the instrument tells the host its scale (a patch:Set of the scale's path
#     on its output port, in jalv's dump of what the plug-in sends), and
#   - the newly saved state carries the same scale and map text, byte for byte.
# Usage: jalv_tuning_session_test.sh LV2_DIR PRESET_TOOL WORK_DIR
# Exit status 77 (a skip) when jalv.gtk3, suil's wrapper, Xvfb or jackd is
# missing or cannot start here.
set -u
. "$(dirname "$0")/jalv_harness.sh"
lv2_dir=$1
preset_tool=$2
out=$3
work=$out/jalv-tuning-$$
rm -rf "$work"
mkdir -p "$work/home" "$work/tunings"
chmod 700 "$work/home"

skip() { echo "$*; skipped"; exit 77; }
fail() {
    printf 'FAIL: %s\n' "$*"
    [ -f "$work/host.log" ] && { echo "--- jalv.gtk3"; grep -av "^key_\|dconf\|^$" "$work/host.log" | tail -40; }
    exit 1
}

for tool in jalv.gtk3 Xvfb jackd jack_wait xdotool sordi python3 stdbuf; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done
module=$(ls /usr/lib/*/suil-0/libsuil_x11_in_gtk3.so 2>/dev/null | head -1)
[ -n "$module" ] || skip "suil's X11-in-GTK 3 wrapper is not installed"

jalv_start_servers korvane-tuning

# The session: unprepared keys, 19 equal steps from middle C, in files whose
# names and text need escaping in a URI and in Turtle.
python3 - "$work" <<'PY' || fail "cannot write the session's files"
import struct, sys
work = sys.argv[1]
open(work + "/plain.dat", "wb").write(struct.pack("<128i", *[0] * 128) +
                                      struct.pack("<128f", *[2.0] * 128))
steps = "".join(" %.5f\n" % (1200.0 * k / 19) for k in range(1, 19))
scale = '! 19 edo.scl\nNineteen "equal" steps \\ na\u00efve \u266f\n 19\n!\n' + steps + " 2/1\n"
open(work + "/tunings/19 edo.scl", "w", encoding="utf-8").write(scale)
open(work + "/tunings/middle c.kbm", "w").write(
    "! middle c.kbm\n0\n0\n127\n60\n60\n261.6255653\n19\n")
PY
"$preset_tool" "$work/plain.dat" --name state --dir "$work/session" \
    --scale "$work/tunings/19 edo.scl" --keymap "$work/tunings/middle c.kbm" >/dev/null ||
    fail "korvane-lv2-preset did not write the session"
rm -r "$work/tunings"

# Line-buffered, so that the dump is in the log while the host still runs.
HOME=$work/home LV2_PATH=$lv2_dir XDG_RUNTIME_DIR=$work/home \
    stdbuf -oL jalv.gtk3 -d -l "$work/session" >"$work/host.log" 2>&1 &
host_pid=$!

editor=
for _ in $(seq 100); do
    editor=$(xdotool search --classname '^korvane_ui$' 2>/dev/null | head -1)
    [ -n "$editor" ] && break
    kill -0 "$host_pid" 2>/dev/null || fail "jalv.gtk3 ended early"
    sleep 0.1
done
[ -n "$editor" ] || fail "jalv.gtk3 did not show the instrument"
sleep 1

# The host's window lies at the screen's top left, with no window manager to
# move it.
jalv_save_state 0 0 "$work/saved" || fail "$save_error"
sleep 0.5  # the dump of the last cycles

# A property's object in a state file, as N-Triples writes it (one line,
# escapes normalised), so that the two files compare whatever their layout.
property() {
    sordi -i turtle -o ntriples "$1" 2>/dev/null |
        awk -v key="<urn:korvane:lv2:piano#$2>" '$2 == key { $1 = ""; $2 = ""; print }'
}
for key in scaleText keymapText; do
    before=$(property "$work/session/state.ttl" $key)
    after=$(property "$work/saved/state.ttl" $key)
    [ -n "$before" ] || fail "the session written by korvane-lv2-preset holds no $key"
    [ "$after" = "$before" ] ||
        fail "the saved $key differs from the session's: '$after', not '$before'"
done

# What the plug-in told the host (jalv's dump, after "Plugin => UI").
awk '/Plugin => UI/ { on = 1 } on' "$work/host.log" >"$work/sent.ttl"
grep -q "piano#scale>" "$work/sent.ttl" && grep -q "19%20edo.scl" "$work/sent.ttl" ||
    fail "the instrument did not tell the host its scale on its output port"
# Its messages to the host's log; reading the deleted files would be one.
grep -a "Korvane: " "$work/host.log" && fail "the instrument reported a problem"
echo "jalv.gtk3 restored the session's tuning from its state alone and saved the same scale and map"
exit 0
