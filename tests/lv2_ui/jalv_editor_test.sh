#!/bin/sh
# The editor in a real host: jalv.gtk3 (GTK 3) or jalv.qt5 (Qt 5) embeds it
# through suil's X11 wrapper, in a private X server, on a JACK server with
# the dummy driver. C4, bolted before the editor opens, must show in the bolt
# colour; a click on D4 and then on "rubber" must reach the host's control
# key_062_treatment as 3, and a click on each of the instrument's settings
# its control.
#   jalv.gtk3: C4 is bolted with -c; the value is read back from the state
#              the host saves through its File menu.
#   jalv.qt5:  this host takes no options and cannot save its state, so C4
#              is bolted by a user preset chosen from its Presets menu, the
#              rubber key is checked in the picture the host shows, and each
#              setting by what the host plays: a phrase is played into it and
#              recorded before and after the click (jack_phrase_recorder),
#              and settings_by_ear.py hears the change (A4 at the new
#              reference pitch, A7 stretched, a chord's image narrower, the
#              outputs one with the classic set, a pedalled note's strings
#              answering, a first key not stolen by the 65th).
# Before the clicks, the editor's window is compared with the reference picture
# docs/editor-in-HOST-LANGUAGE.png (en or ja: the locale the host runs under;
# each host gives the editor a size of its own);
# KORVANE_UPDATE_PICTURES=1 writes the reference instead.
# Usage: jalv_editor_test.sh HOST LV2_DIR LAYOUT_PROBE WORK_DIR LANGUAGE DOCS_DIR RECORDER
# Exit status 77 (a skip) when the host, suil's wrapper, Xvfb or jackd is
# missing here.
set -u
. "$(dirname "$0")/../lv2/jalv_harness.sh"
host=$1
lv2_dir=$2
probe=$3
out=$4
language=$5
docs=$6
recorder=$7
case $language in
    en) locale=C.UTF-8 ;;
    ja) locale=ja_JP.UTF-8 ;;
    *) echo "unknown language $language"; exit 2 ;;
esac
work=$out/jalv-editor-$host-$language-$$
rm -rf "$work"
mkdir -p "$work/lv2/korvane.lv2" "$work/home"
chmod 700 "$work/home"  # also the runtime folder, which Qt wants private

