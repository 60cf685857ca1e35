#include "platform/linux/FileRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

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
        file_ = root_ / "config" / "kalmeo-player" / "settings.reg";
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
        DefectCase{"Utf16", std::string("\xFF\xFEW\0i\0n\0", 8) + kGood},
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
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/conf", "/srv/conf/kalmeo-player/settings.reg"},
        {nullptr, "/home/ann/.config/kalmeo-player/settings.reg"},
        {"", "/home/ann/.config/kalmeo-player/settings.reg"},
        {"conf", "/home/ann/.config/kalmeo-player/settings.reg"},
    };
    ::setenv("HOME", "/home/ann", 1);
    for (const Case& c : cases) {
        if (c.config)
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(FileRegistry::UserSettingsFile(), fs::path(c.expected)) << (c.config ? c.config : "(unset)");
    }
}

} // namespace
