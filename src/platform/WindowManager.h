#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Names here stay clear of the Win32 headers' macros (PostMessage, WM_USER…),
// so that a Win32 implementation can include both.
namespace platform {

// Window messages as the window manager numbers them.
using WindowMessage = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MessageResult = std::intptr_t;

// The first message number a program may use for its own messages.
inline constexpr WindowMessage FirstUserMessage = 1024;

// A window of this process; 0 for none. On Linux the message windows are
// numbered by this process.
using WindowHandle = std::uintptr_t;

// An icon image the notification area can show, opaque here; each OS's
// sources convert it to their own type (platform/linux/Handles.h).
struct IconObject;
using IconHandle = IconObject*;

struct Point {
    int x = 0;
    int y = 0;
};

// Receives every message of a hidden message window; its result is the
// message's result.
using MessageHandler = std::function<MessageResult(WindowMessage message, WParam wParam, LParam lParam)>;

// Commands for Show.
enum ShowCommand : int {
    ShowHide = 0,   // SW_HIDE
    ShowNormal = 1, // SW_SHOWNORMAL
};

// The shared system icons of LoadSystemIcon.
enum SystemIcon : std::uint32_t {
    WindowsLogoIcon = 32517, // IDI_WINLOGO
};

// The window manager's services around hidden message windows and the
// pointer. No result is an error: what cannot be done is left undone.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    // A message number of the registered range (0xC000 to 0xFFFF), the same
    // for every caller that registers the same name.
    virtual WindowMessage RegisterMessage(const std::string& name) = 0;

    // A hidden window, never shown, that passes each of its messages to
    // `handler`; 0 when none could be made.
    virtual WindowHandle AllocateWindow(MessageHandler handler) = 0;
    // Destroys the window; messages still queued for it are dropped.
    virtual void DeallocateWindow(WindowHandle window) = 0;

    // Queues the message; it reaches the window's handler from the message
    // loop, after what is already queued.
    virtual void Post(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) = 0;
    // Hands the message to the window's handler at once and gives its result.
    virtual MessageResult Send(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) = 0;
    // What a window does with a message it has no use for.
    virtual MessageResult DefaultHandling(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) = 0;

    virtual void SetForeground(WindowHandle window) = 0;
    // The mouse pointer in screen coordinates.
    virtual Point CursorPosition() = 0;

    // The window that carries the program's taskbar button, and showing or
    // hiding it.
    virtual WindowHandle ApplicationWindow() = 0;
    virtual void Show(WindowHandle window, ShowCommand command) = 0;

    // A shared system icon; the caller never frees it.
    virtual IconHandle LoadSystemIcon(SystemIcon icon) = 0;
};

// The running system's window manager.
WindowManager& SystemWindowManager();

} // namespace platform
