#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The registry-export text that regedit reads and writes ("Windows Registry
// Editor Version 5.00"), parsed and printed in memory. Key and value names
// compare without regard to ASCII case; look-ups take constant time, so
// parsing is linear in the text's length.
namespace platform {

// How the text is stored: UTF-8 (a byte-order mark is allowed) with line
// feeds, or what regedit writes, UTF-16LE with a byte-order mark and
// carriage return + line feed.
enum class ExportEncoding { Utf8, Utf16LittleEndian };

struct ExportedValue {
    std::string name; // "" is the key's default value, written @
    std::uint32_t type = RegNone;
    bool quoted = false; // written "text": the UTF-8 text is in `text`
    std::string text;
    std::vector<std::uint8_t> bytes; // the data of every other form

    static ExportedValue Dword(std::string name, std::uint32_t number);
    // The data as the 8-bit registry functions give it out: a quoted text
    // in a single-byte code page (Latin-1, '?' for what it cannot hold)
    // with its terminating null.
    std::vector<std::uint8_t> Data() const;
};

// One key's section: its values in the order of the file.
class ExportedKey {
public:
    explicit ExportedKey(std::string name) : name_(std::move(name)) {}

    // The full path as written, hive included.
    const std::string& Name() const { return name_; }
    const std::vector<ExportedValue>& Values() const { return values_; }
    const ExportedValue* Find(std::string_view name) const;
    // A later value of a name replaces the earlier one, as on import; the
    // name keeps the spelling it already has.
    void Store(ExportedValue value);

private:
    std::string name_;
    std::vector<ExportedValue> values_;
    std::unordered_map<std::string, std::size_t> positions_;
};

class RegistryExport {
public:
    ExportEncoding encoding = ExportEncoding::Utf8;

    const std::vector<ExportedKey>& Keys() const { return keys_; }
    // A key is there when it has a section or when a key below it has one:
    // the file need not list the parents of a key.
    bool KeyExists(std::string_view fullName) const;
    // The key's own section, if it has one.
    const ExportedKey* FindKey(std::string_view fullName) const;
    // The key's section, added at the end when it has none. A key listed
    // twice is one key, as on import.
    ExportedKey& KeyFor(std::string_view fullName);

private:
    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);
    // The tree of key names: node 0 is above the hives; each other node is
    // one name below its parent and knows its section, if it has one.
    std::size_t Child(std::size_t node, std::string_view name) const;
    std::size_t Find(std::string_view fullName) const;

    std::vector<ExportedKey> keys_;
    std::vector<std::size_t> sectionOfNode_{kNoSection};
    std::unordered_map<std::string, std::size_t> children_; // parent node's number, then the name in lower case
};

struct ParsedExport {
    // None when the text is not an export this registry could have printed
    // or regedit could have written; `problem` then says what is wrong.
    std::optional<RegistryExport> document;
    std::string problem;
};

ParsedExport ParseRegistryExport(std::string_view bytes);

// The text in the export's own encoding; parsing it gives the same keys and
// values, unless a name cannot be written (a line break in it), in which
// case the text does not parse.
std::string PrintRegistryExport(const RegistryExport& document);

// One or more non-empty names separated by single backslashes.
bool IsKeyPath(std::string_view path);

} // namespace platform
