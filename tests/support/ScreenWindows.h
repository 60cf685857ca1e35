#pragma once

#include "X11Input.h"

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

enum class WindowKind { Normal, Dialog };

// The top-level windows on the test display as its X server sees them, for
// tests that run the program as a process of its own. The display runs no
// window manager: they are the root window's mapped children. Windows are X
// ids (Xlib's Window).
class ScreenWindows {
public:
    ScreenWindows(); // throws when the display cannot be opened
    _XDisplay* X() const { return display_; }

    // Mapped top-level windows, bottom of the stack first.
    std::vector<unsigned long> Stack() const;
    // Mapped windows with this title, of any kind or of the given one.
    std::vector<unsigned long> Titled(const std::string& title) const;
    std::vector<unsigned long> Titled(const std::string& title, WindowKind kind) const;
    // The one window titled so, once it is on screen; 0 if none came.
    unsigned long WaitFor(const std::string& title, WindowKind kind,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool Shown(unsigned long window) const;
    bool IsDialog(unsigned long window) const;

    std::string Text(unsigned long window, const char* property) const;
    bool HasAtom(unsigned long window, const char* property, const char* atom) const;
    unsigned long TransientFor(unsigned long window) const;
    // _NET_WM_ICON: width, height, then ARGB pixels, for each size.
    std::vector<long> Icon(unsigned long window) const;
    // The window that has the keyboard, or its top-level ancestor.
    unsigned long FocusTopLevel() const;

private:
    std::vector<unsigned char> Property(unsigned long window, const char* property, unsigned long type) const;
    std::vector<long> Longs(unsigned long window, const char* property, unsigned long type) const;

    XConnection connection_;
    _XDisplay* display_;
};

} // namespace testing_support
