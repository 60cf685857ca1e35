#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace toolkit {

// The integer a value's whole text stands for, or nothing. Leading blanks are
// skipped; then either an optional "+" or "-" and decimal digits that fit a
// signed 32-bit integer, or one of the prefixes "$", "x", "X", "0x", "0X" and
// hexadecimal digits that fit 32 bits (read as two's complement). Nothing may
// follow the digits.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// An INI text file, the way the Windows profile functions read one:
// "[section]" lines open sections, "key=value" lines inside them carry
// values. Section and key names are compared without regard to ASCII letter
// case; blanks around names and values are dropped, then a pair of matching
// quotes around the value; the value is cut at MaxValueLength characters.
// The first matching key wins.
//
// Every call looks at the file again; it is parsed once and the parsed copy
// serves while the file stays the same (same file, size and modification
// time). Only a regular file of at most MaxFileSize bytes is read, through
// links; anything else, and a file that cannot be read, has no values.
class TIniFile {
public:
    static constexpr std::size_t MaxValueLength = 2047;
    static constexpr std::size_t MaxFileSize = std::size_t{1} << 20;

    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    std::optional<std::string> FindValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, const std::string& defaultValue) const;
    // `defaultValue` when the key is missing or its value is no integer.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    // Whether the integer read with the default's 0 or 1 is nonzero.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

private:
    // "<section>\n<key>" in lower case: the first value of each.
    using Values = std::unordered_map<std::string, std::string>;
    const Values* Current() const;

    std::string fileName_;
    mutable platform::FileVersion version_;
    mutable std::shared_ptr<const Values> values_;
};

} // namespace toolkit
