#pragma once

#include "platform/WindowManager.h"

namespace platform::desktop {

// While one lives, CursorPosition() gives `point`: where a tray host said the
// press happened. Hosts on the session bus report it with the press, and on
// Wayland it is the only place known.
class ReportedPointer {
public:
    explicit ReportedPointer(Point point);
    ~ReportedPointer();
    ReportedPointer(const ReportedPointer&) = delete;
    ReportedPointer& operator=(const ReportedPointer&) = delete;
};

} // namespace platform::desktop