skip() { echo "$*; skipped"; exit 77; }
fail() {
    echo "FAIL: $*"
    [ -f "$work/host.log" ] && { echo "--- $host"; grep -av "^key_" "$work/host.log" | tail -20; }
    [ -f "$work/shot.png" ] && cp "$work/shot.png" "$out/jalv-editor-$host-$language-failure.png" &&
        echo "screenshot: $out/jalv-editor-$host-$language-failure.png"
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
ldd "$module" | grep -q "not found" && skip "suil's $wrapper lacks a library: $(ldd "$module" | grep 'not found')"
for tool in Xvfb jackd xdotool import convert; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done

jalv_start_servers korvane-editor

# The bundle as built, in a folder of the test's own beside its user preset.
# Its manifest leaves out the factory presets, so that the user preset is the
# only entry of jalv.qt5's Presets menu: the host lists presets in no stable
# order.
for file in "$lv2_dir"/korvane.lv2/*; do
    [ "$(basename "$file")" = manifest.ttl ] && continue
    ln -s "$file" "$work/lv2/korvane.lv2/"
done
awk 'BEGIN { RS = ""; ORS = "\n\n" } !/pset:Preset/' "$lv2_dir/korvane.lv2/manifest.ttl" \
    >"$work/lv2/korvane.lv2/manifest.ttl"
# A user preset with C4 bolted (for the host that takes no -c).
mkdir -p "$work/lv2/c4bolt.preset.lv2"
cat >"$work/lv2/c4bolt.preset.lv2/manifest.ttl" <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<c4bolt.ttl> a pset:Preset ; lv2:appliesTo <urn:korvane:lv2:piano> ; rdfs:seeAlso <c4bolt.ttl> .
TTL
cat >"$work/lv2/c4bolt.preset.lv2/c4bolt.ttl" <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<> a pset:Preset ; lv2:appliesTo <urn:korvane:lv2:piano> ; rdfs:label "A bolted C4" ;
    lv2:port [ lv2:symbol "key_060_treatment" ; pset:value 2.0 ] .
TTL

# The test command runs Qt's unit tests off-screen; the host must use the X server.
HOME=$work/home LV2_PATH=$work/lv2 XDG_RUNTIME_DIR=$work/home QT_QPA_PLATFORM=xcb \
    LC_ALL=$locale LANG=$locale LC_MESSAGES= \
    "$host" -c key_060_treatment=2 urn:korvane:lv2:piano >"$work/host.log" 2>&1 &
host_pid=$!

editor=
for _ in $(seq 100); do
    editor=$(xdotool search --classname '^korvane_ui$' 2>/dev/null | head -1)
    [ -n "$editor" ] && break
    sleep 0.1
done
[ -n "$editor" ] || fail "$host did not show the editor"
sleep 1
# Where the editor is on the screen, and where it draws what we click.
geometry() { eval "$(xdotool getwindowgeometry --shell "$editor")"; }
where() { "$probe" "$WIDTH" "$HEIGHT" | awk -v n="$1" '$1 == n { print $2, $3 }'; }
# The colour of an editor pixel, as #RRGGBB; retried while the picture settles.
colour_is() {
    for _ in $(seq 20); do
        import -window root "$work/shot.png" 2>/dev/null
        got=$(convert "$work/shot.png" -crop "1x1+$(($X + $1))+$(($Y + $2))" -depth 8 txt:- |
              tail -1 | grep -o '#[0-9A-F]\{6\}')
        [ "$got" = "$3" ] && return 0
        sleep 0.2
    done
    return 1
}
click() {
    xdotool mousemove $(($X + $1)) $(($Y + $2)) click 1
    sleep 0.3
}
bolt='#966464'
rubber='#966496'

# The host's own window: the menus lie above the editor.
top_x=0 top_y=0
if [ $host = jalv.qt5 ]; then
    xdotool mousemove $((top_x + 70)) $((top_y + 10)) click 1  # Presets
    sleep 0.7
    xdotool mousemove $((top_x + 110)) $((top_y + 34)) click 1  # the only one: "A bolted C4"
    sleep 0.5
fi
geometry
set -- $(where key_060)
colour_is "$1" "$2" "$bolt" || fail "C4 is not in the bolt colour $bolt (found $got)"

# The whole editor as the musician first sees it, against its reference.
reference=$docs/editor-in-$host-$language.png
import -window "$editor" "$work/editor.png" 2>/dev/null
if [ "${KORVANE_UPDATE_PICTURES:-}" = 1 ]; then
    cp "$work/editor.png" "$reference"
    echo "wrote $reference"
fi
differing=$(compare -metric AE -fuzz 2% "$reference" "$work/editor.png" null: 2>&1)
if [ "$differing" != 0 ]; then
    cp "$work/editor.png" "$out/jalv-editor-$host-$language-picture.png"
    fail "the editor's picture differs from $reference in $differing pixels" \
         "(it is in $out/jalv-editor-$host-$language-picture.png)"
fi
set -- $(where key_062)
click "$1" "$2"
d4_x=$1 d4_y=$2
set -- $(where rubber)
click "$1" "$2"
colour_is "$d4_x" "$d4_y" "$rubber" || fail "D4 is not in the rubber colour after the clicks (found $got)"

# One click on each of the instrument's settings (the second row): the probe
# names each control's symbol, where to click and the value the click sets.
settings=$("$probe" "$WIDTH" "$HEIGHT" | awk 'NF == 4')
[ -n "$settings" ] || fail "the editor shows no instrument settings"

# For jalv.qt5: `record NAME PHRASE` plays the phrase into the host and
# records what it plays into NAME.wav; `click_setting SYMBOL` clicks the
# setting and leaves the value the click sets in $value; `judge SYMBOL BEFORE
# AFTER` hears whether the host took that value between the two recordings.
ear=$(dirname "$0")/settings_by_ear.py
record() {
    seconds=$(python3 "$ear" phrase "$2" "$work/$2.phrase") || fail "no phrase $2"
    timeout 60 "$recorder" "$work/$2.phrase" "$seconds" "$work/$1.wav" >>"$work/recorder.log" 2>&1 ||
        fail "the recording $1 failed: $(tail -1 "$work/recorder.log")"
    recordings="$recordings $1.wav"
}
click_setting() {
    set -- "$1" $(echo "$settings" | awk -v s="$1" '$1 == s { print $2, $3, $4 }')
    [ $# = 4 ] || fail "the probe shows no setting $1"
    shift
    click "$1" "$2"
    value=$3
}
judge() {
    python3 "$ear" check "$1" "$value" "$work/$2.wav" "$work/$3.wav" >"$work/judged.txt" 2>&1 || {
        grep -av '^FAIL: ' "$work/judged.txt" | tail -5
        cat "$work/recorder.log"
        mkdir -p "$out/jalv-editor-$host-$language-recordings"
        for file in $recordings; do cp "$work/$file" "$out/jalv-editor-$host-$language-recordings/"; done
        fail "$(grep -a '^FAIL: ' "$work/judged.txt" | sed 's/^FAIL: //' | tail -1)" \
             "(the recordings are in $out/jalv-editor-$host-$language-recordings)"
    }
    cat "$work/judged.txt"
}
recordings=

if [ $host = jalv.qt5 ]; then
    # Each check hears one change: the pitches in the concert set before the
    # classic set replaces it, the width before the classic set's single
    # channel hides it, and the strings last, so that they ring in no other
    # check.
    record voices64 polyphony
    click_setting polyphony
    record voices65 polyphony
    judge polyphony voices64 voices65
    record at440 pitch
    click_setting reference_pitch
    record tuned pitch
    judge reference_pitch at440 tuned
    click_setting stretch
    record stretched pitch
    judge stretch tuned stretched
    record wide chord
    click_setting width
    record narrower chord
    judge width wide narrower
    click_setting sound_set
    record classic chord
    judge sound_set narrower classic
    record dry resonance
    click_setting resonance
    record ringing resonance
    judge resonance dry ringing
else
    echo "$settings" | while read -r symbol x y value; do
        click "$x" "$y"
    done
fi

if [ $host = jalv.gtk3 ]; then
    # File > Save, into a folder named in the host's dialog.
    saved=0
    jalv_save_state "$top_x" "$top_y" "$work/saved" && saved=1
    import -window root "$work/shot.png" 2>/dev/null
    [ $saved = 1 ] || fail "$save_error"
    value=$(awk '/lv2:symbol "key_062_treatment"/ { getline; print $2 }' "$work/saved/state.ttl")
    [ "$value" = "3.0" ] || fail "the host's key_062_treatment is '$value', not 3.0"
    c4=$(awk '/lv2:symbol "key_060_treatment"/ { getline; print $2 }' "$work/saved/state.ttl")
    [ "$c4" = "2.0" ] || fail "the host's key_060_treatment is '$c4', not 2.0"
    echo "$settings" | while read -r symbol x y value; do
        got=$(awk -v s="\"$symbol\"" '$1 == "lv2:symbol" && $2 == s { getline; print $2 }' \
              "$work/saved/state.ttl")
        awk -v a="$got" -v b="$value" 'BEGIN { d = a - b; exit !(a != "" && d < 1e-3 && d > -1e-3) }' ||
            fail "the host's $symbol is '$got' after a click on it, not $value"
    done || exit 1
    echo "$host: C4 shown bolted, D4 prepared with rubber by two clicks; the host saved key_062_treatment = 3.0" \
         "and $(echo "$settings" | awk '{ printf "%s%s = %s", (NR > 1 ? ", " : ""), $1, $4 }')"
else
    echo "$host: C4 shown bolted, D4 shown with rubber after two clicks, and each setting heard" \
         "as the host played it after a click on it"
fi
grep -aq "korvane editor:" "$work/host.log" && fail "the editor reported a problem"
exit 0
