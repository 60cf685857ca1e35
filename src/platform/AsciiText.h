#pragma once

#include <string>
#include <string_view>

// Small text helpers shared by the settings file and the INI reader. They
// look at ASCII only, whatever the locale.
namespace platform {

inline char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names in the registry and in INI files compare without regard to the case
// of ASCII letters.
inline bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// The name as it is looked up in a table of names that ignore case.
inline std::string NameKey(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        c = AsciiLower(c);
    return key;
}

inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

inline std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Without the spaces and tabs at either end.
inline std::string_view Trim(std::string_view text)
{
    return TrimLeft(TrimRight(text));
}

// 0 to 15 for a hexadecimal digit of either case, otherwise -1.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace platform
