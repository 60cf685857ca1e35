#include "BuildConfig.h"
#include "platform/linux/FileRegistry.h"
#include "platform/linux/RegistryExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FileRegistry;
using platform::QueryStatus;

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n";
const std::string kOurKey = "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n";

std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// A registry on a file in a fresh temporary folder.
class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kalmeo-registry-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        file_ = root_ / "config" / build::ProgramFolder / "settings.reg";
    }
    void TearDown() override { fs::remove_all(root_); }

    void WriteFile(const std::string& content)
    {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << content;
    }
    std::string ReadFile() const
    {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
    fs::path file_;
    FileRegistry registry_{[this] { return file_; }};
};

TEST_F(FileRegistryTest, CanonicalFileSurvivesRewriteAndReadsBackEveryForm)
{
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
        const auto result = key->QueryValue(expected.name, 64);
        EXPECT_EQ(result.status, QueryStatus::Ok);
        EXPECT_EQ(result.type, expected.type);
        EXPECT_EQ(result.size, expected.data.size());
        EXPECT_EQ(result.data, expected.data);
    }

    ASSERT_TRUE(key->SetDword("added", 1));
    EXPECT_EQ(ReadFile(), original + "\"added\"=dword:00000001\n");
    // Other hives are kept but are not the current user's.
    EXPECT_EQ(registry_.OpenKey("Software\\Other"), nullptr);
}

TEST_F(FileRegistryTest, ReadsRegeditExportAndRewritesItCanonically)
{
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
    EXPECT_EQ(multi.size, 12u);
    auto sub = registry_.OpenKey("Software\\Kalmeo_player\\Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->QueryValue("", 64).data, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));

    ASSERT_TRUE(key->SetDword("lang", 2));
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
    EXPECT_EQ(ReadFile(), kHeader + "\n[HKEY_CURRENT_USER\\Software\\Kalmeo_player\\Sub]\n"
                                    "\n[HKEY_CURRENT_USER\\Software]\n\"x\"=dword:00000003\n");
}

TEST_F(FileRegistryTest, QueryReportsSizesAsTheEightBitApiDoes)
{
    WriteFile(kHeader + "\n" + kOurKey +
              "\"four\"=\"abcd\"\n"
              "\"latin\"=\"\xC3\xA4\xC3\xB6\"\n"  // two characters, four UTF-8 bytes
              "\"euro\"=\"\xE2\x82\xAC\"\n"      // not in the single-byte code page
              "\"wide\"=hex:01,02,03,04,05\n");
    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);

    const auto four = key->QueryValue("four", 4);
    EXPECT_EQ(four.status, QueryStatus::MoreData);
    EXPECT_EQ(four.type, platform::RegString);
    EXPECT_EQ(four.size, 5u);
    EXPECT_TRUE(four.data.empty());

    const auto latin = key->QueryValue("latin", 4);
    EXPECT_EQ(latin.status, QueryStatus::Ok);
    EXPECT_EQ(latin.data, (std::vector<std::uint8_t>{0xe4, 0xf6, 0}));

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

    WriteFile(kHeader + "\n" + kOurKey + "\"theme\"=dword:00000002\n");
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{2, 0, 0, 0}));

    fs::remove(file_);
    EXPECT_EQ(key->QueryValue("theme", 4).status, QueryStatus::Failed);
    EXPECT_FALSE(key->SetDword("theme", 3));
    EXPECT_FALSE(fs::exists(file_)) << "a removed key must not come back by a write";
}

TEST_F(FileRegistryTest, CreateKeyMakesPrivateFolderAndFileAndLeavesNoTemporaries)
{
    auto key = registry_.CreateKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetDword("theme", 0));
    EXPECT_EQ(ReadFile(), kHeader + "\n" + kOurKey + "\"theme\"=dword:00000000\n");

    EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file_.parent_path()).permissions(), fs::perms::owner_all);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"settings.reg", "settings.reg.lock"}));
}

TEST_F(FileRegistryTest, HeaderOnlyFileGetsTheKeyAdded)
{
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
    EXPECT_FALSE(key->SetDword("two\nlines", 1));
    EXPECT_EQ(ReadFile(), original);
}

// Files the registry must not take for its own: each would parse as holding
// theme = 7 if the defect were overlooked.
struct DefectCase {
    const char* label;
    std::string content;
};

void PrintTo(const DefectCase& c, std::ostream* out)
{
    *out << c.label;
}

class UnparseableFileTest : public FileRegistryTest, public ::testing::WithParamInterface<DefectCase> {};

