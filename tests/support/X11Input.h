#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace testing_support {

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

// Runs a command to its end and expects exit code 0; only the X server hears
// from it, so the program's loop may wait meanwhile.
void RunTool(std::vector<std::string> arguments);

// Real key presses through the X server (xdotool), into the window: key
// combinations separated by blanks ("alt+v m").
void PressKeys(unsigned long window, const std::string& keys, int delayMilliseconds = 100);
void PressKeys(Gtk::Window& window, const std::string& keys);

// Real clicks of the left button at (x, y) of the window, `clicks` of them.
void ClickInWindow(unsigned long window, int x, int y, int clicks = 1, int delayMilliseconds = 120);
void ClickInWindow(Gtk::Window& window, int x, int y, int clicks = 1);

// What a window manager sends when the user clicks the close button.
void RequestClose(unsigned long window);
void RequestClose(Gtk::Window& window);

// A property of a window as 32-bit values (format 32); empty when unset.
std::vector<long> WindowProperty(unsigned long window, const char* name);

} // namespace testing_support
