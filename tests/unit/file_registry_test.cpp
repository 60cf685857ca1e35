/*
 * Exercises a registry kept in a text file of regedit's export format, from the parser and printer
 * in memory up to writes that race with a crashed or stalled process. Most tests share a fixture
 * that gives each test a fresh temporary folder and a FileRegistry pointed at one path inside it.
 * A test puts bytes at that path, opens or creates a key, queries or sets values through it, then
 * compares the file and its folder with exact expected contents. Parameterized suites repeat this
 * for malformed text, for odd kinds of file and for settings reached through a symbolic link.
 * Helpers near the middle fork a child that is stopped partway through a write, so that later
 * tests can check what the next write cleans up and what it leaves alone.
 */
#include "BuildConfig.h"
#include "platform/linux/FileRegistry.h"
#include "platform/linux/RegistryExport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FileRegistry;
using platform::QueryStatus;

namespace {

// Ends in a single LF, as canonical output does. Expected files are built by joining this, a blank
// line and key sections, so a change here shifts every exact comparison and the size arithmetic
// further down.
const std::string kHeader = "Windows Registry Editor Version 5.00\n";
const std::string kOurKey = "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n";

// The length comes from the view, so a caller that passes an explicit count can include the
// terminating NUL that a string value carries.
std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// A registry on a file in a fresh temporary folder.
class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/kalmeo-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        // Only the temporary folder exists at this point. The folders between it and the settings
        // file are made by WriteFile, by a test, or by CreateKey, which one test relies on.
        file_ = root_ / "config" / build::ProgramFolder / "settings.reg";
    }
    void TearDown() override { fs::remove_all(root_); }

    void WriteFile(const std::string& content)
    {
        // The stream is a temporary that closes at the end of its statement, so the bytes are in
        // the file before the registry is next asked for it. An existing file is truncated and
        // written in place rather than replaced.
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << content;
    }
    // A file that cannot be opened reads as an empty string, so tests that care about absence ask
    // for existence separately.
    std::string ReadFile() const
    {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
    fs::path file_;
    // The registry takes a function instead of a path, because this member is built before SetUp
    // fills in file_. The lambda reads file_ at each call and so sees the final value.
    FileRegistry registry_{[this] { return file_; }};
};

