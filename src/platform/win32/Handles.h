#pragma once

#include "platform/WindowManager.h"
#include "platform/win32/Win32.h"

// The OS-neutral headers carry windows and icons as opaque values; on Win32
// they are the system's own handles.
namespace platform::win32 {

inline HWND ToHwnd(WindowHandle window)
{
    return reinterpret_cast<HWND>(window);
}

inline WindowHandle FromHwnd(HWND window)
{
    return reinterpret_cast<WindowHandle>(window);
}

inline HICON ToHicon(IconHandle icon)
{
    return reinterpret_cast<HICON>(icon);
}

inline IconHandle FromHicon(HICON icon)
{
    return reinterpret_cast<IconHandle>(icon);
}

} // namespace platform::win32
