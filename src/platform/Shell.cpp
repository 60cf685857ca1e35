/*
 * Decides which addresses may go to the desktop and strips file-attaching fields from mail
 * addresses. Both checks compare in lower case, but what is returned keeps its original spelling.
 * Field names are decoded just for the comparison.
 */
#include "platform/Shell.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string Lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int HexDigit(char c)
{
    // Gives 0 to 15, or -1 for anything that is not a hex digit.
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A field's name as a mail program sees it: %-escapes decoded, blanks in
// front dropped, in lower case.
std::string FieldName(const std::string& field)
{
    const std::string raw = field.substr(0, field.find('='));
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An incomplete or malformed escape stays as literal text. With %41ttach, 4 * 16 + 1 = 65
        // is "A", so the name compares as "attach".
        if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
            name += static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
            i += 2;
        } else {
            name += raw[i];
        }
    }
    const std::size_t start = name.find_first_not_of(" \t\r\n+");
    return start == std::string::npos ? std::string() : Lowercase(name.substr(start));
}

} // namespace

std::string WithoutAttachments(const std::string& address)
{
    const std::size_t query = address.find('?');
    if (Lowercase(address.substr(0, 7)) != "mailto:" || query == std::string::npos)
        return address;
    std::string kept = address.substr(0, query);
    bool first = true;
    std::size_t start = query;
    while (start < address.size()) {
        // The search starts past the current separator, so each round moves forward.
        const std::size_t end = address.find_first_of("?&;", start + 1);
        const std::string field = address.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (FieldName(field).rfind("attach", 0) != 0) {
            // The first kept field takes "?" whatever stood before it:
            // mailto:a?attach=f&subject=Hi becomes mailto:a?subject=Hi. Later fields keep their
            // own separator.
            kept += first ? '?' : address[start];
            kept += field;
            first = false;
        }
        start = end == std::string::npos ? address.size() : end;
    }
    return kept;
}

bool IsOpenableAddress(const std::string& address)
{
    // Without a colon there is no scheme, so a bare host name is refused.
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string scheme = Lowercase(address.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

} // namespace platform