TEST_P(UnparseableFileTest, NoKeyOpensOrIsCreatedAndTheFileStaysAsItWas)
{
    WriteFile(GetParam().content);
    EXPECT_EQ(registry_.OpenKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_EQ(registry_.CreateKey("Software\\Kalmeo_player"), nullptr);
    EXPECT_EQ(registry_.CreateKey("Software\\Elsewhere"), nullptr);
    EXPECT_EQ(ReadFile(), GetParam().content);
}

const std::string kGood = kHeader + "\n" + kOurKey + "\"theme\"=dword:00000007\n";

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
        std::string& description = tree[entry.path().string()];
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
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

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
    const auto before = Tree(root_);

    ::testing::internal::CaptureStderr();
    if (c.reason) {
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
                         fs::create_symlink(file.filename(), file);
                         return true;
                     },
                     "symbolic links", {}},
        FileKindCase{"AboveTheSizeLimit",
                     [](const fs::path& file, const fs::path&) {
                         return Contents(file, kGood + std::string(std::size_t{2} << 20, '\n'));
                     },
                     "larger than 1048576 bytes", {}},
        FileKindCase{"LinkToRegularFile",
                     [](const fs::path& file, const fs::path& root) {
                         fs::create_directories(root / "dotfiles");
                         Contents(root / "dotfiles" / "kalmeo.reg", kGood);
                         fs::create_symlink("../../dotfiles/kalmeo.reg", file);
                         return true;
                     },
                     nullptr,
                     [](const fs::path& file, const fs::path& root) {
                         ASSERT_TRUE(fs::is_symlink(fs::symlink_status(file)));
                         EXPECT_EQ(fs::read_symlink(file), "../../dotfiles/kalmeo.reg");
                         std::ifstream in(root / "dotfiles" / "kalmeo.reg", std::ios::binary);
                         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                                   kGood + "\"lang\"=dword:00000002\n");
                         EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
                         EXPECT_EQ(Names(root / "dotfiles"), (std::set<std::string>{"kalmeo.reg", "kalmeo.reg.lock"}));
                         EXPECT_EQ(Names(file.parent_path()), (std::set<std::string>{"settings.reg"}));
                     }},
        FileKindCase{"Utf16Export",
                     [](const fs::path& file, const fs::path&) { return Contents(file, Utf16(kUtf16Export)); },
                     nullptr,
                     [](const fs::path& file, const fs::path&) {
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

TEST_F(FileRegistryTest, AWriteRemovesTheTemporaryFilesOfKilledWriters)
{
    WriteFile(kGood);
    const fs::path folder = file_.parent_path();
    const auto put = [&](const std::string& name, const std::string& content) {
        std::ofstream(folder / name, std::ios::binary) << content;
    };
    // What a writer killed before its rename leaves: nothing written yet, a
    // part, the whole new text, in either encoding.
    put("settings.reg.Ab3xYz", "");
    put("settings.reg.q9Z0aB", kGood.substr(0, 20));
    put("settings.reg.KK12mn", kGood + "\"lang\"=dword:00000001\n");
    put("settings.reg.utf16X", Utf16(kUtf16Export));
    // Not ours to remove.
    put("settings.reg.backup", "my own notes");
    put("settings.reg.bak", kGood);
    put("settings.reg.Ab3xYz7", "");
    put("other.reg.Ab3xYz", "");
    fs::create_directory(folder / "settings.reg.Dir123");
    fs::create_symlink("settings.reg", folder / "settings.reg.Lnk123");

    auto key = registry_.OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->SetDword("lang", 1));
    EXPECT_EQ(Names(folder), (std::set<std::string>{"settings.reg", "settings.reg.lock", "settings.reg.backup",
                                                   "settings.reg.bak", "settings.reg.Ab3xYz7", "other.reg.Ab3xYz",
                                                   "settings.reg.Dir123", "settings.reg.Lnk123"}));
    EXPECT_EQ(ReadFile(), kGood + "\"lang\"=dword:00000001\n");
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
        std::fstream out(file_, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(-2, std::ios::end);
        out << '2';
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    EXPECT_EQ(key->QueryValue("theme", 4).data, (std::vector<std::uint8_t>{1, 0, 0, 0}));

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
    EXPECT_EQ(key->Find("name")->text, "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80");
    // regedit ends its exports with a blank line; everything else is kept.
    EXPECT_EQ(platform::PrintRegistryExport(*parsed.document), utf16.substr(0, utf16.size() - 4));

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
    EXPECT_TRUE(document.KeyExists(deep.substr(0, deep.size() / 2 + 1)));
    EXPECT_NE(document.FindKey(deep), nullptr);
    EXPECT_FALSE(document.KeyExists(deep + "\\k"));
    EXPECT_EQ(document.Keys().size(), 2u);
}

// The location of the user's file, from the environment as it is at the call.
class UserSettingsFileTest : public ::testing::Test {
protected:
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
    const Case cases[] = {
        {"/srv/conf", "/srv/conf"},
        {nullptr, "/home/ann/.config"},
        {"", "/home/ann/.config"},
        {"conf", "/home/ann/.config"},
    };
    ::setenv("HOME", "/home/ann", 1);
    for (const Case& c : cases) {
        if (c.config)
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(FileRegistry::UserSettingsFile(), fs::path(c.expected) / build::ProgramFolder / "settings.reg")
            << (c.config ? c.config : "(unset)");
    }
}

} // namespace
