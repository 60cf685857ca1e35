#include "platform/Shell.h"

#include <gio/gio.h>

namespace platform {

void OpenAddress(const std::string& address)
{
    if (!IsOpenableAddress(address))
        return;
    // GIO finds the default program for the scheme (x-scheme-handler/... in
    // the desktop's mimeapps.list) and starts it with the address as an
    // argument of its own, without a shell.
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(WithoutAttachments(address).c_str(), nullptr, &error))
        g_clear_error(&error);
}

} // namespace platform
