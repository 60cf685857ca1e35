// The test driver on Win32: input through the system's input queue
// (SendInput), what is shown read from the windows and menus.
#include "Driver.h"

#include "toolkit/Application.h"
#include "toolkit/win32/Native.h"

#include "platform/win32/WideText.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace contract {

using platform::win32::Narrow;
using toolkit::win32::ControlRecord;

// Answers the shared driver's calls on Win32. A control is looked up as a ControlRecord, which
// tells whether it is a window or a position in a menu, and Windows is then asked about that
// handle. PressKeys and Click hand their events to SendInput in one batch, and the message loop
// must turn, by Settle or RunUntil, before the effect shows. Open menus and boxes are found by
// window class among the calling thread's windows, so the driver has to run on the thread that
// made them. Timers share one table, through which Tick finds the function to call.
void StartToolkit(const std::string& title)
{
    // Static, so that the identity outlives this call and is built once, however many tests start
    // the toolkit.
    static const toolkit::TApplicationIdentity identity{
        .name = "toolkit-contract",
        .programFolder = "toolkit-contract",
        .registerResources = nullptr,
        .resourcePrefix = "",
        .styleSheet = "",
        .icon = "icon.png",
        .browser = {},
    };
    toolkit::Application->Initialize(identity);
    toolkit::Application->SetTitle(title);
}

namespace {

// The functions of the running timers, by timer id. A timer callback gets no data of its own
// beyond the id, so Tick needs this table; an entry is removed together with its timer.
std::map<UINT_PTR, std::function<bool()>>& Tickers()
{
    static std::map<UINT_PTR, std::function<bool()>> tickers;
    return tickers;
}

// Windows calls this from the message loop, and an exception must not leave it: a standard
// exception becomes a test failure and ends the timer, as `again` is still false then.
void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) noexcept
{
    auto found = Tickers().find(id);
    // A timer message can already be in the queue when its timer is stopped; it then finds no
    // entry and is dropped.
    if (found == Tickers().end())
        return;
    bool again = false;
    try {
        // Stopping itself erases the table's entry, so the copy keeps the function and its
        // captures alive until the call returns.
        std::function<bool()> tick = found->second; // the tick may stop itself
        again = tick();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "a tick raised " << error.what();
    }
    // When the tick has stopped itself, the entry is gone and the timer already killed, so erase
    // gives 0 and nothing more is done.
    if (!again && Tickers().erase(id) != 0)
        ::KillTimer(nullptr, id);
}

// Throws instead of returning null, so callers use the record unchecked; inside a Script step the
// exception is reported as that step's failure.
const ControlRecord& RecordOf(const toolkit::TControl& control)
{
    const ControlRecord* record = toolkit::win32::RecordOf(control.Native());
    if (record == nullptr)
        throw std::logic_error("control " + control.Name() + " stands for nothing");
    return *record;
}

HWND WindowOf(const toolkit::TForm& form)
{
    return form.Backend().window;
}

std::string WindowText(HWND window)
{
    const int length = ::GetWindowTextLengthW(window);
    // One character more for the terminating zero that Windows writes.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // Cut to the count actually copied, which drops the zero and any excess, as the length asked
    // for beforehand may be larger than the text. "OK" gives length 2, a buffer of 3 and a result
    // of 2.
    text.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(window, text.data(), length + 1))));
    return Narrow(text);
}

// Win32's "&" access-key mark as the toolkit's "_".
std::string ToolkitMarks(const std::string& text)
{
    std::string marked;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The pair stands for a plain "&" and has to be tested before the single mark. "Cu&t &&
        // _x" becomes "Cu_t & __x".
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            marked += '&';
            ++i;
        } else if (text[i] == '&') {
            marked += '_';
        } else if (text[i] == '_') {
            // Doubled, so that an underscore of the text is not taken for an access-key mark.
            marked += "__";
        } else {
            marked += text[i];
        }
    }
    return marked;
}

INPUT Key(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // The arrow keys share their scan codes with the numeric keypad; this flag tells them apart.
    if (key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT)
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return input;
}

