/*
 * Makes and frees message windows, wrapping each handler in GuardedOr so that its exceptions do
 * not reach the code that calls it.
 */
#include "toolkit/MessageWindow.h"

#include "toolkit/Guard.h"

namespace toolkit {

platform::WindowHandle AllocateHWnd(platform::WindowManager& windows, platform::MessageHandler handler)
{
    return windows.AllocateWindow(GuardedOr<platform::MessageResult>(0, std::move(handler)));
}

void DeallocateHWnd(platform::WindowManager& windows, platform::WindowHandle window)
{
    windows.DeallocateWindow(window);
}

} // namespace toolkit
