// The per-user registry on Win32, the settings store above it and the
// browser engine's mode, each test in a sandbox key of its own standing in
// for HKEY_CURRENT_USER.
#include "RegistrySandbox.h"

#include "app/SettingsStore.h"
#include "platform/Registry.h"
#include "platform/win32/BrowserEmulation.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::RegistrySandbox;

// Relative to the sandbox's root in the helpers below, which go to the registry directly and not
// through the code under test.
const wchar_t* const kOurKey = L"Software\\Kalmeo_player";

// Writes a value of any type and size below the sandbox, as another program might.
void PutValue(HKEY root, const wchar_t* name, DWORD type, const std::vector<BYTE>& data)
{
    HKEY key = nullptr;
    // Opens the key if it exists already, so several calls add their values to the same key. A
    // failed ASSERT leaves this helper but not the test.
    ASSERT_EQ(
        ::RegCreateKeyExW(root, kOurKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // Type and size need not fit each other: the registry stores REG_DWORD with two bytes just as
    // given, and several tests rely on that. Empty data goes in as a null pointer with size 0.
    ASSERT_EQ(
        ::RegSetValueExW(key, name, 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// The bytes of the text with its terminating null, which the registry does not add by itself:
// L"abc" gives (3 + 1) * 2 = 8 bytes.
std::vector<BYTE> Utf16(const std::wstring& text)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {bytes, bytes + (text.size() + 1) * sizeof(wchar_t)};
}

// The value as it stands under the sandbox: "type:hex bytes", or "missing".
std::string Stored(HKEY root, const wchar_t* name)
{
    // Enough for the values these tests look at. A larger one would make the call below fail and
    // be reported as "missing".
    BYTE data[64];
    DWORD size = sizeof data;
    DWORD type = 0;
    // Accepts every type and leaves variables in expandable strings alone, so the result shows
    // what is stored and not a converted form.
    if (::RegGetValueW(root, kOurKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) != ERROR_SUCCESS)
        return "missing";
    // REG_DWORD is type 4 and its bytes follow in stored order, so the number 7 reads
    // "4:07000000".
    std::string text = std::to_string(type) + ":";
    char hex[4];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        text += hex;
    }
    return text;
}

// Opens without creating, so asking does not change the answer. A key that cannot be opened for
// reading counts as absent.
bool KeyExists(HKEY root, const wchar_t* path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// Folds the three ways a call can end into one string that a test can compare: the number,
// "unavailable" for an empty optional, or the text of the toolkit's exception.
std::string Outcome(const std::function<std::optional<std::int32_t>()>& call)
{
    try {
        const auto value = call();
        return value ? std::to_string(*value) : "unavailable";
    } catch (const toolkit::Exception& error) {
        return error.what();
    }
}

std::string ReadOutcome(const std::string& name)
{
    return Outcome([&] { return ReadSetting(name); });
}

// On success this repeats the value passed in, so the result says only that nothing was thrown.
// What was really stored has to be checked with Stored or ReadOutcome.
std::string WriteOutcome(const std::string& name, std::int32_t value)
{
    return Outcome([&] {
        WriteSetting(name, value);
        return std::optional<std::int32_t>(value);
    });
}

TEST(Win32Registry, OpensOnlyExistingKeysAndCreatesWithParents)
{
    // Nothing hands the sandbox to CurrentUserRegistry(), so it must be set up before the first
    // call that touches the registry.
    RegistrySandbox sandbox;
    platform::Registry& registry = platform::CurrentUserRegistry();
    // Opening must report a missing key as null and not create it; otherwise the CreateKey below
    // would prove nothing.
    EXPECT_EQ(registry.OpenKey("Software\\Kalmeo_player"), nullptr);
    // The fresh sandbox is expected to lack the key, and a leading backslash is accepted: it names
    // the same key as the path without one.
    EXPECT_NE(registry.CreateKey("\\Software\\Kalmeo_player"), nullptr);
    EXPECT_TRUE(KeyExists(sandbox.Root(), kOurKey));
    EXPECT_NE(registry.OpenKey("\\Software\\Kalmeo_player"), nullptr);
    // Registry key names ignore letter case.
    EXPECT_NE(registry.OpenKey("software\\KALMEO_PLAYER"), nullptr);
}

TEST(Win32Registry, QueriesReportTypeSizeAndStatusAsTheRegistryDoes)
{
    RegistrySandbox sandbox;
    // First and last byte differ, so a reversed byte order would show in the comparison.
    PutValue(sandbox.Root(), L"dword", REG_DWORD, {7, 0, 0, 1});
    PutValue(sandbox.Root(), L"short", REG_DWORD, {9, 0});
    PutValue(sandbox.Root(), L"text", REG_SZ, Utf16(L"abcdefg"));
    PutValue(sandbox.Root(), L"binary", REG_BINARY, {1, 2, 3, 4, 5, 6});
    const auto key = platform::CurrentUserRegistry().OpenKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);

    // The second argument is the room for data in bytes. A value that fits gives Ok and its bytes;
    // a larger one gives MoreData and the size it needs.
    platform::QueryResult dword = key->QueryValue("dword", 4);
    EXPECT_EQ(dword.status, platform::QueryStatus::Ok);
    EXPECT_EQ(dword.type, platform::RegDword);
    EXPECT_EQ(dword.data, (std::vector<std::uint8_t>{7, 0, 0, 1}));

    // The stored size of two is reported as it is, without padding to the four bytes of a proper
    // REG_DWORD.
    platform::QueryResult shortDword = key->QueryValue("short", 4);
    EXPECT_EQ(shortDword.status, platform::QueryStatus::Ok);
    EXPECT_EQ(shortDword.size, 2u);
    EXPECT_EQ(shortDword.data, (std::vector<std::uint8_t>{9, 0}));

    // Strings count as the 8-bit interface counts them: characters and a null.
    platform::QueryResult text = key->QueryValue("text", 4);
    // Seven characters and a null make 8 bytes, more than the 4 offered, although the registry
    // holds 16 bytes of UTF-16.
    EXPECT_EQ(text.status, platform::QueryStatus::MoreData);
    EXPECT_EQ(text.type, platform::RegString);
    EXPECT_EQ(text.size, 8u);

    // In the 8-bit view of a Czech system (code page 1250): "ěš" and a null.
    ASSERT_EQ(::GetACP(), 1250u) << "the tests run in the Czech code page";
    // Written after the key was opened: the open key must see values added later.
    PutValue(sandbox.Root(), L"czech", REG_SZ, Utf16(L"\u011b\u0161"));
    platform::QueryResult czech = key->QueryValue("czech", 4);
    EXPECT_EQ(czech.status, platform::QueryStatus::Ok);
    // One byte for each letter and one for the null, 3 in all, so the value fits into 4 bytes
    // where its 6 bytes of UTF-16 would not.
    EXPECT_EQ(czech.data, (std::vector<std::uint8_t>{0xEC, 0x9A, 0x00}));

    platform::QueryResult binary = key->QueryValue("binary", 4);
    EXPECT_EQ(binary.status, platform::QueryStatus::MoreData);
    EXPECT_EQ(binary.type, platform::RegBinary);
    EXPECT_EQ(binary.size, 6u);

    EXPECT_EQ(key->QueryValue("absent", 4).status, platform::QueryStatus::NotFound);
}

TEST(Win32Registry, SetDwordStoresFourLittleEndianBytes)
{
    RegistrySandbox sandbox;
    const auto key = platform::CurrentUserRegistry().CreateKey("Software\\Kalmeo_player");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->SetDword("theme", 0x01020304u));
    // The least significant byte comes first: 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(Stored(sandbox.Root(), L"theme"), "4:04030201");
}

TEST(Win32Registry, ValuesGoOnlyIntoAKeyJustCreated)
{
    RegistrySandbox sandbox;
    platform::Registry& registry = platform::CurrentUserRegistry();
    EXPECT_NE(registry.CreateKeyWithDwords("Software\\Kalmeo_player", {{"theme", 1}, {"lang", 2}}), nullptr);
    EXPECT_EQ(Stored(sandbox.Root(), L"theme"), "4:01000000");
    EXPECT_EQ(Stored(sandbox.Root(), L"lang"), "4:02000000");
    // Made by someone else first: opened, left as it is.
    EXPECT_NE(registry.CreateKeyWithDwords("Software\\Kalmeo_player", {{"theme", 5}, {"other", 5}}), nullptr);
    // The second call also returned a key, so the caller cannot tell from the result whether its
    // values were written. Neither the existing "theme" nor the absent "other" may change.
    EXPECT_EQ(Stored(sandbox.Root(), L"theme"), "4:01000000");
    EXPECT_EQ(Stored(sandbox.Root(), L"other"), "missing");
}

TEST(Win32SettingsStore, FirstStartCreatesTheKeyWithBothDefaults)
{
    RegistrySandbox sandbox;
    EnsureSettings();
    EXPECT_EQ(Stored(sandbox.Root(), L"theme"), "4:00000000");
    EXPECT_EQ(Stored(sandbox.Root(), L"lang"), "4:00000000");
    EXPECT_EQ(ReadOutcome("theme"), "0");
    EXPECT_EQ(ReadOutcome("lang"), "0");
}

TEST(Win32SettingsStore, AnExistingKeyIsLeftAsItIs)
{
    RegistrySandbox sandbox;
    // The key exists but holds just one of the two settings. EnsureSettings goes by the key and
    // not by its values, so "lang" is not filled in and reading it fails.
    PutValue(sandbox.Root(), L"theme", REG_DWORD, {3, 0, 0, 0});
    EnsureSettings();
    EXPECT_EQ(Stored(sandbox.Root(), L"lang"), "missing");
    EXPECT_EQ(ReadOutcome("theme"), "3");
    EXPECT_EQ(ReadOutcome("lang"), "Failed to get data for 'lang'");
}

TEST(Win32SettingsStore, ReadSettingCreatesAMissingKeyWithoutValues)
{
    RegistrySandbox sandbox;
    EXPECT_EQ(ReadOutcome("theme"), "Failed to get data for 'theme'");
    // The failed read leaves an empty key behind. As the test above shows, a later EnsureSettings
    // finds that key and adds no defaults.
    EXPECT_TRUE(KeyExists(sandbox.Root(), kOurKey));
    EXPECT_EQ(Stored(sandbox.Root(), L"theme"), "missing");
}

TEST(Win32SettingsStore, WritesAreDwordsReadBackUnchanged)
{
    RegistrySandbox sandbox;
    EXPECT_EQ(WriteOutcome("theme", -1), "-1");
    // The signed -1 is stored as the unsigned number with all 32 bits set and must become -1 again
    // when read.
    EXPECT_EQ(Stored(sandbox.Root(), L"theme"), "4:ffffffff");
    EXPECT_EQ(ReadOutcome("theme"), "-1");
    EXPECT_EQ(WriteOutcome("lang", 7), "7");
    EXPECT_EQ(ReadOutcome("lang"), "7");
}

// One stored value and what ReadSetting makes of it. The label also becomes the end of the test's
// name, so it has to be unique and made of letters and digits.
struct ReadCase {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
    const char* outcome;
};

// Found by GoogleTest through its name and the argument type; without it a failure would print the
// raw bytes of the structure.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.label;
}

class Win32ReadSettingTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Win32ReadSettingTest, GivesTheValueOrTheErrorText)
{
    RegistrySandbox sandbox;
    PutValue(sandbox.Root(), L"theme", GetParam().type, GetParam().data);
    EXPECT_EQ(ReadOutcome("theme"), GetParam().outcome);
}

