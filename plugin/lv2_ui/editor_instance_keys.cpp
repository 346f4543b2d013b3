// The keys of the computer keyboard: the editor's commands, or the open
// chooser's keys and typed text.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>

#include "plugin/lv2_ui/editor_instance.h"

namespace editor {

// XLookupString yields both the keysym and the typed text. While the chooser is open, every key
// goes to it, so the arrows move its selection instead of the editor's. Otherwise each recognised
// key gives one model command, and any other key is ignored.
void EditorInstance::handleKey(XKeyEvent& event) {
    char text[8];
    KeySym key = NoSymbol;
    const int length = XLookupString(&event, text, sizeof text, &key, nullptr);
    if (model_->chooser().isOpen()) {
        handleChooserKey(key, text, length);
        return;
    }
    switch (key) {
        case XK_Left:
        case XK_KP_Left:
            model_->command(Command::kLeft);
            break;
        case XK_Right:
        case XK_KP_Right:
            model_->command(Command::kRight);
            break;
        case XK_Up:
        case XK_KP_Up:
            model_->command(Command::kUp);
            break;
        case XK_Down:
        case XK_KP_Down:
            model_->command(Command::kDown);
            break;
        // These cases rely on XK_0 to XK_4 being consecutive keysyms and on the treatment commands
        // following kTreatment0 in order. For example, pressing 3 gives kTreatment0 + 3.
        case XK_0:
        case XK_1:
        case XK_2:
        case XK_3:
        case XK_4:
            model_->command(
                static_cast<Command>(static_cast<int>(Command::kTreatment0) + (key - XK_0)));
            break;
        case XK_KP_0:
        case XK_KP_1:
        case XK_KP_2:
        case XK_KP_3:
        case XK_KP_4:
            model_->command(
                static_cast<Command>(static_cast<int>(Command::kTreatment0) + (key - XK_KP_0)));
            break;
        case XK_plus:
        case XK_equal:  // "+" without shift on most layouts
        case XK_KP_Add:
            model_->command(Command::kStrengthUp);
            break;
        case XK_minus:
        case XK_KP_Subtract:
            model_->command(Command::kStrengthDown);
            break;
        // Both delete keys and BackSpace clear the selected key's settings.
        case XK_Delete:
        case XK_KP_Delete:
        case XK_BackSpace:
            model_->command(Command::kClearKey);
            break;
        default:
            break;
    }
}

void EditorInstance::handleChooserKey(KeySym key, const char* text, int length) {
    // Keys with a chooser meaning act and return at once. Anything else falls through, and its
    // text is typed into the chooser, so here BackSpace erases a character rather than clearing a
    // key.
    switch (key) {
        case XK_Return:
        case XK_KP_Enter:
            model_->chooserKey(ChooserKey::kAccept);
            return;
        case XK_Escape:
            model_->chooserKey(ChooserKey::kClose);
            return;
        case XK_BackSpace:
            model_->chooserKey(ChooserKey::kErase);
            return;
        case XK_Up:
        case XK_KP_Up:
            model_->chooserKey(ChooserKey::kUp);
            return;
        case XK_Down:
        case XK_KP_Down:
            model_->chooserKey(ChooserKey::kDown);
            return;
        default:
            break;
    }
    // XLookupString gives Latin-1: each printable character as UTF-8.
    std::string typed;
    // Control characters, below 0x20 and from 0x7F to 0x9F, are dropped.
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            typed += static_cast<char>(c);
        } else if (c >= 0xA0) {
            typed += static_cast<char>(0xC0 | (c >> 6));
            typed += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // The call is made even when typed is empty, such as for a Shift press, so the model sees one
    // call for every key that falls through.
    model_->chooserType(typed);
}

}  // namespace editor
