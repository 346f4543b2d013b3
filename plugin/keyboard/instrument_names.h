// The names the instrument is known by, written once: the URIs that hosts,
// sessions and presets store, the note names and the treatments' names in
// English and in the desktop program's Japanese. A URI here is part of every
// saved session and preset, so none of them ever changes.
//
// Header-only, with no toolkit and no plug-in format, so that the instrument,
// its editor, the desktop program and the tools all read the same words.
// Thread: any.
#pragma once

// The instrument's URI; the others are made from it, so it is spelled once.
#define KORVANE_INSTRUMENT_URI "urn:korvane:lv2:piano"

namespace keyboard {

inline constexpr const char* kPluginUri = KORVANE_INSTRUMENT_URI;
inline constexpr const char* kUiUri = KORVANE_INSTRUMENT_URI "#ui";
// The notify port's message of sounding keys, and its one property.
inline constexpr const char* kSoundingKeysUri = KORVANE_INSTRUMENT_URI "#SoundingKeys";
inline constexpr const char* kKeysUri = KORVANE_INSTRUMENT_URI "#keys";
inline constexpr const char* kPedalsUri = KORVANE_INSTRUMENT_URI "#pedals";
// The notify port's message of a tuning file that did not load: which kind
// (0 the scale, 1 the keyboard map) and why.
inline constexpr const char* kTuningFailureUri = KORVANE_INSTRUMENT_URI "#TuningFailure";
inline constexpr const char* kFileKindUri = KORVANE_INSTRUMENT_URI "#fileKind";
inline constexpr const char* kReasonUri = KORVANE_INSTRUMENT_URI "#reason";
// The tuning parameters (paths set through patch messages) and the state keys
// that keep their files' contents.
inline constexpr const char* kScaleUri = KORVANE_INSTRUMENT_URI "#scale";
inline constexpr const char* kKeymapUri = KORVANE_INSTRUMENT_URI "#keymap";
inline constexpr const char* kScaleTextUri = KORVANE_INSTRUMENT_URI "#scaleText";
inline constexpr const char* kKeymapTextUri = KORVANE_INSTRUMENT_URI "#keymapText";

// The notes of an octave from C; MIDI 60 is C4.
inline constexpr int kNotesPerOctave = 12;
inline constexpr const char* kNoteNames[kNotesPerOctave] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                            "F#", "G",  "G#", "A",  "A#", "B"};

// Treatments 0 none .. 4 reverse, by their number, UTF-8.
inline constexpr int kTreatmentCount = 5;
inline constexpr const char* kTreatmentNamesEnglish[kTreatmentCount] = {"none", "screw", "bolt",
                                                                        "rubber", "reverse"};
inline constexpr const char* kTreatmentNamesJapanese[kTreatmentCount] = {"無変更", "ねじ", "ボルト",
                                                                         "ゴム", "リバース"};

}  // namespace keyboard
