/*
 * Checks the settings store against a real file in the text format of registry exports. The
 * fixture points XDG_CONFIG_HOME at a fresh folder, which is how the store finds its file without
 * being handed a path, and puts the variable back afterwards. Tests prepare the file, call
 * EnsureSettings, ReadSetting or WriteSetting, and compare the result as text and often the bytes
 * on disk as well. The last two fork real processes, to cover two writers at once and a first run
 * that is killed midway.
 */
#include "BuildConfig.h"
#include "app/SettingsStore.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The opening the store itself writes, byte for byte, with plain newlines. Tests also use it to
// build input files, so a change here alters both input and expectation.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
const std::string kOurKey = "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n";

// What a call came to: the value, "unavailable", or the error's text.
std::string Outcome(const std::function<std::optional<std::int32_t>()>& call)
{
    // Value, absence and error all become one string, so a single comparison tells the three
    // apart. Only toolkit::Exception is turned into text; an exception of another type goes on to
    // googletest and fails the test.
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

// WriteSetting returns nothing, so the value passed in stands for success. A result of "7" says
// only that nothing was thrown; whether 7 was stored has to be checked in the file or by reading
// it back.
std::string WriteOutcome(const std::string& name, std::int32_t value)
{
    return Outcome([&] {
        WriteSetting(name, value);
        return std::optional<std::int32_t>(value);
    });
}

// The store on a settings file in a fresh temporary folder.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            previous_ = previous;
        // mkdtemp replaces the six X in place, so this has to be a writable array.
        char folder[] = "/tmp/kalmeo-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        // The config folder is named but not created, so a test begins like a first run unless it
        // writes a file itself.
        PointConfigAt(root_ / "config");
    }
    void TearDown() override
    {
        if (previous_)
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }

    // The environment belongs to the whole process and is inherited over fork, which is how the
    // child processes below reach the same file.
    static void PointConfigAt(const fs::path& folder) { ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
    // Repeats the path the store builds from XDG_CONFIG_HOME. The two have to agree, because
    // ReadFile gives an empty text for a file that is not there.
    fs::path File() const { return root_ / "config" / build::ProgramFolder / "settings.reg"; }
    void WriteFile(const std::string& content) const
    {
        // An ofstream creates no folders, and without them the write would fail silently.
        fs::create_directories(File().parent_path());
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the store is called.
        std::ofstream(File(), std::ios::binary) << content;
    }
    std::string ReadFile() const
    {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Every path below the temporary folder with the contents of the files.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            // The path is entered before its kind is known, so folders appear too, with empty
            // content. An added or removed empty folder therefore shows up in a comparison.
            std::string& content = tree[entry.path().string()];
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), {});
            }
        }
        return tree;
    }

    fs::path root_;

private:
    // Empty if the variable was not set at all, in which case TearDown removes it instead of
    // setting it to an empty text.
    std::optional<std::string> previous_;
};

// Defaults are written only together with a new key, theme before lang.
TEST_F(SettingsStoreTest, EnsureSettingsCreatesAMissingKeyWithDefaults)
{
    EnsureSettings();
    EXPECT_EQ(ReadFile(), kHeader + kOurKey + "\"theme\"=dword:00000000\n\"lang\"=dword:00000000\n");
    EXPECT_EQ(ReadOutcome("theme"), "0");
    EXPECT_EQ(ReadOutcome("lang"), "0");
}

// Reading has a side effect: it creates the key, without values, and then reports the missing
// value. The defaults depend on the key being absent, so a later EnsureSettings adds nothing.
TEST_F(SettingsStoreTest, ReadSettingCreatesAMissingKeyWithoutValues)
{
    EXPECT_EQ(ReadOutcome("theme"), "Failed to get data for 'theme'");
    EXPECT_EQ(ReadFile(), kHeader + kOurKey);

    // The key exists now, so its missing values stay missing.
    EnsureSettings();
    EXPECT_EQ(ReadFile(), kHeader + kOurKey);
    EXPECT_EQ(ReadOutcome("lang"), "Failed to get data for 'lang'");
}

TEST_F(SettingsStoreTest, EnsureSettingsLeavesAnExistingKeyByteForByte)
{
    // The byte order mark and the CRLF line ends differ from what the store writes for a new file,
    // so a rewrite in its own form would show up in the comparison.
    const std::string original = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\r\n"
                                 "\"theme\"=dword:00000003\r\n";
    WriteFile(original);
    EnsureSettings();
    EXPECT_EQ(ReadFile(), original);
    EXPECT_EQ(ReadOutcome("theme"), "3");
    EXPECT_EQ(ReadOutcome("lang"), "Failed to get data for 'lang'");
}

