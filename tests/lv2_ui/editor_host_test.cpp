// The built korvane_ui.so as a host meets it, in a private X server: loaded
// with dlopen, given a parent window, driven through its LV2 entry points and
// real X events, and opened and closed many times (the sanitizer build checks
// that this leaks nothing).
#include <gtest/gtest.h>

// Before Xlib, whose Bool macro would rename the forge's member.
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/keyboard/key_colours.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_painter.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "tests/lv2_ui/xvfb_server.h"
#include "tools/lv2kit/atom_forge.h"
#include "tools/lv2kit/urid_map.h"

namespace {

// One call the editor made to the host's write function. The bytes are copied out, so the record
// stays usable after the editor's buffer is gone and can be checked once the test has driven the
// editor.
struct Written {
    std::uint32_t port, size, format;
    std::vector<std::uint8_t> bytes;
};

// The host's side of the editor's callbacks. The editor gets a pointer to it as both the write
// controller and the ui:resize handle, so one object collects every write and the last size asked
// for.
struct Controller {
    std::vector<Written> written;
    int resizedWidth = 0, resizedHeight = 0;
};

// Matches LV2UI_Write_Function. Format 0 carries a float for a control port; any other format is a
// URID such as atom:eventTransfer, with an atom in the buffer. Each call is appended in order, so
// tests can check the order of writes as well as their content.
void writeFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                   const void* buffer) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    static_cast<Controller*>(controller)
        ->written.push_back({port, size, format, std::vector<std::uint8_t>(bytes, bytes + size)});
}

// Returning 0 tells the editor that the host took the size. The size is only recorded; nothing
// here resizes the parent window.
int resizeFunction(LV2UI_Feature_Handle handle, int width, int height) {
    auto* controller = static_cast<Controller*>(handle);
    controller->resizedWidth = width;
    controller->resizedHeight = height;
    return 0;
}

// Counts the entries in /proc/self/fd. The count includes "." and ".." and the descriptor of the
// directory being read, so it is only useful compared with another count taken the same way: the
// constant extras cancel. It returns 0 where /proc cannot be opened.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// One private X server and one dlopen of the editor library are shared by the whole suite. Each
// test gets its own X connection and a fresh parent window. The LV2_Feature structs the editor is
// handed live in the fixture, so the pointers given at instantiate stay valid until the test ends.
class EditorHostTest : public ::testing::Test {
  protected:
    // Failures here are not asserted. A null library_ or descriptor_ is reported by SetUp in every
    // test, together with dlerror's text.
    static void SetUpTestSuite() {
        server_ = new XvfbServer;
        // RTLD_NOW resolves every symbol at load, so an undefined one makes dlopen fail here
        // instead of failing later in the middle of a test. RTLD_LOCAL keeps the editor's symbols
        // out of the global namespace, as a host would load it.
        library_ = dlopen(KORVANE_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library_ != nullptr) {
            auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(
                dlsym(library_, "lv2ui_descriptor"));
            // Index 0 is the library's first (and here only used) UI descriptor; a missing entry
            // point leaves descriptor_ null.
            descriptor_ = entry != nullptr ? entry(0) : nullptr;
        }
    }
    // The library is unloaded before the X server it drew on goes away.
    static void TearDownTestSuite() {
        if (library_ != nullptr) {
            dlclose(library_);
        }
        delete server_;
        // Cairo's and fontconfig's caches live until the process ends; emptied
        // here, anything left is a leak of the editor's own.
        cairo_debug_reset_static_data();
        FcFini();
    }

