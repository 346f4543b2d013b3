/*
 * Runs the editor inside the host's window. create() checks the host's features, builds the model,
 * the fonts and a child window of the given parent, and asks the instrument for its tuning files.
 * The host then calls portEvent() with port values and atoms, which go to the model, and calls
 * idle() repeatedly, which drains window events through handle() and then paints. Painting renders
 * the damaged regions into a cairo image whose pixels an XImage shares, then copies the damaged
 * and exposed rectangles to the window. gone_ records that the window was destroyed or closed;
 * after that idle() returns 1 and window calls are skipped.
 */
#include "plugin/lv2_ui/editor_instance.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "plugin/controls/program_names.h"
#include "plugin/lv2_ui/editor_locale.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "plugin/lv2_ui/x_error_trap.h"

namespace editor {

namespace {

// Returns a feature's data by URI and says separately whether it was offered, since a feature may
// be offered with null data.
const void* feature(const LV2_Feature* const* features, const char* uri, bool* present) {
    *present = false;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (features[i]->URI != nullptr && std::strcmp(features[i]->URI, uri) == 0) {
            *present = true;
            return features[i]->data;
        }
    }
    return nullptr;
}

void report(const char* what) {
    std::fprintf(stderr, "korvane editor: %s\n", what);
}

}  // namespace

std::unique_ptr<EditorInstance> EditorInstance::create(const char* bundlePath,
                                                       LV2UI_Write_Function write,
                                                       LV2UI_Controller controller,
                                                       const LV2_Feature* const* features,
                                                       LV2UI_Widget* widget) {
    bool hasParent = false, hasMap = false, hasResize = false;
    const void* parent = feature(features, LV2_UI__parent, &hasParent);
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map, &hasMap));
    const auto* resize =
        static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize, &hasResize));
    // The parent is required, and must not be null, because the editor's window is created inside
    // it.
    if (!hasParent || parent == nullptr) {
        report("the host gave no parent window (ui:parent); the editor cannot open");
        return nullptr;
    }
    if (map == nullptr || map->map == nullptr) {
        report("the host gave no URID map (urid:map); the editor cannot open");
        return nullptr;
    }
    if (write == nullptr || widget == nullptr) {
        report("the host gave no write function or widget; the editor cannot open");
        return nullptr;
    }

    // From here on, returning null destroys self, and the destructor frees whatever part of it was
    // made.
    std::unique_ptr<EditorInstance> self(new EditorInstance);
    self->write_ = write;
    self->controller_ = controller;
    self->urids_ = Urids::map(*map);
    bool hasRequest = false;
    // This feature is optional: without it, requestFile() returns false.
    self->requestValue_ = static_cast<const LV2UI_Request_Value*>(
        feature(features, LV2_UI__requestValue, &hasRequest));
    std::vector<std::string> programs;
    // Without a bundle path, the list of program names stays empty.
    if (bundlePath != nullptr) {
        programs = controls::readProgramNames(std::filesystem::path(bundlePath) / "SampleData" /
                                              "programs.txt");
    }
    const keyboard::Language language = environmentLanguage();
    // The model talks back through this instance's EditorSink side, so the model can only be made
    // once self exists.
    EditorSink& sink = *self;
    self->model_ = std::make_unique<EditorModel>(sink, language, std::move(programs));
    self->fonts_ = std::make_unique<Fonts>(language);

    // A null name connects to the display given by the DISPLAY environment variable.
    self->display_ = XOpenDisplay(nullptr);
    if (self->display_ == nullptr) {
        report("cannot connect to the X server; the editor cannot open");
        return nullptr;
    }
    const int width = EditorLayout::kDefaultWidth, height = EditorLayout::kDefaultHeight;
    {
        // Errors raised by the calls in this block are read back through trap.failed().
        XErrorTrap trap(self->display_);
        // The parent feature carries a window id cast to a pointer.
        const Window parentWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
        XSetWindowAttributes set{};
        // No background: every pixel is painted, and the server does not clear
        // the window first (which would flicker on each resize).
        set.background_pixmap = None;
        set.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                         PointerMotionMask | LeaveWindowMask | KeyPressMask;
        self->window_ =
            XCreateWindow(self->display_, parentWindow, 0, 0, width, height, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &set);
        XWindowAttributes attributes;
        // XGetWindowAttributes waits for the server's reply, and it also yields the depth and
        // visual that the picture needs.
        if (trap.failed() || !XGetWindowAttributes(self->display_, self->window_, &attributes)) {
            report("the host's parent window does not exist; the editor cannot open");
            // Cleared so that the destructor does not destroy a window that was never made.
            self->window_ = 0;
            return nullptr;
        }
        // Named, so that tools and window lists can tell the editor's window apart.
        XStoreName(self->display_, self->window_, "Korvane");
        char name[] = "korvane_ui", className[] = "KorvaneEditor";
        XClassHint classHint{name, className};
        XSetClassHint(self->display_, self->window_, &classHint);
        XSizeHints hints{};
        hints.flags = PMinSize | PBaseSize;
        hints.min_width = EditorLayout::kMinWidth;
        hints.min_height = EditorLayout::kMinHeight;
        hints.base_width = width;
        hints.base_height = height;
        XSetWMNormalHints(self->display_, self->window_, &hints);
        // ClientMessage events are compared with this atom to recognise a close request.
        self->deleteWindow_ = XInternAtom(self->display_, "WM_DELETE_WINDOW", False);

        // The picture is sent as 32-bit pixels, which every true-colour
        // visual of 24 or 32 bits takes.
        if (attributes.depth != 24 && attributes.depth != 32) {
            report("the host's window has neither 24 nor 32 bits a pixel; the editor cannot open");
            return nullptr;
        }
        self->visual_ = attributes.visual;
        self->depth_ = attributes.depth;
        self->gc_ = XCreateGC(self->display_, self->window_, 0, nullptr);
        // The picture and the layout start at the default size; handle() remakes both when the
        // window changes size.
        if (!self->makeImage(width, height)) {
            report("out of memory for the editor's picture");
            return nullptr;
        }
        self->layout_ = std::make_unique<EditorLayout>(width, height);
        XMapRaised(self->display_, self->window_);
        if (trap.failed()) {
            report("the host's parent window went away; the editor cannot open");
            return nullptr;
        }
    }
    // Tells the host the chosen size when it offers ui:resize.
    if (resize != nullptr && resize->ui_resize != nullptr) {
        resize->ui_resize(resize->handle, width, height);
    }
    // The instrument names its tuning files on patch_out in answer.
    self->writeAtom(lv2ports::kControl, patchGetAtom(self->urids_));
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(self->window_));
    return self;
}

