/*
 * Sends keys and clicks to windows by running xdotool, and asks the X server about windows over
 * short-lived connections of its own. Input passes WaitUntilViewable and then RunTool, and a
 * failure in either is recorded as a test failure. The Gtk::Window overloads hand over to the ones
 * taking an X id. As a window may vanish between two requests, a process-wide handler swallows the
 * resulting errors, but only for connections that XConnection has registered.
 */
#include "X11Input.h"

#include "Waiting.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <gdk/gdkx.h> // after gtest and gtkmm: Xlib defines macros such as None

#include <sys/wait.h>

#include <mutex>
#include <set>
#include <sstream>

namespace testing_support {
namespace {

using XErrorHandler = int (*)(Display*, XErrorEvent*);

// The error handler takes this too, so no Xlib call that can raise an error may run while it is
// held.
std::mutex connectionsMutex;
std::set<Display*> connections;
XErrorHandler previousHandler = nullptr;

// Returning 0 lets the failed call come back with its own result, where Xlib's default handler
// would end the process. Other codes and other connections, GTK's included, go to the handler set
// before.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        if (connections.count(display) != 0 &&
            (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch))
            return 0;
    }
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

// Once per process, and before the connection is used; the handler is the
// process's, for all connections.
void InstallErrorHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { previousHandler = XSetErrorHandler(IgnoreVanishedWindows); });
}

} // namespace

XConnection::XConnection()
{
    InstallErrorHandler();
    display_ = XOpenDisplay(nullptr);
    if (display_ != nullptr) {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        connections.insert(display_);
    }
}

XConnection::~XConnection()
{
    if (display_ == nullptr)
        return;
    // Closing still collects errors of earlier requests, such as BadWindow from an XSendEvent to a
    // window that has gone, so the display must stay in the set until this returns.
    XCloseDisplay(display_);
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.erase(display_);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step)
{
    return PollUntil(condition, Stretched(limit), step);
}

// The window must be realized, as get_window() gives nothing before that.
unsigned long Xid(Gtk::Window& window)
{
    return gdk_x11_window_get_xid(window.get_window()->gobj());
}

void SyncWithTheServer()
{
    gdk_display_sync(gdk_display_get_default());
}

void RunTool(std::vector<std::string> arguments)
{
    // Put together before timeout is prepended, so that messages name the tool itself.
    std::string command;
    for (const std::string& argument : arguments)
        command += (command.empty() ? "" : " ") + argument;
    // A tool that waits for something that never comes (xdotool's --sync)
    // must not hold the test until ctest's time limit.
    arguments.insert(arguments.begin(), {"timeout", "--kill-after=2", "20"});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    gchar* errors = nullptr;
    int status = 0;
    // Fails when timeout itself cannot be started; a missing tool shows up as timeout's exit
    // status 127 and reaches the last branch below.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &errors, &status,
                      &error)) {
        const std::string reason = error->message;
        g_clear_error(&error);
        GTEST_FAIL() << "cannot run " << command << ": " << reason;
    }
    const std::string output = errors != nullptr ? errors : "";
    g_free(errors);
    // 124 means that the TERM after 20 s ended the tool. If the KILL was needed, the status
    // differs and the last branch reports it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 124)
        GTEST_FAIL() << command << " did not end within 20 s\n" << output;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_FAIL() << command << " failed:\n" << output;
}

bool Viewable(unsigned long window)
{
    XConnection connection;
    XWindowAttributes attributes{};
    // For a window that has gone the call returns 0, so the answer is false. IsViewable also
    // requires every ancestor to be mapped.
    return connection && XGetWindowAttributes(connection.get(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

namespace {

// Focus and pointer input for a window not on screen is an X error (BadMatch)
// in the tool, or goes to whatever lies there.
bool WaitUntilViewable(unsigned long window)
{
    if (WaitUntil([window] { return Viewable(window); }))
        return true;
    ADD_FAILURE() << "window " << window << " is not on screen, so it cannot take input";
    return false;
}

} // namespace

void PressKeys(unsigned long window, const std::string& keys, int delayMilliseconds)
{
    if (!WaitUntilViewable(window))
        return;
    // The key command names no window and so types into the focused one; --sync holds it back
    // until the focus has moved.
    std::vector<std::string> arguments{"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "--delay",
                                       std::to_string(delayMilliseconds)};
    // One argument per key combination, as xdotool takes a sequence.
    std::istringstream combinations(keys);
    // Splits at whitespace: "ctrl+a Tab" gives the two arguments ctrl+a and Tab.
    for (std::string combination; combinations >> combination;)
        arguments.push_back(combination);
    RunTool(std::move(arguments));
}

void PressKeys(Gtk::Window& window, const std::string& keys)
{
    // GTK may still hold the window's map request in its output buffer.
    SyncWithTheServer();
    PressKeys(Xid(window), keys);
}

void ClickInWindow(unsigned long window, int x, int y, int clicks, int delayMilliseconds)
{
    if (!WaitUntilViewable(window))
        return;
    // With --window, x and y count from the window's top left corner; the last 1 is the left
    // button.
    RunTool({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
             "click", "--repeat", std::to_string(clicks), "--delay", std::to_string(delayMilliseconds), "1"});
}

void ClickInWindow(Gtk::Window& window, int x, int y, int clicks)
{
    SyncWithTheServer();
    ClickInWindow(Xid(window), x, y, clicks);
}

void RequestClose(unsigned long window)
{
    XConnection connection;
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window, which
    // then decides itself whether to close.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void RequestClose(Gtk::Window& window)
{
    RequestClose(Xid(window));
}

std::vector<long> WindowProperty(unsigned long window, const char* name)
{
    XConnection connection;
    Display* display = connection.get();
    std::vector<long> values;
    if (display == nullptr)
        return values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4 MiB are read. An absent property or a vanished
    // window leaves values empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands over format 32 as an array of long, even where long has 64 bits; other
        // formats are freed unread.
        if (format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return values;
}

} // namespace testing_support
