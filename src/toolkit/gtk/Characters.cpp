/*
 * Classifies and lowercases single code points by GLib's Unicode tables, whatever the locale is.
 */
#include "toolkit/Characters.h"

#include <glib.h>

namespace toolkit {

bool IsLetterOrDigit(char32_t c)
{
    return g_unichar_isalnum(static_cast<gunichar>(c));
}

char32_t LowerCase(char32_t c)
{
    return static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(c)));
}

} // namespace toolkit
