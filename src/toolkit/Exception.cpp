#include "toolkit/Exception.h"

namespace toolkit {

std::string FormatErrorText(const std::string& pattern, const std::string& argument)
{
    std::string message = pattern;
    // Only the first "%s" is a placeholder; the argument is never scanned again,
    // so a name that itself contains "%s" comes out as written.
    if (const auto at = message.find("%s"); at != std::string::npos)
        message.replace(at, 2, argument);
    return message;
}

} // namespace toolkit