// Window calls are skipped when gone_ says the window is already destroyed, and the display is
// closed last, after everything made on it.
EditorInstance::~EditorInstance() {
    releaseImage();
    fonts_.reset();
    if (display_ != nullptr) {
        {
            // The host may have destroyed its parent, and our window with it.
            XErrorTrap trap(display_);
            if (gc_ != nullptr) {
                XFreeGC(display_, gc_);
            }
            if (window_ != 0 && !gone_) {
                XDestroyWindow(display_, window_);
            }
        }
        XCloseDisplay(display_);
    }
}

// Makes a cairo RGB24 surface and an XImage that points at its pixels, so cairo paints straight
// into the picture that XPutImage sends. Any earlier picture is released first; on failure both
// parts are released and false is returned.
bool EditorInstance::makeImage(int width, int height) {
    releaseImage();
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) {
        releaseImage();
        return false;
    }
    // Uses 32 bits a pixel and cairo's stride as the bytes per line, so the XImage walks the same
    // rows that cairo wrote.
    ximage_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                           reinterpret_cast<char*>(cairo_image_surface_get_data(image_)),
                           static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                           cairo_image_surface_get_stride(image_));
    if (ximage_ == nullptr) {
        releaseImage();
        return false;
    }
    // Cairo's pixels are 32-bit words in this machine's byte order; Xlib
    // converts them if the server's differs.
    const std::uint32_t one = 1;
    // The first byte of the integer 1 is 1 only on a little-endian machine, which then gives
    // LSBFirst.
    ximage_->byte_order = *reinterpret_cast<const unsigned char*>(&one) == 1 ? LSBFirst : MSBFirst;
    return true;
}

void EditorInstance::releaseImage() {
    if (ximage_ != nullptr) {
        ximage_->data = nullptr;  // cairo's memory, freed with the surface
        XDestroyImage(ximage_);
        ximage_ = nullptr;
    }
    if (image_ != nullptr) {
        cairo_surface_destroy(image_);
        image_ = nullptr;
    }
}

void EditorInstance::writeControl(std::uint32_t port, float value) {
    // A control value goes as one float with format 0, the same form that portEvent() accepts.
    write_(controller_, port, sizeof value, 0, &value);
}

