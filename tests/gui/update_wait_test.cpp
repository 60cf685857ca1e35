// The real start-up while the update check waits: services that would hold
// it forever, and the tray icon, which must be there during the wait while
// nothing else is.
#include "DemoPortal.h"
#include "GuiScript.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "TrayHosts.h"
#include "Windows.h"
#include "X11Input.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace testing_support;
using toolkit::Application;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* UpdateTarget = "/update_player.php?ver=2.1";

fs::path TemporaryFile()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "updateplayer.tmp";
}

// Inside Form4's creation, which runs the check: the check has not ended.
bool CheckRunning()
{
    return Form4 != nullptr && Form5 == nullptr;
}

bool MenuOpen()
{
    return Form1 != nullptr && WidgetOf<Gtk::Menu>(Form1->PopupMenu1).get_mapped();
}

long long Milliseconds(Clock::duration time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

struct Misbehaviour {
    const char* name;
    ScriptedHttpServer::Script script;
};

void PrintTo(const Misbehaviour& service, std::ostream* out)
{
    *out << service.name;
}

class MisbehavingService : public ::testing::TestWithParam<Misbehaviour> {};

// With the real limits: the whole check ends within ten seconds.
TEST_P(MisbehavingService, StartReachesTheMainWindowWithinTheBoundWithoutABoxOrAFile)
{
    TempConfigHome home;
    // A reply left by an earlier start would show the notice if it stayed.
    WriteFile(TemporaryFile(), "[verze]\r\nnova=1\r\n");
    ScriptedHttpServer service(GetParam().script, PortalPort());
    int boxes = 0;
    Clock::duration untilMainWindow{};
    bool fileAfter = true;
    const Clock::time_point start = Clock::now();
    GuiScript script;
    script.Step("main window shown", [&] {
        if (Gtk::MessageDialog* box = VisibleMessageBox()) {
            ++boxes;
            box->response(Gtk::RESPONSE_OK);
        }
        return MainWindowShown();
    }, [&] {
        untilMainWindow = Clock::now() - start;
        fileAfter = fs::exists(fs::symlink_status(TemporaryFile()));
        Application->Terminate();
    });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(service.Requests(), 1);
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(fileAfter);
    // The network's limit is real time; the start-up around it is what slows
    // down in the slow builds.
    EXPECT_LT(untilMainWindow, platform::HttpLimits{}.overallTimeout + Stretched(std::chrono::seconds(2)));
    std::cout << "[ figures  ] " << GetParam().name << ": main window after " << Milliseconds(untilMainWindow)
              << " ms\n";
    EXPECT_TRUE(service.WaitUntilAllEnded(std::chrono::seconds(2))) << "the connection outlived the check";
}

INSTANTIATE_TEST_SUITE_P(Services, MisbehavingService,
                         ::testing::Values(Misbehaviour{"one_byte_a_second", DripOneBytePerSecond(false)},
                                           Misbehaviour{"one_hundred_megabytes", Flood(100, false)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The portal answers the check after three seconds; the script watches the
// start from inside the program's loop, which the check keeps turning.
struct WaitSeen {
    Clock::duration iconAfterRequest{};
    bool mainWindowDuringWait = true;
    bool menuDuringWait = true;
    bool pressedDuringWait = false;
};

constexpr auto ReplyDelay = std::chrono::seconds(3);

std::vector<std::string> DelayedReply()
{
    return {"--update-delay", "3"};
}

// Runs the start: once `iconShown` holds during the wait, `press` presses
// on the icon; the wait goes on without a window or a menu, then the main
// window comes as usual.
WaitSeen StartWithPressDuringTheWait(const DemoPortal& portal, std::function<bool()> iconShown,
                                     std::function<void()> press)
{
    WaitSeen seen;
    Clock::time_point requested{};
    Clock::time_point pressed{};
    GuiScript script;
    script
        .Step("update request sent", [&] { return portal.Requests(UpdateTarget) == 1; },
              [&] { requested = Clock::now(); })
        .Step("icon in the tray during the wait", [&] { return CheckRunning() && iconShown(); },
              [&] {
                  seen.iconAfterRequest = Clock::now() - requested;
                  seen.mainWindowDuringWait = WindowOf(Form1).get_visible();
                  press();
                  pressed = Clock::now();
              })
        .Step("a second after the press", [&] { return Clock::now() - pressed > std::chrono::seconds(1); },
              [&] {
                  seen.pressedDuringWait = CheckRunning();
                  seen.mainWindowDuringWait = seen.mainWindowDuringWait || WindowOf(Form1).get_visible();
                  seen.menuDuringWait = MenuOpen();
              })
        .Step("main window shown", MainWindowShown, [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    return seen;
}

void ExpectIconFirstAndPressesHeld(const WaitSeen& seen)
{
    EXPECT_LT(seen.iconAfterRequest, ReplyDelay) << "the icon came only with the reply";
    EXPECT_TRUE(seen.pressedDuringWait) << "the check was over before the press could be tried";
    EXPECT_FALSE(seen.mainWindowDuringWait) << "a press during the wait showed the main window early";
    EXPECT_FALSE(seen.menuDuringWait) << "a press during the wait opened the menu";
    std::cout << "[ figures  ] icon in the tray " << Milliseconds(seen.iconAfterRequest)
              << " ms after the update request\n";
}

TEST(UpdateWaitXEmbed, IconIsInTheTrayBeforeTheReplyAndPressesWaitForNothing)
{
    TempConfigHome home;
    PrivateSessionBus noBus(false);
    XEmbedTray tray;
    DemoPortal portal(DelayedReply());
    WaitSeen seen = StartWithPressDuringTheWait(
        portal, [&] { return tray.Icons().size() == 1; },
        [&] {
            const EmbeddedIcon icon = tray.Icons().front();
            ClickAt(icon.CenterX(), icon.CenterY(), 1);
            ClickAt(icon.CenterX(), icon.CenterY(), 3);
        });
    ExpectIconFirstAndPressesHeld(seen);
}

TEST(UpdateWaitStatusNotifier, ItemIsRegisteredBeforeTheReplyAndPressesWaitForNothing)
{
    TempConfigHome home;
    PrivateSessionBus bus;
    StatusNotifierWatcher watcher(bus.Address());
    DemoPortal portal(DelayedReply());
    WaitSeen seen = StartWithPressDuringTheWait(
        portal,
        [&] {
            auto items = watcher.Items();
            return items.size() == 1 && items.front().propertiesRead;
        },
        [&] {
            watcher.Press("Activate", 640, 10);
            watcher.Press("ContextMenu", 300, 400);
            // A host that shows the exported menu itself: a click on Show
            // (item 2) waits for the end of the check, which shows the
            // window anyway. Exit (item 3) is carried out then too: the
            // tray tests' Xfce case.
            for (int id : {1, 2, 4})
                watcher.CallMenu("Event", "(" + std::to_string(id) + ", 'clicked', <0>, uint32 0)");
        });
    ExpectIconFirstAndPressesHeld(seen);
    EXPECT_EQ(watcher.Registrations(), 1);
}

} // namespace