TEST_F(SettingsStoreTest, WriteSettingStoresADwordInPlace)
{
    // A write to a missing file creates header and key as well. The value is stored as its 32
    // bits, so -1 becomes ffffffff and reads back as -1.
    EXPECT_EQ(WriteOutcome("theme", -1), "-1");
    EXPECT_EQ(ReadFile(), kHeader + kOurKey + "\"theme\"=dword:ffffffff\n");
    EXPECT_EQ(ReadOutcome("theme"), "-1");

    EXPECT_EQ(WriteOutcome("lang", 7), "7");
    // theme is changed after lang was appended, which shows that an existing value keeps its line
    // and does not move to the end.
    EXPECT_EQ(WriteOutcome("theme", 2), "2");
    EXPECT_EQ(ReadFile(), kHeader + kOurKey + "\"theme\"=dword:00000002\n\"lang\"=dword:00000007\n");
}

TEST_F(SettingsStoreTest, UnknownKeysAndValuesSurviveAWrite)
{
    // The first key differs from the program's own only in its root and also has a value named
    // theme. A search by the rest of the path would change the 9 here instead of the 1 further
    // down.
    const std::string others = "[HKEY_LOCAL_MACHINE\\Software\\Kalmeo_player]\n"
                               "\"theme\"=dword:00000009\n"
                               "\n"
                               "[HKEY_CURRENT_USER\\Software\\Other]\n"
                               "@=\"x\"\n"
                               "\"list\"=hex(7):61,00,00,00,00,00\n"
                               "\n";
    WriteFile(kHeader + others + kOurKey +
              "\"volume\"=dword:00000050\n"
              "\"theme\"=dword:00000001\n"
              "\"station\"=\"Radio \\\"One\\\"\"\n");
    WriteSetting("theme", 5);
    EXPECT_EQ(ReadFile(), kHeader + others + kOurKey +
                              "\"volume\"=dword:00000050\n"
                              "\"theme\"=dword:00000005\n"
                              "\"station\"=\"Radio \\\"One\\\"\"\n");
}

// A file just under the size limit that one more value would take past it:
// the next start could not read the file, so the write is refused.
TEST_F(SettingsStoreTest, AWriteThatWouldMakeTheFileTooLargeRaisesTheWriteError)
{
    const std::string start = kHeader + kOurKey + "\"theme\"=dword:00000001\n\"pad\"=\"";
    // The 2 leaves room for the closing quote and the newline, so the file has 1 MiB less 10
    // bytes. The new line "lang"=dword:00000002 takes 22 bytes with its newline and would end 12
    // bytes over the limit.
    const std::string original = start + std::string((std::size_t{1} << 20) - 10 - start.size() - 2, 'x') + "\"\n";
    WriteFile(original);
    EXPECT_EQ(WriteOutcome("lang", 2), "Failed to set data for 'lang'");
    // Compared as a plain condition, since EXPECT_EQ would print both megabyte texts on a failure.
    EXPECT_TRUE(ReadFile() == original) << "the file changed";
    EXPECT_EQ(ReadOutcome("theme"), "1");
}

struct ReadCase {
    const char* label;
    const char* values; // the lines of the key's section
    // What ReadOutcome gives: the number as decimal text, or the message of the error.
    const char* outcome;
};

void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.label;
}

class ReadSettingTest : public SettingsStoreTest, public ::testing::WithParamInterface<ReadCase> {};

// A value that is no dword gives "Invalid data type" up to four bytes and "Failed to get data"
// beyond that. Strings count their terminating null, so "abc" has 4 and "abcd" has 5. hex(4) is a
// dword written byte by byte, lowest first: 07,00,00,01 is 0x01000007, which is 16777223.
TEST_P(ReadSettingTest, GivesTheDwordOrTheMatchingError)
{
    WriteFile(kHeader + kOurKey + GetParam().values);
    EXPECT_EQ(ReadOutcome("theme"), GetParam().outcome);
}

