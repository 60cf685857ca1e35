/*
 * Reads the text of a registry export into keys and values, and prints such a document back as
 * text. Reading brings the input to UTF-8, checks the header line, then goes line by line: a
 * bracketed line picks the current key, and what follows is parsed as values stored in that key.
 * The first bad line ends the parse with a message and no document. Keys are kept in the order of
 * their first listing, and a tree of numbered nodes beside them finds a key by path without regard
 * to ASCII case. Printing picks line ends and encoding by what the document remembers of its
 * source.
 */
#include "platform/linux/RegistryExport.h"

#include "platform/AsciiText.h"
#include "platform/Utf8.h"

#include <utility>

namespace platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// U+FEFF with its low byte first, which is what tells little-endian UTF-16 from UTF-8 input.
constexpr std::string_view kUtf16ByteOrderMark = "\xFF\xFE";

// ---------------------------------------------------------------------------
// Encodings

// UTF-16LE without its byte-order mark as UTF-8; none for an odd length or
// a surrogate without its partner.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // Low byte first: AC 20 gives 0x20AC. The casts to unsigned char keep a byte of 0x80 or more
    // from being sign-extended over the other half.
    const auto unit = [&](std::size_t at) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    std::string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const char16_t first = unit(at);
        // A low surrogate here has no high one before it, since a proper pair is consumed whole
        // further down.
        if (first >= 0xDC00 && first <= 0xDFFF)
            return std::nullopt;
        if (first < 0xD800 || first > 0xDBFF) {
            utf8::Append(text, first);
            continue;
        }
        // Steps on to the second half of the pair; the loop's own step then passes it. The length
        // is even, so running out shows as exactly the end.
        at += 2;
        if (at == bytes.size())
            return std::nullopt;
        const char16_t second = unit(at);
        if (second < 0xDC00 || second > 0xDFFF)
            return std::nullopt;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        utf8::Append(text, 0x10000 + ((char32_t{first} - 0xD800) << 10) + (char32_t{second} - 0xDC00));
    }
    return text;
}

