// The tests' own X connections: a window that goes while a test looks at it
// makes the call fail, not the test process end. Input for a window that is
// not on screen fails the test at once, with the reason.
#include "X11Input.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h> // after gtest: Xlib defines macros such as None

#include <cstdlib>

namespace {

using testing_support::XConnection;

TEST(XConnection, AWindowThatWentMakesTheQueriesFailAndTheProcessGoesOn)
{
    XConnection connection;
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    // Gone before the questions, as a window of another program may be
    // between XQueryTree and them.
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);

    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(display, gone, &attributes), 0); // BadWindow
    Window parent = 0, rootReturn = 0, *children = nullptr;
    unsigned count = 0;
    EXPECT_EQ(XQueryTree(display, gone, &rootReturn, &parent, &children, &count), 0);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, gone, root, 0, 0, &x, &y, &child);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, gone, XInternAtom(display, "WM_NAME", False), 0, 16, False, AnyPropertyType, &type,
                       &format, &items, &after, &data);
    if (data != nullptr)
        XFree(data);
    XSync(display, False);
    // Still here, and the connection still answers.
    EXPECT_NE(XInternAtom(display, "WM_NAME", True), 0u);
    EXPECT_EQ(XQueryTree(display, root, &rootReturn, &parent, &children, &count), 1);
    if (children != nullptr)
        XFree(children);
}

// A window made and left unmapped, for the input helpers to refuse. Static:
// gtest's failure checks take no local variables.
unsigned long hiddenWindow = 0;

TEST(InputTools, KeysOrClicksForAWindowNotOnScreenFailTheTestNamingIt)
{
    XConnection connection;
    ASSERT_TRUE(connection);
    hiddenWindow = XCreateSimpleWindow(connection.get(), DefaultRootWindow(connection.get()), 0, 0, 10, 10, 0, 0, 0);
    XSync(connection.get(), False);
    EXPECT_FALSE(testing_support::Viewable(hiddenWindow));
    EXPECT_NONFATAL_FAILURE(testing_support::PressKeys(hiddenWindow, "Escape"), "is not on screen");
    EXPECT_NONFATAL_FAILURE(testing_support::ClickInWindow(hiddenWindow, 1, 1), "is not on screen");
    XMapWindow(connection.get(), hiddenWindow);
    XSync(connection.get(), False);
    EXPECT_TRUE(testing_support::Viewable(hiddenWindow));
}

TEST(InputTools, AnXErrorInAToolFailsTheTestAtOnceWithTheErrorsText)
{
    XConnection connection;
    ASSERT_TRUE(connection);
    hiddenWindow = XCreateSimpleWindow(connection.get(), DefaultRootWindow(connection.get()), 0, 0, 10, 10, 0, 0, 0);
    XSync(connection.get(), False);
    // Focus for an unmapped window: BadMatch from X_SetInputFocus.
    EXPECT_FATAL_FAILURE(testing_support::RunTool({"xdotool", "windowfocus", std::to_string(hiddenWindow)}),
                         "BadMatch");
}

} // namespace
