// The built executable as a user runs it: real key presses and the window
// manager's close request, under the test display.
#include "DemoPortal.h"
#include "TestEnvironment.h"
#include "X11Input.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace testing_support;

namespace {

class Player {
public:
    Player()
    {
        std::string program = (BinaryDir() / "kalmeo-player").string();
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~Player()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The main window's X id, once it is on screen.
    unsigned long MainWindow()
    {
        std::string found = RunCommand("timeout 30 xdotool search --sync --onlyvisible --name '^Kalmeo Player$' 2>/dev/null");
        return found.empty() ? 0 : std::stoul(found);
    }

    // The exit code, or -1 if the program was still running after `limit`.
    int WaitExit(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        int code = -1;
        WaitUntil(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_)
                    return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit, std::chrono::milliseconds(50));
        return code;
    }

private:
    pid_t pid_ = -1;
};

TEST(Executable, CloseButtonEndsWithExitCodeZero)
{
    TempConfigHome home;
    Player player;
    unsigned long window = player.MainWindow();
    ASSERT_NE(window, 0u);
    RequestClose(window);
    EXPECT_EQ(player.WaitExit(), 0);
    EXPECT_NE(home.ReadSettings().find("\"theme\"=dword:00000000"), std::string::npos);
}

TEST(Executable, StationFromTheKeyboardThenCtrlF4WhileThePageHasFocus)
{
    TempConfigHome home;
    DemoPortal portal;
    Player player;
    unsigned long window = player.MainWindow();
    ASSERT_NE(window, 0u);
    // Alt+V opens "Výběr rádia", M picks "Midnight Groove Radio".
    PressKeys(window, "alt+v m", 150);
    WaitUntil([&] { return portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing"; }) > 0; },
              std::chrono::seconds(20));
    ASSERT_EQ(portal.Requests("/index.php?id=1&styl=0"), 1);
    ASSERT_GT(portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing" && e.station == 1; }), 0);

    // A click into the page gives the browser the keyboard; the shortcut
    // still belongs to the window.
    ClickInWindow(window, 245, 150);
    PressKeys(window, "ctrl+F4", 150);
    EXPECT_EQ(player.WaitExit(), 0);
}

} // namespace