TEST_F(FileRegistryTest, CanonicalFileSurvivesRewriteAndReadsBackEveryForm)
{
    // Already in canonical form: LF endings, lower-case hex, one blank line between sections. That
    // is why the rewrite further down can be compared with this very text plus one line. Our key
    // stands last, so a value added to it lands at the end of the file.
    const std::string original = kHeader +
                                 "\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                                 "\"x\"=dword:00000001\n"
                                 "\n" +
                                 kOurKey +
                                 "@=\"default\"\n"
                                 "\"text\"=\"say \\\"hi\\\" C:\\\\path\"\n"
                                 "\"empty\"=\"\"\n"
                                 "\"number\"=dword:0000abcd\n"
                                 "\"binary\"=hex:00,ff,10\n"
                                 "\"nothing\"=hex(0):\n"
                                 "\"expand\"=hex(2):25,00,00,00\n"
                                 "\"qword\"=hex(b):01,02,03,04,05,06,07,08\n"
                                 "\"odd type\"=hex(ffff0011):aa\n";
    WriteFile(original);

    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    struct Expected {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // String data is expected with its terminating NUL: \"default\" is 7 characters and 8 bytes,
    // and the escaped text is 16 characters once unescaped and 17 bytes. An empty string is
    // therefore one zero byte, while the hex(0) value has no bytes at all. A dword comes back
    // little-endian, so 0000abcd gives cd, ab, 0, 0.
    const Expected expectations[] = {
        {"", platform::RegString, Bytes(std::string_view("default\0", 8))},
        {"text", platform::RegString, Bytes(std::string_view("say \"hi\" C:\\path\0", 17))},
        {"empty", platform::RegString, {0}},
        {"number", platform::RegDword, {0xcd, 0xab, 0, 0}},
        {"binary", platform::RegBinary, {0x00, 0xff, 0x10}},
        {"nothing", platform::RegNone, {}},
        {"expand", platform::RegExpandString, {0x25, 0, 0, 0}},
        {"qword", 0xb, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"odd type", 0xffff0011, {0xaa}},
    };
    for (const Expected& expected : expectations) {
        SCOPED_TRACE(expected.name);
        // The second argument is the room the caller has. 64 exceeds every expected size here, so
        // none of these queries can end in MoreData.
        const auto result = key->QueryValue(expected.name, 64);
        EXPECT_EQ(result.status, QueryStatus::Ok);
        EXPECT_EQ(result.type, expected.type);
        EXPECT_EQ(result.size, expected.data.size());
        EXPECT_EQ(result.data, expected.data);
    }

    // Setting one value prints the whole document again, so this also shows that the types the
    // registry has no name for, and the section of the other hive, come through unchanged.
    ASSERT_TRUE(key->SetDword("added", 1));
    EXPECT_EQ(ReadFile(), original + "\"added\"=dword:00000001\n");
    // Other hives are kept but are not the current user's.
    EXPECT_EQ(registry_.OpenKey("Software\\Other"), nullptr);
}

TEST_F(FileRegistryTest, ReadsRegeditExportAndRewritesItCanonically)
{
    // Everything that may differ from canonical form at once: a UTF-8 byte order mark, CRLF
    // endings, spaces around the equals sign, upper-case hex digits, hex data continued over lines
    // with a backslash, and two blank lines between sections.
    WriteFile("\xEF\xBB\xBF"
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\r\n"
              "\"theme\" = dword:0000000A\r\n"
              "\"multi\"=hex(7):61,00,62,00,00,\\\r\n"
              "  00,63,00,00,00,00,00\r\n"
              "\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\Sub]\r\n"
              "@=hex:DE,AD,\\\r\n"
              "  BE,EF\r\n");

    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    const auto theme = key->QueryValue("theme", 4);
    EXPECT_EQ(theme.status, QueryStatus::Ok);
    EXPECT_EQ(theme.data, (std::vector<std::uint8_t>{10, 0, 0, 0}));
    const auto multi = key->QueryValue("multi", 64);
    EXPECT_EQ(multi.type, platform::RegMultiString);
    // The size counts raw bytes across the continuation: 5 on the first line and 7 on the second.
    EXPECT_EQ(multi.size, 12u);
    auto sub = registry_.OpenKey("Software\\Kalmeo_player\\Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->QueryValue("", 64).data, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));

    ASSERT_TRUE(key->SetDword("lang", 2));
    // The write normalizes the whole file, including the Sub section it did not touch: the mark
    // and the CRs go, continued lines are joined, and hex turns lower case. The new value goes to
    // the end of its own section, ahead of the next key.
    EXPECT_EQ(ReadFile(), kHeader + "\n" + kOurKey +
                              "\"theme\"=dword:0000000a\n"
                              "\"multi\"=hex(7):61,00,62,00,00,00,63,00,00,00,00,00\n"
                              "\"lang\"=dword:00000002\n"
                              "\n"
                              "[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\Sub]\n"
                              "@=hex:de,ad,be,ef\n");
}

TEST_F(FileRegistryTest, KeyAndValueNamesIgnoreCase)
{
    // The spelling differs from the lookups in both the key and the value name. The stored
    // spelling has to win: the final comparison finds the old key line and \"Theme\" with only the
    // number changed.
    const std::string original = kHeader + "\n[hkey_current_user\\SOFTWARE\\kalmeo_PLAYER]\n\"Theme\"=dword:00000001\n";
    WriteFile(original);

    auto key = registry_.CreateKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(ReadFile(), original) << "an existing key must not be added again";
    EXPECT_EQ(key->QueryValue("THEME", 4).status, QueryStatus::Ok);

    ASSERT_TRUE(key->SetDword("theme", 2));
    EXPECT_EQ(ReadFile(), kHeader + "\n[hkey_current_user\\SOFTWARE\\kalmeo_PLAYER]\n\"Theme\"=dword:00000002\n");
}

TEST_F(FileRegistryTest, KeyExistsWhenListedOrWhenAKeyBelowIsListed)
{
    WriteFile(kHeader + "\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\Sub]\n");
    struct Case {
        const char* path;
        bool exists;
    };
    // One leading backslash is accepted, but an empty component in the middle or at the end makes
    // the path match nothing. Matching goes by whole components, so Software\\Kalmeo does not
    // match Software\\Kalmeo_player.
    const Case cases[] = {
        {"Software\\Kalmeo_player\\Sub", true},
        {"Software\\Kalmeo_player", true},
        {"\\Software\\Kalmeo_player", true},
        {"Software", true},
        {"Software\\Kalmeo", false}, // a prefix of a name is not a parent
        {"Software\\Kalmeo_player\\Sub\\Deeper", false},
        {"Other", false},
        {"Software\\\\Kalmeo_player", false},
        {"Software\\Kalmeo_player\\", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registry_.OpenKey(c.path) != nullptr, c.exists) << c.path;

    // A listed parent takes values in a section of its own.
    auto parent = registry_.OpenKey("Software");
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(parent->SetDword("x", 3));
    // The parent existed only through its child until now. Its new section is appended after the
    // existing one, not sorted in front of it.
    EXPECT_EQ(ReadFile(), kHeader + "\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\Sub]\n"
                                    "\n[HKEY_CURRENT_USER\\Software]\n\"x\"=dword:00000003\n");
}

TEST_F(FileRegistryTest, QueryReportsSizesAsTheEightBitApiDoes)
{
    // Sizes are those of the single-byte text plus its NUL, not of the UTF-8 stored in the file.
    // With room for 4 bytes, \"abcd\" needs 5 and does not fit, while the two accented letters
    // need 3 and do, although they take four bytes in the file.
    WriteFile(kHeader + "\n" + kOurKey +
              "\"four\"=\"abcd\"\n"
              "\"latin\"=\"\xC3\xA4\xC3\xB6\"\n"  // two characters, four UTF-8 bytes
              "\"euro\"=\"\xE2\x82\xAC\"\n"      // not in the single-byte code page
              "\"wide\"=hex:01,02,03,04,05\n");
    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);

    const auto four = key->QueryValue("four", 4);
    // A value that does not fit still reports its type and the size it needs, but hands back no
    // partial data, so a caller can ask again with enough room.
    EXPECT_EQ(four.status, QueryStatus::MoreData);
    EXPECT_EQ(four.type, platform::RegString);
    EXPECT_EQ(four.size, 5u);
    EXPECT_TRUE(four.data.empty());

    const auto latin = key->QueryValue("latin", 4);
    EXPECT_EQ(latin.status, QueryStatus::Ok);
    EXPECT_EQ(latin.data, (std::vector<std::uint8_t>{0xe4, 0xf6, 0}));

    // A character the code page lacks becomes one question mark instead of making the query fail.
    EXPECT_EQ(key->QueryValue("euro", 4).data, (std::vector<std::uint8_t>{'?', 0}));

    const auto wide = key->QueryValue("wide", 4);
    EXPECT_EQ(wide.status, QueryStatus::MoreData);
    EXPECT_EQ(wide.size, 5u);

    EXPECT_EQ(key->QueryValue("absent", 4).status, QueryStatus::NotFound);
}

TEST_F(FileRegistryTest, OpenKeySeesTheFileAsItIsNow)
{
    WriteFile(kHeader + "\n" + kOurKey + "\"theme\"=dword:00000001\n");
    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);

    // The key handle was opened before this rewrite and still has to give the new number, so it
    // must not hold on to the values it saw when it was opened.
    WriteFile(kHeader + "\n" + kOurKey + "\"theme\"=dword:00000002\n");
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{2, 0, 0, 0}));

    fs::remove(file_);
    // A key that has vanished gives Failed, which is distinct from the NotFound given for a
    // missing value in a key that exists.
    EXPECT_EQ(key->QueryValue("theme", 4).status, QueryStatus::Failed);
    EXPECT_FALSE(key->SetDword("theme", 3));
    EXPECT_FALSE(fs::exists(file_)) << "a removed key must not come back by a write";
}

