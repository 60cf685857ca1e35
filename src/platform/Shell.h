#pragma once

#include <string>

namespace platform {

// Hands an address to the desktop's default handler for its scheme: the web
// browser for http: and https:, the mail program for mailto:. The address
// travels as one argument, never through a command line. Any other scheme
// (file:, javascript:, a scheme some program registered) is not handed over:
// addresses can come from web pages. Failures are not reported, and neither
// is what the handler does with the address.
void OpenAddress(const std::string& address);

// Whether OpenAddress hands `address` over: its scheme is http, https or
// mailto, in any letter case.
bool IsOpenableAddress(const std::string& address);

} // namespace platform
