// Where the real program's windows go on screens too small for their laid-out
// places: scaled twice on the test display, and a small display of the
// test's own.
#include "GuiScript.h"
#include "TestEnvironment.h"
#include "Windows.h"
#include "X11Input.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"

#include <gtest/gtest.h>

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

#include <csignal>
#include <iostream>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp below, so that Xvfb starts with this process's environment.
extern char** environ;

using namespace testing_support;
using toolkit::Application;

namespace {

// An X server of the test's own, with one screen of the given size; the
// process's DISPLAY points at it while it lives.
class OwnDisplay {
public:
    // The screen is given as width x height x depth, such as 1024x600x24. The constructor returns
    // only once the server accepts clients, so the program can be run straight after it.
    explicit OwnDisplay(const std::string& screen)
    {
        int numbers[2];
        if (pipe(numbers) != 0)
            throw std::runtime_error("no pipe for Xvfb");
        // With -displayfd the server picks a free display number and writes it to the pipe, so no
        // number has to be guessed and none can clash. With -noreset it does not start afresh when
        // its last client leaves.
        std::vector<std::string> arguments{
            "Xvfb", "-displayfd", std::to_string(numbers[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
        // Holds pointers into the strings of arguments, which must stay unchanged until the
        // process is spawned. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, numbers[0]);
        const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Has to be closed before the reading starts. While this process held the write end, a
        // server that quit without writing would give no end of file, and the read would block for
        // good.
        close(numbers[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        // Read byte by byte up to the newline: "99" and a newline make DISPLAY ":99". If the
        // server quits first, the number stays empty and the constructor throws.
        while (failed == 0 && read(numbers[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(numbers[0]);
        if (failed != 0 || number.empty())
            throw std::runtime_error("Xvfb did not start");
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* previous = std::getenv("DISPLAY"))
            previous_ = previous;
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~OwnDisplay()
    {
        if (previous_)
            setenv("DISPLAY", previous_->c_str(), 1);
        // Waiting after the signal makes sure the server has gone before the test goes on, and
        // leaves no zombie process behind.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // One object stands for one server process; a copy would stop it and wait for it a second
    // time.
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

private:
    pid_t pid_ = -1;
    std::optional<std::string> previous_;
};

struct LaidOut {
    const char* form;
    int left, top;
};

// The five windows' places in their layouts.
const LaidOut Places[] = {
    {"Form1", 201, 356}, {"Form2", 530, 360}, {"Form3", 200, 261}, {"Form4", 193, 369}, {"Form5", 332, 288},
};

struct Seen {
    std::string form;
    int left = 0, top = 0, width = 0, height = 0;
    Gdk::Rectangle workArea;
};

// Shows each window in turn (the dialogs without their modal loop) and notes
// where it is on screen, in the desktop's scaled pixels.
std::vector<Seen> WhereTheWindowsGo()
{
    std::vector<Seen> seen;
    // Shared by both lambdas: shown asks about the window at next, and note records it and moves
    // on. The steps therefore have to run in the order of Places.
    std::size_t next = 0;
    auto shown = [&] { return WindowOf(WindowNamed(Places[next].form)).get_mapped(); };
    auto note = [&] {
        Gtk::Window& window = WindowOf(WindowNamed(Places[next].form));
        Seen where;
        where.form = Places[next].form;
        window.get_window()->get_origin(where.left, where.top);
        where.width = window.get_window()->get_width();
        where.height = window.get_window()->get_height();
        window.get_display()->get_monitor_at_window(window.get_window())->get_workarea(where.workArea);
        seen.push_back(where);
        // The main window, at index 0, stays open; a dialog is hidden before the next one is
        // shown.
        if (next > 0)
            window.hide();
        // Moves next on before comparing: after the fifth window it is 5, and the program is
        // ended. Places must not be indexed with it after that.
        if (++next < std::size(Places))
            WindowNamed(Places[next].form)->Show();
        else
            Application->Terminate();
    };
    GuiScript script;
    script.Step("main window shown", MainWindowShown, note);
    for (std::size_t i = 1; i < std::size(Places); ++i)
        script.Step(std::string(Places[i].form) + " shown", shown, note);
    script.Start(std::chrono::seconds(20));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    return seen;
}

// Prints the figures before checking them, so they are there for passing runs too.
void ExpectLaidOutWhereItFitsAndInsideTheWorkArea(const std::vector<Seen>& seen)
{
    std::cout << "[ figures  ]";
    for (const Seen& w : seen)
        std::cout << " " << w.form << " " << w.left << "," << w.top << " " << w.width << "x" << w.height << ";";
    if (!seen.empty())
        std::cout << " work area " << seen[0].workArea.get_width() << "x" << seen[0].workArea.get_height();
    std::cout << "\n";
    // The loop pairs seen[i] with Places[i], so the counts must agree. This assertion leaves only
    // this function, and the callers go on, so they check for an empty list themselves before they
    // use seen[0].
    ASSERT_EQ(seen.size(), std::size(Places));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& w = seen[i];
        const Gdk::Rectangle& area = w.workArea;
        SCOPED_TRACE(w.form + " at " + std::to_string(w.left) + ", " + std::to_string(w.top) + ", " +
                     std::to_string(w.width) + " x " + std::to_string(w.height) + " in " +
                     std::to_string(area.get_width()) + " x " + std::to_string(area.get_height()));
        EXPECT_GE(w.left, area.get_x());
        EXPECT_GE(w.top, area.get_y());
        EXPECT_LE(w.left + w.width, area.get_x() + area.get_width());
        EXPECT_LE(w.top + w.height, area.get_y() + area.get_height());
        // Moved only as far as it had to, on each axis.
        const bool fitsAcross = Places[i].left + w.width <= area.get_x() + area.get_width();
        const bool fitsDown = Places[i].top + w.height <= area.get_y() + area.get_height();
        // A window that fits keeps its place; one that does not ends exactly at the far edge. On
        // the other axis, a window 252 high laid out at 356 would reach 608, so in a work area 600
        // high it has to start at 348.
        EXPECT_EQ(w.left, fitsAcross ? Places[i].left : area.get_x() + area.get_width() - w.width);
        EXPECT_EQ(w.top, fitsDown ? Places[i].top : area.get_y() + area.get_height() - w.height);
    }
}

class Placement : public ::testing::Test {
protected:
    // A fresh settings directory for each test, so nothing stored by one run can affect the next.
    TempConfigHome home;
};

TEST_F(Placement, OnTheTestScreenEveryWindowIsWhereItWasLaidOut)
{
    const std::vector<Seen> seen = WhereTheWindowsGo();
    ExpectLaidOutWhereItFitsAndInsideTheWorkArea(seen);
    // Stricter than the shared check, which would also accept a window moved because the work area
    // was too small. On this screen none may move.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].left, Places[i].left) << seen[i].form;
        EXPECT_EQ(seen[i].top, Places[i].top) << seen[i].form;
    }
}

TEST_F(Placement, ScaledTwiceEveryWindowStaysInsideTheWorkArea)
{
    // GDK reads this when it opens the display, so it is set before the run. It is removed right
    // after, before the checks, so that later tests are not scaled.
    setenv("GDK_SCALE", "2", 1);
    const std::vector<Seen> seen = WhereTheWindowsGo();
    unsetenv("GDK_SCALE");
    ExpectLaidOutWhereItFitsAndInsideTheWorkArea(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].workArea.get_height(), 512) << "1024 pixels, scaled twice";
}

TEST_F(Placement, OnASmallScreenEveryWindowStaysInsideTheWorkArea)
{
    // Has to live through the whole run. Its destructor puts the old DISPLAY back at the end of
    // the test.
    OwnDisplay small("1024x600x24");
    const std::vector<Seen> seen = WhereTheWindowsGo();
    ExpectLaidOutWhereItFitsAndInsideTheWorkArea(seen);
    ASSERT_FALSE(seen.empty());
    // Nothing else runs on this server that could reserve room, so the work area is the full
    // height of the screen.
    EXPECT_EQ(seen[0].workArea.get_height(), 600);
    // 201 plus a client width of 490 is 691, well within 1024, so only the vertical place may
    // change.
    EXPECT_EQ(seen[0].left, 201) << "the main window fits across";
}

} // namespace
