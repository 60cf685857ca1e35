// Lists what the program shows, for tests that drive it from outside: every
// visible top-level window of the other programs in the prefix, one line
// each, "window<TAB>class<TAB>title<TAB>x,y,width,height" (the client area
// on the screen), followed by its visible child controls as
// "  control<TAB>class<TAB>text<TAB>icon" ("icon" for a picture of an icon).
// Last comes "focus<TAB>class" of the window with the keyboard focus.
// Output is UTF-8.
#include "platform/win32/Win32.h"

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

BOOL CALLBACK ListControl(HWND control, LPARAM) noexcept
{
    if (!::IsWindowVisible(control))
        return TRUE;
    wchar_t name[64] = {};
    wchar_t text[512] = {};
    ::GetClassNameW(control, name, 64);
    ::GetWindowTextW(control, text, 512);
    const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    // Message boxes keep their icon control when they have no icon.
    const bool icon = ::lstrcmpiW(name, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
                      ::SendMessageW(control, STM_GETICON, 0, 0) != 0;
    std::printf("  control\t%s\t%s\t%s\n", Utf8(name).c_str(), Utf8(text).c_str(), icon ? "icon" : "");
    return TRUE;
}

BOOL CALLBACK ListWindow(HWND window, LPARAM) noexcept
{
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId() || !::IsWindowVisible(window))
        return TRUE;
    wchar_t name[64] = {};
    wchar_t title[512] = {};
    ::GetClassNameW(window, name, 64);
    ::GetWindowTextW(window, title, 512);
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    std::printf("window\t%s\t%s\t%ld,%ld,%ld,%ld\n", Utf8(name).c_str(), Utf8(title).c_str(), origin.x, origin.y,
                client.right, client.bottom);
    ::EnumChildWindows(window, ListControl, 0);
    return TRUE;
}

} // namespace

int main()
{
    ::EnumWindows(ListWindow, 0);
    GUITHREADINFO input{};
    input.cbSize = sizeof input;
    wchar_t name[64] = {};
    if (::GetGUIThreadInfo(0, &input) && input.hwndFocus != nullptr)
        ::GetClassNameW(input.hwndFocus, name, 64);
    std::printf("focus\t%s\n", Utf8(name).c_str());
    return 0;
}
