// Where the update check's temporary file goes: the installed copy uses the
// user's cache folder, every other copy its own folder.
#include "TestEnvironment.h"
#include "UpdateTemporaryFolder.h"

#include "platform/Files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(UpdateTemporaryFolder, InstalledMeansRunFromTheConfiguredPath)
{
    struct Case {
        const char* executable;
        const char* installed;
        bool expected;
    };
    const Case cases[] = {
        {"/usr/bin/kalmeo-player", "/usr/bin/kalmeo-player", true},
        {"/usr/bin/kalmeo-player", "/usr/bin/../bin/kalmeo-player", true},
        // A staged or copied tree is not the installed location.
        {"/tmp/stage/usr/bin/kalmeo-player", "/usr/bin/kalmeo-player", false},
        {"/home/user/build/kalmeo-player", "/usr/local/bin/kalmeo-player", false},
        {"/usr/bin/kalmeo-player-old", "/usr/bin/kalmeo-player", false},
        {"/usr/local/bin/kalmeo-player", "/usr/bin/kalmeo-player", false},
        {"", "/usr/bin/kalmeo-player", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInstalledExecutable(c.executable, c.installed), c.expected)
            << c.executable << " against " << c.installed;
}

TEST(UpdateTemporaryFolder, ConfiguredPathThroughALinkStillMatches)
{
    // As on merged-/usr systems: /bin is a link, the system reports /usr/bin.
    TempDir root;
    fs::create_directories(root.Path() / "usr" / "bin");
    fs::create_directory_symlink("usr/bin", root.Path() / "bin");
    const fs::path real = root.Path() / "usr" / "bin" / "kalmeo-player";
    testing_support::WriteFile(real, "");
    EXPECT_TRUE(IsInstalledExecutable(real, root.Path() / "bin" / "kalmeo-player"));
    EXPECT_FALSE(IsInstalledExecutable(root.Path() / "bin" / "other", root.Path() / "bin" / "kalmeo-player"));
}

TEST(UpdateTemporaryFolder, CacheFolderFollowsTheBaseDirectoryRules)
{
    struct Case {
        const char* cacheHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/cache/alice", "/home/alice", "/var/cache/alice/kalmeo-player"},
        {"", "/home/alice", "/home/alice/.cache/kalmeo-player"},
        // A relative XDG_CACHE_HOME is invalid and ignored.
        {"cache", "/home/alice", "/home/alice/.cache/kalmeo-player"},
        {"/var/cache/alice", "", "/var/cache/alice/kalmeo-player"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserCacheFolder(c.cacheHome, c.home, "kalmeo-player"), fs::path(c.expected))
            << "XDG_CACHE_HOME='" << c.cacheHome << "' HOME='" << c.home << "'";
}

TEST(UpdateTemporaryFolder, AnyOtherCopyKeepsTheFileBesideItsExecutable)
{
    // The test program is not the installed executable.
    EXPECT_EQ(UpdateTemporaryFolder(), fs::path(platform::ExecutablePath()).remove_filename());
}
