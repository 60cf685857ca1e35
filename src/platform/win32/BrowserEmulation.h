#pragma once

#include <cstdint>
#include <string>

namespace platform::win32 {

// The engine mode IE 11 gives pages in its standards mode: without it the
// embedded browser control runs as IE 7, which has no HTML5 audio.
inline constexpr std::uint32_t Ie11StandardsMode = 11001;

// Asks for that mode for this program, by its executable's file name, in the
// current user's FEATURE_BROWSER_EMULATION key, and for pages scaled to the
// display's DPI (FEATURE_96DPI_PIXEL). Must run before the first browser
// control is created; false when the mode could not be stored.
bool RequestModernBrowserEngine(const std::string& executableFileName);

} // namespace platform::win32
