#pragma once

#include "platform/win32/Win32.h"

namespace toolkit::win32 {

// Under Wine, another X client's windows have stand-ins of Wine's own, and
// Wine activates them when an XEmbed tray takes an icon: first the stand-in
// for the tray's window, then the icon inside it; the tray's "window
// deactivated" may then leave no window active at all. No user chose that,
// and the form that was active would be left without the keyboard, so it
// takes the foreground back. Nothing of this happens outside Wine.

// Posted to a form to look at who has the foreground.
inline constexpr UINT CheckForegroundMessage = WM_APP + 1;

// A form became active, or lost the activation.
void FormActivated(HWND form);
void FormDeactivated(HWND form);

// On CheckForegroundMessage: a form still on screen takes the foreground
// back when a stand-in has it, or when nothing has it and a stand-in had it
// as the form lost it (or took it from the form a moment ago).
void TakeBackFromStandIn(HWND form);

} // namespace toolkit::win32
