#include "toolkit/Characters.h"

#include "platform/win32/Win32.h"

namespace toolkit {

// The system's tables cover the basic plane; other characters are neither
// letters nor digits here and keep their case.
bool IsLetterOrDigit(char32_t c)
{
    if (c > 0xFFFF)
        return false;
    return ::IsCharAlphaNumericW(static_cast<WCHAR>(c)) != FALSE;
}

char32_t LowerCase(char32_t c)
{
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return c;
    WCHAR text[2] = {static_cast<WCHAR>(c), 0};
    ::CharLowerBuffW(text, 1);
    return text[0];
}

} // namespace toolkit
