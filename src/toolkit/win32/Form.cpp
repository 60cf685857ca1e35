/*
 * Builds a form's native window, menus and controls from its layout and runs the form from then
 * on. BuildForm makes one ControlRecord for each layout entry; the record joins the entry to its
 * window or menu, its command number and its handlers. Messages reach the form through a pointer
 * stored in the window, which MakeNative sets after building and the destructor clears.
 * HandleFormMessage then finds the record a message concerns and calls its handler. Closing hides
 * a form rather than destroying it, which is also what ends ShowModal's loop.
 */
#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/Menus.h"
#include "toolkit/ReadableColour.h"
#include "toolkit/win32/DialogKeys.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Native.h"
#include "toolkit/win32/StandIns.h"

#include "platform/Callbacks.h"
#include "platform/win32/MessageWindows.h"
#include "platform/win32/WideText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace toolkit {

using platform::win32::Narrow;
using platform::win32::Widen;
using win32::ControlRecord;
namespace layout = win32::layout;

namespace {

// ShowModal recognises the toolkit's own forms by this class name.
constexpr const wchar_t* FormClass = L"ToolkitForm";
constexpr const wchar_t* PlaceClass = L"ToolkitBrowserPlace";
constexpr UINT FirstCommand = 100; // clear of IDOK and IDCANCEL

// Declared ahead because RegisterClasses needs its address, while its body needs the handlers
// further down.
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

LRESULT CALLBACK PlaceProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The browser fills its place.
    if (message == WM_SIZE) {
        // WM_SIZE carries the new client size in lParam, so the child gets exactly the place's
        // inner area. Before a browser is there, there is no child to move.
        if (HWND child = ::GetWindow(window, GW_CHILD))
            ::MoveWindow(child, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses()
{
    // The initialiser of a static runs once, so every form can call this before making its window.
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = FormProcedure;
        form.hInstance = ::GetModuleHandleW(nullptr);
        form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // A class background given as a system colour must be the colour's index plus one.
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.hIcon = win32::ProgramIcon(::GetSystemMetrics(SM_CXICON));
        form.hIconSm = win32::ProgramIcon(::GetSystemMetrics(SM_CXSMICON));
        form.lpszClassName = FormClass;
        ::RegisterClassExW(&form);
        WNDCLASSEXW place{};
        place.cbSize = sizeof place;
        place.lpfnWndProc = PlaceProcedure;
        place.hInstance = ::GetModuleHandleW(nullptr);
        place.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        place.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        place.lpszClassName = PlaceClass;
        ::RegisterClassExW(&place);
        return true;
    }();
    (void)registered;
}

HFONT MakeFont(unsigned style, int dpi)
{
    // The layouts' face: 8-point MS Sans Serif is 11 pixels high.
    int height = 11;
    // With both height bits set, 13 wins, as it is tested last.
    if (style & layout::Height9)
        height = 9;
    if (style & layout::Height13)
        height = 13;
    LOGFONTW font{};
    // A negative height asks for the height of the characters without the leading above them. At
    // 144 DPI, 11 becomes 16.5 and so -17.
    font.lfHeight = -win32::Scaled(height, dpi);
    font.lfWeight = (style & layout::Bold) ? FW_BOLD : FW_NORMAL;
    // Links are underlined whether or not the layout asks for it.
    font.lfUnderline = (style & (layout::Underlined | layout::Link)) ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    win32::SetLayoutFace(font, dpi);
    return ::CreateFontIndirectW(&font);
}

// A virtual key and modifiers from a layout's shortcut ("Ctrl+F3"); false
// for none.
bool ParseShortcut(const std::string& text, ACCEL& accel)
{
    std::string rest = text;
    // "Ctrl+F3" sets FCONTROL, leaves "F3" and gives VK_F1 + 3 - 1, which is VK_F3.
    BYTE flags = FVIRTKEY;
    if (rest.rfind("Ctrl+", 0) == 0) {
        flags |= FCONTROL;
        rest = rest.substr(5);
    }
    // Only F1 to F12 are understood; "F13" or "Ctrl+A" gives false and the item gets no
    // accelerator.
    if (rest.size() >= 2 && rest[0] == 'F') {
        const int number = std::atoi(rest.c_str() + 1);
        if (number >= 1 && number <= 12) {
            accel.fVirt = flags;
            accel.key = static_cast<WORD>(VK_F1 + number - 1);
            return true;
        }
    }
    return false;
}

// A control's place on the form: group boxes hold no windows here (they would
// not pass their children's clicks on), so what sits in one is placed
// relative to the form.
POINT FormPosition(const layout::Form& form, const layout::Control& control)
{
    POINT at{control.left, control.top};
    // Adds up the group boxes from the inside out: a control at (10, 20) in a box at (8, 16) lands
    // at (18, 36). The first parent that is no group box, or is not found, ends the walk.
    for (const char* parent = control.parent; parent != nullptr && *parent != '\0';) {
        const layout::Control* holder = layout::FindControl(form, parent);
        if (holder == nullptr || holder->kind != layout::Kind::GroupBox)
            break;
        at.x += holder->left;
        at.y += holder->top;
        parent = holder->parent;
    }
    return at;
}

} // namespace

ControlRecord* TForm::Native::Find(const std::string& name) const
{
    // Names are compared as text and the first match in layout order wins; null when there is
    // none.
    for (const auto& record : records)
        if (name == record->entry->name)
            return record.get();
    return nullptr;
}

ControlRecord* TForm::Native::FindCommand(UINT command) const
{
    for (const auto& record : records)
        if (record->command == command)
            return record.get();
    return nullptr;
}

ControlRecord* TForm::Native::FindControlWindow(HWND control) const
{
    // Must not be asked for null: menu records have a null window and would be found.
    for (const auto& record : records)
        if (record->window == control)
            return record.get();
    return nullptr;
}

ControlRecord* TForm::Native::FindSubmenu(HMENU submenu) const
{
    for (const auto& record : records)
        if (record->submenu == submenu)
            return record.get();
    return nullptr;
}

namespace win32 {

std::wstring MenuLabel(const std::string& accessKeyLabel, const std::string& shortcut)
{
    std::string text;
    // "_Find & mark a__b" becomes "&Find && mark a_b". The doubled underscore has to be tested
    // before the single one, or it would read as two marks.
    for (std::size_t i = 0; i < accessKeyLabel.size(); ++i) {
        const char c = accessKeyLabel[i];
        if (c == '_' && i + 1 < accessKeyLabel.size() && accessKeyLabel[i + 1] == '_') {
            text += '_';
            ++i;
        } else if (c == '_') {
            text += '&';
        } else if (c == '&') {
            text += "&&";
        } else {
            text += c;
        }
    }
    if (!shortcut.empty())
        text += "\t" + shortcut;
    return Widen(text);
}

// Labels the items of one menu anew from their plain captions. All of them go to AccessKeyLabels
// together, so a change to one caption may move the keys of its neighbours. The items must already
// be in the menu, with their positions noted.
void AssignAccessKeys(TForm::Native& form, HMENU menu)
{
    std::vector<ControlRecord*> items;
    std::vector<std::string> captions;
    for (const auto& record : form.records) {
        if (record->entry->kind == layout::Kind::MenuItem && record->menu == menu) {
            items.push_back(record.get());
            captions.push_back(record->caption);
        }
    }
    const std::vector<std::string> labels = AccessKeyLabels(captions);
    // The labels are matched to the items by index, so both lists must keep the same order.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The bar shows no shortcuts; its menus do, after a tab.
        std::wstring label = MenuLabel(labels[i], menu == form.menuBar ? "" : items[i]->entry->shortcut);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = label.data();
        ::SetMenuItemInfoW(menu, static_cast<UINT>(items[i]->position), TRUE, &info);
    }
    // Windows does not redraw a window's menu bar by itself when an item changes.
    if (menu == form.menuBar && form.window != nullptr)
        ::DrawMenuBar(form.window);
}

void SetControlText(ControlRecord& record, const std::string& text)
{
    // Buttons and group boxes read "&" as a mark, so their text is converted; labels are made with
    // SS_NOPREFIX and take it as it is.
    if (record.entry->kind != layout::Kind::Label) {
        ::SetWindowTextW(record.window, ButtonText(record, text).c_str());
        return;
    }
    ::SetWindowTextW(record.window, Widen(text).c_str());
    // A layout width below zero means the label fits its text; a fixed width is left alone.
    if (record.entry->width >= 0)
        return;
    // Labels take the size of their text, or it would be clipped.
    HDC context = ::GetDC(record.window);
    // Without the label's own font in the context the text would be measured in the default one.
    // The previous font goes back before the context is released.
    HGDIOBJ previous = ::SelectObject(context, record.font);
    const std::wstring wide = Widen(text);
    RECT room{0, 0, 0, 0};
    ::DrawTextW(context, wide.empty() ? L" " : wide.c_str(), -1, &room, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(context, previous);
    ::ReleaseDC(record.window, context);
    const int height =
        record.entry->height >= 0 ? win32::Scaled(record.entry->height, win32::DpiOf(record.window)) : room.bottom;
    ::SetWindowPos(record.window, nullptr, 0, 0, wide.empty() ? 0 : room.right, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(::GetParent(record.window), nullptr, TRUE);
}

std::string ControlText(const ControlRecord& record)
{
    const int length = ::GetWindowTextLengthW(record.window);
    // One character more than the length, for the terminating null. The text is then cut to what
    // was really copied, because the reported length may be larger.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(record.window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return record.entry->kind == layout::Kind::Label ? Narrow(text) : ButtonCaption(record, text);
}

// Turns a control into its record and checks that the layout gives it the expected kind. A
// mismatch between program and layout thus fails by name here, and not later in some window call.
ControlRecord& Expect(const TControl& control, layout::Kind kind, const char* what)
{
    ControlRecord* record = RecordOf(control.Native());
    if (record == nullptr || record->entry->kind != kind)
        throw std::logic_error("control " + control.Name() + " is no " + what);
    return *record;
}

void ShowForm(TForm& form, bool bringToFront)
{
    HWND window = form.Backend().window;
    // The handler runs before the window appears, so what it sets is there from the first drawing.
    // A form that is already visible does not run it again.
    if (!::IsWindowVisible(window))
        form.RunShowHandler();
    ::ShowWindow(window, SW_SHOW);
    if (bringToFront)
        ::SetForegroundWindow(window);
}

} // namespace win32

namespace {

// The layouts' blue where it reads on the dialogs' face colour, else the
// blue that does (a high-contrast or dark scheme).
COLORREF ReadableLinkColour()
{
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // Windows keeps a channel as 0 to 255 and TColour as 0 to 1. On the way back the value is
    // rounded, not cut, so 127.5 becomes 128.
    const auto colour = [](COLORREF value) {
        return TColour{GetRValue(value) / 255.0, GetGValue(value) / 255.0, GetBValue(value) / 255.0};
    };
    const TColour chosen = ReadableOn(colour(RGB(0, 0, 255)), colour(face));
    const auto channel = [](double value) { return static_cast<BYTE>(std::lround(value * 255)); };
    return RGB(channel(chosen.red), channel(chosen.green), channel(chosen.blue));
}

// Builds the window and every control of its layout.
std::unique_ptr<TForm::Native> BuildForm(const std::string& name, TForm* owner)
{
    RegisterClasses();
    auto native = std::make_unique<TForm::Native>();
    native->layout = layout::FindForm(name);
    // Thrown before anything native exists.
    if (native->layout == nullptr)
        throw std::logic_error("layout without window " + name);
    const layout::Form& form = *native->layout;

    // Menus first: the menu bar belongs to the window when it is made.
    UINT nextCommand = FirstCommand;
    std::vector<ACCEL> accelerators;
    for (const layout::Control& entry : form.controls) {
        auto record = std::make_unique<ControlRecord>();
        // Points into the layout itself, which must therefore outlive the form.
        record->entry = &entry;
        record->form = native.get();
        switch (entry.kind) {
        case layout::Kind::MenuBar:
            record->menu = ::CreateMenu();
            native->menuBar = record->menu;
            break;
        case layout::Kind::Menu:
            record->menu = ::CreatePopupMenu();
            // The item has to precede its submenu in the layout, as only records already built are
            // found. A menu without such a parent stays a popup of its own, which the destructor
            // frees.
            if (ControlRecord* item = native->Find(entry.parent)) {
                item->submenu = record->menu;
                MENUITEMINFOW info{};
                info.cbSize = sizeof info;
                info.fMask = MIIM_SUBMENU;
                info.hSubMenu = record->menu;
                ::SetMenuItemInfoW(item->menu, static_cast<UINT>(item->position), TRUE, &info);
            }
            break;
        case layout::Kind::MenuItem: {
            ControlRecord* holder = native->Find(entry.parent);
            record->menu = holder != nullptr ? holder->menu : nullptr;
            // Each item takes the next number, and its accelerator is given the same one, so a
            // click and a shortcut find the same record.
            record->command = nextCommand++;
            record->caption = entry.text;
            if (record->menu != nullptr) {
                // The count before appending is the new item's position, counted from 0. It stays
                // right only as long as no item is inserted or removed.
                record->position = ::GetMenuItemCount(record->menu);
                ::AppendMenuW(record->menu, MF_STRING, record->command, Widen(entry.text).c_str());
            }
            ACCEL accel{};
            if (ParseShortcut(entry.shortcut, accel)) {
                accel.cmd = static_cast<WORD>(record->command);
                accelerators.push_back(accel);
            }
            break;
        }
        default:
            break;
        }
        // The vector owns the records by pointer, so a ControlRecord* stays valid while the list
        // grows.
        native->records.push_back(std::move(record));
    }
    if (!accelerators.empty())
        native->accelerators = ::CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));

    // A fixed frame: dialogs with the close button only, the main window
    // also with the minimise button.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    DWORD extended = 0;
    if (form.dialog)
        extended |= WS_EX_DLGMODALFRAME;
    else
        style |= WS_MINIMIZEBOX;
    // There is no window yet to ask, so the frame is sized for the system's DPI and corrected
    // after creation.
    const SIZE frame = win32::FrameForClient(form.clientWidth, form.clientHeight, style, extended,
                                             native->menuBar != nullptr, win32::DpiOf(nullptr));
    // Other forms are owned by the main window, which keeps them above it. The main form itself,
    // and a form built before there is one, gets no owner.
    TForm* main = Application->MainForm();
    HWND ownerWindow = main != nullptr && main != owner ? main->Backend().window : nullptr;
    native->window = ::CreateWindowExW(extended, FormClass, Widen(form.caption).c_str(), style, CW_USEDEFAULT,
                                       CW_USEDEFAULT, frame.cx, frame.cy, ownerWindow,
                                       native->menuBar, ::GetModuleHandleW(nullptr), owner);
    if (native->window == nullptr)
        throw std::runtime_error("cannot create window " + name);
    // From here on this DPI counts, since Windows may have put the window on a monitor of another
    // scale.
    const int dpi = win32::FitFrameToDpi(native->window, form.clientWidth, form.clientHeight, style, extended,
                                         native->menuBar != nullptr);
    // Left until now because the access keys need every item of a menu, and the bar needs its
    // window to be redrawn.
    for (auto& record : native->records)
        if (record->entry->kind == layout::Kind::MenuBar || record->entry->kind == layout::Kind::Menu)
            win32::AssignAccessKeys(*native, record->menu);

    // Then the controls, in layout order, which is also their tab order.
    for (auto& record : native->records) {
        const layout::Control& entry = *record->entry;
        // Group boxes are siblings of what they enclose, so each position is worked out from the
        // form's corner.
        const POINT position = FormPosition(form, entry);
        const RECT place = win32::ScaledPlace(position.x, position.y, entry.width, entry.height, dpi);
        const POINT at{place.left, place.top};
        const DWORD visible = entry.visible ? WS_VISIBLE : 0;
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        // Becomes the control's window id. The number is used up only if a window is made, at the
        // end of the loop, where the record gets the same one.
        const HMENU id = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nextCommand));
        switch (entry.kind) {
        case layout::Kind::Label: {
            record->link = (entry.style & layout::Link) != 0;
            record->handCursor = entry.clickable;
            record->font = MakeFont(entry.style, dpi);
            native->fonts.push_back(record->font);
            // Clickable ones take the mouse (SS_NOTIFY); their clicks are
            // told apart by the toolkit.
            DWORD labelStyle = WS_CHILD | visible | SS_LEFT | SS_NOPREFIX;
            // Without SS_NOTIFY a static control lets the mouse through to the form and would see
            // neither clicks nor the hand cursor.
            if (entry.clickable)
                labelStyle |= SS_NOTIFY;
            // A label without a layout size starts at width 0 and 13 layout pixels high;
            // SetControlText then fits it.
            record->window = ::CreateWindowExW(0, L"STATIC", L"", labelStyle, at.x, at.y,
                                               entry.width >= 0 ? place.right - at.x : 0,
                                               entry.height >= 0 ? place.bottom - at.y : win32::Scaled(13, dpi),
                                               native->window, id, instance, nullptr);
            ::SendMessageW(record->window, WM_SETFONT, reinterpret_cast<WPARAM>(record->font), FALSE);
            // Follows the font, because the label's size is measured with it.
            win32::SetControlText(*record, entry.text);
            break;
        }
        case layout::Kind::Image: {
            // The program's icon is loaded from the executable at the right size; other pictures
            // arrive later through STM_SETIMAGE, so their control starts empty.
            const bool icon = std::string(entry.picture).ends_with("icon.png");
            record->window = ::CreateWindowExW(0, L"STATIC", L"",
                                               WS_CHILD | visible | (icon ? SS_ICON | SS_REALSIZEIMAGE : SS_BITMAP),
                                               at.x, at.y, entry.width >= 0 ? place.right - at.x : 0,
                                               entry.height >= 0 ? place.bottom - at.y : 0, native->window, id,
                                               instance, nullptr);
            if (icon)
                ::SendMessageW(record->window, STM_SETICON,
                               reinterpret_cast<WPARAM>(win32::ProgramIconForDpi(48, dpi)), 0);
            break;
        }
        case layout::Kind::RadioButton:
        case layout::Kind::GroupBox: {
            const bool radio = entry.kind == layout::Kind::RadioButton;
            record->font = MakeFont(entry.style, dpi);
            native->fonts.push_back(record->font);
            // Plain radio buttons: the toolkit keeps the selection rules.
            const DWORD buttonStyle =
                WS_CHILD | visible | (radio ? BS_RADIOBUTTON | BS_NOTIFY | WS_TABSTOP : BS_GROUPBOX);
            record->window = ::CreateWindowExW(0, L"BUTTON", win32::ButtonText(*record, entry.text).c_str(),
                                               buttonStyle, at.x, at.y, place.right - at.x, place.bottom - at.y,
                                               native->window, id, instance, nullptr);
            ::SendMessageW(record->window, WM_SETFONT, reinterpret_cast<WPARAM>(record->font), FALSE);
            break;
        }
        case layout::Kind::Browser: {
            RECT client{};
            ::GetClientRect(native->window, &client);
            // A browser that fills the client area takes the real one as measured, not the
            // layout's scaled size, so rounding leaves no gap.
            const int width = entry.fillsClient ? client.right : place.right - at.x;
            const int height = entry.fillsClient ? client.bottom : place.bottom - at.y;
            record->window = ::CreateWindowExW(0, PlaceClass, L"", WS_CHILD | WS_CLIPCHILDREN | visible,
                                               entry.fillsClient ? 0 : at.x, entry.fillsClient ? 0 : at.y, width,
                                               height, native->window, id, instance, nullptr);
            break;
        }
        default:
            break;
        }
        // Menu records come through this loop with no window and keep the command numbers they
        // have.
        if (record->window != nullptr)
            record->command = nextCommand++;
    }
    return native;
}

