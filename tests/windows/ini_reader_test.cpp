// The INI reader and the small-file functions under it on Win32: only a
// regular file of bounded size is read, and it is read again only when it
// has changed.
#include "TestEnvironment.h"

#include "platform/Files.h"
#include "platform/win32/Win32.h"
#include "toolkit/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using platform::FileStatus;
using testing_support::TempDir;
using testing_support::WriteFile;

// Copies the path's UTF-8 bytes into a plain std::string, because u8string() yields char8_t and
// the functions under test are called with char strings.
std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Sets the file's modification time to `seconds` after 2020-01-01.
void SetModified(const std::filesystem::path& path, int seconds)
{
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed ASSERT returns from this helper alone; the calling test goes on with the file's
    // time unchanged.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // FILETIME counts steps of 100 nanoseconds, ten million to the second, so `seconds` = 1 gives
    // 132223104010000000.
    const std::uint64_t ticks = 132223104000000000ull + std::uint64_t(seconds) * 10'000'000ull;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
    ::CloseHandle(file);
}

TEST(Win32SmallFiles, OnlyARegularFileIsReadAndOnlyUpToTheLimit)
{
    TempDir dir;
    const auto file = dir.Path() / "reply.ini";
    WriteFile(file, std::string(100, 'x'));

    // The file is exactly as long as the limit and must still be read; with the limit of 99
    // further down it is one byte too long.
    const platform::FileContents whole = platform::ReadRegularFile(Utf8(file), 100);
    EXPECT_EQ(whole.status, FileStatus::Regular);
    EXPECT_EQ(whole.content, std::string(100, 'x'));
    EXPECT_EQ(whole.version.size, 100u);
    // Reading and merely looking have to report equal versions, or a comparison of the two would
    // take an unchanged file for a changed one.
    EXPECT_EQ(whole.version, platform::LookAtFile(Utf8(file)).version);

    EXPECT_EQ(platform::ReadRegularFile(Utf8(file), 99).status, FileStatus::TooLarge);
    EXPECT_EQ(platform::ReadRegularFile(Utf8(dir.Path() / "none.ini"), 100).status, FileStatus::Missing);
    // Here the folder is missing too, which Win32 reports with another error code than a missing
    // file; both have to end as Missing.
    EXPECT_EQ(platform::ReadRegularFile(Utf8(dir.Path() / "no" / "none.ini"), 100).status, FileStatus::Missing);
    EXPECT_EQ(platform::ReadRegularFile(Utf8(dir.Path()), 100).status, FileStatus::NotRegular);
    EXPECT_EQ(platform::LookAtFile(Utf8(dir.Path())).status, FileStatus::NotRegular);
    // A device is no file, whatever its name says.
    EXPECT_NE(platform::ReadRegularFile("NUL", 100).status, FileStatus::Regular);
}

TEST(Win32SmallFiles, TheVersionTellsAChangedFileFromTheSameOne)
{
    TempDir dir;
    const auto file = dir.Path() / "reply.ini";
    WriteFile(file, "[verze]\r\nnova=1\r\n");
    SetModified(file, 0);
    const platform::FileVersion before = platform::LookAtFile(Utf8(file)).version;
    EXPECT_EQ(platform::LookAtFile(Utf8(file)).version, before);

    SetModified(file, 1);
    const platform::FileVersion touched = platform::LookAtFile(Utf8(file)).version;
    EXPECT_NE(touched, before);
    EXPECT_EQ(touched.modifiedSeconds, before.modifiedSeconds + 1);

    const auto other = dir.Path() / "other.ini";
    WriteFile(other, "[verze]\r\nnova=1\r\n");
    SetModified(other, 1);
    // Size and modification time equal those of the first file, so the version must also hold
    // something that identifies the file itself.
    EXPECT_NE(platform::LookAtFile(Utf8(other)).version, touched); // another file
}

TEST(Win32IniFile, ReadsAgainOnlyWhenTheFileHasChanged)
{
    TempDir dir;
    const auto file = dir.Path() / "updateplayer.tmp";
    WriteFile(file, "[verze]\r\nnova=1\r\n");
    SetModified(file, 0);
    toolkit::TIniFile ini(Utf8(file));
    ASSERT_EQ(ini.ReadInteger("verze", "nova", -1), 1);

    // Same size, same time: the parsed copy serves.
    WriteFile(file, "[verze]\r\nnova=2\r\n");
    // The new text is as long as the old, 17 bytes, and setting the old time again hides the
    // change from the version.
    SetModified(file, 0);
    EXPECT_EQ(ini.ReadInteger("verze", "nova", -1), 1);

    SetModified(file, 1);
    EXPECT_EQ(ini.ReadInteger("verze", "nova", -1), 2);

    std::filesystem::remove(file);
    // Once the file is gone the parsed copy must not serve any more: the caller's default comes
    // back, not the 2 read before.
    EXPECT_EQ(ini.ReadInteger("verze", "nova", -1), -1);
}

TEST(Win32IniFile, AFileAboveTheLimitOrAFolderHasNoValues)
{
    TempDir dir;
    const auto file = dir.Path() / "updateplayer.tmp";
    // The valid entry stands in front, and its 17 bytes put the file above the limit. A reader
    // that just stopped at the limit would still find nova=1, so false shows that the file was
    // refused as a whole.
    WriteFile(file, "[verze]\r\nnova=1\r\n" + std::string(toolkit::TIniFile::MaxFileSize, ';'));
    EXPECT_FALSE(toolkit::TIniFile(Utf8(file)).ReadBool("verze", "nova", false));
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(toolkit::TIniFile(Utf8(file)).ReadBool("verze", "nova", false));
}

} // namespace
