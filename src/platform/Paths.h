#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The interfaces carry paths as UTF-8. A std::filesystem::path made from a
// plain string reads it in the system's narrow encoding, which on Windows is
// the ANSI code page: a folder named with letters beyond it (a user name such
// as "Čtenář" under code page 1252, any Greek one) would be lost. Through
// char8_t every system reads the text as UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace platform
