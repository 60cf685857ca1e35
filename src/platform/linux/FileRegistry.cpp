#include "platform/linux/FileRegistry.h"

#include "platform/AsciiText.h"
#include "platform/ProgramIdentity.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHive = "HKEY_CURRENT_USER";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ---------------------------------------------------------------------------
// The file's contents

struct Value {
    std::string name; // "" is the key's default value, written @
    std::uint32_t type = RegNone;
    bool quoted = false;             // written "text": the UTF-8 text is in `text`
    std::string text;
    std::vector<std::uint8_t> bytes; // the data of every other form
};

struct Section {
    std::string name; // the full key path as written, hive included
    std::vector<Value> values;
};

struct Document {
    std::vector<Section> sections;
};

// ---------------------------------------------------------------------------
// Names: the registry compares key and value names without regard to case.



bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A key path is one or more non-empty names separated by single backslashes.
bool IsKeyPath(std::string_view path)
{
    if (path.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        if (end == start || start == path.size())
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// The key is there when it has a section or when a key below it has one:
// the file need not list the parents of a key.
bool KeyExists(const Document& document, std::string_view key)
{
    for (const Section& section : document.sections) {
        const std::string_view name = section.name;
        if (SameNameIgnoringCase(name, key))
            return true;
        if (name.size() > key.size() && name[key.size()] == '\\' && StartsWithNoCase(name, key))
            return true;
    }
    return false;
}

Section* FindSection(Document& document, std::string_view key)
{
    for (Section& section : document.sections)
        if (SameNameIgnoringCase(section.name, key))
            return &section;
    return nullptr;
}

Section& SectionFor(Document& document, std::string_view key)
{
    if (Section* section = FindSection(document, key))
        return *section;
    document.sections.push_back(Section{std::string(key), {}});
    return document.sections.back();
}

const Value* FindValue(const Section& section, std::string_view name)
{
    for (const Value& value : section.values)
        if (SameNameIgnoringCase(value.name, name))
            return &value;
    return nullptr;
}

// A later value of the same name replaces the earlier one, as on import; the
// name keeps the spelling it already has.
void Store(Section& section, Value value)
{
    for (Value& existing : section.values) {
        if (SameNameIgnoringCase(existing.name, value.name)) {
            value.name = std::move(existing.name);
            existing = std::move(value);
            return;
        }
    }
    section.values.push_back(std::move(value));
}

// ---------------------------------------------------------------------------
// Text

// Reads one code point of strict UTF-8 (no overlong forms, no surrogates).
bool NextCodePoint(std::string_view text, std::size_t& at, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        codePoint = lead;
        ++at;
        return true;
    }
    std::size_t length = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return false;
    }
    if (text.size() - at < length)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return false;
    at += length;
    return true;
}

bool IsUtf8(std::string_view text)
{
    char32_t codePoint = 0;
    for (std::size_t at = 0; at < text.size();)
        if (!NextCodePoint(text, at, codePoint))
            return false;
    return true;
}

// The string as the 8-bit API hands it out: one byte per character in a
// single-byte code page (Latin-1 here, '?' for what it cannot hold), then the
// terminating null.
std::vector<std::uint8_t> AnsiString(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    char32_t codePoint = 0;
    for (std::size_t at = 0; at < text.size() && NextCodePoint(text, at, codePoint);)
        bytes.push_back(codePoint < 0x100 ? static_cast<std::uint8_t>(codePoint) : std::uint8_t{'?'});
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> DataOf(const Value& value)
{
    return value.quoted ? AnsiString(value.text) : value.bytes;
}

// ---------------------------------------------------------------------------
// Reading the file

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view Trim(std::string_view text)
{
    return TrimLeft(TrimRight(text));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One to eight hex digits, as in dword:1f and hex(7):.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = (number << 4) | static_cast<std::uint32_t>(digit);
    }
    return number;
}

// "01,02,ff": exactly two digits per byte; nothing at all is no bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view list)
{
    std::vector<std::uint8_t> bytes;
    if (Trim(list).empty())
        return bytes;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string_view::npos)
            return bytes;
        list.remove_prefix(comma + 1);
    }
}

// A "quoted" text with \\ and \" escapes; consumes it from `text`.
std::optional<std::string> ParseQuoted(std::string_view& text)
{
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        if (c == '\\') {
            if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return std::nullopt;
            ++i;
        }
        result.push_back(text[i]);
    }
    return std::nullopt;
}