// Size decides first: above four bytes the data cannot be fetched, whatever the type. What fits
// must be a REG_DWORD, or the type is invalid: "abc" with its null takes 4 bytes and fails by
// type, "abcd" takes 5 and fails by size. A short REG_DWORD is filled up with zeros, so {2, 1} is
// 2 + 1 * 256 = 258.
INSTANTIATE_TEST_SUITE_P(
    Values, Win32ReadSettingTest,
    ::testing::Values(
        ReadCase{"Seven", REG_DWORD, {7, 0, 0, 0}, "7"},
        ReadCase{"AllBitsSet", REG_DWORD, {0xff, 0xff, 0xff, 0xff}, "-1"},
        ReadCase{"TwoByteDword", REG_DWORD, {2, 1}, "258"},
        ReadCase{"EmptyString", REG_SZ, Utf16(L""), "Invalid data type for 'theme'"},
        ReadCase{"FourByteString", REG_SZ, Utf16(L"abc"), "Invalid data type for 'theme'"},
        ReadCase{"FiveByteString", REG_SZ, Utf16(L"abcd"), "Failed to get data for 'theme'"},
        // Three letters of the Central European code page: one byte each.
        ReadCase{"NonAsciiString", REG_SZ, Utf16(L"\u011b\u0161\u010d"), "Invalid data type for 'theme'"},
        ReadCase{"FourNonAsciiLetters", REG_SZ, Utf16(L"\u011b\u0161\u010d\u0159"), "Failed to get data for 'theme'"},
        ReadCase{"ExpandString", REG_EXPAND_SZ, Utf16(L"%a"), "Invalid data type for 'theme'"},
        ReadCase{"EmptyBinary", REG_BINARY, {}, "Invalid data type for 'theme'"},
        ReadCase{"FourByteBinary", REG_BINARY, {7, 0, 0, 0}, "Invalid data type for 'theme'"},
        ReadCase{"FiveByteBinary", REG_BINARY, {7, 0, 0, 0, 0}, "Failed to get data for 'theme'"},
        ReadCase{"FourByteQword", REG_QWORD, {7, 0, 0, 0}, "Invalid data type for 'theme'"},
        ReadCase{"EightByteQword", REG_QWORD, {7, 0, 0, 0, 0, 0, 0, 0}, "Failed to get data for 'theme'"}),
    [](const auto& info) { return info.param.label; });