    // An empty display name means Xvfb could not start, so every test is skipped and none fails.
    // DISPLAY is set before any connection opens, so XOpenDisplay(nullptr) here, and any other
    // connection opened by name lookup, reaches the private server.
    void SetUp() override {
        ASSERT_NE(library_, nullptr) << dlerror();
        ASSERT_NE(descriptor_, nullptr);
        if (server_->display().empty()) {
            GTEST_SKIP() << "Xvfb cannot start here";
        }
        setenv("DISPLAY", server_->display().c_str(), 1);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        // 1100×360 with no border and black pixels. The editor's window is made inside this window
        // through ui:parent.
        parent_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1100, 360, 0, 0, 0);
        XMapWindow(display_, parent_);
        // The sync makes the parent exist on the server before its ID is handed to the editor,
        // which would otherwise be given a window the server has not created yet.
        XSync(display_, False);
    }
    // display_ stays null when SetUp skipped or failed before connecting, so nothing is destroyed
    // then.
    void TearDown() override {
        if (display_ != nullptr) {
            XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
    }

    // Rebuilds the null-terminated feature array on each call, with or without ui:parent and
    // urid:map so tests can withhold them; ui:resize is always offered. The window ID goes into
    // the feature's data pointer as an integer. The returned copy points at the fixture's members,
    // so it is only valid while the fixture lives.
    std::vector<const LV2_Feature*> features(bool parent = true, bool map = true) {
        features_.clear();
        parentFeature_ = {LV2_UI__parent,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent_))};
        mapFeature_ = {LV2_URID__map, urids_.mapFeature()};
        resize_ = {&controller_, resizeFunction};
        resizeFeature_ = {LV2_UI__resize, &resize_};
        if (parent) {
            features_.push_back(&parentFeature_);
        }
        if (map) {
            features_.push_back(&mapFeature_);
        }
        features_.push_back(&resizeFeature_);
        // LV2 feature arrays end with a null entry; instantiate reads until it.
        features_.push_back(nullptr);
        return features_;
    }

    // Instantiates with every feature and a bundle path that does not exist, so the editor has to
    // open without reading files from its bundle. The widget it returns is the X window ID of the
    // editor's own window, carried in a pointer.
    LV2UI_Handle open(Window* window) {
        const auto list = features();
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle =
            descriptor_->instantiate(descriptor_, editor::kPluginUri, "/nonexistent-bundle/",
                                     writeFunction, &controller_, &widget, list.data());
        *window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
        return handle;
    }

    // Looked up on the descriptor, not on an instance, so the same interface serves every handle,
    // including null.
    const LV2UI_Idle_Interface* idleInterface() {
        return static_cast<const LV2UI_Idle_Interface*>(
            descriptor_->extension_data(LV2_UI__idleInterface));
    }

    // Reads a single pixel from the server. The shifts take red, green and blue from bits 16–23,
    // 8–15 and 0–7, which holds for a 24-bit TrueColor visual. A failed read gives an all-zero
    // colour instead of an error.
    keyboard::Rgb pixel(Window window, double x, double y) {
        XImage* image = XGetImage(display_, window, static_cast<int>(x), static_cast<int>(y), 1, 1,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {};
        }
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                static_cast<std::uint8_t>(p)};
    }

    // Idles the editor until the pixel has the colour (or two seconds pass).
    bool waitForPixel(LV2UI_Handle handle, Window window, double x, double y, keyboard::Rgb want,
                      int tolerance = 0) {
        // Each channel may differ by up to tolerance. For example, with tolerance 1, {254, 192,
        // 41} matches {255, 191, 41}.
        const auto near = [&](keyboard::Rgb got) {
            return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                   std::abs(got.b - want.b) <= tolerance;
        };
        // Two seconds bounds the wait, so a colour that never shows fails the test instead of
        // hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            // Idling lets the editor handle its X events and draw. The sync makes sure that
            // drawing has reached the server before the pixel is read back.
            idleInterface()->idle(handle);
            XSync(display_, False);
            if (near(pixel(window, x, y))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Builds a synthetic button event and sends it straight to the editor's window. With propagate
    // False it is delivered only to clients that selected the given mask on that window. Callers
    // pass increasing times (1000, 1010, 2000…) so that separate clicks carry distinct timestamps
    // for the editor's click timing.
    void sendButton(Window window, double x, double y, unsigned button, bool press,
                    Time time = CurrentTime) {
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.display = display_;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display_);
        event.xbutton.x = static_cast<int>(x);
        event.xbutton.y = static_cast<int>(y);
        event.xbutton.button = button;
        event.xbutton.time = time;
        event.xbutton.same_screen = True;
        XSendEvent(display_, window, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    // Sends only a KeyPress with no modifier state; the keycode comes from the server's keymap for
    // the keysym.
    void sendKey(Window window, KeySym key) {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = display_;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display_);
        event.xkey.keycode = XKeysymToKeycode(display_, key);
        event.xkey.same_screen = True;
        XSendEvent(display_, window, False, KeyPressMask, &event);
    }
    // Lets the editor handle what was sent.
    void pump(LV2UI_Handle handle) {
        XSync(display_, False);
        for (int i = 0; i < 20; ++i) {
            idleInterface()->idle(handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Keeps only the control-port writes: format 0 with exactly four bytes, read as a float.
    // memcpy is used because the byte vector need not be aligned for a float. Atom writes, such as
    // MIDI and patch messages, are left out.
    std::vector<std::pair<std::uint32_t, float>> controlWrites() const {
        std::vector<std::pair<std::uint32_t, float>> out;
        for (const Written& w : controller_.written) {
            if (w.format == 0 && w.size == sizeof(float)) {
                float value;
                std::memcpy(&value, w.bytes.data(), sizeof value);
                out.emplace_back(w.port, value);
            }
        }
        return out;
    }

    // Shared by every test in the suite and set up once in SetUpTestSuite.
    static XvfbServer* server_;
    static void* library_;
    static const LV2UI_Descriptor* descriptor_;
    Display* display_ = nullptr;
    Window parent_ = 0;
    lv2kit::UridMap urids_;
    Controller controller_;
    LV2UI_Resize resize_{};
    // features() points the editor at these members, so they must keep their addresses for the
    // life of an instance.
    LV2_Feature parentFeature_{}, mapFeature_{}, resizeFeature_{};
    std::vector<const LV2_Feature*> features_;
};

XvfbServer* EditorHostTest::server_ = nullptr;
void* EditorHostTest::library_ = nullptr;
const LV2UI_Descriptor* EditorHostTest::descriptor_ = nullptr;

// Each case must give a null handle and mention the missing feature on stderr. With both features
// missing, the expected text is empty and find matches at position 0, so that case checks only the
// null handle.
TEST_F(EditorHostTest, RefusesToOpenWithoutParentOrMap) {
    const struct {
        bool parent, map;
        const char* says;
    } cases[] = {{false, true, "ui:parent"}, {true, false, "urid:map"}, {false, false, ""}};
    for (const auto& c : cases) {
        const auto list = features(c.parent, c.map);
        LV2UI_Widget widget = nullptr;
        testing::internal::CaptureStderr();
        LV2UI_Handle handle =
            descriptor_->instantiate(descriptor_, editor::kPluginUri, "/", writeFunction,
                                     &controller_, &widget, list.data());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, nullptr);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    // A parent window that does not exist is refused too, without ending the host.
    const Window real = parent_;
    // An ID given to no window on this server. The editor must fail to open, writing a message
    // that says "parent", instead of the X error ending the test process.
    parent_ = 0x7fffff0;
    testing::internal::CaptureStderr();
    Window window = 0;
    EXPECT_EQ(open(&window), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("parent"), std::string::npos);
    parent_ = real;
    // The entry points take nulls.
    descriptor_->cleanup(nullptr);
    descriptor_->port_event(nullptr, 3, 4, 0, nullptr);
    // On a null handle, idle returns 1, which the LV2 idle interface defines as the UI being
    // closed.
    EXPECT_EQ(idleInterface()->idle(nullptr), 1);
    EXPECT_EQ(descriptor_->extension_data("urn:example:none"), nullptr);
}

// Covers the whole path from host to editor: port values in, clicks and keys turned into writes,
// and sounding keys from the notify port drawn on the keys.
TEST_F(EditorHostTest, ShowsPortValuesAndPreparesKeysWithClicksAndKeys) {
    Window window = 0;
    LV2UI_Handle handle = open(&window);
    ASSERT_NE(handle, nullptr);
    // The editor asked for its default width through ui:resize during instantiate.
    EXPECT_EQ(controller_.resizedWidth, editor::EditorLayout::kDefaultWidth);
    // Values sent before the window shows are kept and drawn.
    const float bolt = 2.0f;
    // Treatment 2 for middle C is sent as a plain float (format 0) before any idle has run.
    descriptor_->port_event(handle, lv2ports::treatmentPort(60), sizeof bolt, 0, &bolt);
    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);
    double x, y;
    // The layout is rebuilt here with the editor's default size, so its key coordinates match the
    // editor's window.
    editor::keyFillPoint(layout, 60, &x, &y);
    EXPECT_TRUE(waitForPixel(handle, window, x, y, *keyboard::treatmentColour(2)));

    // D4 pressed and released, then "rubber": a note on and off to midi_in,
    // then the key's treatment port.
    double dx, dy;
    editor::keyFillPoint(layout, 62, &dx, &dy);
    // A press and release on D4 selects it and plays it. The later click at 2000 is a separate
    // click, not a repeat of this one.
    sendButton(window, dx, dy, Button1, true, 1000);
    sendButton(window, dx, dy, Button1, false, 1010);
    // The fourth treatment button, for treatment 3. Its click writes 3.0 to the treatment port of
    // the selected key, D4.
    const editor::Rect& rubber = layout.treatments[3];
    sendButton(window, rubber.x + rubber.w / 2, rubber.y + rubber.h / 2, Button1, true, 2000);
    sendButton(window, rubber.x + rubber.w / 2, rubber.y + rubber.h / 2, Button1, false, 2010);
    pump(handle);
    // MIDI goes to midi_in as atom:eventTransfer. Each write is an 8-byte LV2_Atom header followed
    // by three MIDI bytes, so each write is 11 bytes.
    const LV2_URID transfer = urids_(LV2_ATOM__eventTransfer);
    std::vector<std::vector<std::uint8_t>> midi;
    for (const Written& w : controller_.written) {
        if (w.port == lv2ports::kMidiIn) {
            EXPECT_EQ(w.format, transfer);
            ASSERT_EQ(w.size, sizeof(LV2_Atom) + 3);
            midi.emplace_back(w.bytes.begin() + sizeof(LV2_Atom), w.bytes.end());
        }
    }
    // 0x90 is a note-on on the first channel at velocity 100; 0x80 is the matching note-off at
    // velocity 0.
    EXPECT_EQ(midi, (std::vector<std::vector<std::uint8_t>>{{0x90, 62, 100}, {0x80, 62, 0}}));
    EXPECT_EQ(controlWrites(),
              (std::vector<std::pair<std::uint32_t, float>>{{lv2ports::treatmentPort(62), 3.0f}}));
    // The host never echoes 3.0 back through port_event, so this colour shows that the editor
    // draws its own writes.
    EXPECT_TRUE(waitForPixel(handle, window, dx, dy, *keyboard::treatmentColour(3)));

    // From the computer keyboard: "4" and Delete on the selected D4.
    controller_.written.clear();
    sendKey(window, XK_4);
    // D4 is still selected from the click, so "4" writes treatment 4 to it, and Delete then writes
    // 0.
    sendKey(window, XK_Delete);
    pump(handle);
    EXPECT_EQ(controlWrites(),
              (std::vector<std::pair<std::uint32_t, float>>{{lv2ports::treatmentPort(62), 4.0f},
                                                            {lv2ports::treatmentPort(62), 0.0f}}));

    // Sounding keys from the notify port light their key.
    lv2kit::AtomForge forge(urids_, 128);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(forge.forge(), &frame, 0, urids_(editor::kSoundingKeysUri));
    lv2_atom_forge_key(forge.forge(), urids_(editor::kKeysUri));
    // The keys go as two 64-bit words: word 0 holds notes 0–63 and word 1 holds notes 64–127. Bit
    // 67 − 64 = 3 of word 1 is note 67, G4.
    const std::int64_t words[2] = {0, 1ll << (67 - 64)};
    lv2_atom_forge_vector(forge.forge(), sizeof(std::int64_t), urids_(LV2_ATOM__Long), 2, words);
    lv2_atom_forge_pop(forge.forge(), &frame);
    const std::vector<std::uint8_t> atom = forge.atom();
    descriptor_->port_event(handle, editor::kNotifyPort, static_cast<std::uint32_t>(atom.size()),
                            transfer, atom.data());
    const keyboard::KeyShape& g4 = *layout.keys().find(67);
    EXPECT_TRUE(
        waitForPixel(handle, window, (g4.left + g4.right) / 2, g4.bottom - 6, {255, 191, 41}, 1));
    descriptor_->cleanup(handle);
}

// A host's ui:requestValue, recording what it is asked for.
struct ValueRequests {
    // The status returned to every request. The tests change it to make the host refuse and send
    // the editor to its own chooser.
    LV2UI_Request_Value_Status answer = LV2UI_REQUEST_VALUE_SUCCESS;
    std::vector<std::pair<LV2_URID, LV2_URID>> asked;  // key, type

    // Has the shape of LV2UI_Request_Value's function. The handle is the feature's own handle,
    // here the ValueRequests object.
    static LV2UI_Request_Value_Status request(LV2UI_Feature_Handle handle, LV2_URID key,
                                              LV2_URID type, const LV2_Feature* const*) {
        auto* self = static_cast<ValueRequests*>(handle);
        self->asked.emplace_back(key, type);
        return self->answer;
    }
};

// Checks the patch:Get sent at startup, the host dialog used when ui:requestValue succeeds, and
// the editor's own chooser when it does not.
TEST_F(EditorHostTest, AsksTheHostForAFileWhereItCanAndOpensItsOwnChooserElsewhere) {
    ValueRequests requests;
    LV2UI_Request_Value requestValue{&requests, ValueRequests::request};
    const LV2_Feature requestFeature{LV2_UI__requestValue, &requestValue};
    std::vector<const LV2_Feature*> list = features();
    // Inserted before the null terminator, so the array stays terminated.
    list.insert(list.end() - 1, &requestFeature);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = descriptor_->instantiate(
        descriptor_, editor::kPluginUri, "/", writeFunction, &controller_, &widget, list.data());
    ASSERT_NE(handle, nullptr);
    const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    const LV2_URID transfer = urids_(LV2_ATOM__eventTransfer);
    // At once it asks the instrument to name its files.
    ASSERT_FALSE(controller_.written.empty());
    // The first write after instantiate is an atom object on the control port. A patch:Get otype
    // asks the instrument to report its file parameters.
    const Written& get = controller_.written.front();
    EXPECT_EQ(get.port, lv2ports::kControl);
    EXPECT_EQ(get.format, transfer);
    LV2_Atom_Object object;
    ASSERT_GE(get.bytes.size(), sizeof object);
    // Copied out with memcpy because the recorded bytes need not be aligned for LV2_Atom_Object.
    std::memcpy(&object, get.bytes.data(), sizeof object);
    EXPECT_EQ(object.body.otype, urids_(LV2_PATCH__Get));

    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);
    const editor::Rect& choose = layout.files[0].choose;
    const keyboard::KeyShape& cSharp = *layout.keys().find(61);
    // A point near the top of C#, a black key. The editor's chooser covers it when open, so its
    // colour tells whether the chooser is shown.
    const double bx = (cSharp.left + cSharp.right) / 2, by = cSharp.top + 10;
    // Waiting here also makes sure the editor has drawn once before anything is clicked.
    ASSERT_TRUE(waitForPixel(handle, window, bx, by, keyboard::kNaturalBlack));
    const auto clickChoose = [&] {
        sendButton(window, choose.x + choose.w / 2, choose.y + choose.h / 2, Button1, true);
        sendButton(window, choose.x + choose.w / 2, choose.y + choose.h / 2, Button1, false);
        pump(handle);
    };
    // The host shows its dialog: the editor shows nothing of its own.
    clickChoose();
    // The first file row asks for the scale parameter, with atom:Path as its type.
    EXPECT_EQ(requests.asked,
              (std::vector<std::pair<LV2_URID, LV2_URID>>{
                  {urids_("urn:korvane:lv2:piano#scale"), urids_(LV2_ATOM__Path)}}));
    // Read without waiting, since pump already idled the editor; still black means no chooser was
    // drawn.
    EXPECT_EQ(pixel(window, bx, by), keyboard::kNaturalBlack);
    // A host that cannot leaves it to the editor's chooser, over the keys,
    // which Escape closes.
    for (const auto answer : {LV2UI_REQUEST_VALUE_ERR_UNSUPPORTED, LV2UI_REQUEST_VALUE_BUSY}) {
        requests.answer = answer;
        clickChoose();
        EXPECT_TRUE(waitForPixel(handle, window, bx, by, {255, 255, 255})) << answer;
        sendKey(window, XK_Escape);
        EXPECT_TRUE(waitForPixel(handle, window, bx, by, keyboard::kNaturalBlack)) << answer;
    }
    descriptor_->cleanup(handle);
}

// The host resizes the editor through the UI's own ui:resize extension, not through the feature
// the host offered. The keys must be laid out and drawn again for each size.
TEST_F(EditorHostTest, RedrawsItsKeysAtTheSizeTheHostGives) {
    Window window = 0;
    LV2UI_Handle handle = open(&window);
    ASSERT_NE(handle, nullptr);
    const float bolt = 2.0f;
    descriptor_->port_event(handle, lv2ports::treatmentPort(60), sizeof bolt, 0, &bolt);
    // The editor's side of ui:resize, which the host calls with a new size; a return of 0 means
    // the editor took it.
    auto* resize = static_cast<const LV2UI_Resize*>(descriptor_->extension_data(LV2_UI__resize));
    ASSERT_NE(resize, nullptr);
    // One size smaller and one larger than the default, so the keys move both ways.
    for (const auto& [width, height] : {std::pair{600, 180}, std::pair{1800, 520}}) {
        EXPECT_EQ(resize->ui_resize(handle, width, height), 0);
        // A layout of the same size gives the key positions the editor should now use. Key 62 was
        // never treated, so it stays the plain white of a natural key.
        const editor::EditorLayout layout(width, height);
        double x, y;
        editor::keyFillPoint(layout, 60, &x, &y);
        EXPECT_TRUE(waitForPixel(handle, window, x, y, *keyboard::treatmentColour(2)))
            << width << "x" << height;
        editor::keyFillPoint(layout, 62, &x, &y);
        EXPECT_TRUE(waitForPixel(handle, window, x, y, keyboard::kNaturalWhite));
    }
    descriptor_->cleanup(handle);
}

// Opens and closes the editor 25 times. Every fifth time, the parent window is destroyed while the
// editor still lives in it. The count of open descriptors must match the count from before the
// loop.
TEST_F(EditorHostTest, OpensAndClosesManyTimesKeepingNothing) {
    const int before = openDescriptors();
    for (int i = 0; i < 25; ++i) {
        Window window = 0;
        LV2UI_Handle handle = open(&window);
        ASSERT_NE(handle, nullptr);
        const float value = static_cast<float>(i % 5);
        // Notes 21 to 45 each get a treatment from 0 to 4 (i % 5), so each instance draws
        // something.
        descriptor_->port_event(handle, lv2ports::treatmentPort(21 + i), sizeof value, 0, &value);
        auto* show = static_cast<const LV2UI_Show_Interface*>(
            descriptor_->extension_data(LV2_UI__showInterface));
        ASSERT_NE(show, nullptr);
        // Hiding and then showing the window is covered in each cycle, before the editor is idled.
        show->hide(handle);
        show->show(handle);
        pump(handle);
        if (i % 5 == 0) {
            // The host closes its own window first, as hosts do on quitting.
            XDestroyWindow(display_, parent_);
            XSync(display_, False);
            idleInterface()->idle(handle);
            parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1100, 360, 0,
                                          0, 0);
            XMapWindow(display_, parent_);
            XSync(display_, False);
        }
        descriptor_->cleanup(handle);
    }
    // Any descriptor an instance opened, such as its X connection, must be closed by cleanup, or
    // the count grows with the iterations.
    EXPECT_EQ(openDescriptors(), before) << "every connection to the server is closed";
}

}  // namespace