// One value, starting at lines[at]; hex data may go on over following lines
// ending in a backslash, and `at` is left on the last line used.
std::optional<Value> ParseValue(const std::vector<std::string_view>& lines, std::size_t& at)
{
    Value value;
    std::string_view rest = Trim(lines[at]);
    if (!rest.empty() && rest.front() == '@') {
        rest.remove_prefix(1);
    } else if (auto name = ParseQuoted(rest)) {
        value.name = std::move(*name);
    } else {
        return std::nullopt;
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=')
        return std::nullopt;
    rest = TrimLeft(rest.substr(1));

    if (!rest.empty() && rest.front() == '"') {
        auto text = ParseQuoted(rest);
        if (!text || !Trim(rest).empty())
            return std::nullopt;
        value.type = RegString;
        value.quoted = true;
        value.text = std::move(*text);
        return value;
    }
    if (StartsWithNoCase(rest, "dword:")) {
        const auto number = ParseHexNumber(Trim(rest.substr(6)));
        if (!number)
            return std::nullopt;
        value.type = RegDword;
        for (int shift = 0; shift < 32; shift += 8)
            value.bytes.push_back(static_cast<std::uint8_t>(*number >> shift));
        return value;
    }
    if (!StartsWithNoCase(rest, "hex"))
        return std::nullopt;
    rest.remove_prefix(3);
    value.type = RegBinary;
    if (!rest.empty() && rest.front() == '(') {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto type = ParseHexNumber(rest.substr(1, close - 1));
        if (!type)
            return std::nullopt;
        value.type = *type;
        rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':')
        return std::nullopt;
    rest.remove_prefix(1);

    std::string list(rest);
    while (!TrimRight(list).empty() && TrimRight(list).back() == '\\') {
        list.resize(TrimRight(list).size() - 1);
        if (++at == lines.size())
            return std::nullopt;
        list += lines[at];
    }
    auto bytes = ParseHexBytes(list);
    if (!bytes)
        return std::nullopt;
    value.bytes = std::move(*bytes);
    return value;
}

// Null for anything that is not a file this registry could have written or
// regedit could have exported.
std::optional<Document> Parse(std::string_view content)
{
    if (content.starts_with(kByteOrderMark))
        content.remove_prefix(kByteOrderMark.size());
    if (!IsUtf8(content))
        return std::nullopt;

    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    if (lines.empty() || TrimRight(lines[0]) != kHeader)
        return std::nullopt;

    Document document;
    std::optional<std::size_t> current;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::string_view line = Trim(lines[at]);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']')
                return std::nullopt;
            const std::string_view key = line.substr(1, line.size() - 2);
            if (!IsKeyPath(key))
                return std::nullopt;
            // A key listed twice is one key, as on import.
            current = static_cast<std::size_t>(&SectionFor(document, key) - document.sections.data());
            continue;
        }
        if (!current)
            return std::nullopt;
        auto value = ParseValue(lines, at);
        if (!value)
            return std::nullopt;
        Store(document.sections[*current], std::move(*value));
    }
    return document;
}

// ---------------------------------------------------------------------------
// Writing the file

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint32_t number, int minDigits)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), kHexDigits[number & 0xF]);
        number >>= 4;
    } while (number != 0);
    if (digits.size() < static_cast<std::size_t>(minDigits))
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

void AppendValue(std::string& out, const Value& value)
{
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    if (value.quoted) {
        AppendQuoted(out, value.text);
    } else if (value.type == RegDword && value.bytes.size() == 4) {
        out += "dword:";
        AppendHex(out,
                  std::uint32_t{value.bytes[0]} | std::uint32_t{value.bytes[1]} << 8 |
                      std::uint32_t{value.bytes[2]} << 16 | std::uint32_t{value.bytes[3]} << 24,
                  8);
    } else {
        if (value.type == RegBinary) {
            out += "hex:";
        } else {
            out += "hex(";
            AppendHex(out, value.type, 1);
            out += "):";
        }
        for (std::size_t i = 0; i < value.bytes.size(); ++i) {
            if (i != 0)
                out += ',';
            AppendHex(out, value.bytes[i], 2);
        }
    }
    out += '\n';
}