TEST_F(FileRegistryTest, CreateKeyMakesPrivateFolderAndFileAndLeavesNoTemporaries)
{
    // Nothing exists at the path yet, not even the parent folders, so CreateKey has to make them,
    // and the two permission checks below are about what it made itself.
    auto key = registry_.CreateKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetDword("theme", 0));
    EXPECT_EQ(ReadFile(), kHeader + "\n" + kOurKey + "\"theme\"=dword:00000000\n");

    EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file_.parent_path()).permissions(), fs::perms::owner_all);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        names.insert(entry.path().filename().string());
    // The lock file stays behind after a write by design of these expectations; any other extra
    // name would be a temporary that was not renamed or removed.
    EXPECT_EQ(names, (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
}

TEST_F(FileRegistryTest, HeaderOnlyFileGetsTheKeyAdded)
{
    // A file with just the header is a valid document without keys, so CreateKey may add to it. A
    // file of zero bytes is refused instead, as the Empty case further down shows.
    WriteFile(kHeader);
    EXPECT_EQ(registry_.OpenKey("Software\\Kalmeo_player"), nullptr);
    ASSERT_NE(registry_.CreateKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_EQ(ReadFile(), kHeader + "\n" + kOurKey);
}

TEST_F(FileRegistryTest, RefusesANameThatWouldBreakTheFile)
{
    const std::string original = kHeader + "\n" + kOurKey;
    WriteFile(original);
    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    // A line break inside the quotes would split the value over two lines and make the whole file
    // unparseable at the next read, so the write has to fail before it touches the file.
    EXPECT_FALSE(key->SetDword("two\nlines", 1));
    EXPECT_EQ(ReadFile(), original);
}

// Files the registry must not take for its own: each would parse as holding
// theme = 7 if the defect were overlooked.
struct DefectCase {
    // Doubles as the test name suffix, so it has to be unique within the suite and made of
    // letters, digits or underscores.
    const char* label;
    std::string content;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failing case would be shown as a dump of raw bytes.
void PrintTo(const DefectCase& c, std::ostream* out)
{
    *out << c.label;
}

class UnparseableFileTest : public FileRegistryTest, public ::testing::WithParamInterface<DefectCase> {};

// One defect disqualifies the whole file, not just the line or key it is in: creating an unrelated
// key must fail as well, because that would rewrite the file and lose whatever was not understood.
TEST_P(UnparseableFileTest, NoKeyOpensOrIsCreatedAndTheFileStaysAsItWas)
{
    WriteFile(GetParam().content);
    EXPECT_EQ(registry_.OpenKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_EQ(registry_.CreateKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_EQ(registry_.CreateKey("Software\\Elsewhere"), nullptr);
    EXPECT_EQ(ReadFile(), GetParam().content);
}

// Built from the two constants at the top, which must be defined earlier in this file so that they
// are initialized first. It ends in the digit 7 and a newline; a later test replaces exactly those
// two characters.
const std::string kGood = kHeader + "\n" + kOurKey + "\"theme\"=dword:00000007\n";

// Most rows append one bad line to a good file, so it alone causes the refusal. Lengths are
// explicit where the text holds NULs: 8 bytes are a UTF-16 mark and three whole units, 7 bytes cut
// the last unit in half. The lone surrogate is D800 with nothing after it, and C3 28 is a lead
// byte without its continuation byte. UnknownEscape writes a backslash and the letter n to the
// file, not a line break. Comments and deletions are legal for regedit but refused here, since
// neither would survive a rewrite.
INSTANTIATE_TEST_SUITE_P(
    Defects, UnparseableFileTest,
    ::testing::Values(
        DefectCase{"Empty", ""},
        DefectCase{"OldHeader", "REGEDIT4\n\n" + kOurKey + "\"theme\"=dword:00000007\n"},
        DefectCase{"NoHeader", kOurKey + "\"theme\"=dword:00000007\n"},
        DefectCase{"Utf16ThenUtf8", std::string("\xFF\xFEW\0i\0n\0", 8) + kGood},
        DefectCase{"Utf16OddLength", std::string("\xFF\xFEW\0i\0n", 7)},
        DefectCase{"Utf16LoneSurrogate", std::string("\xFF\xFE\x00\xD8", 4)},
        DefectCase{"InvalidUtf8", kGood + "\"x\"=\"\xC3\x28\"\n"},
        DefectCase{"ValueBeforeKey", kHeader + "\"theme\"=dword:00000007\n" + kOurKey},
        DefectCase{"Comment", kGood + "; a note\n"},
        DefectCase{"DeletedValue", kGood + "\"lang\"=-\n"},
        DefectCase{"UnquotedName", kGood + "lang=dword:00000000\n"},
        DefectCase{"UnclosedString", kGood + "\"lang\"=\"abc\n"},
        DefectCase{"UnknownEscape", kGood + "\"lang\"=\"a\\nb\"\n"},
        DefectCase{"TextAfterString", kGood + "\"lang\"=\"a\" b\n"},
        DefectCase{"OneDigitByte", kGood + "\"lang\"=hex:1,02\n"},
        DefectCase{"BadHexDigit", kGood + "\"lang\"=hex:0g\n"},
        DefectCase{"TrailingComma", kGood + "\"lang\"=hex:01,02,\n"},
        DefectCase{"ContinuationAtEnd", kGood + "\"lang\"=hex:01,\\\n"},
        DefectCase{"LongDword", kGood + "\"lang\"=dword:123456789\n"},
        DefectCase{"EmptyDword", kGood + "\"lang\"=dword:\n"},
        DefectCase{"UnknownForm", kGood + "\"lang\"=qword:1\n"},
        DefectCase{"UnclosedKey", kGood + "[HKEY_CURRENT_USER\\Software\n"},
        DefectCase{"EmptyKeyName", kGood + "[HKEY_CURRENT_USER\\Software\\]\n"}),
    [](const auto& info) { return info.param.label; });

TEST_F(FileRegistryTest, UnreadableFileCountsAsUnusable)
{
    fs::create_directories(file_); // a folder where the file should be: reading fails
    EXPECT_EQ(registry_.OpenKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_EQ(registry_.CreateKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_TRUE(fs::is_directory(file_));
}

// Every entry below a folder: its kind, and a file's contents or a link's target.
std::map<std::string, std::string> Tree(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Indexing creates the entry, and the reference lets each branch fill it in.
        std::string& description = tree[entry.path().string()];
        // Links are tested first because is_regular_file follows them. Of what remains only
        // regular files are opened, so a FIFO, which would block on opening, or an endless device
        // is recorded by its type alone.
        if (entry.is_symlink()) {
            description = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            description = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            description = "other " + std::to_string(static_cast<int>(entry.status().type()));
        }
    }
    return tree;
}

// UTF-16LE bytes, as regedit writes its exports.
std::string Utf16(std::u16string_view text)
{
    // The low byte goes first: U+017D becomes 7D 01, and the mark U+FEFF becomes FF FE. Characters
    // beyond 16 bits arrive as two surrogate units and need no extra handling.
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A final newline does not produce an extra empty line, so one message ending in a newline counts
// as one line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The name holds letters outside the single-byte code page and a character that takes a surrogate
// pair, so a conversion that loses either shows up. The blank line at the end is there in
// regedit's exports and is dropped when the document is printed again.
const std::u16string kUtf16Export = u"\uFEFFWindows Registry Editor Version 5.00\r\n"
                                    u"\r\n"
                                    u"[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\r\n"
                                    u"\"theme\"=dword:00000007\r\n"
                                    u"\"name\"=\"\u017Dlu\u0165ou\u010Dk\u00FD \U0001F600\"\r\n"
                                    u"\r\n";

// 10 000 other keys before ours, each with a value.
std::string TenThousandKeys()
{
    std::string content = kHeader;
    // Each formatted entry is 70 characters, so it fits with its NUL. Ten thousand of them come to
    // about 700 000 bytes, which keeps the file under the limit of 1048576 bytes; longer names or
    // more keys could turn this into a test of the limit instead.
    char line[96];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(line, sizeof line, "\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\k%05d]\n\"v\"=dword:%08x\n", i, i);
        content += line;
    }
    return content + "\n" + kOurKey + "\"theme\"=dword:00000007\n";
}

// What may stand at the settings path. A usable one reads theme = 7 and takes
// a write; an unusable one is never touched and is named once on standard
// error with the reason.
struct FileKindCase {
    const char* label;
    // False when this system cannot make it (a device node needs privileges).
    std::function<bool(const fs::path& file, const fs::path& root)> prepare;
    // Also decides which half of the test runs: the text must occur in the single message printed
    // for an unusable file. Rows with a reason leave checkAfterWrite empty, as the test returns
    // before calling it.
    const char* reason; // null for a usable file
    std::function<void(const fs::path& file, const fs::path& root)> checkAfterWrite;
};

void PrintTo(const FileKindCase& c, std::ostream* out)
{
    *out << c.label;
}

class FileKindTest : public FileRegistryTest, public ::testing::WithParamInterface<FileKindCase> {};

TEST_P(FileKindTest, ReadsOnlyWhatIsARegularFileOfBoundedSize)
{
    const FileKindCase& c = GetParam();
    fs::create_directories(file_.parent_path());
    if (!c.prepare(file_, root_))
        GTEST_SKIP() << c.label << " cannot be made here";
    // Taken after the preparation and before the first access, so the comparison later also
    // catches a lock file or temporary made beside an unusable file.
    const auto before = Tree(root_);

    ::testing::internal::CaptureStderr();
    if (c.reason) {
        // Six requests in all, through both entry points, must lead to a single message.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(registry_.OpenKey("Software\\Kalmeo_player"), nullptr);
            EXPECT_EQ(registry_.CreateKey("Software\\Kalmeo_player"), nullptr);
        }
        const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1u) << "one line, however often the file is asked for";
        EXPECT_NE(lines[0].find(file_.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(Tree(root_), before);
        return;
    }
    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
    ASSERT_TRUE(key->SetDword("lang", 2));
    EXPECT_EQ(key->QueryValue("lang", 4).data, (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    c.checkAfterWrite(file_, root_);
}

// Returns true so that a prepare function can return the call directly. The parent folder has to
// exist already.
bool Contents(const fs::path& file, const std::string& content)
{
    std::ofstream(file, std::ios::binary) << content;
    return true;
}

// The names in a folder.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileKindTest,
    ::testing::Values(
        FileKindCase{"Fifo", [](const fs::path& file, const fs::path&) { return ::mkfifo(file.c_str(), 0600) == 0; },
                     "not a regular file", {}},
        FileKindCase{"DeviceNode",
                     [](const fs::path& file, const fs::path&) {
                         return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; // like /dev/zero
                     },
                     "not a regular file", {}},
        FileKindCase{"LinkToDevice",
                     [](const fs::path& file, const fs::path&) {
                         // Creating the link needs no privileges, so this covers a character
                         // device even where the row above is skipped. A reader that went by the
                         // link and not by its target would read zeros without end.
                         fs::create_symlink("/dev/zero", file);
                         return true;
                     },
                     "not a regular file", {}},
        FileKindCase{"Folder",
                     [](const fs::path& file, const fs::path&) {
                         fs::create_directory(file);
                         return true;
                     },
                     "not a regular file", {}},
        FileKindCase{"LinkLoop",
                     [](const fs::path& file, const fs::path&) {
                         // The link names itself within its own folder, so resolving it fails with
                         // too many levels of symbolic links.
                         fs::create_symlink(file.filename(), file);
                         return true;
                     },
                     "symbolic links", {}},
        FileKindCase{"AboveTheSizeLimit",
                     [](const fs::path& file, const fs::path&) {
                         // The padding is 2097152 line feeds, twice the limit. Blank lines are
                         // acceptable to the parser, so the size alone is what rules the file out.
                         return Contents(file, kGood + std::string(std::size_t{2} << 20, '\n'));
                     },
                     "larger than 1048576 bytes", {}},
        FileKindCase{"LinkToRegularFile",
                     [](const fs::path& file, const fs::path& root) {
                         fs::create_directories(root / "dotfiles");
                         Contents(root / "dotfiles" / "kalmeo.reg", kGood);
                         // A relative target is resolved from the link's folder, which lies two
                         // levels below the root. This needs the program's folder name to be a
                         // single path component.
                         fs::create_symlink("../../dotfiles/kalmeo.reg", file);
                         return true;
                     },
                     nullptr,
                     [](const fs::path& file, const fs::path& root) {
                         // A write has to replace the file the link leads to. Renaming a new file
                         // over the link itself would leave the user's real file with the old
                         // contents. The lock, on the other hand, belongs beside the link, and the
                         // target's folder gains nothing.
                         ASSERT_TRUE(fs::is_symlink(fs::symlink_status(file)));
                         EXPECT_EQ(fs::read_symlink(file), "../../dotfiles/kalmeo.reg");
                         std::ifstream in(root / "dotfiles" / "kalmeo.reg", std::ios::binary);
                         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                                   kGood + "\"lang\"=dword:00000002\n");
                         EXPECT_EQ(Names(root / "dotfiles"), (std::set<std::string>{"kalmeo.reg"}));
                         EXPECT_EQ(Names(file.parent_path()), (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
                     }},
        FileKindCase{"Utf16Export",
                     [](const fs::path& file, const fs::path&) { return Contents(file, Utf16(kUtf16Export)); },
                     nullptr,
                     [](const fs::path& file, const fs::path&) {
                         // The file keeps its encoding, mark and CRLF endings across a write. The
                         // new value takes the place of the blank line that ended the export.
                         std::ifstream in(file, std::ios::binary);
                         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                                   Utf16(u"\uFEFFWindows Registry Editor Version 5.00\r\n"
                                         u"\r\n"
                                         u"[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\r\n"
                                         u"\"theme\"=dword:00000007\r\n"
                                         u"\"name\"=\"\u017Dlu\u0165ou\u010Dk\u00FD \U0001F600\"\r\n"
                                         u"\"lang\"=dword:00000002\r\n"));
                     }},
        FileKindCase{"TenThousandKeys", [](const fs::path& file, const fs::path&) { return Contents(file, TenThousandKeys()); },
                     nullptr,
                     [](const fs::path& file, const fs::path&) {
                         std::ifstream in(file, std::ios::binary);
                         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                                   TenThousandKeys() + "\"lang\"=dword:00000002\n");
                     }}),
    [](const auto& info) { return info.param.label; });

// What stands at a path, to tell a file left alone from one changed or
// removed: its kind, a file's link count and contents, a link's target.
std::string Look(const fs::path& path)
{
    // lstat looks at the link itself, so a link stays distinguishable from its target. The link
    // count is part of the text because removing one of two hard links would otherwise go
    // unnoticed when looking at the other.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(info.st_mode))
        return "folder";
    std::ifstream in(path, std::ios::binary);
    return "file with " + std::to_string(info.st_nlink) + " link(s): " +
           std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in `folder` that are not in `before`.
std::set<std::string> NewNames(const fs::path& folder, const std::set<std::string>& before)
{
    std::set<std::string> added;
    for (const std::string& name : Names(folder))
        if (!before.contains(name))
            added.insert(name);
    return added;
}

// The name the program gives an unfinished write of `base`, with `random`
// for the part it picks.
std::string Unfinished(const std::string& base, const std::string& random)
{
    // With base settings.reg and random Ab3xYz this gives
    // .settings.reg.kalmeo-player-unfinished-Ab3xYz. The tests expect six characters in the last
    // part; names with five or seven are left alone.
    return "." + base + ".kalmeo-player-unfinished-" + random;
}

// A global because a signal handler gets just the signal number. The child sets it before
// installing the handler; in the parent it stays -1.
int writerStoppedPipe = -1;

// SIGKILL ends the process without unwinding or destructors, so no cleanup code gets to remove the
// unfinished file.
void KillSelf(int)
{
    ::kill(::getpid(), SIGKILL);
}

// Sends the parent one byte, the NUL of the empty literal, as the sign that the write has been
// reached. The negation consumes the result of write, which some compilers warn about even under a
// plain void cast.
void WaitForever(int)
{
    (void)!::write(writerStoppedPipe, "", 1);
    // pause returns after any handled signal, so it is repeated. Returning from the handler would
    // let the interrupted write carry on with an error and clean up.
    for (;;)
        ::pause();
}

// A child process that writes `lang` through `location` and is stopped by
// the file-size limit after the first 20 bytes of its new file: held there,
// inside its write, until it is killed (`hold`), or killed there at once, as
// a crash or a kill -9 would. False when it did not stop there.
bool StartStoppedWriter(const fs::path& location, bool hold, pid_t& child)
{
    int stopped[2];
    if (::pipe(stopped) != 0)
        return false;
    child = ::fork();
    if (child < 0)
        return false;
    // Everything in the child happens in a fixed order: the pipe is recorded, the handler
    // installed, the limit set, and only then is the registry used. It leaves through _exit so
    // that the test runner's own exit handlers and buffers do not run twice.
    if (child == 0) {
        ::close(stopped[0]);
        writerStoppedPipe = stopped[1];
        struct sigaction action {};
        action.sa_handler = hold ? WaitForever : KillSelf;
        ::sigaction(SIGXFSZ, &action, nullptr);
        // Limits writing, not reading, so the settings file can still be loaded. A write that
        // crosses 20 bytes is cut short there, and the next attempt to go on raises SIGXFSZ.
        const rlimit limit{20, 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileRegistry registry([location] { return location; });
        if (auto key = registry.OpenKey("Software\\Kalmeo_player"))
            key->SetDword("lang", 1);
        ::_exit(0);
    }
    ::close(stopped[1]);
    // The parent has closed its copy of the write end, so this read cannot hang on a dead child:
    // it returns 1 for the byte sent by WaitForever, or 0 once the child is gone without sending
    // it.
    char byte = 0;
    const bool held = ::read(stopped[0], &byte, 1) == 1;
    ::close(stopped[0]);
    // The child is left running here, and its process id is with the caller, who has to kill and
    // reap it even when the result is false.
    if (hold)
        return held;
    int status = 0;
    // A child that got through its write exits normally with status 0 and is reported as false; a
    // test must not go on as if there were an unfinished file.
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A writer killed inside its write.
bool KilledWriter(const fs::path& location)
{
    pid_t child = -1;
    return StartStoppedWriter(location, false, child);
}

// A writer held inside its write, killed with the object.
class HeldWriter {
public:
    explicit HeldWriter(const fs::path& location) : held_(StartStoppedWriter(location, true, child_)) {}
    ~HeldWriter() { Kill(); }
    bool held() const { return held_; }
    // May be called more than once, as the destructor calls it too. The guard matters because kill
    // with -1 would signal every process this user may signal. Waiting for the child ensures that
    // it is really gone, with its locks and descriptors, before the test continues.
    void Kill()
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
            child_ = -1;
        }
    }

private:
    // Must stay declared before held_. Members are initialized in this order, so the -1 is in
    // place before the constructor's call stores the child's process id here; the other way round
    // the id would be overwritten.
    pid_t child_ = -1;
    bool held_;
};

// What a user keeps beside the settings file. "{}" stands for the name of
// the file a write replaces.
struct UserFile {
    const char* pattern;
    // The settings argument is the file that a write replaces, which in the linked layout is the
    // link's target, not the link.
    std::function<void(const fs::path& path, const fs::path& settings, const fs::path& root)> make;
};

void CopyOf(const fs::path& path, const fs::path& settings, const fs::path&)
{
    fs::copy_file(settings, path);
}

// A complete, valid export under a user's name: contents that look like the program's own must not
// be enough to have a file removed.
void Utf16ExportAt(const fs::path& path, const fs::path&, const fs::path&)
{
    std::ofstream(path, std::ios::binary) << Utf16(kUtf16Export);
}

void EmptyAt(const fs::path& path, const fs::path&, const fs::path&)
{
    std::ofstream(path, std::ios::binary).flush();
}

// The other name lies in a separate folder, and both names share one file with a link count of 2.
void HardLinkToAnExportElsewhere(const fs::path& path, const fs::path&, const fs::path& root)
{
    fs::create_directories(root / "exports");
    std::ofstream(root / "exports" / "shared.reg", std::ios::binary) << kGood;
    fs::create_hard_link(root / "exports" / "shared.reg", path);
}

void LinkToTheSettings(const fs::path& path, const fs::path& settings, const fs::path&)
{
    fs::create_symlink(settings.filename(), path);
}

// The first seven names end in a dot and six letters or digits, the shape of a suffix made by
// mkstemp, so a cleanup that went by such a pattern would delete them. The others follow habits of
// editors and of people making backups. Two names differ only in case, so the temporary folder has
// to be on a case-sensitive file system.
const UserFile kUserFiles[] = {
    {"{}.backup", CopyOf},
    {"{}.Backup", CopyOf},
    {"{}.orig01", CopyOf},
    {"{}.AB12CD", Utf16ExportAt},
    {"{}.notes1", EmptyAt},
    {"{}.shared", HardLinkToAnExportElsewhere},
    {"{}.202612", CopyOf},
    {"{}.bak", CopyOf},
    {"{}~", CopyOf},
    {".{}.swp", CopyOf},
    {"#{}#", CopyOf},
    {"{}.2026-12-19", CopyOf},
    {"{}.mine", LinkToTheSettings},
};

// Replaces the first placeholder, so \"#{}#\" with settings.reg gives \"#settings.reg#\". The
// pattern must contain one, otherwise replace throws.
std::string NameFrom(std::string pattern, const std::string& base)
{
    return pattern.replace(pattern.find("{}"), 2, base);
}

// The settings file as a plain file, or as a link into a folder of the
// user's own; the user's files stand beside the file a write replaces.
class UserFilesTest : public FileRegistryTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FileRegistryTest::SetUp();
        // True selects the linked layout. In both layouts folder_ / base_ ends up naming the real
        // file, so the test body need not know which one it runs in.
        if (GetParam()) {
            folder_ = root_ / "dotfiles";
            base_ = "kalmeo.reg";
            fs::create_directories(folder_);
            fs::create_directories(file_.parent_path());
            std::ofstream(folder_ / base_, std::ios::binary) << kGood;
            fs::create_symlink("../../dotfiles/kalmeo.reg", file_);
        } else {
            WriteFile(kGood);
            folder_ = file_.parent_path();
            base_ = "settings.reg";
        }
    }

    fs::path folder_; // where the file a write replaces lies
    std::string base_;
};

TEST_P(UserFilesTest, AWriteRemovesWhatAKilledWriterLeftAndNoneOfTheUsersFiles)
{
    std::map<std::string, std::string> kept;
    for (const UserFile& file : kUserFiles) {
        const std::string name = NameFrom(file.pattern, base_);
        file.make(folder_ / name, folder_ / base_, root_);
        // Recorded right after creation, hence with a link count of 2 for the hard link.
        kept[name] = Look(folder_ / name);
    }
    const std::set<std::string> before = Names(folder_);
    ASSERT_TRUE(KilledWriter(file_));
    // What the killed writer left, whatever it is called.
    std::set<std::string> leftovers = NewNames(folder_, before);
    // The lock is meant to stay. In the linked layout it lies beside the link, not in this folder,
    // and erasing an absent name does nothing.
    leftovers.erase(base_ + ".lock");
    EXPECT_EQ(leftovers.size(), 1u) << "the killed writer leaves its unfinished file";

    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    // Cleanup is part of writing, so this one call must both store the number and remove what the
    // killed process left.
    ASSERT_TRUE(key->SetDword("theme", 2));
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{2, 0, 0, 0}));

    std::vector<std::string> lost;
    for (const auto& [name, look] : kept)
        if (Look(folder_ / name) != look)
            lost.push_back(name);
    EXPECT_EQ(lost, std::vector<std::string>{}) << lost.size() << " of " << kept.size() << " user files lost or changed";
    for (const std::string& name : leftovers)
        EXPECT_EQ(Look(folder_ / name), "nothing") << "the killed writer's " << name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, UserFilesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughALink" : "PlainFile"; });

TEST_F(FileRegistryTest, OnlyAnUnfinishedFileOfOursIsRemoved)
{
    WriteFile(kGood);
    const fs::path folder = file_.parent_path();
    std::map<std::string, bool> removed; // by the next write
    // Creates a file and notes whether the next write is expected to remove it. Every entry of the
    // map is checked in one loop at the end.
    const auto put = [&](const std::string& name, const std::string& content, bool goes) {
        std::ofstream(folder / name, std::ios::binary) << content;
        removed[name] = goes;
    };
    // What a writer killed before its rename leaves: nothing written yet, a
    // part, the whole new text, in either encoding.
    put(Unfinished("settings.reg", "Ab3xYz"), "", true);
    put(Unfinished("settings.reg", "q9Z0aB"), kGood.substr(0, 20), true);
    put(Unfinished("settings.reg", "KK12mn"), kGood + "\"lang\"=dword:00000001\n", true);
    put(Unfinished("settings.reg", "utf16X"), Utf16(kUtf16Export), true);
    // Not what the program leaves.
    put(Unfinished("settings.reg", "notes1"), "my own notes", false);
    // Near misses in the name: seven characters, then five, then another base name, then the
    // leading dot missing. All are empty files, which would be removed under a matching name.
    put(Unfinished("settings.reg", "Ab3xYz7"), "", false);
    put(Unfinished("settings.reg", "Ab3xY"), "", false);
    put(Unfinished("other.reg", "Ab3xYz"), "", false);
    put(Unfinished("settings.reg", "Ab3xYz").substr(1), "", false);
    fs::create_directories(root_ / "exports");
    std::ofstream(root_ / "exports" / "x.reg", std::ios::binary) << kGood;
    // Name and contents both fit, but a second hard link shows that somebody else uses the file.
    // The check on x.reg at the end confirms that both links remain.
    fs::create_hard_link(root_ / "exports" / "x.reg", folder / Unfinished("settings.reg", "Hard12"));
    removed[Unfinished("settings.reg", "Hard12")] = false;
    fs::create_symlink("settings.reg", folder / Unfinished("settings.reg", "Lnk123"));
    removed[Unfinished("settings.reg", "Lnk123")] = false;
    fs::create_directory(folder / Unfinished("settings.reg", "Dir123"));
    removed[Unfinished("settings.reg", "Dir123")] = false;
    // Only a privileged run can give a file to someone else.
    put(Unfinished("settings.reg", "Other1"), "", false);
    // Without privileges the file stays our own and would rightly be removed, so the expectation
    // is dropped rather than left to fail.
    if (::chown((folder / Unfinished("settings.reg", "Other1")).c_str(), 65534, 65534) != 0)
        removed.erase(Unfinished("settings.reg", "Other1"));

    const std::set<std::string> before = Names(folder);
    ASSERT_TRUE(KilledWriter(file_));
    // The name picked by the killed writer is not known in advance, so it is found by comparing
    // the folder before and after.
    for (const std::string& name : NewNames(folder, before))
        if (name != "settings.reg.lock")
            removed[name] = true;

    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetDword("lang", 2));
    for (const auto& [name, goes] : removed)
        EXPECT_EQ(Look(folder / name) == "nothing", goes) << name;
    EXPECT_EQ(Look(root_ / "exports" / "x.reg"), "file with 2 link(s): " + kGood);
    EXPECT_EQ(ReadFile(), kGood + "\"lang\"=dword:00000002\n");
}

TEST_F(FileRegistryTest, AWriteInProgressThroughAnotherNameIsLeftAlone)
{
    WriteFile(kGood);
    const fs::path folder = file_.parent_path();
    fs::create_directories(root_ / "elsewhere");
    // Both paths lead to the same file, but each writer locks beside the name it was given. The
    // two therefore share no lock, and one must recognize the other's unfinished file as still in
    // use.
    fs::create_symlink(file_, root_ / "elsewhere" / "kalmeo.reg");
    const std::set<std::string> before = Names(folder);
    HeldWriter other(root_ / "elsewhere" / "kalmeo.reg");
    ASSERT_TRUE(other.held());
    const std::set<std::string> inProgress = NewNames(folder, before);
    // Just the unfinished file: the held writer's lock lies in the other folder.
    ASSERT_EQ(inProgress.size(), 1u);

    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    // Runs on its own thread so that a write that blocks shows up as a timeout and not as a
    // hanging test.
    auto write = std::async(std::launch::async, [&] { return key->SetDword("theme", 2); });
    const bool finished =
        write.wait_for(std::chrono::seconds(10 * KALMEO_TEST_TIME_SCALE)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the write waits for one made through another name";
    // If the write is waiting for the held process, ending that process lets it finish; otherwise
    // get below would block for good.
    if (!finished)
        other.Kill();
    EXPECT_TRUE(write.get());
    for (const std::string& name : inProgress)
        EXPECT_NE(Look(folder / name), "nothing") << name << " was removed while its writer was writing";

    other.Kill();
    ASSERT_TRUE(key->SetDword("theme", 3));
    // With its writer dead, the same unfinished file is now fair game, and the next write removes
    // it.
    EXPECT_EQ(Names(folder), (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
    // Cuts the final 7 and newline from the good file and puts the new number in their place.
    EXPECT_EQ(ReadFile(), kGood.substr(0, kGood.size() - 2) + "3\n");
}

TEST_F(FileRegistryTest, AWriteKeepsTheModeAndOwnerOfTheFileItReplacesAndLocksBesideTheNamedFile)
{
    struct Case {
        const char* label;
        bool throughLink;
        mode_t mode;
        bool givenAway; // to another user, which only a privileged run can do
    };
    const Case cases[] = {
        {"plain 0644", false, 0644, false},     {"plain 0444", false, 0444, false},
        {"link 0644", true, 0644, false},       {"link 0640", true, 0640, false},
        {"link 0600", true, 0600, false},       {"plain, given away", false, 0644, true},
        {"link, given away", true, 0640, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a folder of its own, numbered from 0, so that no lock or file from an
        // earlier case can affect the exact folder listings.
        const fs::path base = root_ / std::to_string(number++);
        const fs::path named = base / "config" / "settings.reg";
        const fs::path target = c.throughLink ? base / "dotfiles" / "kalmeo.reg" : named;
        fs::create_directories(named.parent_path());
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << kGood;
        if (c.throughLink)
            fs::create_symlink(target, named);
        // Set explicitly because the mode of a newly created file depends on the umask. The 0444
        // case shows that a read-only file is still replaced: renaming over it needs permission on
        // the folder, not on the file.
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        if (c.givenAway && ::chown(target.c_str(), 65534, 65534) != 0)
            continue;
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);

        FileRegistry registry([named] { return named; });
        auto key = registry.OpenKey("Software\\Kalmeo_player");
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(key->SetDword("lang", 2));

        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        // A different inode means that a new file was renamed into place, so mode and owner had to
        // be carried over on purpose. The mask in the next check strips the file type from
        // st_mode.
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten in place";
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(Look(target), "file with 1 link(s): " + kGood + "\"lang\"=dword:00000002\n");
        EXPECT_EQ(Names(named.parent_path()), (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
        if (c.throughLink) {
            EXPECT_EQ(Names(target.parent_path()), (std::set<std::string>{"kalmeo.reg"}));
        }
    }
}

TEST_F(FileRegistryTest, AWriteTheReaderWouldRefuseFailsAndLeavesTheFileAsItWas)
{
    const std::string added = "\"lang\"=dword:00000002\n";
    // A file that a write of `lang` takes to the size limit and `over` bytes past it.
    const auto nearTheLimit = [&](std::size_t over) {
        // The frame is everything except the padding: 104 bytes of good file, 9 for the empty pad
        // line and 22 for the added value, 135 in all. With over at 0 the pad is 1048441
        // characters, the file starts at 1048554 bytes, and the write brings it to exactly
        // 1048576.
        const std::size_t frame = kGood.size() + std::string("\"pad\"=\"\"\n").size() + added.size();
        return kGood + "\"pad\"=\"" + std::string(platform::RegistryFile::kSizeLimit + over - frame, 'x') + "\"\n";
    };
    // Both files are readable at the start. The second is a single byte longer and would end at
    // 1048577, so the pair pins the limit as inclusive.
    for (const std::size_t over : {0, 1}) {
        SCOPED_TRACE(over);
        const std::string original = nearTheLimit(over);
        WriteFile(original);
        auto key = registry_.OpenKey("Software\\Kalmeo_player");
        ASSERT_NE(key, nullptr);
        ::testing::internal::CaptureStderr();
        const bool written = key->SetDword("lang", 2);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (over == 0) {
            EXPECT_TRUE(written);
            // Compared inside EXPECT_TRUE so that a failure does not print two texts of a megabyte
            // each.
            EXPECT_TRUE(ReadFile() == original + added) << "the file is not the old one with the value added";
            EXPECT_EQ(key->QueryValue("lang", 4).data, (std::vector<std::uint8_t>{2, 0, 0, 0}));
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_FALSE(written);
            EXPECT_TRUE(ReadFile() == original) << "the file changed";
            EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{7, 0, 0, 0}));
            // The refused value must not linger in the parsed copy in memory either, or readers
            // would see something that is not in the file.
            EXPECT_EQ(key->QueryValue("lang", 4).status, QueryStatus::NotFound);
            EXPECT_EQ(Lines(errors).size(), 1u) << errors;
            EXPECT_NE(errors.find(file_.string() + ": not written: it would be larger than 1048576 bytes; left as it is"),
                      std::string::npos)
                << errors;
        }
        EXPECT_EQ(Names(file_.parent_path()), (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
    }
}

TEST_F(FileRegistryTest, ParsesOnceAndReadsAgainWhenTheFileChanges)
{
    WriteFile(kHeader + "\n" + kOurKey + "\"theme\"=dword:00000001\n");
    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{1, 0, 0, 0}));

    // Rewritten in place to the same size with its modification time put
    // back: the same file as far as anyone can tell, so the parsed copy serves.
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    {
        // Opening for both input and output does not truncate, so inode and size stay the same.
        // Two bytes before the end is the digit, followed by the newline.
        std::fstream out(file_, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(-2, std::ios::end);
        out << '2';
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    // The old number is the expected answer: it shows that the file was not parsed again. The
    // price is that a change which keeps the size and the modification time goes unseen.
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{1, 0, 0, 0}));

    // Moving the modification time by one second, with the contents untouched, is enough to make
    // the registry read the file again and find the 2.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), later, 0), 0);
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

// The format alone, in memory.

TEST(RegistryExportFormat, SaysWhatIsWrongAndOnWhichLine)
{
    struct Case {
        std::string text;
        const char* problem;
    } cases[] = {
        {"", "the first line is not \"Windows Registry Editor Version 5.00\""},
        {"REGEDIT4\n", "the first line is not \"Windows Registry Editor Version 5.00\""},
        {kHeader + "\n\"theme\"=dword:00000001\n", "line 3: a value before the first key"},
        {kHeader + "\n" + kOurKey + "theme=1\n", "line 4: not a value"},
        {kHeader + "[HKEY_CURRENT_USER\\\\Software]\n", "line 2: not a key name"},
        {kHeader + "\xC3\x28", "not valid UTF-8 text"},
        {std::string("\xFF\xFE\x00\xDC", 4), "not valid UTF-16 text"},
    };
    for (const Case& c : cases) {
        const platform::ParsedExport parsed = platform::ParseRegistryExport(c.text);
        EXPECT_FALSE(parsed.document) << c.text;
        EXPECT_EQ(parsed.problem, c.problem) << c.text;
    }
}

TEST(RegistryExportFormat, PrintsInTheEncodingItWasReadIn)
{
    const std::string utf16 = Utf16(kUtf16Export);
    platform::ParsedExport parsed = platform::ParseRegistryExport(utf16);
    ASSERT_TRUE(parsed.document) << parsed.problem;
    EXPECT_EQ(parsed.document->encoding, platform::ExportEncoding::Utf16LittleEndian);
    const platform::ExportedKey* key = parsed.document->FindKey("HKEY_CURRENT_USER\\Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->Find("NAME"), nullptr);
    // Text is held as UTF-8 whatever the file's encoding: U+017D is C5 BD, and the surrogate pair
    // has become the four bytes F0 9F 98 80.
    EXPECT_EQ(key->Find("name")->text, "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80");
    // regedit ends its exports with a blank line; everything else is kept.
    EXPECT_EQ(platform::PrintRegistryExport(*parsed.document), utf16.substr(0, utf16.size() - 4));

    // The encoding field alone steers the printer: set to UTF-8, the same document comes out
    // without a mark and with LF endings.
    parsed.document->encoding = platform::ExportEncoding::Utf8;
    EXPECT_EQ(platform::PrintRegistryExport(*parsed.document),
              kHeader + "\n" + kOurKey +
                  "\"theme\"=dword:00000007\n"
                  "\"name\"=\"\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80\"\n");
}

TEST(RegistryExportFormat, KnowsKeysAndTheirParentsInAnyCase)
{
    // A deep key: its parents are known without a copy of each one's name.
    std::string deep = "HKEY_CURRENT_USER";
    // Gives a name of 200017 bytes. Storing each parent's name separately would take about 10
    // billion bytes, so such an approach would fail here.
    for (int level = 0; level < 100000; ++level)
        deep += "\\k";
    const platform::ParsedExport parsed =
        platform::ParseRegistryExport(kHeader + "[" + deep + "]\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n");
    ASSERT_TRUE(parsed.document) << parsed.problem;
    const platform::RegistryExport& document = *parsed.document;
    EXPECT_TRUE(document.KeyExists("hkey_current_user\\SOFTWARE"));
    EXPECT_EQ(document.FindKey("hkey_current_user\\SOFTWARE"), nullptr) << "a parent has no section of its own";
    EXPECT_NE(document.FindKey("HKEY_CURRENT_USER\\software\\kalmeo_PLAYER"), nullptr);
    EXPECT_FALSE(document.KeyExists("HKEY_CURRENT_USER\\Software\\Kalmeo"));
    // Half the length plus one is 100009, which is the 17 characters of the hive and 49996 whole
    // components. The cut thus falls right after a k and names a real parent, not part of a
    // component.
    EXPECT_TRUE(document.KeyExists(deep.substr(0, deep.size() / 2 + 1)));
    EXPECT_NE(document.FindKey(deep), nullptr);
    EXPECT_FALSE(document.KeyExists(deep + "\\k"));
    EXPECT_EQ(document.Keys().size(), 2u);
}

// The location of the user's file, from the environment as it is at the call.
class UserSettingsFileTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so both variables are put back after each test
    // for the sake of those that run later.
    void SetUp() override
    {
        Save("HOME", home_);
        Save("XDG_CONFIG_HOME", config_);
    }
    void TearDown() override
    {
        Restore("HOME", home_);
        Restore("XDG_CONFIG_HOME", config_);
    }

private:
    static void Save(const char* name, std::optional<std::string>& slot)
    {
        // An empty slot records that the variable was unset, which differs from set but empty. The
        // value is copied because a later setenv may invalidate the pointer from getenv.
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> home_;
    std::optional<std::string> config_;
};

TEST_F(UserSettingsFileTest, FollowsXdgConfigHomeOnlyWhenAbsolute)
{
    struct Case {
        const char* config; // null: unset
        const char* expected; // the folder that holds the program's folder
    };
    // An empty or relative XDG_CONFIG_HOME is treated as if it were unset, and the location falls
    // back to .config under HOME.
    const Case cases[] = {
        {"/srv/conf", "/srv/conf"},
        {nullptr, "/home/ann/.config"},
        {"", "/home/ann/.config"},
        {"conf", "/home/ann/.config"},
    };
    ::setenv("HOME", "/home/ann", 1);
    for (const Case& c : cases) {
        // Clearing the variable in the null case is necessary, since the previous round or the
        // surrounding environment may have left a value.
        if (c.config)
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(FileRegistry::UserSettingsFile(), fs::path(c.expected) / build::ProgramFolder / "settings.reg")
            << (c.config ? c.config : "(unset)");
    }
}

} // namespace
