/*
 * Asks the X server directly about the windows on the display and their properties. Searches by
 * title start from the list of mapped top-level windows and narrow it, and WaitFor repeats such a
 * search until it has one answer. Property reads go through one function that returns raw bytes,
 * which others turn into text or numbers. Nothing is cached, so an answer holds only for the
 * moment of the call.
 */
#include "ScreenWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testing_support {

ScreenWindows::ScreenWindows() : display_(connection_.get())
{
    if (display_ == nullptr)
        throw std::runtime_error("no display");
}

std::vector<unsigned long> ScreenWindows::Stack() const
{
    std::vector<unsigned long> windows;
    // The server lists children from the bottom of the stack to the top, and the result keeps that
    // order. Override-redirect windows, such as menus and tooltips, are left out.
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count))
        return windows;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect)
            windows.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return windows;
}

// Compares the bytes of _NET_WM_NAME exactly. A window without that property reads as an empty
// title.
std::vector<unsigned long> ScreenWindows::Titled(const std::string& title) const
{
    std::vector<unsigned long> found;
    for (unsigned long window : Stack()) {
        if (Text(window, "_NET_WM_NAME") == title)
            found.push_back(window);
    }
    return found;
}

std::vector<unsigned long> ScreenWindows::Titled(const std::string& title, WindowKind kind) const
{
    std::vector<unsigned long> found = Titled(title);
    // Normal means anything not marked as a dialog, including windows that state no type.
    std::erase_if(found, [&](unsigned long window) { return IsDialog(window) != (kind == WindowKind::Dialog); });
    return found;
}

// Two windows with the same title count as no answer, so the wait goes on until one is left or the
// limit passes.
unsigned long ScreenWindows::WaitFor(const std::string& title, WindowKind kind, std::chrono::milliseconds limit) const
{
    unsigned long found = 0;
    WaitUntil([&] {
        std::vector<unsigned long> windows = Titled(title, kind);
        found = windows.size() == 1 ? windows[0] : 0;
        return found != 0;
    }, limit);
    return found;
}

// Searches the list instead of querying the window, so an id that no longer exists simply gives
// false.
bool ScreenWindows::Shown(unsigned long window) const
{
    std::vector<unsigned long> stack = Stack();
    return std::find(stack.begin(), stack.end(), window) != stack.end();
}

bool ScreenWindows::IsDialog(unsigned long window) const
{
    return HasAtom(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
}

std::string ScreenWindows::Text(unsigned long window, const char* property) const
{
    std::vector<unsigned char> bytes = Property(window, property, AnyPropertyType);
    return std::string(bytes.begin(), bytes.end());
}

bool ScreenWindows::HasAtom(unsigned long window, const char* property, const char* atom) const
{
    std::vector<long> atoms = Longs(window, property, XA_ATOM);
    // False means the atom is created if no one has used the name yet, so the comparison has a
    // real atom to look for.
    const Atom wanted = XInternAtom(display_, atom, False);
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(wanted)) != atoms.end();
}

unsigned long ScreenWindows::TransientFor(unsigned long window) const
{
    Window owner = 0;
    return XGetTransientForHint(display_, window, &owner) ? owner : 0;
}

std::vector<long> ScreenWindows::Icon(unsigned long window) const
{
    return Longs(window, "_NET_WM_ICON", XA_CARDINAL);
}

// Climbs from the focused window until the parent is the root. No focus and PointerRoot give 0 at
// once; focus on the root itself does so after one step, as the root's parent is 0.
unsigned long ScreenWindows::FocusTopLevel() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    Window root = DefaultRootWindow(display_);
    while (focus != 0 && focus != PointerRoot) {
        Window parent = 0, *children = nullptr, rootReturn = 0;
        unsigned count = 0;
        if (!XQueryTree(display_, focus, &rootReturn, &parent, &children, &count))
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parent == root)
            return focus;
        focus = parent;
    }
    return 0;
}

std::vector<unsigned char> ScreenWindows::Property(unsigned long window, const char* property, unsigned long type) const
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    // The length is counted in 32-bit units, so at most 4 MiB are read and anything beyond is cut
    // off. A missing property or one of another type gives no bytes.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1 << 20, False, type, &actual,
                           &format, &items, &after, &data) == Success && data != nullptr) {
        // Xlib hands over 32-bit items as C longs, which take 8 bytes each on 64-bit Linux: two
        // atoms make 16 bytes, not 8.
        std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        bytes.assign(data, data + items * unit);
        XFree(data);
    }
    return bytes;
}

// Fits properties of format 32 only, whose items Property delivers as whole longs.
std::vector<long> ScreenWindows::Longs(unsigned long window, const char* property, unsigned long type) const
{
    std::vector<unsigned char> bytes = Property(window, property, type);
    std::vector<long> values(bytes.size() / sizeof(long));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(long));
    return values;
}

} // namespace testing_support
