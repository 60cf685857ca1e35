// Hidden message windows: real top-level windows that are never shown (not
// message-only windows, so that broadcasts reach them as they reach any
// program's windows), each passing its messages to a handler.
#include "platform/win32/MessageWindows.h"

#include "platform/Callbacks.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText.h"

#include <memory>

namespace platform {
namespace win32 {
namespace {

using SharedHandler = std::shared_ptr<MessageHandler>;

WindowHandle applicationWindow = 0;

LRESULT CALLBACK MessageWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Until creation has returned, the system's default: the handler knows
    // its window only from then on.
    auto* stored = reinterpret_cast<SharedHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (stored == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete stored;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // Held here: the handler may destroy its own window.
    const SharedHandler handler = *stored;
    // Handlers report their own errors; nothing may unwind into the system's
    // code that called this procedure.
    return GuardCallback<LRESULT>(0, [&] { return (*handler)(message, wParam, lParam); });
}

bool RegisterMessageWindowClass()
{
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = MessageWindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = MessageWindowClass;
        return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

class Win32WindowManager final : public WindowManager {
public:
    WindowMessage RegisterMessage(const std::string& name) override
    {
        return ::RegisterWindowMessageW(Widen(name).c_str());
    }

    WindowHandle AllocateWindow(MessageHandler handler) override
    {
        if (!RegisterMessageWindowClass())
            return 0;
        const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, MessageWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                              nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (window == nullptr)
            return 0;
        // Freed with the window, at WM_NCDESTROY.
        auto* stored = new SharedHandler(std::make_shared<MessageHandler>(std::move(handler)));
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(stored));
        return FromHwnd(window);
    }

    void DeallocateWindow(WindowHandle window) override
    {
        if (window != 0)
            ::DestroyWindow(ToHwnd(window));
    }

    void Post(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        ::PostMessageW(ToHwnd(window), message, wParam, lParam);
    }

    MessageResult Send(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        return ::SendMessageW(ToHwnd(window), message, wParam, lParam);
    }

    MessageResult DefaultHandling(WindowHandle window, WindowMessage message, WParam wParam, LParam lParam) override
    {
        return ::DefWindowProcW(ToHwnd(window), message, wParam, lParam);
    }

    void SetForeground(WindowHandle window) override { ::SetForegroundWindow(ToHwnd(window)); }

    Point CursorPosition() override
    {
        POINT cursor{};
        if (!::GetCursorPos(&cursor))
            return {};
        return {cursor.x, cursor.y};
    }

    WindowHandle ApplicationWindow() override { return applicationWindow; }

    void Show(WindowHandle window, ShowCommand command) override
    {
        if (window != 0)
            ::ShowWindow(ToHwnd(window), command == ShowHide ? SW_HIDE : SW_SHOWNORMAL);
    }

    IconHandle LoadSystemIcon(SystemIcon icon) override
    {
        if (icon != WindowsLogoIcon)
            return nullptr;
        return FromHicon(::LoadIconW(nullptr, IDI_WINLOGO));
    }
};

} // namespace

void SetApplicationWindow(WindowHandle window)
{
    applicationWindow = window;
}

} // namespace win32

WindowManager& SystemWindowManager()
{
    // Never destroyed: hidden windows may be freed by other modules' shut-down.
    static auto* manager = new win32::Win32WindowManager;
    return *manager;
}

} // namespace platform
