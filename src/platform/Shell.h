#pragma once

#include <string>

namespace platform {

// Hands an address (http:, https:, mailto:) to the desktop's default handler
// for its scheme. The address travels as one argument, never through a
// command line. What the handler does with it is not our business: failures
// are not reported.
void OpenAddress(const std::string& address);

} // namespace platform
