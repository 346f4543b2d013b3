// korvane.clap's editor through the gui extension, in a private X server: it
// opens embedded in the host's window, is driven by the host's timer (or its
// own thread where the host has none), shows the host's parameter values and
// the pedals that process() hears, and a click on it changes the host's
// parameter.
// Google Test first: Xlib's macros (None) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <clap/ext/gui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "plugin/clap/parameter_table.h"
#include "plugin/keyboard/key_colours.h"
#include "plugin/lv2_ui/editor_layout.h"
#include "plugin/lv2_ui/editor_painter.h"
#include "tests/clap/clap_test_host.h"
#include "tests/lv2_ui/xvfb_server.h"

namespace {

class ClapEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server_.display().empty()) {
            GTEST_SKIP() << "Xvfb cannot start here";
        }
        setenv("DISPLAY", server_.display().c_str(), 1);
        display_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(display_, nullptr);
        module_ = std::make_unique<claptest::Module>(KORVANE_CLAP_PLUGIN);
        ASSERT_TRUE(module_->ok());
    }
    void TearDown() override {
        host_.reset();
        if (parent_ != 0) {
            XDestroyWindow(display_, parent_);
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    // Opens the editor of a new plug-in in a window of our own; the editor's
    // window, or 0.
    Window openEditor(bool offerTimers) {
        host_ = std::make_unique<claptest::Host>(*module_, offerTimers);
        EXPECT_TRUE(host_->activate());
        const clap_plugin_t* plugin = host_->plugin();
        gui_ = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        if (gui_ == nullptr) {
            return 0;
        }
        EXPECT_TRUE(gui_->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE(gui_->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
        EXPECT_TRUE(gui_->create(plugin, CLAP_WINDOW_API_X11, false));
        std::uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui_->get_size(plugin, &width, &height));
        EXPECT_EQ(width, static_cast<std::uint32_t>(editor::EditorLayout::kDefaultWidth));
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0,
                                      0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent_;
        if (!gui_->set_parent(plugin, &window) || !gui_->show(plugin)) {
            return 0;
        }
        XSync(display_, False);
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, parent_, &root, &parentOfParent, &children, &count);
        const Window child = count == 1 ? children[0] : 0;
        if (children != nullptr) {
            XFree(children);
        }
        return child;
    }

    // Lets the editor run for a while: through the host's timer, or by waiting
    // for its own thread.
    void pump() {
        XSync(display_, False);
        for (int i = 0; i < 20; ++i) {
            host_->fireTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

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

    void click(Window window, double x, double y, Time time) {
        for (const bool press : {true, false}) {
            XEvent event{};
            event.xbutton.type = press ? ButtonPress : ButtonRelease;
            event.xbutton.display = display_;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow(display_);
            event.xbutton.x = static_cast<int>(x);
            event.xbutton.y = static_cast<int>(y);
            event.xbutton.button = Button1;
            event.xbutton.time = time + (press ? 0 : 10);
            event.xbutton.same_screen = True;
            XSendEvent(display_, window, False, press ? ButtonPressMask : ButtonReleaseMask,
                       &event);
        }
    }

    XvfbServer server_;
    Display* display_ = nullptr;
    Window parent_ = 0;
    std::unique_ptr<claptest::Module> module_;
    std::unique_ptr<claptest::Host> host_;
    const clap_plugin_gui_t* gui_ = nullptr;
};

TEST_F(ClapEditorTest, AClickOnTheEditorChangesTheHostsParameterAndTheHostsValueIsShown) {
    const Window window = openEditor(true);
    ASSERT_NE(window, 0u);
    EXPECT_NE(host_->timer(), CLAP_INVALID_ID) << "the editor registered no timer";
    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);

    // The host sets C4 bolted: the editor shows it.
    host_->flush({claptest::parameter(0, parameterId("key_060_treatment"), 2)});
    double x, y;
    editor::keyFillPoint(layout, 60, &x, &y);
    pump();
    EXPECT_EQ(pixel(window, x, y), *keyboard::treatmentColour(2));

    // D4, then "rubber": the host hears of the parameter at its next block,
    // and the note the click plays sounds in it.
    double dx, dy;
    editor::keyFillPoint(layout, 62, &dx, &dy);
    click(window, dx, dy, 1000);
    const editor::Rect& rubber = layout.treatments[3];
    click(window, rubber.x + rubber.w / 2, rubber.y + rubber.h / 2, 2000);
    pump();
    const clap_id d4 = parameterId("key_062_treatment");
    EXPECT_EQ(host_->parameterValue(d4), 3.0);
    EXPECT_GE(host_->flushRequests(), 1);
    const claptest::Stereo block = host_->process(2048);
    EXPECT_EQ(host_->sentValues(), (std::vector<std::pair<clap_id, double>>{{d4, 3.0}}));
    float peak = 0.0f;
    for (const float s : block.left) {
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.001f) << "the note the click played is not heard";
    EXPECT_EQ(pixel(window, dx, dy), *keyboard::treatmentColour(3));

    gui_->destroy(host_->plugin());
    EXPECT_EQ(host_->timer(), CLAP_INVALID_ID) << "the editor's timer outlived it";
}

TEST_F(ClapEditorTest, ThePedalMarksFollowThePedalsThatProcessHears) {
    const Window window = openEditor(true);
    ASSERT_NE(window, 0u);
    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);
    // Whether a mark shows the pressed colour near its left end (cairo rounds
    // colours its own way: a step either side is the same colour).
    const auto pressed = [&](int pedal) {
        const editor::Rect& r = layout.pedalMarks[pedal];
        const keyboard::Rgb p = pixel(window, r.x + r.w * 0.1, r.y + r.h * 0.2);
        return std::abs(p.r - editor::kPedalDown.r * 255) <= 1.5 &&
               std::abs(p.g - editor::kPedalDown.g * 255) <= 1.5 &&
               std::abs(p.b - editor::kPedalDown.b * 255) <= 1.5;
    };
    pump();
    EXPECT_FALSE(pressed(0));
    host_->process(256, {claptest::midi(0, 0xB0, 64, 127), claptest::midi(0, 0xB0, 67, 127)});
    pump();
    EXPECT_TRUE(pressed(0));
    EXPECT_FALSE(pressed(1));
    EXPECT_TRUE(pressed(2));
    host_->process(256, {claptest::midi(0, 0xB0, 64, 0)});
    pump();
    EXPECT_FALSE(pressed(0));
    EXPECT_TRUE(pressed(2));
    gui_->destroy(host_->plugin());
}

TEST_F(ClapEditorTest, WithoutTheHostsTimerTheEditorRunsOnAThreadOfItsOwn) {
    const Window window = openEditor(false);
    ASSERT_NE(window, 0u);
    const editor::EditorLayout layout(editor::EditorLayout::kDefaultWidth,
                                      editor::EditorLayout::kDefaultHeight);
    host_->flush({claptest::parameter(0, parameterId("key_064_treatment"), 4)});
    double x, y;
    editor::keyFillPoint(layout, 64, &x, &y);
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = pixel(window, x, y) == *keyboard::treatmentColour(4);
    }
    EXPECT_TRUE(shown);
    gui_->destroy(host_->plugin());
}

}  // namespace
