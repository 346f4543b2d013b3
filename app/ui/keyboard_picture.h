// The keyboard view: a piano keyboard drawn into a painted control, every key in
// a colour chosen by the owner, with marked keys shown in green. A press reports
// the key's note through keyPressed; the view itself makes no sound. One object
// keeps a table of views; a view's owner sets the control's index to the view's
// position, which the release handler checks.
#pragma once

#include <QColor>
#include <QObject>
#include <vector>

#include "app/ui/painted_static.h"

class CKeyboardPicture : public QObject {
    Q_OBJECT
  public:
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

    // A view's state; defined where the views are drawn.
    struct View;

    CKeyboardPicture();
    // Releases every view's off-screen image and key table. Thread: UI.
    ~CKeyboardPicture() override;
    CKeyboardPicture(const CKeyboardPicture&) = delete;
    CKeyboardPicture& operator=(const CKeyboardPicture&) = delete;

    // Positions the control, builds the key table for lowNote..highNote (both
    // inclusive, limited to MIDI notes 0..127), draws the view into its off-screen
    // image and appends it. The control's index is left to the owner. A full table
    // or a null control adds nothing. Thread: UI.
    void Create(CPaintedStatic* control, PixelRect rect, int lowNote, int highNote);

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
    int count() const;
    const Key* keys(int view, int* keyCount) const;
    double whiteKeyWidth(int view) const;

  signals:
    // The note of the key under a left press, sent before the key turns red.
    void keyPressed(int note);

  private:
    View* viewAt(int view);
    const View* viewAt(int view) const;
    void press(int x, int y, int index);
    void release(int index);

    std::vector<View> views_;
};
