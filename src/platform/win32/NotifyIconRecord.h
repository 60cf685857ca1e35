#pragma once

#include "platform/NotificationArea.h"
#include "platform/win32/Win32.h"

#include <shellapi.h>

namespace platform::win32 {

// The shell's record for `data`, in the form the running Windows checks: the
// whole structure this program is built with (cbSize its real size), the
// tooltip in UTF-16. Only the fields of the first form are filled.
NOTIFYICONDATAW ShellRecord(const NotifyIconData& data);

} // namespace platform::win32