void EditorInstance::sendMidi(const std::uint8_t message[3]) {
    const MidiAtom atom = midiAtom(urids_, message);
    write_(controller_, lv2ports::kMidiIn, midiAtomSize(), urids_.eventTransfer, &atom);
}

void EditorInstance::sendFile(FileKind kind, const std::string& path) {
    writeAtom(lv2ports::kControl, patchSetAtom(urids_, kind, path));
}

void EditorInstance::writeAtom(std::uint32_t port, const std::vector<std::uint8_t>& atom) {
    write_(controller_, port, static_cast<std::uint32_t>(atom.size()), urids_.eventTransfer,
           atom.data());
}

// Asks the host to show its own dialog for the kind's file property; the result is true only when
// the host takes the request.
bool EditorInstance::requestFile(FileKind kind) {
    if (requestValue_ == nullptr || requestValue_->request == nullptr) {
        return false;
    }
    // A host that cannot (busy, or no dialog for a path) leaves it to ours.
    return requestValue_->request(requestValue_->handle, urids_.files[static_cast<int>(kind)],
                                  urids_.path, nullptr) == LV2UI_REQUEST_VALUE_SUCCESS;
}

void EditorInstance::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                               const void* buffer) {
    if (buffer == nullptr) {
        return;
    }
    // Atoms on the notify port may carry sounding keys, pedals or a tuning failure; each parser is
    // tried in turn, and those that do not match return nothing.
    if (port == kNotifyPort) {
        if (format == urids_.eventTransfer) {
            if (const auto keys = parseSoundingKeys(urids_, size, buffer)) {
                model_->setSounding(*keys);
            }
            if (const auto pedals = parsePedals(urids_, size, buffer)) {
                model_->setPedals(*pedals);
            }
            if (const auto failure = parseTuningFailure(urids_, size, buffer)) {
                model_->fileFailed(static_cast<FileKind>(failure->kind), failure->reason);
            }
        }
        return;
    }
    // patch_out names the tuning files in use, both in answer to the patch:Get that create() sends
    // and on each change.
    if (port == lv2ports::kPatchOut) {
        if (format == urids_.eventTransfer) {
            if (const auto file = parseNamedFile(urids_, size, buffer)) {
                model_->fileNamed(file->kind, file->path);
            }
        }
        return;
    }
    // Anything else is a control port, one float with format 0, and shorter buffers are ignored;
    // memcpy reads the float without relying on the buffer's alignment.
    if (format == 0 && size >= sizeof(float)) {
        float value;
        std::memcpy(&value, buffer, sizeof value);
        model_->portChanged(port, value);
    }
}

// Returns 1 once the window is gone, which tells the host that the editor has closed; otherwise it
// returns 0 after handling every queued event and painting.
int EditorInstance::idle() {
    drewLastIdle_ = false;
    if (gone_) {
        return 1;
    }
    // Stops partway through the queue when an event closes the window, so no later event touches
    // it.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
        if (gone_) {
            return 1;
        }
    }
    paint();
    return 0;
}

int EditorInstance::show() {
    if (!gone_) {
        XErrorTrap trap(display_);
        XMapRaised(display_, window_);
    }
    return 0;
}

int EditorInstance::hide() {
    if (!gone_) {
        XErrorTrap trap(display_);
        XUnmapWindow(display_, window_);
    }
    return 0;
}

// Only asks for the new size; the layout and the picture follow when ConfigureNotify reaches
// handle().
int EditorInstance::resize(int width, int height) {
    if (gone_ || width <= 0 || height <= 0) {
        return 1;
    }
    XErrorTrap trap(display_);
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    return 0;
}

