/*
 * Converts text between UTF-8 and UTF-32 by handing each call to the platform's codec.
 */
#include "toolkit/Characters.h"

#include "platform/Utf8.h"

namespace toolkit {

std::u32string DecodeUtf8(std::string_view text)
{
    return platform::utf8::Decode(text);
}

std::string EncodeUtf8(std::u32string_view text)
{
    return platform::utf8::Encode(text);
}

} // namespace toolkit
