#include "platform/Http.h"

namespace platform {

// WinInet's requests are sent when they are opened.
std::unique_ptr<HttpPrefetch> PrefetchUrl(const std::string&, const std::string&, const HttpLimits&)
{
    return std::make_unique<HttpPrefetch>();
}

} // namespace platform