// Handles a message for a form whose backend exists. A case that returns has dealt with the
// message; one that breaks leaves it to DefWindowProcW as well.
LRESULT HandleFormMessage(TForm& form, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TForm::Native& native = form.Backend();
    switch (message) {
    case WM_CLOSE:
        // Closing the main form ends the program; closing any other window
        // only hides it, so it keeps its texts and state for the next show.
        if (form.IsMainForm())
            Application->Terminate();
        else
            form.Hide();
        return 0;
    case WM_ACTIVATE:
        // As a dialog does: the focus goes back to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            win32::RememberFocus(native);
            win32::FormDeactivated(window);
        } else if (!HIWORD(wParam)) {
            win32::FormActivated(window);
            win32::RestoreFocus(native);
            // DefWindowProcW would put the focus on the form itself, so it is skipped once a
            // control has it.
            if (::GetFocus() != nullptr && ::GetAncestor(::GetFocus(), GA_ROOT) == window)
                return 0;
        }
        break;
    case win32::CheckForegroundMessage:
        win32::TakeBackFromStandIn(window);
        return 0;
    case WM_COMMAND: {
        // A control sends its window in lParam. Menus and accelerators send 0 there and their
        // command in the low word of wParam. The test also keeps a null window from matching a
        // menu record.
        ControlRecord* record = lParam != 0 ? native.FindControlWindow(reinterpret_cast<HWND>(lParam))
                                            : native.FindCommand(LOWORD(wParam));
        if (record != nullptr && record->onCommand)
            record->onCommand(HIWORD(wParam));
        return 0;
    }
    case WM_INITMENUPOPUP:
        if (ControlRecord* record = native.FindSubmenu(reinterpret_cast<HMENU>(wParam)))
            if (record->onSubmenuOpens)
                record->onSubmenuOpens();
        return 0;
    case WM_DPICHANGED:
        win32::ApplyDpiChange(native, wParam, lParam);
        return 0;
    // Labels ask for their colours here, and so do radio buttons and group boxes. The brush
    // returned is the system's own and must not be deleted.
    case WM_CTLCOLORSTATIC: {
        auto* context = reinterpret_cast<HDC>(wParam);
        ControlRecord* record = native.FindControlWindow(reinterpret_cast<HWND>(lParam));
        ::SetTextColor(context, record != nullptr && record->link ? ReadableLinkColour() : ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(context, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR: {
        ControlRecord* record = native.FindControlWindow(reinterpret_cast<HWND>(wParam));
        // Children pass this message to their parent first, and TRUE stops the child from setting
        // its own cursor afterwards.
        if (record != nullptr && record->handCursor && LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The form is known from the end of its construction on.
    auto* form = reinterpret_cast<TForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // The last message a window gets. The pointer is cleared for good, but the copy read above
    // still serves this call.
    if (message == WM_NCDESTROY)
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // Until the form has its backend, and once it is gone, the system's way.
    if (form == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    // The procedure is noexcept, so an exception leaving it would end the program; the handlers
    // run inside GuardCallback, with 0 as the result to fall back on.
    return platform::GuardCallback<LRESULT>(0, [&] { return HandleFormMessage(*form, window, message, wParam, lParam); });
}

} // namespace

TForm::TForm(const std::string& LayoutResource, const std::string& Name, TLayoutBuild When)
    : name_(Name), layoutResource_(LayoutResource)
{
    // Any other choice leaves the window unmade until something calls Build, as Show and ShowModal
    // do.
    if (When == TLayoutBuild::AtCreation)
        Build();
}

// The pointer is stored only after BuildForm returns, so messages sent while the controls are
// being made go to DefWindowProcW and do not meet a half-built form.
void TForm::MakeNative()
{
    // Layouts come from the tables built from the same files as GTK's.
    native_ = BuildForm(name_, this);
    ::SetWindowLongPtrW(native_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The first form stands in as the application's window until the main form is made.
    if (IsMainForm() || Application->MainForm() == nullptr)
        platform::win32::SetApplicationWindow(reinterpret_cast<platform::WindowHandle>(native_->window));
}

TForm::~TForm()
{
    // The controls go first, while the records they are connected to still exist.
    controls_.clear();
    if (native_ == nullptr)
        return;
    ::SetWindowLongPtrW(native_->window, GWLP_USERDATA, 0);
    // The window's pointer has just been cleared, so the messages of its destruction no longer
    // reach this object.
    if (native_->window != nullptr)
        ::DestroyWindow(native_->window); // takes its menu bar along
    // A menu with a parent hangs from an item and is destroyed along with the menu that holds it;
    // destroying it here too would be once too often.
    for (const auto& record : native_->records)
        if (record->entry->kind == win32::layout::Kind::Menu && record->entry->parent[0] == '\0')
            ::DestroyMenu(record->menu); // popups that belong to no bar
    if (native_->accelerators != nullptr)
        ::DestroyAcceleratorTable(native_->accelerators);
    // Fonts and bitmaps go only after the windows that were using them.
    for (HFONT font : native_->fonts)
        ::DeleteObject(font);
    for (HBITMAP bitmap : native_->bitmaps)
        ::DeleteObject(bitmap);
}

std::string TForm::ShownCaption() const
{
    HWND window = Backend().window;
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(window, text.data(), length + 1))));
    return Narrow(text);
}

void TForm::ShowCaption(const std::string& Value)
{
    ::SetWindowTextW(native_->window, Widen(Value).c_str());
}

bool TForm::Visible() const
{
    // A form not built yet counts as hidden, and asking does not build it.
    return built_ && ::IsWindowVisible(native_->window) != FALSE;
}

void TForm::SetVisible(bool Value)
{
    if (Value)
        win32::ShowForm(*this, false);
    else
        Hide();
}

void TForm::Show()
{
    Build();
    // A minimised window still counts as visible, so showing it would not bring it back to its
    // size.
    if (::IsIconic(native_->window))
        ::ShowWindow(native_->window, SW_RESTORE);
    win32::ShowForm(*this, true);
}

void TForm::Hide()
{
    if (built_)
        ::ShowWindow(native_->window, SW_HIDE);
}

void TForm::Close()
{
    // Takes the same way as the close box and returns when WM_CLOSE has been handled.
    if (built_)
        ::SendMessageW(native_->window, WM_CLOSE, 0, 0);
}

// Shows the form and returns once it is hidden, by the user or by the program. The steps depend on
// their order: the other forms are disabled before this one appears and enabled again only after
// its loop has ended.
void TForm::ShowModal()
{
    if (Application->Terminated())
        return;
    Build();
    // The other windows take no input meanwhile, as on every modal window.
    struct Disabling {
        HWND keep;
        std::vector<HWND> disabled;
    } disabling{native_->window, {}};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) noexcept -> BOOL {
            auto& state = *reinterpret_cast<Disabling*>(data);
            wchar_t name[32] = {};
            ::GetClassNameW(window, name, 32);
            // Only forms that are enabled now are noted. With one modal form over another, the
            // inner one therefore gives back just what it disabled, and the rest stays disabled
            // for the outer one.
            if (window != state.keep && ::lstrcmpW(name, FormClass) == 0 && ::IsWindowEnabled(window)) {
                // The form is noted before it is disabled, so none is left disabled without being
                // on the list.
                try {
                    state.disabled.push_back(window);
                } catch (...) {
                    return FALSE; // out of memory: this one stays enabled
                }
                ::EnableWindow(window, FALSE);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabling));
    std::vector<HWND>& disabled = disabling.disabled;
    native_->inModalLoop = true;
    Show();
    // Hiding is the signal to stop: WM_CLOSE hides the form, and the condition then holds.
    Application->Backend().RunLoop([this] { return !::IsWindowVisible(native_->window); });
    native_->inModalLoop = false;
    for (HWND window : disabled)
        ::EnableWindow(window, TRUE);
    // Does nothing after an ordinary close, but takes the form away if the loop ended with it
    // still visible.
    Hide();
    // The form was hidden while the others were still disabled and could not be activated, so the
    // main window is brought forward explicitly.
    if (TForm* main = Application->MainForm(); main != nullptr && main != this && main->Visible())
        ::SetForegroundWindow(main->Backend().window);
}

// The handle refers to a record owned by the form and must not be used after the form is gone.
NativeHandle TForm::ControlHandle(const std::string& name) const
{
    win32::ControlRecord* record = Backend().Find(name);
    if (record == nullptr)
        throw std::logic_error("layout without control " + name);
    return win32::HandleOf(record);
}

void TForm::ShowControlCaption(const std::string& control, const std::string& text)
{
    win32::ControlRecord* record = native_->Find(control);
    if (record == nullptr)
        throw std::logic_error("no caption on control " + control);
    switch (record->entry->kind) {
    case layout::Kind::MenuItem:
        // An unchanged caption is skipped, which spares relabelling the whole menu; a changed one
        // relabels its neighbours too.
        if (record->caption != text) {
            record->caption = text;
            win32::AssignAccessKeys(*native_, record->menu);
        }
        break;
    case layout::Kind::Label:
    case layout::Kind::GroupBox:
    case layout::Kind::RadioButton:
        win32::SetControlText(*record, text);
        break;
    default:
        throw std::logic_error("no caption on control " + control);
    }
}

std::string TForm::ShownControlCaption(const std::string& control) const
{
    win32::ControlRecord* record = Backend().Find(control);
    if (record == nullptr)
        throw std::logic_error("no caption on control " + control);
    switch (record->entry->kind) {
    case layout::Kind::MenuItem:
        // The plain caption as it was set, without the access key and shortcut that the menu
        // shows.
        return record->caption;
    case layout::Kind::Label:
    case layout::Kind::GroupBox:
    case layout::Kind::RadioButton:
        return win32::ControlText(*record);
    default:
        throw std::logic_error("no caption on control " + control);
    }
}

void TForm::ShowPosition(int left, int top)
{
    win32::PlaceOnWorkArea(native_->window, left, top);
}

void TForm::ShowDialogBorder()
{
    // The frame is a dialog's from the start (the layout says so).
}

} // namespace toolkit
