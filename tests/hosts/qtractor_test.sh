#!/bin/sh
# The instrument in Qtractor, as a user meets it: a session with the plug-in on
# a MIDI track plays a C major scale, and the Master bus is recorded and must
# sound at the clip's pitches; the LV2 instrument's file parameters must read
# as no file in Qtractor's Properties window. Then a session with C4 bolted is
# opened, saved by Qtractor and reopened: C4 must sound bolted (much brighter
# than clean); for Korvane.so, whose prepared keys no VST 2 host can keep, a
# quieter volume must survive instead. For korvane.clap, its editor is opened
# from the plug-in list, D4 is clicked and prepared with rubber there, and the
# session Qtractor saves must hold D4's parameter at rubber.
# Usage: qtractor_test.sh lv2|vst|clap PLUGIN LV2_DIR VST_DIR SILENT_SEQ WORK_DIR [PROBE]
# PLUGIN is the LV2 URI or the path of Korvane.so or korvane.clap; PROBE is the
# editor's layout probe (tests/lv2_ui), for clap. Exit status 77 (a skip)
# where Qtractor, Xvfb or jackd cannot run here.
set -u
kind=$1 plugin=$2 lv2_dir=$3 vst_dir=$4 silent_seq=$5 probe=${7:-}
work=$6/qtractor-$kind-$$
here=$(dirname "$0")
skip() {
    echo "$1; skipped"
    exit 77
}
command -v qtractor >/dev/null || skip "Qtractor is not installed (scripts/packages.txt, group test)"
command -v jack_capture >/dev/null || skip "jack_capture is not installed"
rm -rf "$work"
mkdir -p "$work/clean" "$work/bolted" "$work/quiet" "$work/edited"
. "$here/qtractor_harness.sh"
start_private_servers korvane-qtractor-$kind 48000
qtractor_configure "$lv2_dir" "$vst_dir" "$(dirname "$plugin")"

fail() {
    echo "$1"
    echo "--- qtractor"; tail -30 "$work/qtractor.log"
    exit 1
}

python3 "$here/qtractor_session.py" "$work/clean" "$kind" "$plugin" >"$work/notes" || exit 1

qtractor_open "$work/clean/test.qtr" || exit 1
qtractor_record 5 "$work/clean.wav" || fail "nothing was recorded"
if [ "$kind" = lv2 ]; then
    # No file is chosen: the Properties window must show the Scale and
    # Keyboard map fields empty, where Qt warns of a name holding a NUL.
    qtractor_show_properties
    grep -q "Broken filename" "$work/qtractor.log" &&
        fail "Qtractor's Properties window shows a file name holding a NUL"
fi
qtractor_close
echo "--- the clean session"
python3 "$here/recording_check.py" "$work/clean.wav" "$work/notes" --dark-below 2000 \
    >"$work/clean.txt"
status=$?
cat "$work/clean.txt"
[ "$status" = 0 ] || fail "the clean session did not sound at the clip's pitches"

if [ "$kind" = clap ]; then
    # The editor from the plug-in list (a double-click on the plug-in), then
    # D4 and "rubber" in it.
    python3 "$here/qtractor_session.py" "$work/edited" clap "$plugin" >/dev/null || exit 1
    qtractor_open "$work/edited/test.qtr" || exit 1
    xdotool mousemove 180 179 click --repeat 2 --delay 80 1
    editor=
    for _ in $(seq 50); do
        editor=$(xdotool search --class KorvaneEditor 2>/dev/null | head -1)
        [ -n "$editor" ] && break
        sleep 0.2
    done
    [ -n "$editor" ] || fail "the editor did not open from Qtractor's plug-in list"
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$editor")"
    where() { "$probe" "$WIDTH" "$HEIGHT" | awk -v n="$1" '$1 == n { print $2, $3 }'; }
    xdotool mousemove --window "$editor" $(where key_062) click 1
    sleep 0.5
    xdotool mousemove --window "$editor" $(where rubber) click 1
    sleep 1
    qtractor_save_and_close "$work/edited/test.qtr" || fail "Qtractor did not save the session"
    echo "--- the editor"
    grep -o '<param [^>]*name="D4 treatment"[^>]*>[^<]*' "$work/edited/test.qtr"
    grep -q 'name="D4 treatment"[^>]*>3<' "$work/edited/test.qtr" ||
        fail "a click in the editor did not set Qtractor's parameter D4 treatment to rubber"
fi

if [ "$kind" = vst ]; then
    # Korvane.so's parameters 2 to 4 are not settings but a command that
    # prepares one key (method, note, strength, in plain numbers, applied when
    # the strength arrives): Qtractor saves them clamped to VST 2's 0..1 and
    # sets them in an order of its own, so no VST 2 host keeps a prepared key.
    # What it keeps are the settings, such as the volume: a quarter of it must
    # survive Qtractor saving and reopening the session.
    python3 "$here/qtractor_session.py" "$work/quiet" vst "$plugin" 0=0.25 >/dev/null || exit 1
    qtractor_open "$work/quiet/test.qtr" || exit 1
    qtractor_save_and_close "$work/quiet/test.qtr" || fail "Qtractor did not save the session"
    qtractor_open "$work/quiet/test.qtr" || exit 1
    qtractor_record 2 "$work/quiet.wav" || fail "nothing was recorded"
    echo "--- the quiet session, saved and reopened"
    python3 "$here/recording_check.py" "$work/quiet.wav" "$work/notes" | tee "$work/quiet.txt"
    clean=$(sed -n "s/^peak //p" "$work/clean.txt")
    quiet=$(sed -n "s/^peak //p" "$work/quiet.txt")
    awk -v c="$clean" -v q="$quiet" 'BEGIN { exit !(q > c * 0.15 && q < c * 0.35) }' ||
        fail "the volume did not survive: peak $quiet against $clean at full volume"
    echo "Qtractor played the vst instrument at the clip's pitches and kept its volume"
    exit 0
fi
# C4 bolted at strength 5: the LV2 ports of its treatment and strength, or
# for CLAP the plug-in's state, through which Qtractor restores a CLAP
# plug-in (the parameter values beside it, 123 and 124 by their place in the
# plug-in's list, only follow what the state sets).
if [ "$kind" = lv2 ]; then
    python3 "$here/qtractor_session.py" "$work/bolted" lv2 "$plugin" 126=2 127=5.0 >/dev/null
else
    python3 "$here/qtractor_session.py" "$work/bolted" clap "$plugin" key_060_treatment=2 \
        key_060_strength=5.0 "123/C4 treatment=2" "124/C4 strength=5.0" >/dev/null
fi || exit 1
qtractor_open "$work/bolted/test.qtr" || exit 1
qtractor_save_and_close "$work/bolted/test.qtr" || fail "Qtractor did not save the session"
qtractor_open "$work/bolted/test.qtr" || exit 1
qtractor_record 2 "$work/bolted.wav" || fail "nothing was recorded"
echo "--- the bolted session, saved and reopened"
python3 "$here/recording_check.py" "$work/bolted.wav" "$work/notes" --bright-above 2000 2>&1 |
    grep -v "^key 6[2-9]\|^key 7" | tee "$work/bolted.txt"
grep -q "^the first note is not\|silent" "$work/bolted.txt" &&
    fail "C4 did not sound bolted after the session was saved and reopened"
echo "Qtractor played the $kind instrument at the clip's pitches and kept a bolted key"
exit 0
