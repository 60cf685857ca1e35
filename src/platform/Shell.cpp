#include "platform/Shell.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool IsOpenableAddress(const std::string& address)
{
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = address.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace platform
