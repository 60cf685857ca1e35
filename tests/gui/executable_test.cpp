// The built executable as a user runs it: real key presses and the window
// manager's close request, under the test display.
#include "DemoPortal.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after gtest: Xlib defines macros such as None

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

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
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

void Keys(unsigned long window, const std::string& keys)
{
    RunCommand("xdotool windowfocus --sync " + std::to_string(window) + " key --delay 150 " + keys);
}

// What a window manager sends when the user clicks the close button.
void RequestClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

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
    Keys(window, "alt+v m");
    for (int i = 0; i < 400 && portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing"; }) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(portal.Requests("/index.php?id=1&styl=0"), 1);
    ASSERT_GT(portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing" && e.station == 1; }), 0);

    // A click into the page gives the browser the keyboard; the shortcut
    // still belongs to the window.
    RunCommand("xdotool mousemove --window " + std::to_string(window) + " 245 150 click 1");
    Keys(window, "ctrl+F4");
    EXPECT_EQ(player.WaitExit(), 0);
}

} // namespace
