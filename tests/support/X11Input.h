#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

struct _XDisplay; // Xlib's Display

namespace testing_support {

// A connection of the tests' own to the display, for looking at windows of
// this and other processes. A window can go between listing it and asking
// about it: on these connections BadWindow, BadDrawable and BadMatch are
// ignored (the call just fails), where Xlib's own handler would end the
// test process. Other errors, and errors on GTK's connection, go to the
// handler that was there before.
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    _XDisplay* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    _XDisplay* display_;
};

} // namespace testing_support

namespace testing_support {

// A wait or time limit of the tests, stretched in the slow (sanitizer)
// builds as WaitUntil's and GuiScript's are.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> Stretched(std::chrono::duration<Rep, Period> time)
{
    return time * KALMEO_TEST_TIME_SCALE;
}

// Waits, checking every `step`, until `condition` holds or `limit` has
// passed (stretched in slow builds); gives the condition's last answer.
// Nothing else runs on this thread meanwhile: for what other processes and
// threads do.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5),
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// The X id of a window of this process.
unsigned long Xid(Gtk::Window& window);

// A round trip to the X server: what the program asked of it is done (a
// window mapped, say), and every event that input caused has arrived.
void SyncWithTheServer();

// Runs a command to its end (20 s at most) and expects exit code 0, else the
// test fails at once with what the command wrote to its error output (an X
// error, say); only the X server hears from it, so the program's loop may
// wait meanwhile.
void RunTool(std::vector<std::string> arguments);

// The X server shows the window now: it and all its ancestors are mapped.
// Only such a window can take the keyboard.
bool Viewable(unsigned long window);

// Real key presses through the X server (xdotool), into the window: key
// combinations separated by blanks ("alt+v m"). Waits until the window is
// viewable; a window that does not become so fails the test.
void PressKeys(unsigned long window, const std::string& keys, int delayMilliseconds = 100);
void PressKeys(Gtk::Window& window, const std::string& keys);

// Real clicks of the left button at (x, y) of the window, `clicks` of them,
// once the window is viewable.
void ClickInWindow(unsigned long window, int x, int y, int clicks = 1, int delayMilliseconds = 120);
void ClickInWindow(Gtk::Window& window, int x, int y, int clicks = 1);

// What a window manager sends when the user clicks the close button.
void RequestClose(unsigned long window);
void RequestClose(Gtk::Window& window);

// A property of a window as 32-bit values (format 32); empty when unset.
std::vector<long> WindowProperty(unsigned long window, const char* name);

} // namespace testing_support