// Valid UTF-8 as UTF-16LE.
std::string Utf8ToUtf16(std::string_view text)
{
    std::string bytes;
    // An upper bound: one byte of ASCII becomes two, and longer UTF-8 sequences take at most that
    // many bytes per byte.
    bytes.reserve(text.size() * 2);
    const auto put = [&](char32_t unit) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    };
    // The loop has no step of its own; it relies on utf8::Next moving `at` past what it read.
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> codePoint = utf8::Next(text, at);
        if (!codePoint)
            break;
        if (*codePoint < 0x10000) {
            put(*codePoint);
        } else {
            // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
            put(0xD800 + ((*codePoint - 0x10000) >> 10));
            put(0xDC00 + ((*codePoint - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Reading

// The lines of a text, without their line feed or carriage return + line feed.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    // The line is a view into the text, which has to outlive it. A last line without a line feed
    // still counts, while a line feed at the very end adds no empty line.
    bool Next(std::string_view& line)
    {
        if (rest_.empty())
            return false;
        const std::size_t end = rest_.find('\n');
        line = rest_.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Without the check for npos, end + 1 would wrap to 0 and the last line would come again
        // without end.
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        ++number_;
        return true;
    }
    // Counts from 1 and names the line last handed out; for a value spread over several lines that
    // is the last one read.
    std::size_t Number() const { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

// One to eight hex digits, as in dword:1f and hex(7):.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits)
{
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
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
    // Every comma must be followed by another byte: "01," leaves an empty last item and is
    // refused. Blanks around an item are dropped, which lets continued lines be indented.
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = Trim(list.substr(0, comma));
        if (item.size() != 2 || HexDigitValue(item[0]) < 0 || HexDigitValue(item[1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(HexDigitValue(item[0]) * 16 + HexDigitValue(item[1])));
        if (comma == std::string_view::npos)
            return bytes;
        list.remove_prefix(comma + 1);
    }
}

// A "quoted" text with \\ and \" escapes; consumes it from `text`.
std::optional<std::string> ParseQuoted(std::string_view& text)
{
    // On failure `text` is left as it was; on success it begins just after the closing quote,
    // where the caller reads on.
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
            // Skips the backslash so that the escaped character is taken as it stands, and an
            // escaped quote does not end the text.
            ++i;
        }
        result.push_back(text[i]);
    }
    return std::nullopt;
}

// One value starting on `line`; hex data may go on over following lines
// that `lines` gives, each but the last ending in a backslash.
std::optional<ExportedValue> ParseValue(std::string_view line, Lines& lines)
{
    ExportedValue value;
    std::string_view rest = Trim(line);
    if (!rest.empty() && rest.front() == '@') {
        // The name stays empty, which is also how AppendValue knows to print '@'.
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
        // Nothing but blanks may follow the closing quote.
        if (!text || !Trim(rest).empty())
            return std::nullopt;
        // The text is kept as written rather than as bytes, so it prints back in quotes; Data()
        // makes the bytes when asked.
        value.type = RegString;
        value.quoted = true;
        value.text = std::move(*text);
        return value;
    }
    if (StartsWithIgnoringCase(rest, "dword:")) {
        const auto number = ParseHexNumber(Trim(rest.substr(6)));
        if (!number)
            return std::nullopt;
        return ExportedValue::Dword(std::move(value.name), *number);
    }
    if (!StartsWithIgnoringCase(rest, "hex"))
        return std::nullopt;
    rest.remove_prefix(3);
    // Plain "hex:" means binary; a number in parentheses replaces this, so "hex(7):" gives type 7.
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

    // A copy, because continued lines are joined on to it.
    std::string list(rest);
    while (!TrimRight(list).empty() && TrimRight(list).back() == '\\') {
        // Drops the backslash and any blanks after it. "01,\" followed by "  02" becomes "01,
        // 02", two bytes; without the comma it would be "01  02", which ParseHexBytes refuses.
        list.resize(TrimRight(list).size() - 1);
        std::string_view next;
        if (!lines.Next(next))
            return std::nullopt;
        list += next;
    }
    auto bytes = ParseHexBytes(list);
    if (!bytes)
        return std::nullopt;
    value.bytes = std::move(*bytes);
    return value;
}

ParsedExport Problem(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

ParsedExport LineProblem(const Lines& lines, std::string_view problem)
{
    return Problem("line " + std::to_string(lines.Number()) + ": " + std::string(problem));
}

// ---------------------------------------------------------------------------
// Writing

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint32_t number, int minDigits)
{
    // Digits come out lowest first and are written in reverse. With 0x1f and a minimum of 8, "f"
    // and "1" are gathered, six zeros go out, then "1f". The do loop gives zero its one digit.
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kHexDigits[number & 0xF];
        number >>= 4;
    } while (number != 0);
    for (int pad = count; pad < minDigits; ++pad)
        out += '0';
    while (count > 0)
        out += digits[--count];
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        // Escapes just the two characters that ParseQuoted accepts after a backslash.
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

void AppendValue(std::string& out, const ExportedValue& value, std::string_view newline)
{
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    // Quoted text goes first, as its data is in `text` and not in `bytes`. A dword whose data is
    // not four bytes long cannot be written as "dword:" and falls through to the hex form with its
    // type number.
    if (value.quoted) {
        AppendQuoted(out, value.text);
    } else if (value.type == RegDword && value.bytes.size() == 4) {
        out += "dword:";
        // The bytes lie lowest first: 1f 00 00 00 prints as dword:0000001f.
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
    out += newline;
}

} // namespace

// ---------------------------------------------------------------------------
// The document

ExportedValue ExportedValue::Dword(std::string name, std::uint32_t number)
{
    ExportedValue value;
    value.name = std::move(name);
    value.type = RegDword;
    // Lowest byte first, the order AppendValue puts together again: 31 becomes 1f 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        value.bytes.push_back(static_cast<std::uint8_t>(number >> shift));
    return value;
}

std::vector<std::uint8_t> ExportedValue::Data() const
{
    if (!quoted)
        return bytes;
    // One byte for each character below 0x100, '?' for others, then a closing zero: "A€" gives 41
    // 3F 00.
    std::vector<std::uint8_t> data;
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> codePoint = utf8::Next(text, at);
        if (!codePoint)
            break;
        data.push_back(*codePoint < 0x100 ? static_cast<std::uint8_t>(*codePoint) : std::uint8_t{'?'});
    }
    data.push_back(0);
    return data;
}

const ExportedValue* ExportedKey::Find(std::string_view name) const
{
    const auto found = positions_.find(NameKey(name));
    return found == positions_.end() ? nullptr : &values_[found->second];
}

void ExportedKey::Store(ExportedValue value)
{
    // The index is taken before the value is added, so it is the place the value is about to get.
    // Indices stay right when `values_` grows.
    const auto [position, added] = positions_.try_emplace(NameKey(value.name), values_.size());
    if (added) {
        values_.push_back(std::move(value));
        return;
    }
    ExportedValue& existing = values_[position->second];
    // A repeated name replaces type and data but keeps its first place and first spelling.
    value.name = std::move(existing.name);
    existing = std::move(value);
}

namespace {

// The look-up name of a child: its parent's node and its own name in lower case.
void ChildName(std::string& out, std::size_t node, std::string_view name)
{
    out.clear();
    // The parent's number has a fixed width, so equal names under different parents cannot
    // collide. Find and KeyFor both go through here, which keeps their folding of case the same.
    out.append(reinterpret_cast<const char*>(&node), sizeof node);
    for (const char c : name)
        out += AsciiLower(c);
}

} // namespace

std::size_t RegistryExport::Child(std::size_t node, std::string_view name) const
{
    std::string childName;
    ChildName(childName, node, name);
    const auto found = children_.find(childName);
    // Node 0 is the root and no one's child, so it can stand for "not found".
    return found == children_.end() ? 0 : found->second;
}

// The node of a key path, or 0 when no listed key is at or below it.
std::size_t RegistryExport::Find(std::string_view fullName) const
{
    std::size_t node = 0;
    while (true) {
        const std::size_t end = fullName.find('\\');
        node = Child(node, fullName.substr(0, end));
        if (node == 0 || end == std::string_view::npos)
            return node;
        fullName.remove_prefix(end + 1);
    }
}

bool RegistryExport::KeyExists(std::string_view fullName) const
{
    // A key counts as existing when only something below it is listed: with [A\B] alone, A exists
    // here, yet FindKey gives null for it.
    return IsKeyPath(fullName) && Find(fullName) != 0;
}

const ExportedKey* RegistryExport::FindKey(std::string_view fullName) const
{
    const std::size_t node = IsKeyPath(fullName) ? Find(fullName) : 0;
    return node == 0 || sectionOfNode_[node] == kNoSection ? nullptr : &keys_[sectionOfNode_[node]];
}

ExportedKey& RegistryExport::KeyFor(std::string_view fullName)
{
    // Walks down from the root, making the nodes that are missing. The path must have passed
    // IsKeyPath, as empty parts are not checked here.
    std::size_t node = 0;
    std::string childName;
    for (std::string_view rest = fullName;;) {
        const std::size_t end = rest.find('\\');
        ChildName(childName, node, rest.substr(0, end));
        // A new node's number is its index in `sectionOfNode_`, so the entry must be added at
        // once. The root's entry has to be there beforehand, or the first child would get number
        // 0.
        const auto [child, added] = children_.try_emplace(childName, sectionOfNode_.size());
        if (added)
            sectionOfNode_.push_back(kNoSection);
        node = child->second;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    // Only the last node of the path gets a section; those above stay without one until listed
    // themselves. A key listed twice lands in the same section, under its first spelling.
    if (sectionOfNode_[node] == kNoSection) {
        sectionOfNode_[node] = keys_.size();
        keys_.emplace_back(std::string(fullName));
    }
    return keys_[sectionOfNode_[node]];
}

bool IsKeyPath(std::string_view path)
{
    if (path.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        // Refuses empty parts: "\A" and "A\\B" by the first test, "A\" by the second, where
        // `start` has reached the end.
        if (end == start || start == path.size())
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

ParsedExport ParseRegistryExport(std::string_view bytes)
{
    RegistryExport document;
    // Holds the converted text that `text` and the lines look into, so it must live as long as the
    // parse.
    std::string decoded;
    std::string_view text = bytes;
    if (bytes.starts_with(kUtf16ByteOrderMark)) {
        auto utf8 = Utf16ToUtf8(bytes.substr(kUtf16ByteOrderMark.size()));
        if (!utf8)
            return Problem("not valid UTF-16 text");
        decoded = std::move(*utf8);
        text = decoded;
        document.encoding = ExportEncoding::Utf16LittleEndian;
    } else {
        if (text.starts_with(kUtf8ByteOrderMark))
            text.remove_prefix(kUtf8ByteOrderMark.size());
        // Checked once for the whole text, so that the later walks through names and values by
        // utf8::Next meet valid sequences.
        if (!utf8::IsValid(text))
            return Problem("not valid UTF-8 text");
    }

    Lines lines(text);
    std::string_view line;
    if (!lines.Next(line) || TrimRight(line) != kHeader)
        return Problem("the first line is not \"" + std::string(kHeader) + "\"");

    ExportedKey* current = nullptr;
    while (lines.Next(line)) {
        line = Trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // The length test comes first so that size() - 2 cannot wrap. "[]" gets past the
            // brackets but fails as an empty path.
            if (line.size() < 2 || line.back() != ']' || !IsKeyPath(line.substr(1, line.size() - 2)))
                return LineProblem(lines, "not a key name");
            // Fetched anew for each key line and not held across a KeyFor call, so growth of the
            // key list cannot leave it stale.
            current = &document.KeyFor(line.substr(1, line.size() - 2));
            continue;
        }
        if (!current)
            return LineProblem(lines, "a value before the first key");
        // May take further lines from `lines` when hex data is continued, so the loop resumes
        // after the whole value.
        auto value = ParseValue(line, lines);
        if (!value)
            return LineProblem(lines, "not a value");
        current->Store(std::move(*value));
    }
    return {std::move(document), {}};
}

std::string PrintRegistryExport(const RegistryExport& document)
{
    const bool utf16 = document.encoding == ExportEncoding::Utf16LittleEndian;
    const std::string_view newline = utf16 ? "\r\n" : "\n";
    std::string out(kHeader);
    out += newline;
    for (const ExportedKey& key : document.Keys()) {
        // An empty line before each key, the first included, sets it off from the header or the
        // key above.
        out += newline;
        out += '[';
        out += key.Name();
        out += ']';
        out += newline;
        for (const ExportedValue& value : key.Values())
            AppendValue(out, value, newline);
    }
    if (!utf16)
        return out;
    // The text is built as UTF-8 and converted whole; the mark goes in front afterwards, being
    // UTF-16 bytes already.
    return std::string(kUtf16ByteOrderMark) + Utf8ToUtf16(out);
}

} // namespace platform