void EditorInstance::handle(XEvent& event) {
    switch (event.type) {
        case Expose: {
            const XExposeEvent& e = event.xexpose;
            // Exposed areas are only collected here; paint() copies them from the picture, which
            // still holds them, without redrawing.
            addRect({static_cast<double>(e.x), static_cast<double>(e.y),
                     static_cast<double>(e.width), static_cast<double>(e.height)});
            break;
        }
        case ConfigureNotify: {
            const int w = event.xconfigure.width, h = event.xconfigure.height;
            // Rebuilt only on a real change of size, since ConfigureNotify also comes when the
            // window moves.
            if (w != static_cast<int>(layout_->width()) ||
                h != static_cast<int>(layout_->height())) {
                layout_ = std::make_unique<EditorLayout>(w, h);
                if (!makeImage(w, h)) {
                    gone_ = true;  // no memory for a picture: the editor closes
                }
                // A new picture is blank, so everything has to be drawn again.
                model_->damageAll();
            }
            break;
        }
        case MapNotify:
            mapped_ = true;
            break;
        case UnmapNotify:
            mapped_ = false;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) {
                gone_ = true;
            }
            break;
        case ClientMessage:
            // A close request from the window manager.
            if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
                gone_ = true;
            }
            break;
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            if (b.button == Button1) {
                // Focus is taken on each click so that key presses reach this window.
                takeFocus(b.time);
                model_->press(*layout_, b.x, b.y, b.time);
            } else if (b.button == Button4 || b.button == Button5) {
                // Button 4 is wheel up and Button 5 is wheel down.
                model_->wheel(*layout_, b.x, b.y, b.button == Button4 ? 1 : -1);
            }
            break;
        }
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                model_->release(*layout_, event.xbutton.x, event.xbutton.y);
            }
            break;
        case MotionNotify: {
            // Only the latest of the moves that follow each other counts; a
            // move after a press or release stays after it.
            while (XEventsQueued(display_, QueuedAlready) > 0) {
                XEvent next;
                XPeekEvent(display_, &next);
                if (next.type != MotionNotify || next.xmotion.window != window_) {
                    break;
                }
                XNextEvent(display_, &event);
            }
            model_->motion(*layout_, event.xmotion.x, event.xmotion.y);
            break;
        }
        case LeaveNotify:
            model_->leave();
            break;
        case KeyPress:
            handleKey(event.xkey);
            break;
        default:
            break;
    }
}

void EditorInstance::takeFocus(Time time) {
    // The window may have been unmapped since the click: then the request
    // fails, which is harmless.
    XErrorTrap trap(display_);
    XSetInputFocus(display_, window_, RevertToParent, time);
}

void EditorInstance::addRect(const Rect& rect) {
    exposed_.push_back(rect);
}

// Draws only while the window is mapped and has a picture. The model's damage becomes rectangles
// in the layout, cairo redraws the whole editor clipped to them, and then both the damaged and the
// exposed rectangles are copied to the window.
void EditorInstance::paint() {
    if (!mapped_ || image_ == nullptr) {
        return;  // the damage stays until the window shows
    }
    const Damage damage = model_->takeDamage();
    const EditorLayout& layout = *layout_;
    damaged_.clear();
    layout.damageRects(damage, damaged_);
    if (damaged_.empty() && exposed_.empty()) {
        return;
    }
    if (!damaged_.empty()) {
        cairo_t* cr = cairo_create(image_);
        for (const Rect& r : damaged_) {
            // Each rectangle is floored and ceiled and grown by a pixel so that the antialiased
            // edges of a fractional rectangle are redrawn too: x 10.4 with w 5.2 clips 10..17.
            cairo_rectangle(cr, std::floor(r.x), std::floor(r.y), std::ceil(r.w) + 1,
                            std::ceil(r.h) + 1);
        }
        cairo_clip(cr);
        paintEditor(cr, *model_, layout, *fonts_);
        cairo_destroy(cr);
        // Flushed so that the pixels are complete in memory before Xlib reads them through the
        // XImage.
        cairo_surface_flush(image_);
    }
    // The picture is complete on our side: the server gets the changed and
    // the exposed rectangles of it in one go, so nothing flickers.
    const int width = cairo_image_surface_get_width(image_);
    const int height = cairo_image_surface_get_height(image_);
    XErrorTrap trap(display_);
    for (const std::vector<Rect>* rects : {&damaged_, &exposed_}) {
        for (const Rect& r : *rects) {
            // Each rectangle is rounded outward by the same rule and cut to the picture, so an
            // expose that lies partly outside the picture sends only its inside.
            const int x0 = std::max(0, static_cast<int>(std::floor(r.x)));
            const int y0 = std::max(0, static_cast<int>(std::floor(r.y)));
            const int x1 = std::min(width, static_cast<int>(std::ceil(r.right())) + 1);
            const int y1 = std::min(height, static_cast<int>(std::ceil(r.bottom())) + 1);
            if (x1 > x0 && y1 > y0) {
                XPutImage(display_, window_, gc_, ximage_, x0, y0, x0, y0,
                          static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
            }
        }
    }
    exposed_.clear();
    damaged_.clear();
    // Set only when pixels were sent during this idle.
    drewLastIdle_ = true;
    if (trap.failed()) {
        gone_ = true;  // the window was destroyed under us
    }
}

}  // namespace editor
