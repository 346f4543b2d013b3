// The keyboard view: a piano keyboard drawn into a painted control, every key in
// a colour chosen by the owner, with marked keys shown in green. A press reports
// the key's note; the view itself makes no sound. All views live in one
// class-wide table; a view's owner sets the control's index to the view's
// position, which the release handler checks.
#pragma once

#include <QColor>

#include "app/ui/painted_static.h"

class CKeyboardPicture {
  public:
    using KeyCallback = void (*)(int note);
    static constexpr int kCapacity = 20;
    static constexpr int kMaxMarks = 128;
    static constexpr QRgb kWhiteMark = 0xFF00FF00;
    static constexpr QRgb kBlackMark = 0xFF007F00;
    static constexpr QRgb kPressColour = 0xFFFF0000;

    struct Key {
        int kind = 0;  // 0 white, 1 black
        int note = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
        QRgb colour = 0xFFFFFFFF;
    };

    CKeyboardPicture() = default;
    // Releases every view's off-screen image and key table. Thread: UI.
    ~CKeyboardPicture();
    CKeyboardPicture(const CKeyboardPicture&) = delete;
    CKeyboardPicture& operator=(const CKeyboardPicture&) = delete;

    // Positions the control, builds the key table for lowNote..highNote (both
    // inclusive, limited to MIDI notes 0..127), draws the view into its off-screen
    // image and appends it. The control's index is left to the owner. A full table
    // or a null control adds nothing. Thread: UI.
    void Create(CPaintedStatic* control, PixelRect rect, int lowNote, int highNote,
                KeyCallback onKey);

    // Empties the view's marks, redraws and presents it. Thread: UI.
    void ClearMarks(int view);
    // Marks a note (at most 128 marks; more are ignored), redraws and presents.
    // Thread: UI.
    void AddMark(int note, int view);
    // Keys of the view with this note take the colour / their natural colour
    // again; nothing is redrawn. Thread: UI.
    void SetKeyColour(int view, int note, QColor colour);
    void ResetKeyColour(int view, int note);

    // Draws the view into its off-screen image, not onto the screen. Thread: UI.
    void Redraw(int view);
    // Presents one view / every view in table order. Thread: UI.
    void Present(int view);
    void PresentAll();

    // Number of views; a view's key table (nullptr for no view) and its key
    // count; its white-key width. Thread: UI.
    static int count();
    static const Key* keys(int view, int* keyCount);
    static double whiteKeyWidth(int view);
};