std::string Serialize(const Document& document)
{
    std::string out(kHeader);
    out += '\n';
    for (const Section& section : document.sections) {
        out += "\n[";
        out += section.name;
        out += "]\n";
        for (const Value& value : section.values)
            AppendValue(out, value);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Files

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting the error that a delayed write may only show here.
    bool Close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class FileState { Missing, Parsed, Unusable };

struct LoadedFile {
    FileState state = FileState::Unusable;
    Document document;
};

LoadedFile Load(const fs::path& file)
{
    FileHandle handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handle.valid())
        return {errno == ENOENT ? FileState::Missing : FileState::Unusable, {}};
    std::string content;
    char buffer[8192];
    while (true) {
        const ssize_t count = ::read(handle.get(), buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    auto document = Parse(content);
    if (!document)
        return {};
    return {FileState::Parsed, std::move(*document)};
}

// Creates the missing folders of the path, private to the user as the XDG
// rules ask.
bool MakeFolders(const fs::path& folder)
{
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Readers see the old file or the new one, never a part: the new contents go
// to a temporary file that is made durable and then renamed over the old one.
bool ReplaceFile(const fs::path& file, std::string_view content)
{
    std::string temporary = file.string() + ".XXXXXX";
    FileHandle handle(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!handle.valid())
        return false;
    bool written = ::fchmod(handle.get(), 0600) == 0 && WriteAll(handle.get(), content) &&
                   ::fsync(handle.get()) == 0;
    written = handle.Close() && written;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename is what makes the change visible; a folder that cannot be
    // synced (some file systems refuse) does not undo it.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    FileHandle folderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle.valid())
        ::fsync(folderHandle.get());
    return true;
}

enum class Change { Keep, Write, Refuse };

// Applies a change to the file's current contents under the writers' lock.
// The lock sits on a file of its own because the rename replaces the
// settings file's inode, and a lock on the old inode would not exclude anyone.
template <typename Edit>
bool Update(const fs::path& file, bool makeFolders, Edit edit)
{
    if (makeFolders && file.has_parent_path() && !MakeFolders(file.parent_path()))
        return false;
    FileHandle lock(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid())
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return false;

    LoadedFile loaded = Load(file);
    if (loaded.state == FileState::Unusable)
        return false;
    switch (edit(loaded.document)) {
    case Change::Keep:
        return true;
    case Change::Refuse:
        return false;
    case Change::Write:
        break;
    }
    const std::string content = Serialize(loaded.document);
    // A name that cannot be written back (a line break in it, say) must not
    // turn the user's file into one nobody can read.
    if (!Parse(content))
        return false;
    return ReplaceFile(file, content);
}

// ---------------------------------------------------------------------------
// Keys

// The full name of a key below the hive; a leading backslash counts from the
// hive too. Null for a malformed path.
std::optional<std::string> FullKeyName(std::string_view path)
{
    if (path.starts_with('\\'))
        path.remove_prefix(1);
    if (path.empty())
        return std::string(kHive);
    if (!IsKeyPath(path))
        return std::nullopt;
    std::string name(kHive);
    name += '\\';
    name += path;
    return name;
}

class FileKey : public RegistryKey {
public:
    FileKey(FileRegistry::FileLocation location, std::string key)
        : location_(std::move(location)), key_(std::move(key))
    {
    }

    QueryResult QueryValue(const std::string& name, std::uint32_t bufferSize) override
    {
        QueryResult result;
        const fs::path file = location_();
        if (file.empty())
            return result;
        LoadedFile loaded = Load(file);
        if (loaded.state != FileState::Parsed || !KeyExists(loaded.document, key_))
            return result;
        const Section* section = FindSection(loaded.document, key_);
        const Value* value = section ? FindValue(*section, name) : nullptr;
        if (!value) {
            result.status = QueryStatus::NotFound;
            return result;
        }
        std::vector<std::uint8_t> data = DataOf(*value);
        result.type = value->type;
        result.size = static_cast<std::uint32_t>(data.size());
        if (data.size() > bufferSize) {
            result.status = QueryStatus::MoreData;
            return result;
        }
        result.status = QueryStatus::Ok;
        result.data = std::move(data);
        return result;
    }

    bool SetDword(const std::string& name, std::uint32_t number) override
    {
        const fs::path file = location_();
        if (file.empty())
            return false;
        return Update(file, false, [&](Document& document) {
            // A key removed since it was opened cannot take values.
            if (!KeyExists(document, key_))
                return Change::Refuse;
            Value value;
            value.name = name;
            value.type = RegDword;
            for (int shift = 0; shift < 32; shift += 8)
                value.bytes.push_back(static_cast<std::uint8_t>(number >> shift));
            Store(SectionFor(document, key_), std::move(value));
            return Change::Write;
        });
    }

private:
    FileRegistry::FileLocation location_;
    std::string key_;
};

} // namespace

FileRegistry::FileRegistry(FileLocation location) : location_(std::move(location)) {}

std::unique_ptr<RegistryKey> FileRegistry::OpenKey(const std::string& path)
{
    const auto key = FullKeyName(path);
    const fs::path file = location_();
    if (!key || file.empty())
        return nullptr;
    LoadedFile loaded = Load(file);
    if (loaded.state != FileState::Parsed || !KeyExists(loaded.document, *key))
        return nullptr;
    return std::make_unique<FileKey>(location_, *key);
}

std::unique_ptr<RegistryKey> FileRegistry::CreateKey(const std::string& path)
{
    const auto key = FullKeyName(path);
    const fs::path file = location_();
    if (!key || file.empty())
        return nullptr;
    LoadedFile loaded = Load(file);
    if (loaded.state == FileState::Unusable)
        return nullptr;
    if (loaded.state == FileState::Parsed && KeyExists(loaded.document, *key))
        return std::make_unique<FileKey>(location_, *key);
    const bool created = Update(file, true, [&](Document& document) {
        // Another writer may have added it since the look above.
        if (KeyExists(document, *key))
            return Change::Keep;
        document.sections.push_back(Section{*key, {}});
        return Change::Write;
    });
    if (!created)
        return nullptr;
    return std::make_unique<FileKey>(location_, *key);
}

std::filesystem::path FileRegistry::UserSettingsFile()
{
    fs::path base;
    // Only an absolute XDG_CONFIG_HOME counts; the XDG rules say to ignore
    // a relative one.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        std::string home;
        if (const char* variable = std::getenv("HOME"); variable && *variable)
            home = variable;
        else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
            home = user->pw_dir;
        if (home.empty())
            return {};
        base = fs::path(home) / ".config";
    }
    return base / CurrentProgram().settingsFolder / "settings.reg";
}

Registry& CurrentUserRegistry()
{
    static FileRegistry registry(&FileRegistry::UserSettingsFile);
    return registry;
}

} // namespace platform
