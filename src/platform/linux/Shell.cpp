#include "platform/Shell.h"

#include <gio/gio.h>

namespace platform {

void OpenAddress(const std::string& address)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
        g_clear_error(&error);
}

} // namespace platform