WORD VirtualKey(const std::string& name)
{
    static const std::map<std::string, WORD> named{
        {"Tab", VK_TAB},     {"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"space", VK_SPACE},
        {"Up", VK_UP},       {"Down", VK_DOWN},     {"Left", VK_LEFT},     {"Right", VK_RIGHT},
        {"ctrl", VK_CONTROL}, {"shift", VK_SHIFT},  {"alt", VK_MENU},
    };
    if (auto found = named.find(name); found != named.end())
        return found->second;
    // "F6" gives VK_F1 + 6 - 1, which is VK_F6. The length check leaves a lone "F" to the letters
    // below.
    if (name.size() >= 2 && name[0] == 'F')
        return static_cast<WORD>(VK_F1 + std::stoi(name.substr(1)) - 1);
    // The low byte is the key and the high byte the shift state, which is dropped: "H" presses the
    // same key as "h", so a test writes "shift+h" when it wants Shift.
    if (name.size() == 1)
        return static_cast<WORD>(::VkKeyScanW(static_cast<WCHAR>(name[0])) & 0xFF);
    throw std::invalid_argument("no key " + name);
}

void Send(std::vector<INPUT>& inputs)
{
    // Events given in one call are not mixed with other input, so a combination arrives whole.
    const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // Windows may take fewer events than offered; the test then fails here, with the reason, and
    // not later at some condition that never holds.
    EXPECT_EQ(sent, inputs.size()) << "the input queue took " << sent << " of " << inputs.size() << " events";
}

// A visible window of the class in this thread whose answer to `question` is `wanted`.
HWND ThreadWindow(const wchar_t* className, const std::function<bool(HWND)>& wanted)
{
    // The callback gets a single value, so the question and the answer travel together in this
    // struct. It may live on the stack because the enumeration ends before this function returns.
    struct Search {
        const wchar_t* className;
        const std::function<bool(HWND)>* wanted;
        HWND found;
    } search{className, &wanted, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) noexcept -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            wchar_t name[32] = {};
            ::GetClassNameW(window, name, 32);
            // Class and visibility come first, so `wanted` is asked about windows of the right
            // class alone and may send them messages that only this class understands.
            if (::lstrcmpW(name, search.className) == 0 && ::IsWindowVisible(window) && (*search.wanted)(window)) {
                search.found = window;
                // Ends the enumeration at the first match; without one, `found` stays null.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool MenuWindowShows(HMENU menu)
{
    // Windows shows an open menu in a window of class #32768, which tells on request which menu it
    // holds. A null menu, such as the submenu of an item that has none, counts as not shown.
    return menu != nullptr && ThreadWindow(L"#32768", [menu](HWND window) {
               return reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0)) == menu;
           }) != nullptr;
}

} // namespace

// An open menu runs a message loop of its own and is ended first. Dialogs are ended, not hidden,
// because their modal loop waits for a result; other visible windows are just hidden.
void CloseEverything()
{
    ::EndMenu();
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) noexcept -> BOOL {
            wchar_t name[32] = {};
            ::GetClassNameW(window, name, 32);
            if (::lstrcmpW(name, L"#32770") == 0)
                ::EndDialog(window, IDOK);
            else if (::IsWindowVisible(window))
                ::ShowWindow(window, SW_HIDE);
            return TRUE;
        },
        0);
}

std::function<void()> EveryFewMilliseconds(std::function<bool()> tick)
{
    // Without a window Windows picks the timer's id itself and returns it. Ticks come through this
    // thread's message loop, so none can run before the entry is made below.
    const UINT_PTR id = ::SetTimer(nullptr, 0, 10, Tick);
    Tickers()[id] = std::move(tick);
    return [id] {
        // A tick that has ended by itself has left the table, so its timer is not killed again.
        if (Tickers().erase(id) != 0)
            ::KillTimer(nullptr, id);
    };
}

void PressKeys(const std::string& keys)
{
    std::vector<INPUT> inputs;
    std::istringstream combinations(keys);
    for (std::string combination; combinations >> combination;) {
        std::vector<WORD> held;
        std::istringstream parts(combination);
        for (std::string part; std::getline(parts, part, '+');)
            held.push_back(VirtualKey(part));
        // Keys go down in the order written and up in reverse, so a modifier is held around its
        // key: "shift+Tab" gives Shift down, Tab down, Tab up, Shift up.
        for (WORD key : held)
            inputs.push_back(Key(key, false));
        for (auto key = held.rbegin(); key != held.rend(); ++key)
            inputs.push_back(Key(*key, true));
    }
    Send(inputs);
}

