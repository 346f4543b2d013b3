// The computer keyboard as a small piano while the main window is active: the
// lower letter row Z S X D C V G B H N J M plays C3..B3 (MIDI 48..59), the upper
// row Q 2 W 3 E R 5 T 6 Y 7 U I plays C4..C5 (60..72), chromatically, with
// velocity 100, on channel 1 of the channel grid.
//
// Keys are taken by their physical position (the platform's scan code) where
// the platform reports one (X11 and Wayland), so the rows lie where a
// musician expects them whatever the keyboard layout (AZERTY, QWERTZ, Dvorak);
// elsewhere, and for synthetic events without a scan code, by Qt key code.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <utility>

#include "app/session/channel_filter.h"
#include "app/session/live_input.h"

class CVstHostMain;
class QKeyEvent;

class LiveKeyboard : public QObject {
    Q_OBJECT
  public:
    enum class KeyIdentity {
        automatic,  // scan codes on X11 and Wayland, key codes elsewhere
        scanCode,   // X11 / evdev key codes (evdev + 8); key codes where an event has none
        keyCode,    // Qt key codes
    };
    static constexpr int kVelocity = 100;

    // host null: the keys are still taken but nothing sounds. channels null:
    // every channel is on. Both must outlive the keyboard. Thread: UI.
    LiveKeyboard(CVstHostMain* host, const ChannelSwitches* channels,
                 KeyIdentity identity = KeyIdentity::automatic, QObject* parent = nullptr);
    // Releases every held note. Thread: UI.
    ~LiveKeyboard() override;

    // Plays the note of a piano key. True when the key belongs to the piano
    // (the caller accepts the event); an auto-repeated press strikes nothing
    // again. Keys with Ctrl, Alt or Meta, and every other key (Escape, Enter),
    // are left to the window. Thread: UI.
    bool keyPress(QKeyEvent* event);
    // Releases the note the key started; an auto-repeated release keeps it.
    // Thread: UI.
    bool keyRelease(QKeyEvent* event);
    // Releases every held note: the window lost the focus, a dialog opens, the
    // program ends. Thread: UI.
    void releaseAll();

    // Takes the window's key events and releases every note when the window
    // is deactivated (another window or any dialog takes the focus), loses the
    // focus or is hidden. The window may be destroyed before the keyboard.
    // Thread: UI.
    void watch(QWidget* window);

    // The note of a key, or -1. Thread: any.
    static int noteForScanCode(quint32 scanCode);
    static int noteForKey(int qtKey);

    // Thread: UI.
    int heldCount() const { return static_cast<int>(held_.size()); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A held key as its press identified it, so its release finds it even if
    // the modifiers changed meanwhile.
    using KeyId = std::pair<bool, quint32>;  // (by scan code, code)
    KeyId identify(const QKeyEvent& event) const;
    static int noteFor(const KeyId& id);

    ChannelSwitches allOn_;
    std::unique_ptr<EngineMidiSink> engineSink_;
    std::unique_ptr<LiveMidiSink> nullSink_;
    std::unique_ptr<LiveInput> input_;
    bool scanCodes_ = false;
    std::map<KeyId, int> held_;
    QPointer<QWidget> window_;
};
