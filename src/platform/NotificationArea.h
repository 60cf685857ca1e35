#pragma once

#include "platform/WindowManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace platform {

enum NotifyAction : std::uint32_t {
    NotifyAdd = 0,    // NIM_ADD
    NotifyModify = 1, // NIM_MODIFY
    NotifyDelete = 2, // NIM_DELETE
};

// Which fields of the record an action takes.
enum NotifyFlag : std::uint32_t {
    NotifyMessageField = 1, // NIF_MESSAGE: uCallbackMessage
    NotifyIconField = 2,    // NIF_ICON: hIcon
    NotifyTipField = 4,     // NIF_TIP: szTip
};

// Mouse activity on an icon, as the callback message's lParam.
enum MouseMessage : LParam {
    MouseMove = 512,            // WM_MOUSEMOVE
    LeftButtonDown = 513,       // WM_LBUTTONDOWN
    LeftButtonUp = 514,         // WM_LBUTTONUP
    LeftButtonDoubleClick = 515,
    RightButtonDown = 516,      // WM_RBUTTONDOWN
    RightButtonUp = 517,
    RightButtonDoubleClick = 518,
    MiddleButtonDown = 519,
    MiddleButtonUp = 520,
    MiddleButtonDoubleClick = 521,
};

// The longest tooltip, in characters. szTip holds them in UTF-8 with a
// terminating null.
inline constexpr std::size_t MaxTipCharacters = 63;

// What names an icon and what it shows: the shell's notification-icon record
// in its first form. An icon is known by hWnd and uID together; mouse
// activity on it is sent to hWnd as uCallbackMessage, with uID as wParam and
// the mouse message as lParam.
struct NotifyIconData {
    std::uint32_t cbSize = 0; // 88 in the first form
    WindowHandle hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    WindowMessage uCallbackMessage = 0;
    IconHandle hIcon = nullptr;
    char szTip[MaxTipCharacters * 4 + 1] = {};
};

// Takes into `kept` the fields that `change` names in its uFlags, as a modify
// does, and counts them among those `kept` holds.
inline void TakeNamedFields(NotifyIconData& kept, const NotifyIconData& change)
{
    if (change.uFlags & NotifyMessageField)
        kept.uCallbackMessage = change.uCallbackMessage;
    if (change.uFlags & NotifyIconField)
        kept.hIcon = change.hIcon;
    if (change.uFlags & NotifyTipField)
        std::memcpy(kept.szTip, change.szTip, sizeof kept.szTip);
    kept.uFlags |= change.uFlags & (NotifyMessageField | NotifyIconField | NotifyTipField);
}

// A popup menu of the toolkit's (a GtkMenu on Linux, an HMENU on Windows),
// opaque here; 0 for none.
struct PopupMenuObject;
using MenuHandle = PopupMenuObject*;

// Told, from the message loop, that a shown icon left the screen because the
// tray that showed it went away (false), or that a tray shows it again
// (true). A tray that comes back gets every shown icon without being asked.
using TrayChangeHandler = std::function<void(WindowHandle window, std::uint32_t id, bool onScreen)>;

// The desktop's notification area (system tray). Nothing it does is an
// error: an icon that cannot be shown is simply not there.
class NotificationArea {
public:
    virtual ~NotificationArea() = default;

    // Adds, modifies or deletes the icon the record names; false when the
    // request was not taken (an add of a known icon, a change of an unknown).
    // A new icon may reach the tray a moment later, from the message loop:
    // whether it is on screen is IconOnScreen's to say.
    virtual bool NotifyIcon(NotifyAction action, const NotifyIconData& data) = 0;

    // Whether a tray on the desktop shows the icon at this moment.
    virtual bool IconOnScreen(WindowHandle window, std::uint32_t id) = 0;

    // Gives the shown icon the menu that its right press opens, or none, for
    // trays that draw an icon's menu themselves; the icon keeps it until it
    // is deleted or given another. The menu must outlive that. False for an
    // unknown icon. Trays that only report presses need nothing of it.
    virtual bool SetIconMenu(WindowHandle /*window*/, std::uint32_t /*id*/, MenuHandle /*menu*/) { return false; }

    // Where the reports of trays going and coming go, for every icon; none
    // to stop them.
    virtual void SetTrayChangeHandler(TrayChangeHandler handler) = 0;
};

// The desktop's notification area: a StatusNotifierItem host when one is on
// the session bus, an XEmbed system tray otherwise. Mouse activity reaches
// the icon's window through SystemWindowManager(); a StatusNotifierItem host
// also gets the icon's menu over the bus.
NotificationArea& SystemNotificationArea();

} // namespace platform