TEST(Win32SettingsStore, MissingValueInOtherLetterCaseIsTheSameValue)
{
    RegistrySandbox sandbox;
    // Value names ignore letter case just as key names do.
    PutValue(sandbox.Root(), L"THEME", REG_DWORD, {2, 0, 0, 0});
    EXPECT_EQ(ReadOutcome("theme"), "2");
}

TEST(Win32SettingsStore, AKeyThatCanBeNeitherOpenedNorCreated)
{
    // Windows refuses to create a lasting key below a volatile one, so creating the settings key
    // fails here without any change to access rights.
    RegistrySandbox sandbox(RegistrySandbox::Kind::Volatile);
    EXPECT_NO_THROW(EnsureSettings());
    // With no key at all, reading gives an empty optional and does not throw, unlike a key that
    // merely lacks the value. Writing does throw.
    EXPECT_EQ(ReadOutcome("theme"), "unavailable");
    EXPECT_EQ(WriteOutcome("theme", 1), "Failed to set data for 'theme'");
    EXPECT_EQ(WriteOutcome("lang", 1), "Failed to set data for 'lang'");
    // Starts at a number other than 0, so the zeros checked below must come from the query.
    DWORD subkeys = 99;
    DWORD values = 99;
    ASSERT_EQ(::RegQueryInfoKeyW(sandbox.Root(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
}

} // namespace

namespace {

TEST(BrowserEmulation, AsksForTheModernEngineForThisExecutableOnly)
{
    RegistrySandbox sandbox;
    // The setting is stored per program: the executable's name becomes the name of a value under
    // each of the two feature keys read below.
    EXPECT_TRUE(platform::win32::RequestModernBrowserEngine("kalmeo-player.exe"));
    DWORD mode = 0;
    DWORD size = sizeof mode;
    EXPECT_EQ(::RegGetValueW(sandbox.Root(),
                             L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
                             L"kalmeo-player.exe", RRF_RT_REG_DWORD, nullptr, &mode, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(mode, 11001u);
    DWORD scaled = 0;
    // The call overwrites the size with the number of bytes it returned, so it is set again before
    // the next use.
    size = sizeof scaled;
    EXPECT_EQ(::RegGetValueW(sandbox.Root(),
                             L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_96DPI_PIXEL",
                             L"kalmeo-player.exe", RRF_RT_REG_DWORD, nullptr, &scaled, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(scaled, 1u);
    // A path is no program name: nothing is stored for it.
    EXPECT_FALSE(platform::win32::RequestModernBrowserEngine("C:\\Programs\\kalmeo-player.exe"));
    EXPECT_FALSE(platform::win32::RequestModernBrowserEngine(""));
}

} // namespace