void Settle()
{
    // The input queue takes SendInput's events at once; handling them may
    // post more.
    for (int turn = 0; turn < 3; ++turn) {
        toolkit::Application->ProcessMessages();
        ::Sleep(5);
    }
    // The status covers messages waiting now and those added since the last call, so the loop ends
    // after a pass that brought none of these kinds. Timer messages are not among them, so a
    // running Script does not keep it turning.
    while (::GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE) != 0) {
        toolkit::Application->ProcessMessages();
        ::Sleep(5);
    }
}

void Click(const toolkit::TControl& control, int clicks)
{
    const ControlRecord& record = RecordOf(control);
    RECT area{};
    // A menu item has no window; its rectangle is asked for by its position in the menu, with the
    // form's window for the menu bar and null for a popup menu.
    if (record.window != nullptr)
        ::GetWindowRect(record.window, &area);
    else if (!::GetMenuItemRect(record.menu == record.form->menuBar ? record.form->window : nullptr, record.menu,
                                static_cast<UINT>(record.position), &area))
        ADD_FAILURE() << control.Name() << " is not on screen";
    const int x = (area.left + area.right) / 2;
    const int y = (area.top + area.bottom) / 2;
    std::vector<INPUT> inputs;
    INPUT move{};
    move.type = INPUT_MOUSE;
    // Absolute moves count 65536 steps across the primary screen. Adding half of that aims at the
    // middle of the pixel, so rounding does not land on its neighbour: x = 960 on a width of 1920
    // gives 32785, which leads back to 960.49 and so to pixel 960.
    move.mi.dx = static_cast<LONG>((x * 65536LL + 32768) / ::GetSystemMetrics(SM_CXSCREEN));
    move.mi.dy = static_cast<LONG>((y * 65536LL + 32768) / ::GetSystemMetrics(SM_CYSCREEN));
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs.push_back(move);
    // The presses follow each other without a pause, so two clicks arrive as a double click where
    // the window takes those.
    for (int click = 0; click < clicks; ++click) {
        INPUT button{};
        button.type = INPUT_MOUSE;
        button.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs.push_back(button);
        button.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        inputs.push_back(button);
    }
    Send(inputs);
}

