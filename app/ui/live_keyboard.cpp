/*
 * Turns 25 letter and digit keys of a watched window into MIDI note-on and note-off messages
 * through LiveInput, chromatically from C3 (48) up. Keys are identified by native scan code, which
 * is independent of the layout, or by Qt key code. held_ maps each key to the note it started, so
 * its release ends that same note. The sink is the engine, or a sink that drops everything when no
 * host is given. Losing focus, deactivating or hiding the window releases every held note.
 */
#include "app/ui/live_keyboard.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <array>

namespace {

// X11 key codes (evdev codes + 8), which Qt reports as the native scan code
// on both X11 and Wayland. Index = semitones above C3.
constexpr std::array<quint32, 25> kScanCodes = {
    52, 39, 53, 40, 54, 55, 42, 56, 43, 57, 44, 58,  // Z S X D C V G B H N J M
    24, 11, 25, 12, 26, 27, 14, 28, 15, 29, 16, 30,  // Q 2 W 3 E R 5 T 6 Y 7 U
    31,                                              // I
};
// Same order as kScanCodes; used when scan codes are unavailable, so the keys then follow the
// layout's characters.
constexpr std::array<int, 25> kQtKeys = {
    Qt::Key_Z, Qt::Key_S, Qt::Key_X, Qt::Key_D, Qt::Key_C, Qt::Key_V, Qt::Key_G,
    Qt::Key_B, Qt::Key_H, Qt::Key_N, Qt::Key_J, Qt::Key_M, Qt::Key_Q, Qt::Key_2,
    Qt::Key_W, Qt::Key_3, Qt::Key_E, Qt::Key_R, Qt::Key_5, Qt::Key_T, Qt::Key_6,
    Qt::Key_Y, Qt::Key_7, Qt::Key_U, Qt::Key_I,
};
constexpr int kLowestNote = 48;  // C3, with middle C (60) as C4

// Accepts and drops every message, so LiveInput can run without an engine.
class NullSink final : public LiveMidiSink {
  public:
    bool trySend(int, int, int) override { return true; }
};

bool platformHasScanCodes() {
    const QString platform = QGuiApplication::platformName();
    // Only on these platforms is the native scan code taken to match the table above.
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

LiveKeyboard::LiveKeyboard(CVstHostMain* host, const ChannelSwitches* channels,
                           KeyIdentity identity, QObject* parent)
    : QObject(parent) {
    LiveMidiSink* sink = nullptr;
    if (host != nullptr) {
        engineSink_ = std::make_unique<EngineMidiSink>(*host);
        sink = engineSink_.get();
    } else {
        nullSink_ = std::make_unique<NullSink>();
        sink = nullSink_.get();
    }
    // Without channel switches, allOn_ is used instead.
    input_ = std::make_unique<LiveInput>(*sink, channels != nullptr ? *channels : allOn_);
    switch (identity) {
        case KeyIdentity::automatic:
            scanCodes_ = platformHasScanCodes();
            break;
        case KeyIdentity::scanCode:
            scanCodes_ = true;
            break;
        case KeyIdentity::keyCode:
            scanCodes_ = false;
            break;
    }
}

LiveKeyboard::~LiveKeyboard() {
    if (window_) {
        window_->removeEventFilter(this);
    }
    releaseAll();
}

int LiveKeyboard::noteForScanCode(quint32 scanCode) {
    for (std::size_t i = 0; i < kScanCodes.size(); ++i) {
        if (kScanCodes[i] == scanCode) {
            // Example: scan code 39 sits at index 1, giving note 49.
            return kLowestNote + static_cast<int>(i);
        }
    }
    return -1;
}

int LiveKeyboard::noteForKey(int qtKey) {
    for (std::size_t i = 0; i < kQtKeys.size(); ++i) {
        if (kQtKeys[i] == qtKey) {
            return kLowestNote + static_cast<int>(i);
        }
    }
    return -1;
}

LiveKeyboard::KeyId LiveKeyboard::identify(const QKeyEvent& event) const {
    // A zero scan code falls back to the key code. The flag in KeyId keeps a scan code and a key
    // code of equal value apart in held_.
    if (scanCodes_ && event.nativeScanCode() != 0) {
        return {true, event.nativeScanCode()};
    }
    return {false, static_cast<quint32>(event.key())};
}

int LiveKeyboard::noteFor(const KeyId& id) {
    return id.first ? noteForScanCode(id.second) : noteForKey(static_cast<int>(id.second));
}

bool LiveKeyboard::keyPress(QKeyEvent* event) {
    if (event == nullptr) {
        return false;
    }
    const KeyId id = identify(*event);
    const int note = noteFor(id);
    if (note < 0) {
        return false;
    }
    // This is checked before the modifiers, so a sounding key stays consumed even if Ctrl is
    // pressed while it is down.
    if (held_.count(id) != 0) {
        return true;  // auto-repeat (or a press whose release never came)
    }
    // Shortcuts keep their meaning; a key-code keypad digit is no piano key.
    const Qt::KeyboardModifiers foreign = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                                          (id.first ? Qt::NoModifier : Qt::KeypadModifier);
    if ((event->modifiers() & foreign) != 0) {
        return false;
    }
    // A repeat of a key that is not held is consumed but starts no note.
    if (event->isAutoRepeat()) {
        return true;  // a repeat of a key pressed before the window had the focus
    }
    held_[id] = note;
    // 0x90 is note-on; the key is recorded first so its release can find the note.
    input_->send(0x90, note, kVelocity);
    return true;
}

bool LiveKeyboard::keyRelease(QKeyEvent* event) {
    if (event == nullptr) {
        return false;
    }
    // Looked up by key identity, so a key that was never consumed as a press is passed on.
    const auto it = held_.find(identify(*event));
    if (it == held_.end()) {
        return false;
    }
    // Releases generated by auto-repeat keep the note sounding.
    if (event->isAutoRepeat()) {
        return true;  // the key is still down
    }
    const int note = it->second;
    held_.erase(it);
    // 0x80 is note-off, sent for the note stored at the press.
    input_->send(0x80, note, 0);
    return true;
}

void LiveKeyboard::releaseAll() {
    held_.clear();
    // After held_ is cleared, later releases of those keys are not found and pass through to the
    // window.
    input_->releaseAll();
}

void LiveKeyboard::watch(QWidget* window) {
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    if (window != nullptr) {
        window->installEventFilter(this);
    }
}

bool LiveKeyboard::eventFilter(QObject* watched, QEvent* event) {
    // Events of other objects pass through untouched.
    if (watched != window_.data()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            if (keyPress(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyRelease:
            if (keyRelease(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
        case QEvent::FocusOut:
        case QEvent::Hide:
            // Falls through without consuming, so the window still receives the event.
            releaseAll();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
