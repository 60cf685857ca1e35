// The floors of the Windows start-up figure: a bare Win32 window of the main
// window's client size (490 x 252), titled "Bare Window", and nothing else;
// built with BARE_MENU, the same window titled "Bare Menu Window" with the
// player's five-item menu bar (same items, submenus and shortcuts).
#include "platform/win32/Win32.h"

#include <initializer_list>
#include <vector>

namespace {

// Posting the quit message when the window is destroyed makes GetMessageW return 0, which ends the
// loop in main. Everything else takes the default path: a close request destroys the window there,
// and a menu command has no effect.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

#ifdef BARE_MENU
struct Item {
    const wchar_t* caption;
    WORD shortcut; // F-key with Ctrl, or 0
};

// Builds one drop-down and, as a side effect, appends the shortcuts of its items to the list that
// main later turns into the accelerator table.
HMENU Popup(std::initializer_list<Item> items, std::vector<ACCEL>& accelerators)
{
    HMENU menu = ::CreatePopupMenu();
    for (const Item& item : items) {
        // An item with a shortcut takes 100 plus the number of accelerators gathered so far: the
        // first popup gets 100 and 101, the last one 103 and 104, because Ctrl+F2 is added in
        // between.
        const auto id = static_cast<WORD>(100 + accelerators.size());
        ::AppendMenuW(menu, MF_STRING, id, item.caption);
        // The text after the tab in a caption is only drawn; this entry makes the key work, and it
        // carries the menu item's own id.
        if (item.shortcut != 0)
            accelerators.push_back({FVIRTKEY | FCONTROL, item.shortcut, id});
    }
    return menu;
}

// Appending with MF_POPUP hands each popup to the bar, and the bar goes to the window, which
// destroys them all with itself.
HMENU MenuBar(std::vector<ACCEL>& accelerators)
{
    HMENU bar = ::CreateMenu();
    ::AppendMenuW(bar, MF_POPUP,
                  reinterpret_cast<UINT_PTR>(
                      Popup({{L"&Skrýt\tCtrl+F1", VK_F1}, {L"&Vypnout\tCtrl+F4", VK_F4}}, accelerators)),
                  L"&Player");
    ::AppendMenuW(bar, MF_POPUP,
                  reinterpret_cast<UINT_PTR>(Popup({{L"&Midnight Groove Radio", 0},
                                                    {L"Radio &Kvelton", 0},
                                                    {L"Radio &Sorbet", 0},
                                                    {L"&Hlučné Radio", 0}},
                                                   accelerators)),
                  L"V&ýběr radia");
    ::AppendMenuW(bar, MF_STRING, 200, L"&Nastavení");
    // Items placed directly on the bar bypass Popup, so their shortcuts are added by hand; the ids
    // 200 and 201 stay clear of those counted up from 100.
    accelerators.push_back({FVIRTKEY | FCONTROL, VK_F2, 200});
    ::AppendMenuW(bar, MF_POPUP,
                  reinterpret_cast<UINT_PTR>(
                      Popup({{L"&O programu\tCtrl+F3", VK_F3}, {L"&Chci vysílat, jak?\tCtrl+F5", VK_F5}}, accelerators)),
                  L"N&ápověda");
    ::AppendMenuW(bar, MF_STRING, 201, L"&Aktualizace");
    accelerators.push_back({FVIRTKEY | FCONTROL, VK_F6, 201});
    return bar;
}
#endif

} // namespace

int main()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    // A system colour stands in for a brush only as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BareWindow";
    ::RegisterClassExW(&windowClass);
    // No sizing border and no maximize box, so the client area keeps its size.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
#ifdef BARE_MENU
    std::vector<ACCEL> accelerators;
    HMENU menu = MenuBar(accelerators);
    // Must follow MenuBar, which fills the list.
    HACCEL table = ::CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
    const wchar_t* title = L"Bare Menu Window";
#else
    HMENU menu = nullptr;
    HACCEL table = nullptr;
    const wchar_t* title = L"Bare Window";
#endif
    // Starts as the wanted client area and is grown by the borders, caption and menu row. Its left
    // and top turn negative, hence the subtractions below.
    RECT frame{0, 0, 490, 252};
    ::AdjustWindowRectEx(&frame, style, menu != nullptr, 0);
    HWND window = ::CreateWindowExW(0, L"BareWindow", title, style, 201, 356, frame.right - frame.left,
                                    frame.bottom - frame.top, nullptr, menu, windowClass.hInstance, nullptr);
    ::ShowWindow(window, SW_SHOW);
    MSG message;
    // The comparison with zero also ends the loop on -1, the error result.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A nonzero result means that the key press has already been sent on as a command, so it
        // must not be dispatched again.
        if (table != nullptr && ::TranslateAcceleratorW(window, table, &message) != 0)
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
