#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one UTF-8 codec of every layer: strict UTF-8 as RFC 3629 has it. No
// overlong form, no surrogate (U+D800 to U+DFFF), nothing past U+10FFFF;
// noncharacters (U+FFFE, U+FDD0...) are characters like any other.
namespace platform::utf8 {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// The character that starts at `at`, and `at` moved past it. A malformed
// sequence gives none and `at` moves past the longest start of a character
// it holds, at least one byte: each such piece stands for one U+FFFD, as
// the Unicode standard recommends.
std::optional<char32_t> Next(std::string_view text, std::size_t& at);

bool IsValid(std::string_view text);

// Each malformed piece as U+FFFD.
std::u32string Decode(std::string_view text);
// Valid text as it is; each malformed piece as U+FFFD.
std::string Repaired(std::string_view text);

// A surrogate or a value past U+10FFFF, which no UTF-8 holds, as U+FFFD.
void Append(std::string& out, char32_t character);
std::string Encode(std::u32string_view text);

} // namespace platform::utf8
