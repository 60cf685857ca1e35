#pragma once

#include "platform/WindowManager.h"

#include <functional>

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

// While one lives, messages sent or posted to the hidden windows are dropped,
// as if the program's thread were busy: a wait that runs the event loop for
// the desktop's sake lets no press on a tray icon act.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;
};

// Whether messages are held now: what acts on a press without a message
// (a menu exported to a tray host) asks this first.
bool MessagesHeld();

// Runs `work` from the loop once messages are no longer held, in turn with
// what is queued then; at the next turn when they are not held now.
void AfterHeldMessages(std::function<void()> work);

} // namespace platform::desktop
