// The update check of the built executable as a user meets it: the windows
// on the test display, the keyboard, the file beside the executable.
#include "DemoPortal.h"
#include "ScreenWindows.h"
#include "TestEnvironment.h"
#include "X11Input.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* UpdateTarget = "/update_player.php?ver=2.1";

// The executable, started with `wrapper` in front of it (to run it as
// another user) and the given environment.
class Player {
public:
    // An empty environment list means that the child inherits this process's variables; a list
    // with entries replaces them entirely.
    explicit Player(const fs::path& program, std::vector<std::string> wrapper = {},
                    std::vector<std::string> environment = {})
    {
        std::vector<std::string> arguments = std::move(wrapper);
        arguments.push_back(program.string());
        std::vector<char*> argv;
        // The pointers lead into the strings of the vector, so nothing may be added to it from
        // here on: growing it could move the strings before the child is started.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        if (environment.empty()) {
            for (char** variable = environ; *variable != nullptr; ++variable)
                envp.push_back(*variable);
        } else {
            environment_ = std::move(environment);
            for (std::string& variable : environment_)
                envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so a bare name such as setpriv is looked up first,
        // while an absolute path is used as it stands.
        if (posix_spawn(&pid_, argv[0][0] == '/' ? argv[0] : Which(argv[0]).c_str(), nullptr, nullptr, argv.data(),
                        envp.data()) != 0)
            throw std::runtime_error("cannot start " + program.string());
    }
    ~Player()
    {
        // The check matters because kill with -1 would signal every process it may reach. Waiting
        // after the kill collects the child, so one player is gone before the next starts.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    static std::string Which(const std::string& name)
    {
        std::string found = RunCommand("command -v " + name);
        // The output ends in a line break, which must not become part of the path.
        return found.substr(0, found.find('\n'));
    }
    pid_t pid_ = -1;
    std::vector<std::string> environment_;
};

// Watches one start until the main window is shown: which boxes titled
// with the application title came first, and whether the main window held
// back while one was up. Each box is answered with Return after a moment.
struct StartWatch {
    int boxes = 0;
    bool mainWindowWhileBoxUp = false;
    bool temporaryFileWhileBoxUp = false;
    bool mainWindowShown = false;
    // Stays zero if the main window never came, so it means something only together with
    // mainWindowShown. It includes the time spent reading each box.
    Clock::duration untilMainWindow{};
};

// Boxes and the main window share one title, so the window kind tells them apart: a dialog is
// counted and answered, anything else ends the watch. When the limit runs out, the result comes
// back with mainWindowShown still false.
StartWatch WatchStart(const fs::path& temporaryFile, std::chrono::seconds limit = std::chrono::seconds(30))
{
    StartWatch watch;
    ScreenWindows screen;
    const Clock::time_point start = Clock::now();
    unsigned long answered = 0;
    while (Clock::now() - start < limit) {
        for (unsigned long window : screen.Titled("Kalmeo Player")) {
            if (!screen.IsDialog(window)) {
                watch.mainWindowShown = true;
                watch.untilMainWindow = Clock::now() - start;
                return watch;
            }
            // A box can stay on the display for a few rounds after Return, and must not be counted
            // or answered again.
            if (window != answered) {
                answered = window;
                ++watch.boxes;
                // The user reads for a while; start-up must wait meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                // Once true this stays true, so a later box cannot hide that the main window
                // showed behind an earlier one.
                watch.mainWindowWhileBoxUp = watch.mainWindowWhileBoxUp ||
                                             !screen.Titled("Kalmeo Player", WindowKind::Normal).empty();
                // Looked at before Return is sent, since dismissing the notice lets the program
                // delete the file.
                watch.temporaryFileWhileBoxUp = fs::exists(fs::symlink_status(temporaryFile));
                PressKeys(window, "Return");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return watch;
}

fs::path BuiltPlayer()
{
    return BinaryDir() / "kalmeo-player";
}

TEST(UpdateCheckExecutable, NoticeComesBeforeTheMainWindowAndHoldsStartUpUntilDismissed)
{
    TempConfigHome home;
    const fs::path temporaryFile = BinaryDir() / "updateplayer.tmp";
    fs::remove(temporaryFile);
    // The doubled backslashes hand the portal its own escapes, not real line breaks.
    DemoPortal portal({"--update-body", "[verze]\\r\\nnova=1\\r\\n"});
    // Created after the portal, which must be there when the check runs, and so also ended before
    // it.
    Player player(BuiltPlayer());
    StartWatch watch = WatchStart(temporaryFile);
    EXPECT_EQ(watch.boxes, 1);
    EXPECT_FALSE(watch.mainWindowWhileBoxUp);
    EXPECT_TRUE(watch.temporaryFileWhileBoxUp) << "the reply is deleted once the notice is dismissed";
    EXPECT_TRUE(watch.mainWindowShown);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporaryFile)));
    EXPECT_EQ(portal.Count([](const PortalEvent& e) {
        return e.target == UpdateTarget && e.userAgent == "kalmeo-player";
    }), 1);
}

class ServiceDown : public ::testing::TestWithParam<const char*> {};

TEST_P(ServiceDown, NoBoxNoFileAndTheMainWindowFollows)
{
    TempConfigHome home;
    const fs::path temporaryFile = BinaryDir() / "updateplayer.tmp";
    fs::remove(temporaryFile);
    const bool stalled = std::string(GetParam()) == "stalled";
    // Stays empty in the "refused" case, where no service is started at all.
    std::unique_ptr<DemoPortal> portal;
    if (stalled)
        portal = std::make_unique<DemoPortal>(std::vector<std::string>{"--update-stall"});
    Player player(BuiltPlayer());
    StartWatch watch = WatchStart(temporaryFile);
    EXPECT_TRUE(watch.mainWindowShown);
    EXPECT_EQ(watch.boxes, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporaryFile)));
    // The check gives up on a silent service well within ten seconds.
    EXPECT_LT(watch.untilMainWindow, std::chrono::seconds(10));
    if (portal) {
        // In the "stalled" case the request did arrive, so the check gave up waiting and did not
        // ask again.
        EXPECT_EQ(portal->Requests(UpdateTarget), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ServiceDown, ::testing::Values("refused", "stalled"),
                         [](const auto& info) { return std::string(info.param); });

TEST(UpdateCheckExecutable, UnwritableFolderGivesAnErrorBoxAtEveryStartAndTheMainWindow)
{
    // Root writes anywhere: a copy of the executable runs as nobody from a
    // folder nobody cannot write, with a copy of the display's key it can read.
    TempDir folder;
    // Others may read and enter the folder, which they need to run the copy, but only the owner
    // may write there.
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    const fs::path program = folder.Path() / "kalmeo-player";
    fs::copy_file(BuiltPlayer(), program);
    TempDir home;
    ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
    // This is the child's whole environment. The home, settings and cache folders all lead to the
    // one handed to the unprivileged user.
    std::vector<std::string> environment = {"DISPLAY=" + std::string(std::getenv("DISPLAY")), "NO_AT_BRIDGE=1",
                                            "HOME=" + home.Path().string(), "XDG_CONFIG_HOME=" + home.Path().string(),
                                            "XDG_CACHE_HOME=" + home.Path().string(), "PATH=/usr/bin:/bin"};
    if (const char* key = std::getenv("XAUTHORITY")) {
        const fs::path copy = home.Path() / "Xauthority";
        fs::copy_file(key, copy);
        ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
        environment.push_back("XAUTHORITY=" + copy.string());
    }
    // No newer version: a box can only be the error report.
    DemoPortal portal;
    // The groups are dropped along with the user, since one kept from root might still grant
    // access.
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

    for (int start = 1; start <= 2; ++start) {
        // Lives for one round only, so the first player is ended before the second starts. The
        // portal outlives both, and its count goes from 1 to 2.
        Player player(program, asNobody, environment);
        StartWatch watch = WatchStart(folder.Path() / "updateplayer.tmp");
        EXPECT_EQ(watch.boxes, 1) << "start " << start << ": the error box";
        EXPECT_FALSE(watch.mainWindowWhileBoxUp) << "start " << start;
        EXPECT_TRUE(watch.mainWindowShown) << "start " << start;
        EXPECT_FALSE(fs::exists(folder.Path() / "updateplayer.tmp")) << "start " << start;
        EXPECT_EQ(portal.Requests(UpdateTarget), start);
    }
}

TEST(UpdateCheckExecutable, CtrlF6OpensTheUpdateDialogWithoutARequest)
{
    TempConfigHome home;
    DemoPortal portal;
    Player player(BuiltPlayer());
    StartWatch watch = WatchStart(BinaryDir() / "updateplayer.tmp");
    ASSERT_TRUE(watch.mainWindowShown);
    // The request made by start-up is the baseline; the count must still be 1 after the dialog has
    // opened.
    ASSERT_EQ(portal.Requests(UpdateTarget), 1);
    ScreenWindows screen;
    std::vector<unsigned long> main = screen.Titled("Kalmeo Player");
    // The keys go to the first window found, so there must be no second one with this title.
    ASSERT_EQ(main.size(), 1u);
    PressKeys(main[0], "ctrl+F6");
    std::vector<unsigned long> dialog;
    WaitUntil([&] {
        dialog = screen.Titled("Aktualizace");
        return !dialog.empty();
    });
    ASSERT_EQ(dialog.size(), 1u) << "the update dialog did not open";
    // A request sent by the dialog would need a moment to arrive; counting at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(portal.Requests(UpdateTarget), 1) << "opening the dialog makes no check";
}

} // namespace
