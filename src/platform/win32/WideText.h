#pragma once

#include "platform/win32/Win32.h"

#include <string>
#include <string_view>

namespace platform::win32 {

// The interfaces above carry UTF-8; Windows' wide functions take UTF-16.
// Invalid sequences become U+FFFD rather than cutting the text short.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's own description of an error code, in the user's language,
// without the trailing line break; "Error N" when the system has none.
std::string SystemErrorText(DWORD code);

} // namespace platform::win32
