// Everything the editor knows and does, free of X and cairo: the instrument's
// port values as the host last reported them, the selected key, the key under
// the pointer, the keys that sound, and what a click, a drag, the wheel or a
// key of the computer keyboard does. Every change the musician makes goes out
// through the sink as a port write (so the host records, automates, undoes and
// saves it) and is shown at once; the host's port events then keep the picture
// in step with automation, presets and other editors. The model also keeps
// what has to be redrawn since the last picture.
//
// Thread: UI (the host's thread that calls the editor), for every member.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/keyboard/key_names.h"
#include "plugin/lv2/port_values.h"
#include "plugin/lv2_ui/editor_chooser.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_ports.h"

namespace editor {

// Where the editor's changes go: the host's write_function, or a test's record.
class EditorSink {
  public:
    virtual ~EditorSink() = default;
    virtual void writeControl(std::uint32_t port, float value) = 0;
    // A three-byte MIDI message for the instrument's MIDI input.
    virtual void sendMidi(const std::uint8_t message[3]) = 0;
    // A tuning file for the instrument to load (an absolute path), or none
    // (empty).
    virtual void sendFile(FileKind kind, const std::string& path) = 0;
    // Asks the host to let the musician choose a file of `kind` in its own
    // dialog; false where it cannot, and the editor shows its own chooser.
    virtual bool requestFile(FileKind kind) = 0;
};

// Keys of the computer keyboard the open chooser acts on.
enum class ChooserKey { kAccept, kClose, kErase, kUp, kDown };

// Keys of the computer keyboard the editor acts on.
enum class Command {
    kLeft,
    kRight,
    kUp,  // an octave up
    kDown,
    kTreatment0,
    kTreatment1,
    kTreatment2,
    kTreatment3,
    kTreatment4,
    kStrengthUp,
    kStrengthDown,
    kClearKey,
};

class EditorModel {
  public:
    static constexpr int kVelocity = 100;
    static constexpr int kInitialSelection = 60;  // C4

    EditorModel(EditorSink& sink, keyboard::Language language,
                std::vector<std::string> programNames);

    // --- From the host ---
    // A control port's new value. Ports that are not control ports are
    // ignored.
    void portChanged(std::uint32_t port, float value);
    // The keys that sound now (bit k = MIDI key k).
    void setSounding(const std::bitset<128>& keys);
    // Where the pedals are now.
    void setPedals(const lv2notify::Pedals& pedals);
    // The tuning file of `kind` the instrument has in play (empty: none).
    void fileNamed(FileKind kind, const std::string& path);
    // A file the instrument could not load, and its reason (in English).
    void fileFailed(FileKind kind, const std::string& reason);

    // --- From the musician (window coordinates of the given layout) ---
    // `time` is the event's time in milliseconds, for double clicks.
    void press(const EditorLayout& layout, double x, double y, unsigned long time);
    void release(const EditorLayout& layout, double x, double y);
    void motion(const EditorLayout& layout, double x, double y);
    void leave();
    // One notch of the wheel: +1 away from the musician (up), -1 towards.
    void wheel(const EditorLayout& layout, double x, double y, int notches);
    void command(Command command);
    // The editor loses the pointer or closes while a key is held: the note stops.
    void releaseHeldNote();
    // The open chooser's keys and typed text (UTF-8).
    void chooserKey(ChooserKey key);
    void chooserType(const std::string& text);

    // --- What to show ---
    int treatment(int note) const;
    float strength(int note) const;
    float volumeDb() const;
    int bendRange() const;
    int program() const;
    // A setting of the second row, on its grid (editor_settings.h).
    float setting(controls::Control control) const;
    // The program's name from the set; "Program N" (its number, in the
    // editor's language) for one the set does not name.
    std::string programName(int program) const;
    int selected() const { return selected_; }
    int hovered() const { return hovered_; }  // -1: no key under the pointer
    bool sounding(int note) const;
    const lv2notify::Pedals& pedals() const { return pedals_; }
    const std::string& filePath(FileKind kind) const { return files_[static_cast<int>(kind)]; }
    // The file's name without its folder, or the word for none.
    std::string fileLabel(FileKind kind) const;
    // Why the last file chosen did not load, in the editor's language but for
    // the instrument's reason; empty once another is chosen.
    const std::string& failure() const { return failure_; }
    const FileChooser& chooser() const { return chooser_; }
    int heldNote() const { return heldNote_; }  // -1: no key held with the mouse
    keyboard::Language language() const { return language_; }
    // "C4 — bolt 3.0", "C4 — none"; empty for no key.
    std::string keyLabel(int note) const;

    // The damage since the last call, which is cleared.
    Damage takeDamage();
    void damageAll() { damage_.all = true; }

  private:
    void write(std::uint32_t port, float value);
    void setTreatment(int note, int treatment);
    void setStrength(int note, float value);
    void clearKey(int note);
    void clearAll();
    void select(int note);
    void stepProgram(int delta);
    void stepVolume(int delta);
    void stepBend(int delta);
    void stepSetting(const EditorLayout& layout, int setting, int delta);
    void setSetting(const EditorLayout& layout, int setting, float value);
    void chooseFile(FileKind kind);
    void sendFile(FileKind kind, const std::string& path);
    void pressChooser(const EditorLayout& layout, double x, double y);
    void damageKey(int note);
    void damageFor(std::uint32_t port);

    EditorSink& sink_;
    keyboard::Language language_;
    std::vector<std::string> programNames_;
    std::array<float, lv2ports::kPortCount> ports_{};
    std::bitset<128> sounding_;
    lv2notify::Pedals pedals_;
    std::string files_[kFileKinds];
    std::string failure_;
    FileChooser chooser_;
    int selected_ = kInitialSelection;
    int hovered_ = -1;
    int heldNote_ = -1;
    bool draggingStrength_ = false;
    int draggingSetting_ = -1;  // the second row's slider being dragged
    unsigned long lastStrengthPress_ = 0;
    bool hadStrengthPress_ = false;
    Damage damage_;
};

}  // namespace editor
