#pragma once

#include <string>

namespace platform {

// Hands an address to the desktop's default handler for its scheme: the web
// browser for http: and https:, the mail program for mailto:. The address
// travels as one argument, never through a command line. Any other scheme
// (file:, javascript:, a scheme some program registered) is not handed over:
// addresses can come from web pages. A mail address goes without the fields
// that would attach files (see WithoutAttachments). Failures are not
// reported, and neither is what the handler does with the address.
void OpenAddress(const std::string& address);

// Whether OpenAddress hands `address` over: its scheme is http, https or
// mailto, in any letter case.
bool IsOpenableAddress(const std::string& address);

// A mailto: address without the header fields whose name begins with
// "attach" (attach=, attachment=, in any letter case, %-encoded or not), which
// mail programs take as files to attach: a page could have the user send
// their own files unawares. Fields are cut at "?", "&" and ";" as the
// programs read them; other addresses come back as they are.
std::string WithoutAttachments(const std::string& address);

} // namespace platform
