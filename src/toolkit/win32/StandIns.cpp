#include "toolkit/win32/StandIns.h"

#include "platform/Callbacks.h"

#include <cwchar>

namespace toolkit::win32 {
namespace {

HWND lastActive = nullptr;
bool lostToStandIn = false;

// After a take-back the tray may not be done: the form looks again for a
// while. The whole docking takes a few milliseconds.
constexpr UINT_PTR WatchTimer = 0x5374; // on the form's window
constexpr UINT WatchStep = 50;          // ms
constexpr int WatchSteps = 10;
int watchLeft = 0;

bool HasClass(HWND window, const wchar_t* name)
{
    wchar_t found[32] = {};
    return window != nullptr && ::GetClassNameW(window, found, 32) != 0 && std::wcscmp(found, name) == 0;
}

// Wine's stand-in for another client's window, a window inside one, or
// Wine's window for a tray icon (which an XEmbed tray holds).
bool IsStandIn(HWND window)
{
    return window != nullptr && (HasClass(::GetAncestor(window, GA_ROOT), L"__wine_x11_foreign_window") ||
                                 HasClass(window, L"__winex11_tray_icon"));
}

void CALLBACK LookAgain(HWND form, UINT, UINT_PTR, DWORD)
{
    if (--watchLeft <= 0)
        ::KillTimer(form, WatchTimer);
    TakeBackFromStandIn(form);
}

} // namespace

void FormActivated(HWND form)
{
    if (form != lastActive)
        watchLeft = 0; // a watch is for the form it took the foreground for
    lastActive = form;
    lostToStandIn = false;
}

void FormDeactivated(HWND form)
{
    if (form == lastActive)
        lostToStandIn = IsStandIn(::GetForegroundWindow());
    ::PostMessageW(form, CheckForegroundMessage, 0, 0);
}

void TakeBackFromStandIn(HWND form)
{
    if (form != lastActive || !::IsWindowVisible(form) || !::IsWindowEnabled(form) || ::IsIconic(form))
        return;
    HWND foreground = ::GetForegroundWindow();
    const bool nobody = foreground == nullptr || foreground == ::GetDesktopWindow();
    if (!IsStandIn(foreground) && !(nobody && (lostToStandIn || watchLeft > 0)))
        return;
    ::SetForegroundWindow(form);
    if (watchLeft <= 0 && ::SetTimer(form, WatchTimer, WatchStep, platform::GuardedCallback<&LookAgain>) != 0)
        watchLeft = WatchSteps;
}

} // namespace toolkit::win32