// The labels become part of the test names, so they must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadSettingTest,
    ::testing::Values(
        ReadCase{"Seven", "\"theme\"=dword:00000007\n", "7"},
        ReadCase{"AllBitsSet", "\"theme\"=dword:ffffffff\n", "-1"},
        ReadCase{"NameInOtherCase", "\"THEME\"=dword:00000002\n", "2"},
        ReadCase{"DwordWrittenAsHex", "\"theme\"=hex(4):07,00,00,01\n", "16777223"},
        ReadCase{"Missing", "\"lang\"=dword:00000001\n", "Failed to get data for 'theme'"},
        ReadCase{"EmptyString", "\"theme\"=\"\"\n", "Invalid data type for 'theme'"},
        ReadCase{"FourByteString", "\"theme\"=\"abc\"\n", "Invalid data type for 'theme'"},
        ReadCase{"FiveByteString", "\"theme\"=\"abcd\"\n", "Failed to get data for 'theme'"},
        // Three characters, six bytes of UTF-8: the size counts characters.
        ReadCase{"NonAsciiString", "\"theme\"=\"\xC3\xA4\xC3\xB6\xC3\xBC\"\n", "Invalid data type for 'theme'"},
        ReadCase{"EmptyBinary", "\"theme\"=hex:\n", "Invalid data type for 'theme'"},
        ReadCase{"FourByteBinary", "\"theme\"=hex:07,00,00,00\n", "Invalid data type for 'theme'"},
        ReadCase{"FiveByteBinary", "\"theme\"=hex:07,00,00,00,00\n", "Failed to get data for 'theme'"},
        ReadCase{"FourByteOtherType", "\"theme\"=hex(b):07,00,00,00\n", "Invalid data type for 'theme'"},
        ReadCase{"EightByteOtherType", "\"theme\"=hex(b):07,00,00,00,00,00,00,00\n",
                 "Failed to get data for 'theme'"}),
    [](const auto& info) { return info.param.label; });

// Setups in which the settings cannot be stored; none may change a file.
struct UnusableCase {
    const char* label;
    // Runs in the test body, after SetUp, so it may point XDG_CONFIG_HOME somewhere else; TearDown
    // restores the variable either way.
    std::function<void(const fs::path& root)> prepare;
};

void PrintTo(const UnusableCase& c, std::ostream* out)
{
    *out << c.label;
}

class UnusableSettingsTest : public SettingsStoreTest, public ::testing::WithParamInterface<UnusableCase> {};

// Each function reports an unusable store in its own way: EnsureSettings stays silent, ReadSetting
// returns an empty optional, and WriteSetting throws.
TEST_P(UnusableSettingsTest, ReadersFallBackWritersFailAndNothingChanges)
{
    GetParam().prepare(root_);
    // Taken after the setup and before the first call, so a lock file, temporary file or folder
    // left by any of the three calls counts as a change.
    const auto before = Snapshot();

    EXPECT_NO_THROW(EnsureSettings());
    EXPECT_EQ(ReadOutcome("theme"), "unavailable");
    EXPECT_EQ(WriteOutcome("theme", 1), "Failed to set data for 'theme'");
    EXPECT_EQ(Snapshot(), before);
}

// Root may write anywhere, but no one can make a folder inside a file.
void FolderBelowAFile(const fs::path& root)
{
    std::ofstream(root / "blocker") << "a file, not a folder";
    ::setenv("XDG_CONFIG_HOME", (root / "blocker" / "config").c_str(), 1);
}

// A folder in this place cannot be read as a file, and a regular file cannot be renamed over it.
void FileIsAFolder(const fs::path& root)
{
    fs::create_directories(root / "config" / build::ProgramFolder / "settings.reg");
}

std::function<void(const fs::path&)> Broken(const std::string& content)
{
    // The content is captured by copy, because the function runs long after the argument is gone.
    return [content](const fs::path& root) {
        fs::create_directories(root / "config" / build::ProgramFolder);
        std::ofstream(root / "config" / build::ProgramFolder / "settings.reg", std::ios::binary) << content;
    };
}

// Valid by itself, so each broken file holds a readable theme next to its fault. The test expects
// "unavailable" and not "7": one bad line makes the whole file unusable. kOurKey has to be defined
// above, since constants in one source file are initialized in order.
const std::string kSeven = kOurKey + "\"theme\"=dword:00000007\n";

