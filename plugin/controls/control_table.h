// The instrument's controls, each described once: its symbol, its name in
// English and Japanese, its range and default, what kind of value it takes
// and whether it belongs to the whole instrument or to each key. Every plug-in
// format, the editor and the tools read their controls from here, so a range
// changed here changes everywhere.
//
// Symbols are stored in every saved session and preset: they never change.
// Hosts may write anything into a control (automation overshoots, broken
// sessions hold NaN), so every value is clamped here to the nearest one the
// control allows before anything else reads it.
//
// No plug-in format and no toolkit. Thread: any, for every function; only
// symbol(), name() and findSymbol() allocate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugin/keyboard/key_names.h"

namespace controls {

enum class Control {
    kVolume,
    kBendRange,
    kProgram,
    kTreatment,
    kStrength,
    kPolyphony,
    kReferencePitch,
    kStretch,
    kWidth,
    kSoundSet,
    kResonance,
};
inline constexpr int kControlCount = 11;

// The keys that have controls of their own: every MIDI note.
inline constexpr int kKeyCount = 128;

enum class Kind {
    kContinuous,   // any value of the range
    kInteger,      // whole numbers of the range
    kEnumeration,  // whole numbers of the range, each with a name
};

enum class Unit { kNone, kDecibel, kSemitone, kHertz };

enum class Group {
    kInstrument,  // one control for the whole instrument
    kKey,         // one control for each key, shown by octave
};

struct ControlInfo {
    Control control;
    // A key's control has the symbol "key_NNN_" + this (NNN its MIDI number,
    // three digits) and the name "<note> " + this ("C4 treatment").
    const char* symbol;
    const char* nameEnglish;
    const char* nameJapanese;
    float minimum;
    float maximum;
    float fallback;  // the default, also what NaN becomes
    Kind kind;
    Unit unit;
    Group group;
};

// In the order of Control. The program's highest value is that of the
// largest set (its programs.txt may define up to 129); a set's own names
// come from the set.
inline constexpr ControlInfo kControls[kControlCount] = {
    {Control::kVolume, "volume", "Volume", "音量", -70.0f, 6.0f, 0.0f, Kind::kContinuous,
     Unit::kDecibel, Group::kInstrument},
    {Control::kBendRange, "bend_range", "Bend range", "ベンド幅", 0.0f, 12.0f, 2.0f, Kind::kInteger,
     Unit::kSemitone, Group::kInstrument},
    {Control::kProgram, "program", "Program", "プログラム", 0.0f, 128.0f, 0.0f, Kind::kEnumeration,
     Unit::kNone, Group::kInstrument},
    {Control::kTreatment, "treatment", "treatment", "仕掛け", 0.0f, 4.0f, 0.0f, Kind::kEnumeration,
     Unit::kNone, Group::kKey},
    {Control::kStrength, "strength", "strength", "強さ", 1.0f, 5.0f, 2.0f, Kind::kContinuous,
     Unit::kNone, Group::kKey},
    {Control::kPolyphony, "polyphony", "Polyphony", "同時発音数", 16.0f, 128.0f, 64.0f,
     Kind::kInteger, Unit::kNone, Group::kInstrument},
    {Control::kReferencePitch, "reference_pitch", "Reference pitch", "基準ピッチ", 415.0f, 466.0f,
     440.0f, Kind::kContinuous, Unit::kHertz, Group::kInstrument},
    {Control::kStretch, "stretch", "Stretch", "ストレッチ", 0.0f, 1.0f, 0.0f, Kind::kContinuous,
     Unit::kNone, Group::kInstrument},
    {Control::kWidth, "width", "Width", "広がり", 0.0f, 1.0f, 1.0f, Kind::kContinuous, Unit::kNone,
     Group::kInstrument},
    {Control::kSoundSet, "sound_set", "Sound set", "音源", 0.0f, 1.0f, 0.0f, Kind::kEnumeration,
     Unit::kNone, Group::kInstrument},
    // How loud the strings of the other keys answer; 0 leaves them out.
    {Control::kResonance, "resonance", "String resonance", "弦の共鳴", 0.0f, 1.0f, 0.0f,
     Kind::kContinuous, Unit::kNone, Group::kInstrument},
};

// The sound sets, by the value of the sound_set control: the concert grand
// (stereo, velocity layers) and the classic set that the VST 2 instrument plays.
enum class SoundSet { kConcert = 0, kClassic = 1 };
inline constexpr const char* kSoundSetNamesEnglish[] = {"Concert grand", "Classic"};
inline constexpr const char* kSoundSetNamesJapanese[] = {"コンサートグランド", "クラシック"};

constexpr const ControlInfo& info(Control control) {
    return kControls[static_cast<int>(control)];
}

// One control: of the whole instrument (key -1) or of one key (0..127).
struct ControlRef {
    Control control;
    int key = -1;
    friend bool operator==(const ControlRef&, const ControlRef&) = default;
};

// "volume", "key_060_treatment". Empty for a key control without a key in
// 0..127, or an instrument control with one.
std::string symbol(Control control, int key = -1);

// "Volume", "C4 treatment"; in Japanese "音量", "C4 仕掛け". Empty where
// symbol() is.
std::string name(Control control, int key, keyboard::Language language);

// The control a symbol names; none for any other text.
std::optional<ControlRef> findSymbol(std::string_view text);

// A whole-number control's value: rounded to the nearest whole number of its
// range; NaN gives the default, infinities the nearer end.
int integerValue(Control control, float value);

// A value as a decimal with at least one digit after the point ("2.0",
// "-70.0", "2.37") that reads back as the same float: how presets and
// descriptions write a control's value.
std::string decimalText(float value);

// Any control's value inside its range: whole-number controls as
// integerValue(), the others clamped; NaN gives the default.
float clampedValue(Control control, float value);

}  // namespace controls
