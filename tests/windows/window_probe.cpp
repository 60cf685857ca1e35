// Lists what the program shows, for tests that drive it from outside: every
// visible top-level window of the other programs in the prefix, one line
// each, "window<TAB>class<TAB>title<TAB>x,y,width,height<TAB>x,y,width,height"
// (the client area, then the whole window, on the screen), followed by its
// visible child controls as
// "  control<TAB>class<TAB>text<TAB>icon<TAB>x,y,width,height<TAB>w,h" ("icon"
// for a picture of an icon; the place in the window's client area; the size
// the text takes in the layouts' face at the system's DPI). Last comes
// "focus<TAB>class" of the window with the keyboard focus, then "dpi<TAB>N",
// the system's. Output is UTF-8. The probe is DPI-aware, so places are in
// the screen's own pixels at every scale.
//
// "kalmeo-window-probe.exe press TEXT" instead presses the visible button
// whose text, without its access-key mark, is TEXT (as a click would) and
// says "pressed"; exit code 1 when there is none. "#N" names the button by
// its control id (a message box's buttons carry the system's language).
// "kalmeo-window-probe.exe dpi-changed TITLE DPI" tells the program's window
// TITLE that its monitor's DPI is now DPI, as Windows does when the window
// moves to another monitor (Wine has one DPI for all).
#include "platform/win32/Win32.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

// The size the control's text takes in the layouts' face (8-point MS Sans
// Serif, regular; at another DPI than 96 its outline successor, Microsoft
// Sans Serif) at the system's DPI, "width,height"; empty without text.
// (The program's font objects are its own; bold text takes more.)
std::string TextExtent(const wchar_t* text)
{
    if (*text == 0)
        return {};
    HDC context = ::GetDC(nullptr);
    LOGFONTW description{};
    const int dpi = ::GetDeviceCaps(context, LOGPIXELSY);
    description.lfHeight = -::MulDiv(11, dpi, 96);
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = dpi == 96 ? OUT_DEFAULT_PRECIS : OUT_TT_ONLY_PRECIS;
    description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    ::lstrcpynW(description.lfFaceName, dpi == 96 ? L"MS Sans Serif" : L"Microsoft Sans Serif", LF_FACESIZE);
    HFONT font = ::CreateFontIndirectW(&description);
    HGDIOBJ previous = ::SelectObject(context, font);
    RECT room{0, 0, 0, 0};
    ::DrawTextW(context, text, -1, &room, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(context, previous);
    ::ReleaseDC(nullptr, context);
    ::DeleteObject(font);
    return std::to_string(room.right) + "," + std::to_string(room.bottom);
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
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, ::GetAncestor(control, GA_ROOT), reinterpret_cast<POINT*>(&place), 2);
    std::printf("  control\t%s\t%s\t%s\t%ld,%ld,%ld,%ld\t%s\n", Utf8(name).c_str(), Utf8(text).c_str(),
                icon ? "icon" : "", place.left, place.top, place.right - place.left, place.bottom - place.top,
                TextExtent(text).c_str());
    return TRUE;
}

// A window looked for by its text, and the one found.
struct Search {
    std::wstring text;
    HWND found = nullptr;
};

// A window's class and text.
std::pair<std::wstring, std::wstring> ClassAndText(HWND window)
{
    wchar_t name[64] = {};
    wchar_t text[512] = {};
    ::GetClassNameW(window, name, 64);
    ::GetWindowTextW(window, text, 512);
    return {name, text};
}

