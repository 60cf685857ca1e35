/*
 * Converts between UTF-8 and the UTF-16 of the wide Windows functions, and words system error
 * codes for display. An error text is fetched as UTF-16 and leaves through Narrow, so callers get
 * UTF-8.
 */
#include "platform/win32/WideText.h"

#include "platform/Utf8.h"

#include <climits>

namespace platform::win32 {

// By the codec every layer uses, not the system's, whose handling of
// malformed UTF-8 differs between versions (and from Wine's).
std::wstring Widen(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t character = utf8::Next(text, at).value_or(utf8::ReplacementCharacter);
        if (character < 0x10000) {
            wide += static_cast<wchar_t>(character);
        } else {
            // Past U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits 0x3D
            // give 0xD83D and whose low ten bits 0x200 give 0xDE00.
            wide += static_cast<wchar_t>(0xD800 + ((character - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
        }
    }
    return wide;
}

std::string Narrow(std::wstring_view text)
{
    // The API takes an int length and fails on zero, so both cases end here with an empty string.
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string SystemErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr)
        text.assign(buffer, length);
    // FormatMessageW allocated this buffer itself; it is released only once text holds its own
    // copy.
    if (buffer != nullptr)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "Error " + std::to_string(code);
    return Narrow(text);
}

} // namespace platform::win32