INSTANTIATE_TEST_SUITE_P(
    Setups, UnusableSettingsTest,
    ::testing::Values(UnusableCase{"FolderBelowAFile", FolderBelowAFile},
                      UnusableCase{"FileIsAFolder", FileIsAFolder},
                      UnusableCase{"WrongHeader", Broken("Windows Registry Editor Version 4.00\n\n" + kSeven)},
                      UnusableCase{"BadHex", Broken(kHeader + kSeven + "\"lang\"=hex:0x\n")},
                      UnusableCase{"MalformedLine", Broken(kHeader + kSeven + "lang\n")}),
    [](const auto& info) { return info.param.label; });

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Both values must exist before the fork. Each writer reads the other's value from its first
    // round on, and a missing one would raise an error and end that writer.
    EnsureSettings();
    constexpr int kRounds = 150;
    // Each writer checks after every write that its value is still there (a
    // writer working from a stale copy would have put back an older one) and
    // that the other's value reads, which needs a complete, parseable file.
    const auto write = [](const std::string& own, const std::string& other) {
        for (int round = 1; round <= kRounds; ++round) {
            WriteSetting(own, round);
            if (ReadSetting(own) != round || !ReadSetting(other))
                return false;
        }
        return true;
    };
    const std::pair<const char*, const char*> writers[] = {{"theme", "lang"}, {"lang", "theme"}};
    pid_t children[2] = {};
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        // The child has to leave through _exit. If it returned or let an exception out, it would
        // go on as a second test run and its TearDown would delete the folder the others still
        // use. Its verdict travels in the exit status, because failures recorded in a child do not
        // reach the parent.
        if (children[i] == 0) {
            bool ok = false;
            try {
                ok = write(writers[i].first, writers[i].second);
            } catch (...) {
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each value ends at its writer's last round, 150. A lower number would mean that one process
    // had put back an old value of the other.
    EXPECT_EQ(ReadOutcome("theme"), std::to_string(kRounds));
    EXPECT_EQ(ReadOutcome("lang"), std::to_string(kRounds));
}

// A first run killed anywhere leaves either no settings or complete ones:
// the next start finds no reason for an error box, and its first write
// clears what the killed writer left behind.
TEST_F(SettingsStoreTest, FirstRunKilledAnywhereLeavesNothingHalfDone)
{
    // How long a first run takes here, to spread the kills over it.
    const auto firstRun = [] {
        const auto start = std::chrono::steady_clock::now();
        EnsureSettings();
        return std::chrono::steady_clock::now() - start;
    };
    std::chrono::nanoseconds duration{};
    // The slowest of five runs sets the range, so that kills also reach the end of the work. The
    // folder is removed each time, because with an existing key there would be nothing to create.
    for (int i = 0; i < 5; ++i) {
        fs::remove_all(root_ / "config");
        duration = std::max<std::chrono::nanoseconds>(duration, firstRun());
    }

    // The fixed seed repeats the same delays in the generator, though the point a kill hits still
    // varies with scheduling.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<long> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    constexpr int kKills = 60;
    int halfDone = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        fs::remove_all(root_ / "config");
        // The pipe marks the child's start: the parent begins its delay only after the child's
        // byte has come, so the time fork takes is not counted.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "", 1);
            EnsureSettings();
            ::pause(); // killed here at the latest
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent closed its own write end above, so if the child died without writing, this
        // returns 0 instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone, along with its open files and any file locks,
        // before the store is used again.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // The next start: what the main window's creation and the language
        // routines ask for.
        EnsureSettings();
        const std::string theme = ReadOutcome("theme");
        const std::string lang = ReadOutcome("lang");
        // Both permitted states end in 0 and 0: missing settings were just created with defaults,
        // and complete ones hold them already. A key left without values would not be filled in by
        // EnsureSettings and would appear here as an error text.
        if (theme != "0" || lang != "0") {
            ++halfDone;
            ADD_FAILURE() << "kill " << kill << ": theme " << theme << ", lang " << lang;
        }
        WriteSetting("lang", 1);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(File().parent_path()))
            names.insert(entry.path().filename().string());
        // The set must match exactly. The lock file is expected to stay beside the settings, while
        // any other name would be something a killed writer left and the write above did not
        // clear.
        EXPECT_EQ(names, (std::set<std::string>{"settings.reg", "settings.reg.lock"})) << "kill " << kill;
    }
    EXPECT_EQ(halfDone, 0) << "of " << kKills << " kills";
}

} // namespace
