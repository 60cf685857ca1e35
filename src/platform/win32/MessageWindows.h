#pragma once

#include "platform/WindowManager.h"

namespace platform::win32 {

// The window that carries the program's taskbar button, as the toolkit
// chooses it; ApplicationWindow() gives 0 until it is set.
void SetApplicationWindow(WindowHandle window);

// The window class of the hidden message windows.
inline constexpr const wchar_t* MessageWindowClass = L"HiddenMessageWindow";

} // namespace platform::win32