// Posted, not sent: the call returns before the form handles it, so a box that the form opens on
// closing does not hold the test here.
void PressCloseBox(const toolkit::TForm& form)
{
    ::PostMessageW(WindowOf(form), WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::string ShownText(const toolkit::TControl& control)
{
    const ControlRecord& record = RecordOf(control);
    if (record.window != nullptr) {
        // Labels show "&" as it is.
        const bool marks = (::GetWindowLongPtrW(record.window, GWL_STYLE) & SS_NOPREFIX) == 0 ||
                           record.entry->kind != toolkit::win32::layout::Kind::Label;
        // A label with SS_NOPREFIX shows "A & B" literally and is returned unchanged. The kind is
        // checked too because that style bit has its meaning in static controls only.
        return marks ? ToolkitMarks(WindowText(record.window)) : WindowText(record.window);
    }
    wchar_t text[256] = {};
    ::GetMenuStringW(record.menu, static_cast<UINT>(record.position), text, 256, MF_BYPOSITION);
    std::wstring label = text;
    // "Hide", a tab and "Ctrl+H" give "Hide"; without a tab the whole label is kept.
    label = label.substr(0, label.find(L'\t')); // the shortcut after a tab
    return ToolkitMarks(Narrow(label));
}

std::string ShownCaption(const toolkit::TForm& form)
{
    return WindowText(WindowOf(form));
}

bool ShownChecked(const toolkit::TRadioButton& button)
{
    // The window itself is asked, so the answer is what is drawn and not what the toolkit
    // remembers.
    return ::SendMessageW(RecordOf(button).window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool ShownVisible(const toolkit::TControl& control)
{
    const ControlRecord& record = RecordOf(control);
    // The control's own style bit, which stays set while its form is hidden; IsWindowVisible would
    // ask the parents too. A menu item has no window and counts as visible.
    return record.window == nullptr || (::GetWindowLongPtrW(record.window, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool ShownVisible(const toolkit::TForm& form)
{
    return ::IsWindowVisible(WindowOf(form)) != FALSE;
}

int WindowsMade()
{
    int made = 0;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) noexcept -> BOOL {
            wchar_t name[32] = {};
            ::GetClassNameW(window, name, 32);
            // Counted by class and not by visibility, so hidden forms are included and menus and
            // message boxes are not.
            if (::lstrcmpW(name, L"ToolkitForm") == 0)
                ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&made));
    return made;
}

bool Active(const toolkit::TForm& form)
{
    // The active window of this thread, so windows of other programs never appear here.
    return ::GetActiveWindow() == WindowOf(form);
}

bool HasFocus(const toolkit::TControl& control)
{
    return ::GetFocus() == RecordOf(control).window;
}

bool MenuOpen(const toolkit::TPopupMenu& menu)
{
    return MenuWindowShows(RecordOf(menu).menu);
}

std::optional<ScreenPoint> OpenMenuCorner()
{
    // With a submenu open as well, this is the first menu window Windows lists.
    HWND menu = ThreadWindow(L"#32768", [](HWND) { return true; });
    if (menu == nullptr)
        return std::nullopt;
    RECT area{};
    ::GetWindowRect(menu, &area);
    return ScreenPoint{area.left, area.top};
}

bool SubmenuOpen(const toolkit::TMenuItem& item)
{
    return MenuWindowShows(RecordOf(item).submenu);
}

PictureSize ShownPicture(const toolkit::TImage& image)
{
    HWND control = RecordOf(image).window;
    HBITMAP bitmap = nullptr;
    // Zeroed, so that the clean-up below has nothing to delete for a plain bitmap, which stays the
    // control's property.
    ICONINFO icon{};
    if ((::GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        auto* shown = reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0));
        // GetIconInfo makes new bitmaps that the caller owns, hence the deletes further down.
        if (shown == nullptr || !::GetIconInfo(shown, &icon))
            return {};
        bitmap = icon.hbmColor != nullptr ? icon.hbmColor : icon.hbmMask;
    } else {
        bitmap = reinterpret_cast<HBITMAP>(::SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
    BITMAP size{};
    // Measured before the deletes below, since `bitmap` may be one of the icon's.
    const bool known = bitmap != nullptr && ::GetObjectW(bitmap, sizeof size, &size) != 0;
    if (icon.hbmColor != nullptr)
        ::DeleteObject(icon.hbmColor);
    if (icon.hbmMask != nullptr)
        ::DeleteObject(icon.hbmMask);
    // A bitmap's height can be negative, to mark its row order, so the sign is dropped.
    return known ? PictureSize{size.bmWidth, std::abs(size.bmHeight)} : PictureSize{};
}

TitleBar TitleBarOf(const toolkit::TForm& form)
{
    const LONG_PTR style = ::GetWindowLongPtrW(WindowOf(form), GWL_STYLE);
    // The minimize and maximize boxes are drawn only beside the system menu, so their bits count
    // for nothing without WS_SYSMENU.
    return {(style & WS_SYSMENU) != 0, (style & WS_SYSMENU) && (style & WS_MINIMIZEBOX),
            (style & WS_SYSMENU) && (style & WS_MAXIMIZEBOX), (style & WS_THICKFRAME) != 0};
}

std::optional<ShownBox> ShownMessageBox()
{
    // A message box is a window of the standard dialog class, so another visible dialog of this
    // thread would be found as well.
    HWND box = ThreadWindow(L"#32770", [](HWND) { return true; });
    if (box == nullptr)
        return std::nullopt;
    ShownBox shown{WindowText(box), WindowText(::GetDlgItem(box, 0xFFFF)), false};
    ::EnumChildWindows(
        box,
        [](HWND control, LPARAM data) noexcept -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(control, name, 16);
            // Window class names ignore case, hence the comparison that does so too.
            if (::lstrcmpiW(name, L"Static") == 0 && ::IsWindowVisible(control) &&
                (::GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                ::SendMessageW(control, STM_GETICON, 0, 0) != 0)
                *reinterpret_cast<bool*>(data) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown.errorIcon));
    return shown;
}

ScreenPoint ScreenCorner(const toolkit::TForm& form)
{
    // The client area's own origin turned into screen coordinates, which leaves out the title bar
    // and the frame.
    POINT corner{0, 0};
    ::ClientToScreen(WindowOf(form), &corner);
    return {corner.x, corner.y};
}

} // namespace contract