BOOL CALLBACK FindButton(HWND control, LPARAM data) noexcept
{
    auto& press = *reinterpret_cast<Search*>(data);
    const auto [name, text] = ClassAndText(control);
    std::wstring plain;
    for (const wchar_t c : text) {
        if (c != L'&')
            plain += c;
    }
    const bool named = press.text.size() > 1 && press.text[0] == L'#'
                           ? std::to_wstring(::GetDlgCtrlID(control)) == press.text.substr(1)
                           : plain == press.text;
    if (::IsWindowVisible(control) && ::IsWindowEnabled(control) && ::lstrcmpiW(name.c_str(), L"Button") == 0 &&
        named) {
        press.found = control;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindButtonIn(HWND window, LPARAM data) noexcept
{
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId() || !::IsWindowVisible(window))
        return TRUE;
    ::EnumChildWindows(window, FindButton, data);
    return reinterpret_cast<Search*>(data)->found == nullptr;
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
    RECT frame{};
    ::GetWindowRect(window, &frame);
    std::printf("window\t%s\t%s\t%ld,%ld,%ld,%ld\t%ld,%ld,%ld,%ld\t%llx\n", Utf8(name).c_str(), Utf8(title).c_str(),
                origin.x, origin.y, client.right, client.bottom, frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    ::EnumChildWindows(window, ListControl, 0);
    return TRUE;
}

BOOL CALLBACK FindForm(HWND window, LPARAM data) noexcept
{
    auto& search = *reinterpret_cast<Search*>(data);
    const auto [name, title] = ClassAndText(window);
    if (::IsWindowVisible(window) && name == L"ToolkitForm" && search.text == title) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// The frame Windows suggests with WM_DPICHANGED: the same top left, the
// client area scaled, the frame as it is.
int TellDpiChanged(const wchar_t* title, int dpi)
{
    Search found{title};
    ::EnumWindows(FindForm, reinterpret_cast<LPARAM>(&found));
    if (found.found == nullptr)
        return 1;
    HDC screen = ::GetDC(nullptr);
    const int current = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    RECT frame{};
    RECT client{};
    ::GetWindowRect(found.found, &frame);
    ::GetClientRect(found.found, &client);
    RECT suggested{frame.left, frame.top, frame.right + ::MulDiv(client.right, dpi, current) - client.right,
                   frame.bottom + ::MulDiv(client.bottom, dpi, current) - client.bottom};
    // The message's frame is read in the program's memory: it is put there.
    DWORD process = 0;
    ::GetWindowThreadProcessId(found.found, &process);
    HANDLE program = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
    if (program == nullptr)
        return 1;
    void* there = ::VirtualAllocEx(program, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD_PTR result = 0;
    const bool told = there != nullptr && ::WriteProcessMemory(program, there, &suggested, sizeof suggested, nullptr) &&
                      ::SendMessageTimeoutW(found.found, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                            reinterpret_cast<LPARAM>(there), SMTO_ABORTIFHUNG, 10000, &result) != 0;
    if (there != nullptr)
        ::VirtualFreeEx(program, there, 0, MEM_RELEASE);
    ::CloseHandle(program);
    if (!told)
        return 1;
    std::printf("told\n");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    ::SetProcessDPIAware();
    if (argc == 4 && std::wstring(argv[1]) == L"dpi-changed")
        return TellDpiChanged(argv[2], ::_wtoi(argv[3]));
    if (argc == 3 && std::wstring(argv[1]) == L"press") {
        Search press{argv[2]};
        ::EnumWindows(FindButtonIn, reinterpret_cast<LPARAM>(&press));
        if (press.found == nullptr)
            return 1;
        ::PostMessageW(press.found, BM_CLICK, 0, 0);
        std::printf("pressed\n");
        return 0;
    }
    ::EnumWindows(ListWindow, 0);
    GUITHREADINFO input{};
    input.cbSize = sizeof input;
    wchar_t name[64] = {};
    if (::GetGUIThreadInfo(0, &input) && input.hwndFocus != nullptr)
        ::GetClassNameW(input.hwndFocus, name, 64);
    std::printf("focus\t%s\n", Utf8(name).c_str());
    HDC screen = ::GetDC(nullptr);
    std::printf("dpi\t%d\n", ::GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
    return 0;
}
