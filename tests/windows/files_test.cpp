// Raw files, their removal and the executable's path on Win32.
#include "TestEnvironment.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/win32/Win32.h"
#include "toolkit/Exception.h"
#include "toolkit/IniFile.h"
#include "toolkit/RawFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using platform::Utf8FromPath;
// Raw files, their removal and the ini reader are given names as UTF-8, so each path made with
// std::filesystem passes through here first.
const auto Utf8 = [](const std::filesystem::path& path) { return Utf8FromPath(path); };

// Gives the message of the toolkit exception the action throws, or "none" if it returns normally.
// An exception of another type is not caught and fails the test that called.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const toolkit::Exception& error) {
        return error.what();
    }
    return "none";
}

TEST(Win32Files, CreatingEmptiesAnExistingFileAndWritesRawBytes)
{
    TempDir dir;
    const auto path = dir.Path() / "updateplayer.tmp";
    // Longer than what is written later, so a file that was merely overwritten from its start
    // would keep a tail of this text.
    WriteFile(path, "an older reply, longer than the new one");
    toolkit::RawFile file;
    file.Create(Utf8(path));
    // Read while the file is still open and before any write: creation alone must have emptied it.
    EXPECT_EQ(ReadFile(path), "");
    // The length is passed explicitly because the data holds a null, which must not end it. The
    // line ends must also arrive as they are, without translation.
    file.Write("[verze]\r\nnova=1\r\n\0x", 18);
    file.Close();
    EXPECT_EQ(ReadFile(path), std::string("[verze]\r\nnova=1\r\n\0x", 18));
}

TEST(Win32Files, TheOpenFileIsSharedForReadingAndWriting)
{
    TempDir dir;
    const auto path = dir.Path() / "shared.tmp";
    toolkit::RawFile file;
    file.Create(Utf8(path));
    // Windows checks sharing both ways: the access asked for here against what the first opener
    // shares, and the sharing offered here against the access it already holds. Without
    // FILE_SHARE_WRITE this call would itself fail, as the file is open for writing.
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE)
        ::CloseHandle(other);
    file.Close();
}

TEST(Win32Files, NamesOutsideAsciiReachTheSystemIntact)
{
    TempDir dir;
    // The u8 literal makes the path from UTF-8, so the name does not depend on the code page.
    const auto folder = dir.Path() / u8"Jiří Šťastný";
    std::filesystem::create_directory(folder);
    const auto path = folder / "updateplayer.tmp";
    toolkit::RawFile file;
    file.Create(Utf8(path));
    file.Write("x", 1);
    file.Close();
    EXPECT_EQ(ReadFile(path), "x");
    // The removal converts the name separately from the creation; the check after it asks by the
    // original path, so a wrong conversion in either shows.
    EXPECT_TRUE(platform::RemoveFile(Utf8(path)));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Win32Files, FailuresCarryTheRunTimeTexts)
{
    TempDir dir;
    // A folder where the file should be: the system refuses access.
    std::filesystem::create_directory(dir.Path() / "taken");
    EXPECT_EQ(ErrorOf([&] { toolkit::RawFile().Create(Utf8(dir.Path() / "taken")); }), "File access denied");
    // A missing folder: the system's own text, not the access text.
    const std::string missing = ErrorOf([&] { toolkit::RawFile().Create(Utf8(dir.Path() / "none" / "f.tmp")); });
    // "none" would mean that Create threw nothing at all.
    EXPECT_NE(missing, "none");
    EXPECT_NE(missing, "File access denied");
    // The system's message texts usually end in a line break, which must not reach the exception's
    // text.
    EXPECT_EQ(missing.find('\n'), std::string::npos) << missing;
    // A failed creation must not leave the missing folder behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none"));
}

TEST(Win32Files, RemoveFileSaysWhetherAFileWent)
{
    TempDir dir;
    const auto path = dir.Path() / "gone.tmp";
    WriteFile(path, "x");
    EXPECT_TRUE(platform::RemoveFile(Utf8(path)));
    EXPECT_FALSE(std::filesystem::exists(path));
    // A file already gone is answered with false, not with an exception.
    EXPECT_FALSE(platform::RemoveFile(Utf8(path)));
}

TEST(Win32Files, ExecutablePathIsTheFullPathOfThisProgram)
{
    const std::string path = platform::ExecutablePath();
    // Asserted, not expected, because substr below needs a path at least that long.
    ASSERT_GT(path.size(), 3u);
    // A drive letter must come first, so the second and third characters are the colon and the
    // backslash.
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
    // Tied to the name of the test program: renaming its build target breaks this line.
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "kalmeo_windows_tests.exe");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
}

// Paths made from the interfaces' UTF-8 keep every letter, whatever the
// code page (1250 here, where Greek and Japanese have no narrow form).
TEST(Win32Files, PathsFromUtf8KeepLettersOutsideTheCodePage)
{
    // The same path twice, as UTF-8 bytes and as UTF-16 units. Both are written as escapes, so the
    // source file's own encoding plays no part.
    struct Case {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"C:\\Users\\\xC4\x8Cten\xC3\xA1\xC5\x99", L"C:\\Users\\\u010Cten\u00E1\u0159"},
        {"C:\\Users\\\xC4\xBDudov\xC3\xADt", L"C:\\Users\\\u013Dudov\u00EDt"},
        {"C:\\Users\\\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", L"C:\\Users\\\u0395\u03BB\u03AD\u03BD\u03B7"},
        {"C:\\Users\\\xE5\xB1\xB1\xE7\x94\xB0", L"C:\\Users\\\u5C71\u7530"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = platform::PathFromUtf8(c.utf8);
        EXPECT_EQ(path.wstring(), c.wide) << c.utf8;
        // The way back, after a name was joined on the wide side: the original bytes must return
        // unchanged, with a backslash between.
        EXPECT_EQ(Utf8FromPath(path / "updateplayer.tmp"), std::string(c.utf8) + "\\updateplayer.tmp");
    }
    TempDir dir;
    const std::string folder = Utf8FromPath(dir.Path()) + "\\\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7";
    std::filesystem::create_directory(platform::PathFromUtf8(folder));
    // Asks the system by the wide name, past the conversions being tested. A folder created under
    // any other name would give the error value instead of the directory attribute.
    EXPECT_EQ(::GetFileAttributesW((dir.Path() / L"\u0395\u03BB\u03AD\u03BD\u03B7").c_str()),
              DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

} // namespace

namespace {

// The update check's reply, read back from a folder whose name is not ASCII
// (a user called Jiří has C:\Users\Jiří\...).
TEST(Win32Files, TheReplyIsReadFromAFolderWithAnyName)
{
    TempDir dir;
    const auto folder = dir.Path() / u8"Jiří Šťastný";
    std::filesystem::create_directory(folder);
    const std::string path = Utf8(folder / "updateplayer.tmp");
    toolkit::RawFile file;
    file.Create(path);
    // 17 bytes: 7 for the section, 6 for the entry and 2 for each line end.
    file.Write("[verze]\r\nnova=1\r\n", 17);
    file.Close();
    // The default is false, so true can only come from the file. The reader is a temporary and is
    // gone before the file is removed.
    EXPECT_TRUE(toolkit::TIniFile(path).ReadBool("verze", "nova", false));
    EXPECT_TRUE(platform::RemoveFile(path));
}

} // namespace
