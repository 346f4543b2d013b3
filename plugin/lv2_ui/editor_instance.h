// One open editor: its own connection to the X server, a child window of the
// host's parent window, the model and the picture. It has no thread of its
// own: the host's idle calls pump its events and redraw what changed, and
// nothing here waits (one round trip to the server when a click takes the
// keyboard focus is all). It talks to the instrument only through the host's
// write_function and port_event.
//
// Thread: UI (the host's thread that calls the editor), for every member.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <cairo.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_messages.h"
#include "plugin/lv2_ui/editor_model.h"
#include "plugin/lv2_ui/editor_painter.h"

namespace editor {

class EditorInstance : private EditorSink {
  public:
    // The editor in the host's parent window, or null with the reason on
    // standard error (no ui:parent, no urid:map, no X server, a bad parent).
    // The set's program names are read here, once.
    static std::unique_ptr<EditorInstance> create(const char* bundlePath,
                                                  LV2UI_Write_Function write,
                                                  LV2UI_Controller controller,
                                                  const LV2_Feature* const* features,
                                                  LV2UI_Widget* widget);
    ~EditorInstance() override;
    EditorInstance(const EditorInstance&) = delete;
    EditorInstance& operator=(const EditorInstance&) = delete;

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer);
    // Handles the window's events and redraws the damage. 0, or 1 once the
    // window is gone.
    int idle();
    int show();
    int hide();
    // The host sets the editor's size.
    int resize(int width, int height);

    Window window() const { return window_; }
    const EditorModel& model() const { return *model_; }
    // Whether the last idle() drew anything (for the benchmarks).
    bool drewLastIdle() const { return drewLastIdle_; }

  private:
    EditorInstance() = default;
    void writeControl(std::uint32_t port, float value) override;
    void sendMidi(const std::uint8_t message[3]) override;
    void sendFile(FileKind kind, const std::string& path) override;
    bool requestFile(FileKind kind) override;
    void writeAtom(std::uint32_t port, const std::vector<std::uint8_t>& atom);

    void handle(XEvent& event);
    void handleKey(XKeyEvent& event);
    void handleChooserKey(KeySym key, const char* text, int length);
    void takeFocus(Time time);
    void paint();
    void addRect(const Rect& rect);
    // The picture's image in the window's size; false when it cannot be made.
    bool makeImage(int width, int height);
    void releaseImage();

    LV2UI_Write_Function write_ = nullptr;
    LV2UI_Controller controller_ = nullptr;
    // The host's own file dialog, where it offers one (ui:requestValue).
    const LV2UI_Request_Value* requestValue_ = nullptr;
    Urids urids_;
    std::unique_ptr<EditorModel> model_;
    std::unique_ptr<Fonts> fonts_;
    std::unique_ptr<EditorLayout> layout_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom deleteWindow_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    // The whole picture, kept up to date on our side: a redraw paints the
    // damage into it, and the server is sent only the changed rectangles.
    // (Cairo's own X11 surfaces keep memory per connection that is never
    // freed, which an editor opened and closed again and again cannot afford.)
    cairo_surface_t* image_ = nullptr;
    XImage* ximage_ = nullptr;
    bool mapped_ = false;
    bool gone_ = false;
    bool drewLastIdle_ = false;
    std::vector<Rect> exposed_;  // to be sent again as they are
    std::vector<Rect> damaged_;  // to be redrawn, then sent
};

}  // namespace editor
