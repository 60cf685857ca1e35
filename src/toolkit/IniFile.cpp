/*
 * Answers lookups in an INI file from a parsed copy that is renewed when the file changes. The
 * readers go through FindValue, which asks Current for the table and looks up one joined
 * section-and-key string; ReadInteger then parses the text found, and ReadBool builds on
 * ReadInteger. The table and the version it was parsed from are mutable, so even these const calls
 * change the object, and nothing here locks them.
 */
#include "toolkit/IniFile.h"

#include "platform/AsciiText.h"

#include <limits>

namespace toolkit {
namespace {

using platform::NameKey;
using platform::Trim;
using platform::TrimLeft;

// The digits' value, as long as it stays within `limit`; nothing when there
// are no digits, another character follows or the value goes past the limit.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base, std::uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = platform::HexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the value within the limit before the next
        // multiplication, so 64 bits cannot overflow with the 32-bit limits used here.
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

std::string_view NextLine(std::string_view& text)
{
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
        text = {};
    } else {
        // CR LF counts as one line end, so "a\r\nb" leaves "b"; a lone CR or LF ends a line too.
        const std::size_t next = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
    return line;
}

} // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    text = TrimLeft(text);

    // A prefix decides the outcome at once, so it takes no sign: "$FFFFFFFF" gives -1, while
    // "-$10" goes on to the decimal branch and fails at "$".
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            const std::optional<std::uint64_t> value = ParseDigits(text.substr(prefix.size()), 16, 0xFFFFFFFFu);
            if (!value)
                return std::nullopt;
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
        }
    }

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
    const std::optional<std::uint64_t> value = ParseDigits(text, 10, limit);
    if (!value)
        return std::nullopt;
    const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
    return static_cast<std::int32_t>(signedValue);
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

const TIniFile::Values* TIniFile::Current() const
{
    const platform::FileLook look = platform::LookAtFile(fileName_);
    if (look.status != platform::FileStatus::Regular) {
        values_.reset();
        return nullptr;
    }
    if (values_ && look.version == version_)
        return values_.get();
    // Dropped before reading, so that a failed read leaves no outdated values behind.
    values_.reset();
    const platform::FileContents read = platform::ReadRegularFile(fileName_, MaxFileSize);
    if (read.status != platform::FileStatus::Regular)
        return nullptr;

    std::string_view text = read.content;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    auto values = std::make_shared<Values>();
    std::optional<std::string> section; // lower case, with its separator
    while (!text.empty()) {
        const std::string_view line = Trim(NextLine(text));
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            // For "[ab]" the bracket is at 3 and the name takes 2 characters; without a "]" it
            // takes the rest of the line. Lines are split at '\n', so the separator cannot occur
            // inside a name.
            section = NameKey(Trim(line.substr(1, close == std::string_view::npos ? close : close - 1))) + '\n';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!section || equals == std::string_view::npos)
            continue;
        std::string_view value = Trim(line.substr(equals + 1));
        // The length check keeps a lone quote from matching itself as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // try_emplace leaves an existing entry alone; a section opened twice adds its new keys to
        // the earlier ones.
        values->try_emplace(*section + NameKey(Trim(line.substr(0, equals))), value.substr(0, MaxValueLength));
    }
    // The version that came with the content is kept, not the one from the look above, as the file
    // may change between the two.
    version_ = read.version;
    values_ = std::move(values);
    return values_.get();
}

std::optional<std::string> TIniFile::FindValue(std::string_view section, std::string_view key) const
{
    const Values* values = Current();
    if (!values)
        return std::nullopt;
    const auto found = values->find(NameKey(section) + '\n' + NameKey(key));
    if (found == values->end())
        return std::nullopt;
    return found->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const
{
    return FindValue(section, key).value_or(defaultValue);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const std::optional<std::string> value = FindValue(section, key);
    if (!value)
        return defaultValue;
    return ParseInteger(*value).value_or(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    // Text such as "true" is no integer and yields the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

} // namespace toolkit
