/*
 * Converts between UTF-8 bytes and code points. Next is the one decoder: IsValid, Decode and
 * Repaired step through the text with it and differ only in what they do with a malformed piece.
 * Append is the one encoder, used by Encode and Repaired.
 */
#include "platform/Utf8.h"

namespace platform::utf8 {
namespace {

bool IsContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return byte >= low && byte <= high;
}

} // namespace

// The caller must ensure at < text.size(), since the lead byte is read unchecked. Moving past it
// at once guarantees progress, so the loops below end on any input.
std::optional<char32_t> Next(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    ++at;
    if (lead < 0x80)
        return lead;
    std::size_t length = 0;
    char32_t character = 0;
    // The second byte's range rules out overlong forms (E0, F0), surrogates
    // (ED) and values past U+10FFFF (F4); C0, C1 and F5 to FF start nothing.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return std::nullopt;
    }
    // The narrowed range holds for the second byte only; later bytes may be 80 to BF. E2 82 AC
    // gives 2, then 0x82, then 0x20AC.
    for (std::size_t i = 1; i < length; ++i, low = 0x80, high = 0xBF) {
        // The offending byte is not consumed, because it may start a character itself: E2 82 41
        // yields one failure and then "A".
        if (at == text.size() || !IsContinuation(static_cast<unsigned char>(text[at]), low, high))
            return std::nullopt;
        character = (character << 6) | (static_cast<unsigned char>(text[at]) & 0x3Fu);
        ++at;
    }
    return character;
}

bool IsValid(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        if (!Next(text, at))
            return false;
    }
    return true;
}

std::u32string Decode(std::string_view text)
{
    std::u32string result;
    // Each character or malformed piece takes at least one byte, so the result never outgrows
    // this.
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
        result += Next(text, at).value_or(ReplacementCharacter);
    return result;
}

std::string Repaired(std::string_view text)
{
    if (IsValid(text))
        return std::string(text);
    std::string result;
    for (std::size_t at = 0; at < text.size();)
        Append(result, Next(text, at).value_or(ReplacementCharacter));
    return result;
}

void Append(std::string& out, char32_t character)
{
    // Replacing first keeps the branches below to values that fit in one to four bytes.
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        character = ReplacementCharacter;
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

std::string Encode(std::u32string_view text)
{
    std::string result;
    // A lower bound, one byte per character; text beyond ASCII makes the string grow.
    result.reserve(text.size());
    for (char32_t character : text)
        Append(result, character);
    return result;
}

} // namespace platform::utf8
