// The editor's X error trap, in a private X server: it takes the errors of its
// own connection's requests while it is set, and leaves every other error to
// the handler the host had installed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <vector>

#include "plugin/lv2_ui/x_error_trap.h"
#include "tests/lv2_ui/xvfb_server.h"

namespace {

// The host's own handler: records the connections its errors came from.
std::vector<Display*> g_hostErrors;
int hostHandler(Display* display, XErrorEvent*) {
    g_hostErrors.push_back(display);
    return 0;
}

class XErrorTrapTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new XvfbServer; }
    static void TearDownTestSuite() { delete server_; }

    void SetUp() override {
        if (server_->display().empty()) {
            GTEST_SKIP() << "Xvfb cannot start here";
        }
        editor_ = XOpenDisplay(server_->display().c_str());
        host_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(editor_, nullptr);
        ASSERT_NE(host_, nullptr);
        g_hostErrors.clear();
        previous_ = XSetErrorHandler(hostHandler);
    }
    void TearDown() override {
        XSetErrorHandler(previous_);
        for (Display* d : {editor_, host_}) {
            if (d != nullptr) {
                XCloseDisplay(d);
            }
        }
    }

    // A request that fails: no window has this number.
    static void badRequest(Display* display) { XMapWindow(display, 0x7ffffff0); }

    static XvfbServer* server_;
    Display* editor_ = nullptr;
    Display* host_ = nullptr;
    XErrorHandler previous_ = nullptr;
};

XvfbServer* XErrorTrapTest::server_ = nullptr;

TEST_F(XErrorTrapTest, TakesOnlyItsOwnConnectionsErrorsWhileSet) {
    {
        editor::XErrorTrap trap(editor_);
        EXPECT_FALSE(trap.failed());
        // The host's failed request during the trap is the host's to handle.
        badRequest(host_);
        XSync(host_, False);
        EXPECT_EQ(g_hostErrors, std::vector<Display*>{host_});
        EXPECT_FALSE(trap.failed());
        badRequest(editor_);
        EXPECT_TRUE(trap.failed());
    }
    EXPECT_EQ(g_hostErrors.size(), 1u);
    // Undone: the host's handler is back for the editor's connection too.
    badRequest(editor_);
    XSync(editor_, False);
    EXPECT_EQ(g_hostErrors, (std::vector<Display*>{host_, editor_}));
}

TEST_F(XErrorTrapTest, AnErrorOfARequestMadeBeforeTheTrapIsNotItsOwn) {
    badRequest(editor_);  // its answer arrives while the trap is set
    {
        editor::XErrorTrap trap(editor_);
        EXPECT_FALSE(trap.failed());
    }
    EXPECT_EQ(g_hostErrors, std::vector<Display*>{editor_});
}

TEST_F(XErrorTrapTest, NestedTrapsEachTakeTheirOwnSequence) {
    editor::XErrorTrap outer(editor_);
    {
        editor::XErrorTrap inner(editor_);
        badRequest(editor_);
        EXPECT_TRUE(inner.failed());
    }
    EXPECT_FALSE(outer.failed());
    badRequest(editor_);
    EXPECT_TRUE(outer.failed());
    EXPECT_TRUE(g_hostErrors.empty());
}

}  // namespace
