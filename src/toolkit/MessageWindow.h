#pragma once

#include "platform/WindowManager.h"

namespace toolkit {

// A hidden message window whose messages go to `handler`. Whatever the
// handler raises is reported by the default error handler, and that message's
// result is 0.
platform::WindowHandle AllocateHWnd(platform::WindowManager& windows, platform::MessageHandler handler);
void DeallocateHWnd(platform::WindowManager& windows, platform::WindowHandle window);

} // namespace toolkit
