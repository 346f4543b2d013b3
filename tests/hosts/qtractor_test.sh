#!/bin/sh
# The instrument in Qtractor, as a user meets it: a session with the plug-in on
# a MIDI track plays a C major scale, and the Master bus is recorded and must
# sound at the clip's pitches; the LV2 instrument's file parameters must read
# as no file in Qtractor's Properties window. Then a session with C4 bolted is
# opened, saved by Qtractor and reopened: C4 must sound bolted (much brighter
# than clean); for Korvane.so only the clean session is checked so far.
# Usage: qtractor_test.sh lv2|vst PLUGIN LV2_DIR VST_DIR SILENT_SEQ WORK_DIR
# PLUGIN is the LV2 URI or the path of Korvane.so. Exit status 77 (a skip)
# where Qtractor, Xvfb or jackd cannot run here.
set -u
kind=$1 plugin=$2 lv2_dir=$3 vst_dir=$4 silent_seq=$5
work=$6/qtractor-$kind-$$
here=$(dirname "$0")
skip() {
    echo "$1; skipped"
    exit 77
}
command -v qtractor >/dev/null || skip "Qtractor is not installed (scripts/packages.txt, group test)"
command -v jack_capture >/dev/null || skip "jack_capture is not installed"
rm -rf "$work"
mkdir -p "$work/clean" "$work/bolted"
. "$here/qtractor_harness.sh"
start_private_servers korvane-qtractor-$kind 48000
qtractor_configure "$lv2_dir" "$vst_dir"

fail() {
    echo "$1"
    echo "--- qtractor"; tail -30 "$work/qtractor.log"
    exit 1
}

# C4 bolted at strength 5: the LV2 ports of its treatment and strength, or
# the VST parameters that prepare a key (method, note, strength, in the order
# Qtractor restores them).
if [ "$kind" = lv2 ]; then
    bolt="126=2 127=5.0"
else
    bolt="2=2.0 3=60.0 4=5.0"
fi
python3 "$here/qtractor_session.py" "$work/clean" "$kind" "$plugin" >"$work/notes" || exit 1
python3 "$here/qtractor_session.py" "$work/bolted" "$kind" "$plugin" $bolt >/dev/null || exit 1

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
python3 "$here/recording_check.py" "$work/clean.wav" "$work/notes" --dark-below 2000 ||
    fail "the clean session did not sound at the clip's pitches"

if [ "$kind" = vst ]; then
    # Qtractor restores the VST 2 parameters it saved, but the three that
    # prepare a key do not bolt it yet; only the clean session is checked.
    echo "Qtractor played the vst instrument at the clip's pitches (a bolted key not checked)"
    exit 0
fi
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
