#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Unicode character classes as the window system sees them; each backend
// answers them from its own tables.
bool IsLetterOrDigit(char32_t c);
char32_t LowerCase(char32_t c);

// UTF-8 text as characters and back, by the rule of platform/Utf8.h: each
// malformed piece counts as U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

} // namespace toolkit
