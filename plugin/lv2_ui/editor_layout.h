// Where everything of the editor lies in a window of a given size: the
// instrument's controls in rows along the top, the tuning files and the pedals, the 88 keys, the
// line that names the key under the pointer, and the selected key's panel along the bottom.
// Everything scales with the window, in exact coordinates, so it is drawn sharp at any size.
// Thread: any, for every function.
#pragma once

#include <bitset>
#include <vector>

#include "plugin/controls/control_table.h"
#include "plugin/keyboard/key_layout.h"

namespace editor {

struct Rect {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;

    bool contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    double right() const { return x + w; }
    double bottom() const { return y + h; }
};

// A value with a step button on each side: program, volume, bend range.
struct StepControl {
    Rect box;    // all of it
    Rect down;   // the "-" / "<" button
    Rect value;  // the caption and value between the buttons
    Rect up;     // the "+" / ">" button
};

// A tuning file: its caption and name, a button that chooses another and one
// that clears it.
struct FileControl {
    Rect box;     // all of it
    Rect value;   // the caption and the file's name
    Rect choose;  // "…"
    Rect clear;   // "×"
};

// The tuning files the instrument takes, in the order of their controls.
enum class FileKind { kScale = 0, kKeymap = 1 };
inline constexpr int kFileKinds = 2;

// The pedals, in the order of their marks.
inline constexpr int kPedalCount = 3;  // sustain, sostenuto, soft

// One of the instrument's settings in the second row (editor_settings.h): a
// stepper has both buttons; a slider has none (their rectangles are empty)
// and its track on the right of the value; a switch has none either, and its
// two values side by side on the right of its caption, in `options`.
struct SettingControl {
    controls::Control control;
    bool slider = false;
    bool toggle = false;  // a switch
    StepControl step;
    Rect track;
    Rect options[2];  // a switch's lower and upper value
};

enum class Target {
    kNone,
    kKey,
    kTreatment,  // index: the treatment 0..4
    kStrength,
    kClearAll,
    kProgramDown,
    kProgram,
    kProgramUp,
    kVolumeDown,
    kVolume,
    kVolumeUp,
    kBendDown,
    kBend,
    kBendUp,
    // index: the setting's place in the second row
    kSettingDown,
    kSetting,
    kSettingUp,
    kSettingTrack,
    kSettingSwitch,
    // index: the FileKind
    kFileChoose,
    kFileClear,
};

struct Hit {
    Target target = Target::kNone;
    int index = 0;  // the note of kKey, the treatment of kTreatment, the setting
    friend bool operator==(const Hit&, const Hit&) = default;
};

// What changed since the picture was last drawn.
struct Damage {
    std::bitset<128> keys;
    bool controls = false;  // the program, volume and bend controls
    bool status = false;    // the line under the keyboard
    bool panel = false;     // the selected key's panel
    bool files = false;     // the tuning files' row: the files and the pedals
    bool chooser = false;   // the open chooser
    bool all = false;

    bool empty() const {
        return !all && !controls && !status && !panel && !files && !chooser && keys.none();
    }
};

class EditorLayout {
  public:
    static constexpr int kDefaultWidth = 1040;
    // Room for four rows of controls: the first, two of settings and the
    // tuning files' with the pedals.
    static constexpr int kDefaultHeight = 412;
    // Settings side by side in one row.
    static constexpr int kSettingsPerRow = 3;
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 136;

    EditorLayout(double width, double height);

    double width() const { return width_; }
    double height() const { return height_; }
    // The size that text and strokes scale with: 1 at the default size.
    double scale() const { return scale_; }

    StepControl program, volume, bend;
    std::vector<SettingControl> settings;  // the second row
    FileControl files[kFileKinds];         // below the settings
    Rect pedals;                           // the pedals' marks, beside the files
    Rect pedalMarks[kPedalCount];
    // The file chooser, over the keys and the status line while it is open:
    // its title, the path field and the list, a row a file.
    Rect chooser;
    Rect chooserTitle;
    Rect chooserField;
    Rect chooserList;
    double chooserRow = 0.0;
    Rect keyboard;  // the keys' area; keys are placed in it
    Rect status;    // the line naming the key under the pointer
    Rect noteName;  // the selected key's name
    Rect treatments[5];
    Rect strength;  // the strength control as a whole
    Rect strengthTrack;
    Rect clearAll;

    // The keys A0..C8 in window coordinates.
    const keyboard::KeyLayout& keys() const { return keys_; }
    // A key's rectangle in the window, widened by the outline a selected key
    // gets; empty for a note that has no key.
    Rect keyArea(int note) const;

    // The instrument's controls (the first row and the settings) along the
    // top, the files' row under them, and the selected key's panel along the
    // bottom, each with what is drawn around it.
    Rect controlsArea() const;
    Rect filesArea() const;
    Rect panelArea() const;
    // The rectangles to redraw for the damage, appended to `rects` (which
    // keeps its memory between pictures).
    void damageRects(const Damage& damage, std::vector<Rect>& rects) const;

    // What lies at a window point.
    Hit hit(double x, double y) const;
    // How many rows the chooser's list shows, and the list's row at a point
    // (-1: none; add the chooser's first shown entry).
    int chooserRows() const;
    int chooserRowAt(double x, double y) const;

    // The strength a point of the track stands for (1.0..5.0 on the 0.1 grid),
    // and where on the track a strength lies.
    float strengthAt(double x) const;
    double strengthX(float strength) const;
    // The value of a switch of the second row that a point picks: the one
    // under it, the lower left of the middle.
    float switchAt(int setting, double x) const;
    // The same for a slider of the second row (its place in the row), on the
    // setting's grid.
    float settingAt(int setting, double x) const;
    double settingX(int setting, float value) const;

  private:
    double width_, height_, scale_;
    keyboard::KeyLayout keys_;
};

}  // namespace editor
