/*
 * Holds the editor's state and turns the musician's input into port writes and MIDI. It keeps a
 * copy of every control port's value, the selected, hovered and held keys, the drags in progress,
 * and the sounding keys and pedals. Values from the host come in through portChanged, which only
 * records them; the editor's own changes go through write, which records them and also hands them
 * to the sink. Every change raises flags in damage_, and the drawing code collects and clears
 * these with takeDamage. Input that depends on where things lie takes the current EditorLayout, so
 * hits and slider values follow the window's size.
 */
#include "plugin/lv2_ui/editor_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugin/lv2_ui/editor_ports.h"
#include "plugin/lv2_ui/editor_settings.h"
#include "plugin/lv2_ui/editor_words.h"

namespace editor {

namespace {

// Two presses on the strength control this close together are a double click.
constexpr unsigned long kDoubleClickMs = 400;

// Only keys in this range can be selected, played or prepared from the editor.
bool isKey(int note) {
    return note >= kLowestKey && note <= kHighestKey;
}

// The key a control port belongs to; -1 for the instrument's own ports.
int keyOfPort(std::uint32_t port) {
    // Key ports come in pairs, two to a key, so the port at offset 5 from kFirstKeyPort belongs to
    // key 5 / 2 = 2.
    if (port < lv2ports::kFirstKeyPort ||
        port >= lv2ports::kFirstKeyPort + 2 * lv2ports::kKeyCount) {
        return -1;
    }
    return static_cast<int>((port - lv2ports::kFirstKeyPort) / 2);
}

// NaN never equals itself, so without the second test every NaN from the host would count as a
// change and cause a redraw.
bool samePortValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

// Every port starts at its default, so the controls show values before the host sends any, and the
// first picture draws everything.
EditorModel::EditorModel(EditorSink& sink, keyboard::Language language,
                         std::vector<std::string> programNames)
    : sink_(sink), language_(language), programNames_(std::move(programNames)) {
    ports_[lv2ports::kVolume] = lv2ports::kVolumeDefaultDb;
    ports_[lv2ports::kBendRange] = static_cast<float>(lv2ports::kBendRangeDefault);
    ports_[lv2ports::kProgram] = 0.0f;
    for (int key = 0; key < lv2ports::kKeyCount; ++key) {
        ports_[lv2ports::treatmentPort(key)] = 0.0f;
        ports_[lv2ports::strengthPort(key)] = lv2ports::kStrengthDefault;
    }
    const SettingList settings = settingControls();
    for (int i = 0; i < settings.count; ++i) {
        ports_[lv2ports::portOf(settings.controls[i])] =
            controls::info(settings.controls[i]).fallback;
    }
    damage_.all = true;
}

// Host updates are recorded but not written back, so the host never gets its own value echoed.
void EditorModel::portChanged(std::uint32_t port, float value) {
    if (!lv2ports::isControlPort(port)) {
        return;
    }
    if (samePortValue(ports_[port], value)) {
        return;
    }
    ports_[port] = value;
    damageFor(port);
}

// The XOR leaves only the keys that started or stopped sounding, so only those are redrawn.
void EditorModel::setSounding(const std::bitset<128>& keys) {
    const std::bitset<128> changed = keys ^ sounding_;
    sounding_ = keys;
    damage_.keys |= changed;
}

void EditorModel::setPedals(const lv2notify::Pedals& pedals) {
    if (pedals == pedals_) {
        return;
    }
    pedals_ = pedals;
    damage_.files = true;
}

// While the chooser is open it takes every press, and nothing under it reacts.
void EditorModel::press(const EditorLayout& layout, double x, double y, unsigned long time) {
    if (chooser_.isOpen()) {
        pressChooser(layout, x, y);
        return;
    }
    const Hit hit = layout.hit(x, y);
    // Two presses on the strength control within 400 ms form a double click; for example, presses
    // at 1000 and 1300 ms. hadStrengthPress_ is cleared afterwards, so a third press at 1500 does
    // not form a second double click.
    const bool doubleClick = hit.target == Target::kStrength && hadStrengthPress_ &&
                             time - lastStrengthPress_ <= kDoubleClickMs;
    hadStrengthPress_ = hit.target == Target::kStrength && !doubleClick;
    lastStrengthPress_ = time;
    switch (hit.target) {
        case Target::kKey:
            if (!isKey(hit.index)) {
                break;
            }
            select(hit.index);
            // The earlier note is released before the new note-on, so the editor holds at most one
            // note.
            releaseHeldNote();
            heldNote_ = hit.index;
            {
                const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(hit.index),
                                            static_cast<std::uint8_t>(kVelocity)};
                sink_.sendMidi(on);
            }
            damageKey(hit.index);
            break;
        case Target::kTreatment:
            setTreatment(selected_, hit.index);
            break;
        case Target::kStrength:
            if (doubleClick) {
                setStrength(selected_, lv2ports::kStrengthDefault);
            } else if (x >= layout.strengthTrack.x - layout.strengthTrack.h) {
                // A press on the track sets the strength where it lands and
                // starts a drag; a press on the figure only starts the drag.
                setStrength(selected_, layout.strengthAt(x));
                draggingStrength_ = true;
            } else {
                draggingStrength_ = true;
            }
            break;
        case Target::kClearAll:
            clearAll();
            break;
        case Target::kProgramDown:
            stepProgram(-1);
            break;
        case Target::kProgramUp:
            stepProgram(+1);
            break;
        case Target::kVolumeDown:
            stepVolume(-1);
            break;
        case Target::kVolumeUp:
            stepVolume(+1);
            break;
        case Target::kBendDown:
            stepBend(-1);
            break;
        case Target::kBendUp:
            stepBend(+1);
            break;
        case Target::kSettingDown:
            stepSetting(layout, hit.index, -1);
            break;
        case Target::kSettingUp:
            stepSetting(layout, hit.index, +1);
            break;
        case Target::kSettingSwitch:
            setSetting(layout, hit.index, layout.switchAt(hit.index, x));
            break;
        case Target::kSettingTrack:
            // As the strength's track: the value where it lands, then a drag.
            setSetting(layout, hit.index, layout.settingAt(hit.index, x));
            draggingSetting_ = hit.index;
            break;
        case Target::kFileChoose:
            chooseFile(static_cast<FileKind>(hit.index));
            break;
        case Target::kFileClear:
            sendFile(static_cast<FileKind>(hit.index), std::string());
            break;
        // These areas only react to the wheel.
        case Target::kSetting:
        case Target::kProgram:
        case Target::kVolume:
        case Target::kBend:
        case Target::kNone:
            break;
    }
}

// A release anywhere ends the held note and both drags, even off the control that started them.
void EditorModel::release(const EditorLayout&, double, double) {
    releaseHeldNote();
    draggingStrength_ = false;
    draggingSetting_ = -1;
}

void EditorModel::releaseHeldNote() {
    if (heldNote_ < 0) {
        return;
    }
    const std::uint8_t off[3] = {0x80, static_cast<std::uint8_t>(heldNote_), 0};
    sink_.sendMidi(off);
    damageKey(heldNote_);
    heldNote_ = -1;
}

// A drag follows the pointer even outside the control, because only x is read.
void EditorModel::motion(const EditorLayout& layout, double x, double y) {
    if (draggingStrength_) {
        setStrength(selected_, layout.strengthAt(x));
    }
    if (draggingSetting_ >= 0) {
        setSetting(layout, draggingSetting_, layout.settingAt(draggingSetting_, x));
    }
    // While the chooser covers the keys, no key counts as hovered.
    const Hit hit = chooser_.isOpen() ? Hit{} : layout.hit(x, y);
    const int note = hit.target == Target::kKey && isKey(hit.index) ? hit.index : -1;
    if (note != hovered_) {
        hovered_ = note;
        damage_.status = true;
    }
}

void EditorModel::leave() {
    if (hovered_ != -1) {
        hovered_ = -1;
        damage_.status = true;
    }
}

void EditorModel::wheel(const EditorLayout& layout, double x, double y, int notches) {
    if (chooser_.isOpen()) {
        // Up the list for a notch away from the musician, three rows a notch.
        chooser_.scroll(-3 * notches, layout.chooserRows());
        damage_.chooser = true;
        return;
    }
    const Hit hit = layout.hit(x, y);
    switch (hit.target) {
        case Target::kStrength:
            setStrength(selected_, strength(selected_) + notches * kStrengthStep);
            break;
        case Target::kProgramDown:
        case Target::kProgram:
        case Target::kProgramUp:
            stepProgram(notches);
            break;
        case Target::kVolumeDown:
        case Target::kVolume:
        case Target::kVolumeUp:
            stepVolume(notches);
            break;
        case Target::kBendDown:
        case Target::kBend:
        case Target::kBendUp:
            stepBend(notches);
            break;
        case Target::kSettingDown:
        case Target::kSetting:
        case Target::kSettingUp:
        case Target::kSettingTrack:
        case Target::kSettingSwitch:
            stepSetting(layout, hit.index, notches);
            break;
        default:
            break;
    }
}

// select clamps its note, so moving past the end of the keyboard stays on the last key.
void EditorModel::command(Command command) {
    switch (command) {
        case Command::kLeft:
            select(selected_ - 1);
            break;
        case Command::kRight:
            select(selected_ + 1);
            break;
        case Command::kUp:
            select(selected_ + 12);
            break;
        case Command::kDown:
            select(selected_ - 12);
            break;
        case Command::kTreatment0:
        case Command::kTreatment1:
        case Command::kTreatment2:
        case Command::kTreatment3:
        case Command::kTreatment4:
            // This relies on kTreatment0..kTreatment4 being consecutive in Command.
            setTreatment(selected_,
                         static_cast<int>(command) - static_cast<int>(Command::kTreatment0));
            break;
        case Command::kStrengthUp:
            setStrength(selected_, strength(selected_) + kStrengthStep);
            break;
        case Command::kStrengthDown:
            setStrength(selected_, strength(selected_) - kStrengthStep);
            break;
        case Command::kClearKey:
            clearKey(selected_);
            break;
    }
}

// Notes without ports read as treatment 0, so they show unprepared.
int EditorModel::treatment(int note) const {
    return note >= 0 && note < lv2ports::kKeyCount
               ? displayTreatment(ports_[lv2ports::treatmentPort(note)])
               : 0;
}

float EditorModel::strength(int note) const {
    return note >= 0 && note < lv2ports::kKeyCount
               ? displayStrength(ports_[lv2ports::strengthPort(note)])
               : lv2ports::kStrengthDefault;
}

float EditorModel::volumeDb() const {
    return displayVolume(ports_[lv2ports::kVolume]);
}

int EditorModel::bendRange() const {
    return displayBendRange(ports_[lv2ports::kBendRange]);
}

int EditorModel::program() const {
    return displayProgram(ports_[lv2ports::kProgram]);
}

float EditorModel::setting(controls::Control control) const {
    const std::uint32_t port = lv2ports::portOf(control);
    // NaN, for a control without a port, stands for the default.
    return quantizedSetting(control, port < ports_.size() ? ports_[port] : std::nanf(""));
}

std::string EditorModel::programName(int program) const {
    if (program >= 0 && program < static_cast<int>(programNames_.size())) {
        return programNames_[program];
    }
    // As the plug-in's description names a program the set leaves unnamed.
    return std::string(controlCaption(controls::Control::kProgram, language_)) + " " +
           std::to_string(program);
}

bool EditorModel::sounding(int note) const {
    return note >= 0 && note < 128 && sounding_.test(note);
}

// Notes outside 0..127 get an empty label; the strength, with one decimal, follows only a
// treatment other than 0.
std::string EditorModel::keyLabel(int note) const {
    if (note < 0 || note > 127) {
        return {};
    }
    const int t = treatment(note);
    std::string label =
        keyboard::noteName(note) + " \u2014 " + keyboard::treatmentName(t, language_);
    if (t != 0) {
        char figure[16];
        std::snprintf(figure, sizeof figure, " %.1f", static_cast<double>(strength(note)));
        label += figure;
    }
    return label;
}

// Returns everything gathered since the last call and starts afresh, so each change is drawn once.
Damage EditorModel::takeDamage() {
    Damage damage = damage_;
    damage_ = Damage{};
    return damage;
}

// The local copy is updated before the sink is told, so the picture follows at once; when the host
// echoes the value, portChanged finds it equal and does nothing.
void EditorModel::write(std::uint32_t port, float value) {
    if (samePortValue(ports_[port], value)) {
        return;
    }
    ports_[port] = value;
    damageFor(port);
    sink_.writeControl(port, value);
}

void EditorModel::setTreatment(int note, int treatment) {
    if (!isKey(note)) {
        return;
    }
    write(lv2ports::treatmentPort(note), static_cast<float>(treatment));
}

void EditorModel::setStrength(int note, float value) {
    if (!isKey(note)) {
        return;
    }
    write(lv2ports::strengthPort(note), quantizedStrength(value));
}

void EditorModel::clearKey(int note) {
    setTreatment(note, 0);
    setStrength(note, lv2ports::kStrengthDefault);
}

// Writes to keys that already hold defaults stop at write's equality test, so only prepared keys
// reach the sink.
void EditorModel::clearAll() {
    // Every key of the instrument, also those beyond the piano's 88 that only
    // a session or automation could have prepared: none may stay prepared
    // unseen.
    for (int note = 0; note < lv2ports::kKeyCount; ++note) {
        write(lv2ports::treatmentPort(note), 0.0f);
        write(lv2ports::strengthPort(note), lv2ports::kStrengthDefault);
    }
}

void EditorModel::select(int note) {
    // An out-of-range note picks the nearest end: select(-5) selects kLowestKey.
    note = std::clamp(note, kLowestKey, kHighestKey);
    if (note == selected_) {
        return;
    }
    // Both the old key and the new one are redrawn, as the outline moves.
    damageKey(selected_);
    selected_ = note;
    damageKey(selected_);
    damage_.panel = true;
}

// Stepping up stops at the last named program (with no names, at kProgramMax), but it never lowers
// a program the host set above that: with 8 names, +1 from 7 stays at 7, and +1 from 10 stays at
// 10; steps down are always allowed.
void EditorModel::stepProgram(int delta) {
    const int current = program();
    const int highest =
        programNames_.empty() ? kProgramMax : static_cast<int>(programNames_.size()) - 1;
    int next = current + delta;
    if (delta > 0) {
        next = std::min(next, std::max(highest, current));
    }
    next = std::clamp(next, 0, kProgramMax);
    if (next != current) {
        write(lv2ports::kProgram, static_cast<float>(next));
    }
}

void EditorModel::stepVolume(int delta) {
    // Rounding first makes the steps land on whole dB: from -6.4, a step counts from -6.
    const float current = std::round(volumeDb());
    const float next = std::clamp(current + static_cast<float>(delta) * kVolumeStepDb,
                                  lv2ports::kVolumeMinDb, lv2ports::kVolumeMaxDb);
    write(lv2ports::kVolume, next);
}

void EditorModel::stepBend(int delta) {
    const int next = std::clamp(bendRange() + delta, 0, lv2ports::kBendRangeMax);
    write(lv2ports::kBendRange, static_cast<float>(next));
}

void EditorModel::stepSetting(const EditorLayout& layout, int setting, int delta) {
    if (setting < 0 || setting >= static_cast<int>(layout.settings.size())) {
        return;
    }
    const controls::Control control = layout.settings[static_cast<std::size_t>(setting)].control;
    // The step is added in the setting's own unit, and setSetting snaps the result to the
    // setting's grid.
    setSetting(layout, setting,
               static_cast<float>(this->setting(control) + delta * settingStep(control)));
}

void EditorModel::setSetting(const EditorLayout& layout, int setting, float value) {
    if (setting < 0 || setting >= static_cast<int>(layout.settings.size())) {
        return;
    }
    const controls::Control control = layout.settings[static_cast<std::size_t>(setting)].control;
    write(lv2ports::portOf(control), quantizedSetting(control, value));
}

void EditorModel::damageKey(int note) {
    if (note >= 0 && note < 128) {
        damage_.keys.set(note);
    }
}

// Any port outside the key ports, settings included, redraws the controls; a key port redraws its
// key, plus the panel when the key is selected and the status line when the key is hovered.
void EditorModel::damageFor(std::uint32_t port) {
    const int note = keyOfPort(port);
    if (note < 0) {
        damage_.controls = true;
        return;
    }
    damageKey(note);
    if (note == selected_) {
        damage_.panel = true;
    }
    if (note == hovered_) {
        damage_.status = true;
    }
}

}  // namespace editor
