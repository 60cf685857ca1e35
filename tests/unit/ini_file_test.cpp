/*
 * Exercises number parsing and INI lookup, the latter through real files on disk. Most cases write
 * a text to one fixed path in a temporary folder, open a TIniFile on it and compare what a lookup
 * in section "verze" gives. The path stays the same within a test, so every new text replaces the
 * one before and an object has to be queried before the next text is written. The later tests put
 * other kinds of file at that path, or alter the file behind an open object, to pin down what is
 * read and when it is read again.
 */
#include "TestEnvironment.h"

#include "toolkit/IniFile.h"

#include <gtest/gtest.h>

#include <iostream>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using toolkit::ParseInteger;
using toolkit::TIniFile;

// Decimal text must fit a signed 32-bit integer, while hexadecimal text may fill all 32 bits and
// is taken as two's complement: 0x80000000 gives INT32_MIN, but 2147483648 gives nothing. Hex is
// limited by value, not by digit count, so 0x000000000001 is 1. Leading blanks are skipped, a
// trailing blank rejects the text, and a sign goes with decimal digits only.
TEST(ParseInteger, ReadsTheWholeTextOrNothing)
{
    struct Case {
        const char* text;
        // An empty optional means rejected text, which keeps it apart from a parsed 0.
        std::optional<std::int32_t> value;
    } cases[] = {
        {"1", 1},
        {"0", 0},
        {"-1", -1},
        {"+12", 12},
        {"007", 7},
        {"  7", 7},
        {"\t7", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x10", 16},
        {"0X1f", 31},
        {"$A", 10},
        {"$a", 10},
        {"x10", 16},
        {"X10", 16},
        {"0x7FFFFFFF", 2147483647},
        {"0x80000000", INT32_MIN},
        {"0xFFFFFFFF", -1},
        {"$FFFFFFFE", -2},
        {"0x000000000001", 1},
        {"0x100000000", std::nullopt},
        {"  $10", 16},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"true", std::nullopt},
        {"yes", std::nullopt},
        {"1a", std::nullopt},
        {"7 ", std::nullopt},
        {"1.0", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"x", std::nullopt},
        {"-0x10", std::nullopt},
        {"+$10", std::nullopt},
        {"$-1", std::nullopt},
        {"0xG", std::nullopt},
        {"1 2", std::nullopt},
        {"- 1", std::nullopt},
        {"１", std::nullopt}, // a full-width digit is no digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

class IniFileTest : public ::testing::Test {
protected:
    // A second call overwrites the file that an object from an earlier call still points to.
    TIniFile Ini(const std::string& text)
    {
        WriteFile(path(), text);
        return TIniFile(path().string());
    }
    std::filesystem::path path() const { return dir_.Path() / "reply.ini"; }

private:
    // Belongs to the fixture, so the folder outlives the TIniFile objects local to a test body.
    TempDir dir_;
};

// Names match in any case, and blanks around names and values are dropped. One matching pair of
// quotes is stripped, which is how "  7" keeps its blanks. The first of two equal keys wins, but a
// section that occurs twice is searched beyond its first part, so nova=6 is found. An empty value
// counts as found; a line without an equals sign does not.
TEST_F(IniFileTest, FindsTheKeyInItsSectionTheWayTheProfileFunctionsDo)
{
    struct Case {
        const char* text;
        std::optional<std::string> value; // of section "verze", key "nova"
    } cases[] = {
        {"[verze]\r\nnova=1\r\n", "1"},
        {"[verze]\nnova=1", "1"},
        {"[verze]\rnova=1\r", "1"},
        {"[VERZE]\nNOVA=1\n", "1"},
        {"[Verze]\nNova=2\n", "2"},
        {"  [ verze ]  \n  nova  =  3  \n", "3"},
        {"[verze]\nnova=\"  7\"\n", "  7"},
        {"[verze]\nnova='x'\n", "x"},
        {"[verze]\nnova=\"x'\n", "\"x'"},
        {"[verze]\nnova=\n", ""},
        {"[verze]\nnova = a=b\n", "a=b"},
        {"\xEF\xBB\xBF[verze]\nnova=1\n", "1"},
        {"[verze]\nnova=1\nnova=2\n", "1"},
        {"[verze]\n[jine]\nnova=1\n", std::nullopt},
        {"[jine]\nnova=1\n", std::nullopt},
        {"nova=1\n[verze]\n", std::nullopt},
        {"[verze]\nnovak=1\nanova=1\n", std::nullopt},
        {"[verze]\n;nova=1\n", std::nullopt},
        {"[verze]\nnova\n", std::nullopt},
        {"[jine]\nnova=0\n[verze]\nnova=5\n", "5"},
        {"[verze]\nx=1\n[jine]\ny=2\n[verze]\nnova=6\n", "6"},
        {"<html><body>404 Not Found</body></html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ini(c.text).FindValue("verze", "nova"), c.value) << c.text;
}

TEST_F(IniFileTest, CutsLongValuesAt2047Characters)
{
    // 2046 zeros and a 1 make 2047 characters, so the 1 is the last one kept. If any of the junk
    // behind it stayed, ReadInteger would give its default 0 instead of 1.
    const std::string digits = std::string(2046, '0') + "1";
    TIniFile ini = Ini("[verze]\nnova=" + digits + "junk after the cut" + std::string(930, 'z') + "\n");
    EXPECT_EQ(ini.ReadString("verze", "nova", "-"), digits);
    EXPECT_EQ(ini.ReadInteger("verze", "nova", 0), 1);

    // Here the junk starts at character 1002, well inside the limit. The cut leaves it in, so the
    // value is 2047 characters long but no integer, and the default comes back.
    TIniFile early = Ini("[verze]\nnova=" + std::string(1000, '0') + "1junk" + std::string(2000, '0') + "\n");
    EXPECT_EQ(early.ReadString("verze", "nova", "-").size(), TIniFile::MaxValueLength);
    EXPECT_EQ(early.ReadInteger("verze", "nova", 0), 0);
}

// Text that is no integer is treated like a missing key. ReadBool goes by the number, so "yes"
// gives the default, whichever it is. The two numeric cases pass the opposite of the expected
// result as default, so a fallback would be noticed.
TEST_F(IniFileTest, ReadIntegerAndReadBoolFallBackToTheirDefault)
{
    TIniFile ini = Ini("[verze]\nnova=0x10\nstara=0\nslovo=yes\n");
    EXPECT_EQ(ini.ReadInteger("verze", "nova", 5), 16);
    EXPECT_EQ(ini.ReadInteger("verze", "slovo", 5), 5);
    EXPECT_EQ(ini.ReadInteger("verze", "chybi", 5), 5);
    EXPECT_TRUE(ini.ReadBool("verze", "nova", false));
    EXPECT_FALSE(ini.ReadBool("verze", "stara", true));
    EXPECT_FALSE(ini.ReadBool("verze", "slovo", false));
    EXPECT_TRUE(ini.ReadBool("verze", "slovo", true));
    EXPECT_TRUE(ini.ReadBool("verze", "chybi", true));

    // A file that does not exist raises no error; every lookup gives its default.
    TIniFile missing((path().parent_path() / "no-such-file").string());
    EXPECT_FALSE(missing.ReadBool("verze", "nova", false));
    EXPECT_EQ(missing.ReadString("verze", "nova", "default"), "default");
}

// What may stand where the reply should be. Only a regular file of at most
// 1 MiB is read, through links; anything else has no values, and reading it
// neither waits (a FIFO) nor goes on for ever (a device).
TEST_F(IniFileTest, ReadsOnlyARegularFileOfBoundedSize)
{
    namespace fs = std::filesystem;
    const std::string reply = "[verze]\nnova=1\n";
    struct Case {
        const char* label;
        std::function<bool(const fs::path&)> prepare; // false: cannot be made here
        bool read;
    } cases[] = {
        {"fifo", [](const fs::path& file) { return ::mkfifo(file.c_str(), 0600) == 0; }, false},
        {"device", [](const fs::path& file) { return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; }, false},
        {"link to a device",
         [](const fs::path& file) {
             // Making a link needs no privilege, unlike making a device node, so this case also
             // runs for an ordinary user.
             fs::create_symlink("/dev/zero", file);
             return true;
         },
         false},
        {"folder", [](const fs::path& file) { return fs::create_directory(file); }, false},
        {"above the size limit",
         [&](const fs::path& file) {
             // The limit is passed by the 15 bytes of the reply. The valid reply stands at the
             // front, so getting defaults shows that the file is refused whole, not cut.
             WriteFile(file, reply + std::string(std::size_t{1} << 20, '\n'));
             return true;
         },
         false},
        {"at the size limit",
         [&](const fs::path& file) {
             // 15 bytes of reply and 1,048,561 newlines make exactly 1 MiB.
             WriteFile(file, reply + std::string((std::size_t{1} << 20) - reply.size(), '\n'));
             return true;
         },
         true},
        {"link to a regular file",
         [&](const fs::path& file) {
             WriteFile(file.parent_path() / "target.ini", reply);
             // A relative target is resolved from the link's own folder, where target.ini was just
             // written.
             fs::create_symlink("target.ini", file);
             return true;
         },
         true},
    };
    for (const Case& c : cases) {
        // mkfifo, mknod and create_symlink fail on a name that exists, so the previous case has to
        // go first. For a link this removes the link and not its target.
        fs::remove_all(path());
        if (!c.prepare(path())) {
            std::cout << "skipped, cannot be made here: " << c.label << '\n';
            continue;
        }
        TIniFile ini(path().string());
        EXPECT_EQ(ini.ReadBool("verze", "nova", false), c.read) << c.label;
        EXPECT_EQ(ini.ReadString("verze", "nova", "-"), c.read ? "1" : "-") << c.label;
    }
}

TEST_F(IniFileTest, ParsesOnceAndReadsAgainWhenTheFileChanges)
{
    TIniFile ini = Ini("[verze]\nnova=1\n");
    ASSERT_EQ(ini.ReadInteger("verze", "nova", -1), 1);

    // The same file, size and modification time: the parsed copy serves.
    struct stat before {};
    ASSERT_EQ(::stat(path().c_str(), &before), 0);
    {
        // Opening for both reading and writing keeps the existing content, so the file and its
        // length stay the same.
        std::fstream out(path(), std::ios::in | std::ios::out | std::ios::binary);
        // Two bytes before the end is the 1 in front of the final newline.
        out.seekp(-2, std::ios::end);
        out << '2';
    }
    // The write moved the modification time, so it is put back. The stream had to be closed first,
    // hence the block above: a later flush would move the time again.
    const timespec same[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path().c_str(), same, 0), 0);
    EXPECT_EQ(ini.ReadInteger("verze", "nova", -1), 1);

    // A whole second is a visible change even where the file system keeps coarse timestamps.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path().c_str(), later, 0), 0);
    EXPECT_EQ(ini.ReadInteger("verze", "nova", -1), 2);

    // Once the file is gone the parsed copy no longer serves: the default comes back, not the 2
    // read before.
    std::filesystem::remove(path());
    EXPECT_EQ(ini.ReadInteger("verze", "nova", -1), -1);
}

} // namespace
