#!/bin/sh
# A scale chosen from the editor in a real host, in a private X server on
# JACK's dummy driver: a click on the scale's "…" opens the host's own file
# dialog where the host offers one (ui:requestValue), and the editor's chooser
# elsewhere. Through either, a 19-step scale is chosen and then a damaged one:
#   - the editor names the good scale, and the host's saved state holds it;
#   - the damaged one shows the instrument's reason on the editor's status
#     line, and the state saved after it still holds the 19-step scale.
# jalv.qt5 cannot save its state: there the host's log shows that the
# instrument took the good scale and refused the damaged one.
# Usage: jalv_chooser_test.sh HOST LV2_DIR LAYOUT_PROBE WORK_DIR
# Exit status 77 (a skip) when the host, suil's wrapper, Xvfb or jackd is
# missing here.
set -u
. "$(dirname "$0")/../lv2/jalv_harness.sh"
host=$1
lv2_dir=$2
probe=$3
out=$4
work=$out/jalv-chooser-$host-$$
rm -rf "$work"
mkdir -p "$work/home/tunings"
chmod 700 "$work/home"

skip() { echo "$*; skipped"; exit 77; }
fail() {
    echo "FAIL: $*"
    [ -f "$work/host.log" ] && { echo "--- $host"; grep -av "^key_" "$work/host.log" | tail -20; }
    import -window root "$work/shot.png" 2>/dev/null &&
        cp "$work/shot.png" "$out/jalv-chooser-$host-failure.png" &&
        echo "screenshot: $out/jalv-chooser-$host-failure.png"
    exit 1
}

command -v "$host" >/dev/null || skip "$host is not installed"
case $host in
    jalv.gtk3) wrapper=libsuil_x11_in_gtk3.so ;;
    jalv.qt5) wrapper=libsuil_x11_in_qt5.so ;;
    *) echo "unknown host $host"; exit 2 ;;
esac
module=$(ls /usr/lib/*/suil-0/$wrapper 2>/dev/null | head -1)
[ -n "$module" ] || skip "suil's $wrapper is not installed"
ldd "$module" | grep -q "not found" && skip "suil's $wrapper lacks a library"
for tool in Xvfb jackd xdotool import convert sordi; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done

# 19 equal steps, and a scale whose count promises more pitches than it has.
{
    printf '! nineteen.scl\nNineteen equal steps\n 19\n!\n'
    for i in $(seq 1 18); do printf ' %s\n' $(awk -v i=$i 'BEGIN { printf "%.4f", i * 1200 / 19 }'); done
    printf ' 2/1\n'
} >"$work/home/tunings/nineteen.scl"
printf '! damaged.scl\nDamaged\n 5\n!\n 100.0\n 2/1\n' >"$work/home/tunings/damaged.scl"

jalv_start_servers korvane-chooser

HOME=$work/home LV2_PATH=$lv2_dir XDG_RUNTIME_DIR=$work/home QT_QPA_PLATFORM=xcb \
    LC_ALL=C.UTF-8 LANG=C.UTF-8 "$host" urn:korvane:lv2:piano >"$work/host.log" 2>&1 &
host_pid=$!

editor=
for _ in $(seq 100); do
    editor=$(xdotool search --classname '^korvane_ui$' 2>/dev/null | head -1)
    [ -n "$editor" ] && break
    sleep 0.1
done
[ -n "$editor" ] || fail "$host did not show the editor"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$editor")"
where() { "$probe" "$WIDTH" "$HEIGHT" | awk -v n="$1" '$1 == n { print $2, $3, $4, $5 }'; }
click() {
    xdotool mousemove $(($X + $1)) $(($Y + $2)) click 1
    sleep 0.5
}
# How many pixels of the failure's colour the status line shows.
reason_pixels() {
    set -- $(where status)
    import -window root "$work/shot.png" 2>/dev/null
    # Red: the text's colour, #B81A1A, or near it at a glyph's edge.
    convert "$work/shot.png" -crop "$3x$4+$(($X + $1))+$(($Y + $2))" -depth 8 txt:- |
        sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' |
        awk '$1 > 140 && $2 < 100 && $3 < 100 { n++ } END { print n + 0 }'
}

# choose FILE: a click on the scale's "…", then FILE (in $HOME/tunings) in
# whichever chooser opens. Sets $through to say which.
choose() {
    file=$1
    set -- "$1" $(where choose_scale)
    click "$2" "$3"
    dialog=
    for _ in $(seq 20); do
        dialog=$(xdotool search --onlyvisible --name '^Choose file' 2>/dev/null | head -1)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    if [ -n "$dialog" ]; then
        through="the host's dialog"
        sleep 0.5
        xdotool windowfocus --sync "$dialog"
        xdotool key ctrl+l
        sleep 0.3
        xdotool type --delay 10 "$work/home/tunings/$1"
        sleep 0.3
        xdotool key Return
    else
        # The editor's chooser, in the folder of the scale in play or in
        # $HOME: typed into, and the one file left clicked.
        through="the editor's chooser"
        folder=
        [ -s "$work/chosen" ] || folder=tunings/
        xdotool type --delay 20 "$folder$(echo "$file" | cut -c1-3)"
        sleep 0.3
        set -- $(where chooser_row_0)
        click "$1" "$2"
    fi
    echo "$file" >>"$work/chosen"
    sleep 1
}

choose nineteen.scl
[ "$(reason_pixels)" = 0 ] || fail "the editor shows a failure after the good scale ($through)"
# The instrument logs every file it refuses: the good one was read and kept.
grep -a "Korvane: .*nineteen.scl" "$work/host.log" && fail "the instrument refused the 19-step scale"
if [ $host = jalv.gtk3 ]; then
    jalv_save_state 0 0 "$work/saved1" || fail "$save_error"
    grep -q "nineteen.scl" "$work/saved1/state.ttl" ||
        fail "the state saved after choosing through $through holds no nineteen.scl"
fi

choose damaged.scl
grep -aq "Korvane: .*damaged.scl" "$work/host.log" ||
    fail "the instrument was not asked for the damaged scale ($through)"
pixels=$(reason_pixels)
[ "$pixels" -gt 20 ] || fail "the editor shows no reason for the damaged scale ($through)"
if [ $host = jalv.gtk3 ]; then
    jalv_save_state 0 0 "$work/saved2" || fail "$save_error"
    property() {
        sordi -i turtle -o ntriples "$1" 2>/dev/null |
            awk -v key="<urn:korvane:lv2:piano#$2>" '$2 == key { $1 = ""; $2 = ""; print }'
    }
    [ "$(property "$work/saved2/state.ttl" scaleText)" = "$(property "$work/saved1/state.ttl" scaleText)" ] ||
        fail "the damaged scale changed the tuning in play"
fi
grep -aq "korvane editor:" "$work/host.log" && fail "the editor reported a problem"
echo "$host: a 19-step scale chosen through $through is in play; a damaged one left it and showed why"
exit 0
