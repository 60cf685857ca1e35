// The tray icon of the real program: on an XEmbed tray (Debian's trayer) on
// the test display, on a StatusNotifierItem host of the test's own on a
// private session bus, and with no tray at all.
#include "DemoPortal.h"
#include "GuiScript.h"
#include "ScriptedHttpServer.h"
#include "Windows.h"
#include "TestEnvironment.h"
#include "TrayHosts.h"
#include "X11Input.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/Menus.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h> // after gtest: Xlib defines macros such as None

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

using namespace testing_support;
using toolkit::Application;
using Clock = std::chrono::steady_clock;

namespace {

// Each of these takes a few seconds: a broken feature fails at its step in
// no more than this, not at the suite's limit.
constexpr auto TrayLimit = std::chrono::seconds(20);
// With clicks in the panel's menu, which may take a few turns of a second.
constexpr auto PanelLimit = std::chrono::seconds(30);

// Runs the program with the script, which must see it through; the program
// must end with 0.
void RunScripted(GuiScript& script, std::chrono::seconds limit = TrayLimit)
{
    script.Start(limit);
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

bool MenuOpen()
{
    return Form1 != nullptr && WidgetOf<Gtk::Menu>(Form1->PopupMenu1).get_mapped();
}

// Where the open menu's top-left corner is on the screen.
std::pair<int, int> MenuOrigin()
{
    int x = 0, y = 0;
    WidgetOf<Gtk::Menu>(Form1->PopupMenu1).get_toplevel()->get_window()->get_origin(x, y);
    return {x, y};
}

// Clicks an item of the open menu with the real pointer.
void ClickItem(Gtk::MenuItem& item)
{
    SyncWithTheServer();
    Gtk::Widget* toplevel = item.get_toplevel();
    int originX = 0, originY = 0, itemX = 0, itemY = 0;
    toplevel->get_window()->get_origin(originX, originY);
    item.translate_coordinates(*toplevel, 0, 0, itemX, itemY);
    ClickAt(originX + itemX + item.get_allocated_width() / 2, originY + itemY + item.get_allocated_height() / 2, 1);
}

void PressKeys(const std::string& keys)
{
    testing_support::PressKeys(WindowOf(Form1), keys);
}

// Each test has its own settings and no session bus, unless it brings one.
class XEmbed : public ::testing::Test {
protected:
    TempConfigHome home;
    PrivateSessionBus noBus{false};
};

TEST_F(XEmbed, IconIsInTheTrayWhileAStartUpErrorBoxHoldsBackTheMainWindow)
{
    home.WriteSettings("\"theme\"=\"2\"\n\"lang\"=dword:00000000");
    XEmbedTray tray;
    GuiScript script;
    script
        .Step("error box with the icon in the tray",
              [&] {
                  return VisibleMessageBox() != nullptr && tray.Icons().size() == 1 &&
                         Form1->TrayIkona1->IconOnScreen();
              },
              [&] {
                  EXPECT_FALSE(WindowOf(Form1).get_visible());
                  EXPECT_TRUE(Form1->TrayIkona1->IconVisible());
                  EXPECT_EQ(Form1->TrayIkona1->Hint(), "");
                  VisibleMessageBox()->response(Gtk::RESPONSE_OK);
              })
        .Step("main window shown", MainWindowShown, [] { WindowOf(Form1).close(); });
    RunScripted(script);
    EXPECT_TRUE(WaitUntil([&] { return tray.Icons().empty(); })) << "the icon left with the program";
}

TEST_F(XEmbed, CtrlF1HidesTheWindowAndALeftPressOnTheIconBringsItBack)
{
    XEmbedTray tray;
    EmbeddedIcon icon;
    int clicks = 0;
    GuiScript script;
    script
        .Step("main window and icon shown", [&] { return MainWindowShown() && tray.Icons().size() == 1; },
              [&] {
                  icon = tray.Icons().front();
                  toolkit::TNotifyEvent handler = Form1->TrayIkona1->OnClick;
                  Form1->TrayIkona1->OnClick = [&clicks, handler](toolkit::TObject* sender) {
                      ++clicks;
                      handler(sender);
                  };
                  PressKeys("ctrl+F1");
              })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); },
              [&] {
                  EXPECT_FALSE(WindowOf(Form1).get_visible());
                  EXPECT_EQ(tray.Icons().size(), 1u) << "the icon stays";
                  ClickAt(icon.CenterX(), icon.CenterY(), 1);
              })
        .Step("window back", MainWindowShown, [&] {
            int left = 0, top = 0;
            WindowOf(Form1).get_position(left, top);
            EXPECT_EQ(left, 201);
            EXPECT_EQ(top, 356);
            // Pressed again while shown: it stays shown.
            ClickAt(icon.CenterX(), icon.CenterY(), 1);
        })
        .Step("second press handled", [&] { return clicks == 2; }, [] {
            EXPECT_TRUE(WindowOf(Form1).get_mapped());
            Application->Terminate();
        });
    RunScripted(script);
}

TEST_F(XEmbed, RightPressOpensTheMenuAtThePointerWhoseShowItemRestoresOnlyAHiddenWindow)
{
    XEmbedTray tray;
    EmbeddedIcon icon;
    GuiScript script;
    script
        .Step("icon shown", [&] { return MainWindowShown() && tray.Icons().size() == 1; },
              [&] {
                  icon = tray.Icons().front();
                  ClickAt(icon.CenterX(), icon.CenterY(), 3);
              })
        .Step("menu open", MenuOpen, [&] {
            // At the pointer; pushed left only as far as the screen's edge needs.
            auto [x, y] = MenuOrigin();
            int width = WidgetOf<Gtk::Menu>(Form1->PopupMenu1).get_toplevel()->get_window()->get_width();
            EXPECT_EQ(y, icon.CenterY());
            EXPECT_LE(x, icon.CenterX());
            EXPECT_GT(x + width, icon.CenterX());
            EXPECT_LE(x + width, WindowOf(Form1).get_screen()->get_width());
            EXPECT_EQ(MenuCaption(*Form1->Maximaliyovat1), "Zobrazit") << "Czech, the stored language";
            EXPECT_EQ(MenuCaption(*Form1->Vypnout1), "Vypnout");
            ClickItem(WidgetOf(Form1->Maximaliyovat1));
        })
        .Step("menu closed, window as it was", [] { return !MenuOpen(); }, [] {
            EXPECT_TRUE(WindowOf(Form1).get_visible());
            WidgetOf(Form1->lang_009).activate();
            EXPECT_FALSE(WindowOf(Form1).get_visible());
        })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); },
              [&] { ClickAt(icon.CenterX(), icon.CenterY(), 3); })
        .Step("menu open again", MenuOpen, [] { ClickItem(WidgetOf(Form1->Maximaliyovat1)); })
        .Step("window restored", MainWindowShown, [] { Application->Terminate(); });
    RunScripted(script);
}

class XEmbedExit : public XEmbed, public ::testing::WithParamInterface<const char*> {};

TEST_P(XEmbedExit, EndsTheProgramAndTakesTheIconAlong)
{
    const std::string way = GetParam();
    XEmbedTray tray;
    EmbeddedIcon icon;
    GuiScript script;
    script.Step("icon shown", [&] { return MainWindowShown() && tray.Icons().size() == 1; }, [&] {
        icon = tray.Icons().front();
        if (way == "tray-menu") {
            ClickAt(icon.CenterX(), icon.CenterY(), 3);
        } else if (way == "tray-menu-during-modal") {
            // The About dialog runs its own loop, where this script's steps
            // wait: the tray menu is opened and used from timers in it.
            Glib::signal_timeout().connect_once([&] { ClickAt(icon.CenterX(), icon.CenterY(), 3); }, 100);
            Glib::signal_timeout().connect([] {
                if (!MenuOpen())
                    return true;
                ClickItem(WidgetOf(Form1->Vypnout1));
                return false;
            }, 20);
            WidgetOf(Form1->lang_006).activate();
            EXPECT_FALSE(WindowOf(Form2).get_visible()) << "the dialog closed before the program ended";
        } else {
            WindowOf(Form1).close();
        }
    });
    if (way == "tray-menu")
        script.Step("menu open", MenuOpen, [] { ClickItem(WidgetOf(Form1->Vypnout1)); });
    RunScripted(script);
    EXPECT_TRUE(WaitUntil([&] { return tray.Icons().empty(); })) << "the icon left with the program";
}

INSTANTIATE_TEST_SUITE_P(Ways, XEmbedExit, ::testing::Values("tray-menu", "tray-menu-during-modal", "close-button"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(XEmbed, WithoutATrayThereIsNoErrorAndHideKeepsTheWindowUntilATrayComes)
{
    std::unique_ptr<XEmbedTray> tray;
    bool sawBox = false;
    GuiScript script;
    script
        .Step("main window shown", [&] {
            sawBox = sawBox || VisibleMessageBox() != nullptr;
            return MainWindowShown();
        }, [&] {
            EXPECT_TRUE(Form1->TrayIkona1->IconVisible());
            EXPECT_FALSE(Form1->TrayIkona1->IconOnScreen());
            WidgetOf(Form1->lang_009).activate();
            EXPECT_TRUE(WindowOf(Form1).get_visible()) << "with no icon to come back by, the window stays";
            tray = std::make_unique<XEmbedTray>();
        })
        // The program learns of the embedding after the tray shows it.
        .Step("icon taken in by the tray that came",
              [&] { return tray->Icons().size() == 1 && Form1->TrayIkona1->IconOnScreen(); },
              [] { WidgetOf(Form1->lang_009).activate(); })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); }, [] { Application->Terminate(); });
    RunScripted(script);
    EXPECT_FALSE(sawBox);
}

// The tray ends while the window is hidden: the window comes back, stays
// while there is no tray, and the next tray takes the icon in again.
TEST_F(XEmbed, ATrayThatEndsWhileTheWindowIsHiddenShowsItAndTheNextTrayTakesTheIcon)
{
    auto tray = std::make_unique<XEmbedTray>();
    GuiScript script;
    script
        .Step("icon shown", [&] { return MainWindowShown() && Form1->TrayIkona1->IconOnScreen(); },
              [] { PressKeys("ctrl+F1"); })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); }, [&] { tray.reset(); })
        .Step("window shown again with the tray gone", MainWindowShown, [&] {
            EXPECT_FALSE(Form1->TrayIkona1->IconOnScreen());
            WidgetOf(Form1->lang_009).activate();
            EXPECT_TRUE(WindowOf(Form1).get_visible()) << "no tray, so the window stays";
            tray = std::make_unique<XEmbedTray>();
        })
        .Step("icon in the new tray", [&] { return tray->Icons().size() == 1 && Form1->TrayIkona1->IconOnScreen(); },
              [] { PressKeys("ctrl+F1"); })
        .Step("hidden again, to the new tray", [] { return !WindowOf(Form1).get_mapped(); },
              [] { Application->Terminate(); });
    RunScripted(script);
}

// Whether the library that exports menus over the bus is in this process.
bool BusMenuLibraryLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libdbusmenu") != std::string::npos)
            return true;
    return false;
}

// A session bus with no StatusNotifierItem host, as on most desktops with an
// XEmbed tray: the icon goes to the tray, and the bus menu's library stays
// out of the process.
TEST(XEmbedOnABus, TheIconGoesToTheTrayAndTheBusMenuLibraryIsNeverLoaded)
{
    TempConfigHome home;
    PrivateSessionBus bus;
    XEmbedTray tray;
    GuiScript script;
    script.Step("icon in the XEmbed tray",
                [&] { return MainWindowShown() && tray.Icons().size() == 1 && Form1->TrayIkona1->IconOnScreen(); },
                [] {
                    EXPECT_FALSE(BusMenuLibraryLoaded());
                    Application->Terminate();
                });
    RunScripted(script);
}

class StatusNotifier : public ::testing::Test {
protected:
    TempConfigHome home;
    PrivateSessionBus bus;
    StatusNotifierWatcher watcher{bus.Address()};
};

TEST_F(StatusNotifier, ItemRegistersWithTheIconAndNoTooltipAndActivateShowsTheHiddenWindow)
{
    GuiScript script;
    script
        .Step("item registered and read", [&] {
            auto items = watcher.Items();
            return MainWindowShown() && items.size() == 1 && items.front().propertiesRead;
        }, [&] {
            StatusNotifierWatcher::Item item = watcher.Items().front();
            EXPECT_EQ(item.service.rfind("org.kde.StatusNotifierItem-", 0), 0u) << item.service;
            EXPECT_EQ(item.iconWidth, 48);
            EXPECT_EQ(item.iconHeight, 48);
            EXPECT_EQ(item.iconBytes, 48u * 48u * 4u);
            EXPECT_EQ(item.properties["ToolTip"], "('', [], '', '')");
            EXPECT_EQ(item.properties["Title"], "'Kalmeo Player'");
            EXPECT_EQ(item.properties["Status"], "'Active'");
            EXPECT_EQ(item.properties["ItemIsMenu"], "false");
            EXPECT_EQ(item.properties["Menu"], "'/StatusNotifierItem/Menu'");
            EXPECT_TRUE(Form1->TrayIkona1->IconOnScreen());
            WidgetOf(Form1->lang_009).activate();
            EXPECT_FALSE(WindowOf(Form1).get_visible());
            watcher.Press("Activate", 640, 10);
        })
        .Step("window back", MainWindowShown, [] { Application->Terminate(); });
    RunScripted(script);
    EXPECT_EQ(watcher.Registrations(), 1);
}

TEST_F(StatusNotifier, ContextMenuOpensTheMenuAtTheHostsPointAndExitTakesTheItemAway)
{
    GuiScript script;
    script
        .Step("item registered", [&] { return MainWindowShown() && watcher.Items().size() == 1; },
              [&] { watcher.Press("ContextMenu", 300, 400); })
        .Step("menu open", MenuOpen, [] {
            EXPECT_EQ(MenuOrigin(), std::make_pair(300, 400));
            ClickItem(WidgetOf(Form1->Vypnout1));
        });
    RunScripted(script);
    EXPECT_TRUE(WaitUntil([&] { return watcher.Items().empty(); })) << "the item left with the program";
}

// The menu as the host got it last: the answer to the latest GetLayout.
MenuItems LastLayout(const StatusNotifierWatcher& watcher)
{
    auto answers = watcher.MenuAnswers();
    for (auto it = answers.rbegin(); it != answers.rend(); ++it)
        if (it->method == "GetLayout" && it->reply)
            return TopLevelItems(it->reply.get());
    return {};
}

bool ItemRegistered(const StatusNotifierWatcher& watcher)
{
    auto items = watcher.Items();
    return MainWindowShown() && items.size() == 1 && items.front().propertiesRead;
}

std::string EventCall(int id, const std::string& event)
{
    return "(" + std::to_string(id) + ", '" + event + "', <0>, uint32 0)";
}

TEST_F(StatusNotifier, MenuHasTheCaptionsOfTheStoredLanguageAndFollowsALanguageChange)
{
    home.WriteSettings("\"theme\"=dword:00000000\n\"lang\"=dword:00000002");
    MenuItems layout;
    GuiScript script;
    script
        .Step("item registered", [&] { return ItemRegistered(watcher); },
              [&] { watcher.CallMenu("GetLayout", "(0, -1, @as [])"); })
        .Step("layout read", [&] { return !LastLayout(watcher).empty(); }, [&] {
            layout = LastLayout(watcher);
            ASSERT_EQ(layout.size(), 2u);
            EXPECT_EQ(layout[0].second, "Zobraziť") << "Slovak, the stored language";
            EXPECT_EQ(layout[1].second, "Vypnúť");
            Form5->LangB2Click(Form5); // English, as the settings dialog picks it
        })
        .Step("host told of the new captions", [&] {
            for (const auto& signal : watcher.MenuSignals())
                if (signal.name == "ItemsPropertiesUpdated")
                    return true;
            return false;
        }, [&] { watcher.CallMenu("GetLayout", "(0, -1, @as [])"); })
        .Step("layout read again", [&] { return watcher.MenuAnswers().size() == 2; }, [&] {
            MenuItems relabelled = LastLayout(watcher);
            ASSERT_EQ(relabelled.size(), 2u);
            EXPECT_EQ(relabelled[0], std::make_pair(layout[0].first, std::string("Show")));
            EXPECT_EQ(relabelled[1], std::make_pair(layout[1].first, std::string("Exit")));
            Application->Terminate();
        });
    RunScripted(script);
}

TEST_F(StatusNotifier, MenuEventsRunTheItemsHandlersShowOnlyWhileHiddenAndExitEndsTheProgram)
{
    MenuItems layout;
    int shows = 0;
    GuiScript script;
    script
        .Step("item registered", [&] { return ItemRegistered(watcher); },
              [&] { watcher.CallMenu("GetLayout", "(0, -1, @as [])"); })
        .Step("layout read", [&] { return LastLayout(watcher).size() == 2; }, [&] {
            layout = LastLayout(watcher);
            WindowOf(Form1).signal_show().connect([&] { ++shows; });
            WidgetOf(Form1->lang_009).activate();
            EXPECT_FALSE(WindowOf(Form1).get_visible());
            watcher.CallMenu("Event", EventCall(layout[0].first, "clicked"));
        })
        .Step("window shown by the menu's Show", MainWindowShown, [&] {
            // Shown already: Show does nothing.
            watcher.CallMenu("Event", EventCall(layout[0].first, "clicked"));
            watcher.CallMenu("GetLayout", "(0, -1, @as [])");
        })
        .Step("second Show handled", [&] { return watcher.MenuAnswers().size() == 4; }, [&] {
            EXPECT_EQ(shows, 1);
            EXPECT_TRUE(WindowOf(Form1).get_visible());
            watcher.CallMenu("Event", EventCall(layout[1].first, "clicked"));
        });
    RunScripted(script);
    for (const auto& answer : watcher.MenuAnswers())
        EXPECT_EQ(answer.error, "") << answer.method;
    EXPECT_TRUE(WaitUntil([&] { return watcher.Items().empty(); })) << "the item left with the program";
}

// Steps to the program's own menu, opened for the host's ContextMenu, with
// the exported menu's items in `layout`; the next step waits for it open.
GuiScript& OpenTheMenuForTheHost(GuiScript& script, StatusNotifierWatcher& watcher, MenuItems& layout)
{
    return script
        .Step("item registered", [&] { return ItemRegistered(watcher); },
              [&] { watcher.CallMenu("GetLayout", "(0, -1, @as [])"); })
        .Step("layout read", [&] { return LastLayout(watcher).size() == 2; }, [&] {
            layout = LastLayout(watcher);
            watcher.Press("ContextMenu", 300, 400);
        });
}

// A host's Exit while the program's own menu is open (opened for the host's
// ContextMenu): the menu closes with the program, as a modal window would.
TEST_F(StatusNotifier, ExitOverTheBusWhileTheToolkitMenuIsOpenEndsTheProgram)
{
    MenuItems layout;
    bool leftOpen = false;
    sigc::connection watchdog;
    GuiScript script;
    OpenTheMenuForTheHost(script, watcher, layout).Step("menu open", MenuOpen, [&] {
            watcher.CallMenu("Event", EventCall(layout[1].first, "clicked"));
            // Should the menu outlast the end, it is closed here so that the
            // test ends and says so.
            watchdog = Glib::signal_timeout().connect([&] {
                leftOpen = MenuOpen();
                WidgetOf<Gtk::Menu>(Form1->PopupMenu1).deactivate();
                return false;
            }, static_cast<unsigned>(Stretched(std::chrono::milliseconds(5000)).count()));
        });
    script.Start(TrayLimit);
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    watchdog.disconnect();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(leftOpen) << "the program ended only when its menu closed";
    EXPECT_TRUE(WaitUntil([&] { return watcher.Items().empty(); })) << "the item left with the program";
}

// A host that asks for the menu over and over while it is open: no menu
// loop nests in another, and Exit still ends the program at once.
TEST_F(StatusNotifier, AFloodOfContextMenuCallsNestsNoMenuAndExitStillEndsTheProgram)
{
    constexpr int Flood = 10000;
    MenuItems layout;
    int depthAtOpen = 0, deepest = 0;
    Clock::time_point exitSent{};
    bool outlived = false;
    sigc::connection depthWatch, watchdog;
    GuiScript script;
    OpenTheMenuForTheHost(script, watcher, layout).Step("menu open", MenuOpen, [&] {
            // Timers run in the innermost loop: how deep the loops nest.
            depthAtOpen = g_main_depth();
            depthWatch = Glib::signal_timeout().connect([&] {
                deepest = std::max(deepest, g_main_depth());
                return true;
            }, 10);
            watcher.Press("ContextMenu", 310, 410, Flood);
            watcher.CallMenu("Event", EventCall(layout[1].first, "clicked"));
            exitSent = Clock::now();
            // Should Exit be lost, the menus are closed and the program
            // ended here, so that the test fails in seconds and says so.
            watchdog = Glib::signal_timeout().connect([&] {
                outlived = true;
                WidgetOf<Gtk::Menu>(Form1->PopupMenu1).deactivate();
                Application->Terminate();
                return false;
            }, static_cast<unsigned>(Stretched(std::chrono::milliseconds(10000)).count()));
        });
    script.Start(TrayLimit);
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    const Clock::duration untilEnd = Clock::now() - exitSent;
    watchdog.disconnect();
    depthWatch.disconnect();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(outlived) << "Exit did not end the program within 10 s";
    EXPECT_GT(depthAtOpen, 0);
    EXPECT_LE(deepest, depthAtOpen) << "a menu opened inside the menu's loop";
    std::cout << "[ figures  ] " << Flood << " ContextMenu calls, then Exit: the program ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(untilEnd).count()
              << " ms after Exit was sent; loops nested " << deepest << " deep, " << depthAtOpen
              << " with the menu open\n";
}

// Calls a host might make by mistake or on purpose; each gets an error or
// an empty answer, and the program goes on.
struct BadMenuCall {
    const char* method;
    const char* parameters;
    bool errorExpected;
};

const BadMenuCall BadMenuCalls[] = {
    {"Event", "(4711, 'clicked', <0>, uint32 0)", true},            // no such item
    {"Event", "(-1, 'clicked', <''>, uint32 0)", true},
    {"Event", "('clicked',)", true},                                 // wrong types
    {"Event", "(1, 2, 3, 4)", true},
    {"EventGroup", "([(4711, 'clicked', <0>, uint32 0)],)", true},
    {"GetLayout", "(4711, -1, @as [])", true},
    {"GetLayout", "(0, 'deep', 1)", true},
    {"GetLayout", "(0, 1000000, ['label', 'no-such-property'])", false},
    {"GetGroupProperties", "([4711, -5], @as [])", false},
    {"GetProperty", "(0, 'no-such-property')", true},
    {"GetProperty", "(4711, 'label')", true},
    {"AboutToShow", "(4711,)", true},
    {"AboutToShowGroup", "([4711],)", true},
    {"NoSuchMethod", "()", true},
    {"Event", "(0, 'clicked', <0>, uint32 0)", false},                // the menu itself: nothing to run
    {"Event", "(0, 'opened', <0>, uint32 0)", false},
};

TEST_F(StatusNotifier, BadMenuCallsGetErrorsAndAFloodOfCallsNeitherCrashesNorBlocksTheProgram)
{
    constexpr int Flood = 3000;
    MenuItems layout;
    int ticks = 0;
    GuiScript script;
    script
        .Step("item registered", [&] { return ItemRegistered(watcher); },
              [&] { watcher.CallMenu("GetLayout", "(0, -1, @as [])"); })
        .Step("layout read", [&] { return LastLayout(watcher).size() == 2; }, [&] {
            layout = LastLayout(watcher);
            watcher.ForgetMenuAnswers();
            for (const BadMenuCall& call : BadMenuCalls)
                watcher.CallMenu(call.method, call.parameters);
        })
        .Step("every bad call answered", [&] { return watcher.MenuAnswers().size() == std::size(BadMenuCalls); },
              [&] {
                  auto answers = watcher.MenuAnswers();
                  for (const BadMenuCall& call : BadMenuCalls) {
                      auto found = std::find_if(answers.begin(), answers.end(), [&](const auto& answer) {
                          return answer.method == call.method;
                      });
                      ASSERT_NE(found, answers.end()) << call.method;
                  }
                  int errors = 0, expected = 0;
                  for (const auto& answer : answers)
                      errors += answer.error.empty() ? 0 : 1;
                  for (const BadMenuCall& call : BadMenuCalls)
                      expected += call.errorExpected ? 1 : 0;
                  EXPECT_EQ(errors, expected);
                  EXPECT_TRUE(WindowOf(Form1).get_visible());
                  watcher.ForgetMenuAnswers();
                  // The flood: layouts, events the menu ignores, unknown items and
                  // Show over and over, all at once.
                  Glib::signal_timeout().connect([&] {
                      ++ticks;
                      return true;
                  }, 10);
                  watcher.CallMenu("GetLayout", "(0, -1, @as [])", Flood);
                  watcher.CallMenu("Event", EventCall(layout[1].first, "hovered"), Flood);
                  watcher.CallMenu("Event", EventCall(4711, "clicked"), Flood);
                  watcher.CallMenu("Event", EventCall(layout[0].first, "clicked"), Flood / 10);
              })
        .Step("flood answered", [&] { return watcher.MenuAnswers().size() == 3 * Flood + Flood / 10; }, [&] {
            // Every call answered, by kind; a call the program was too slow
            // for shows as the host's time-out, not as a wrong count.
            std::map<std::string, int> kinds, errorNames;
            int errors = 0;
            for (const auto& answer : watcher.MenuAnswers()) {
                ++kinds[answer.method + " " + (answer.error.empty() ? "answered" : answer.error)];
                if (!answer.error.empty()) {
                    ++errors;
                    ++errorNames[answer.error];
                }
            }
            std::ostringstream tally;
            for (const auto& [kind, count] : kinds)
                tally << "\n  " << kind << ": " << count;
            EXPECT_EQ(errors, Flood) << "only the unknown item's events fail" << tally.str();
            EXPECT_EQ(errorNames.size(), 1u) << "and all alike" << tally.str();
            EXPECT_EQ(kinds["Event answered"], Flood + Flood / 10) << tally.str();
            EXPECT_EQ(kinds["GetLayout answered"], Flood) << tally.str();
            EXPECT_GT(ticks, 0) << "the loop went on during the flood";
            EXPECT_TRUE(WindowOf(Form1).get_visible());
            WidgetOf(Form1->lang_009).activate();
            watcher.Press("Activate", 10, 10);
        })
        .Step("left press still shows the window", MainWindowShown, [] { Application->Terminate(); });
    RunScripted(script);
}

// The bus is asked which tray there is without waiting: an icon gets what it
// is given meanwhile, and one that goes before the answer never shows.
TEST_F(StatusNotifier, AnIconGivenATipBeforeTheBusAnswersShowsItAndOneGoneBeforeThenNeverShows)
{
    std::unique_ptr<TTrayIkona> late;
    GuiScript script;
    script
        .Step(
            "item registered", [&] { return ItemRegistered(watcher); },
            [&] {
                auto gone = std::make_unique<TTrayIkona>();
                gone->SetIconVisible(true);
                gone.reset();
                late = std::make_unique<TTrayIkona>();
                late->SetIconVisible(true);
                late->SetHint("Later");
            })
        .Step(
            "the later icon registered",
            [&] {
                auto items = watcher.Items();
                return items.size() == 2 && items[1].propertiesRead;
            },
            [&] {
                EXPECT_EQ(watcher.Items()[1].properties["ToolTip"], "('', [], 'Later', '')");
                EXPECT_EQ(watcher.Registrations(), 2) << "the icon gone before the answer registered";
                late.reset();
                Application->Terminate();
            });
    RunScripted(script);
}

TEST_F(StatusNotifier, ASecondIconOfTheProcessRegistersToo)
{
    std::unique_ptr<TTrayIkona> second;
    GuiScript script;
    script
        .Step("item registered", [&] { return ItemRegistered(watcher); }, [&] {
            second = std::make_unique<TTrayIkona>();
            second->SetPopupMenu(Form1->PopupMenu1);
            second->SetIconVisible(true);
        })
        .Step("both registered", [&] {
            auto items = watcher.Items();
            return items.size() == 2 && items[0].propertiesRead && items[1].propertiesRead;
        }, [&] {
            auto items = watcher.Items();
            EXPECT_NE(items[0].service, items[1].service);
            EXPECT_EQ(items[0].properties["Menu"], "'/StatusNotifierItem/Menu'");
            // On a connection of its own the menu cannot follow; the host
            // calls ContextMenu instead.
            EXPECT_EQ(items[1].properties["Menu"], "'/NO_DBUSMENU'");
            second.reset();
        })
        .Step("second gone", [&] { return watcher.Items().size() == 1; },
              [&] { watcher.CallMenu("GetLayout", "(0, -1, @as [])"); })
        .Step("first item's menu still served", [&] { return LastLayout(watcher).size() == 2; },
              [] { Application->Terminate(); });
    RunScripted(script);
}

// Xfce's panel with its status tray, which speaks both protocols: the icon
// goes to it as a StatusNotifierItem, the panel draws the menu itself.
class Xfce : public ::testing::Test {
protected:
    TempConfigHome home;
    PrivateSessionBus bus;
    BusMonitor monitor{bus.Address()};
    XfcePanel panel{home.Path()};

    // The panel shows the item and has its menu.
    bool ItemInThePanel() const
    {
        auto area = panel.TrayArea();
        return MainWindowShown() && Form1->TrayIkona1->IconOnScreen() && !monitor.LayoutsSent().empty() &&
               area.has_value() && area->width >= 20;
    }
    EmbeddedIcon Icon() const { return *panel.TrayArea(); }
};

bool PanelMenuOpen()
{
    return OtherProcessesMenus().size() == 1;
}

// Clicks the item of the panel's menu that has `index` of `count`: they
// stand one under the other, equally high.
void ClickPanelMenuItem(int index, int count)
{
    EmbeddedIcon menu = OtherProcessesMenus().front();
    ClickAt(menu.CenterX(), menu.y + menu.height * (2 * index + 1) / (2 * count), 1);
}

// Opens the item's menu in the panel (right click on `icon`) and chooses
// item `index` of its two, until `done`. A click may miss: the panel opens
// its own menu for a right click beside the item's button, and a GTK menu
// lets a click that comes too soon after it opened go by. So each turn, a
// second apart, either opens the menu, clicks the item in the item's menu
// (known by the host's AboutToShow), or closes any other menu. Fails the
// test and ends the program after 20 turns.
void ChooseInPanelMenu(const BusMonitor& monitor, EmbeddedIcon icon, int index, std::function<bool()> done)
{
    auto turns = std::make_shared<int>(0);
    auto shownBefore = std::make_shared<int>(monitor.MenusAboutToShow());
    auto turn = [=, &monitor] {
        if (done())
            return false;
        if (++*turns > 20) {
            ADD_FAILURE() << "the panel's menu item did not take effect";
            Application->Terminate();
            return false;
        }
        if (!PanelMenuOpen()) {
            *shownBefore = monitor.MenusAboutToShow();
            ClickAt(icon.CenterX(), icon.CenterY(), 3);
        } else if (monitor.MenusAboutToShow() > *shownBefore) {
            ClickPanelMenuItem(index, 2);
        } else {
            std::system("xdotool key Escape");
        }
        return true;
    };
    turn();
    Glib::signal_timeout().connect(turn, 1000);
}

struct PanelCase {
    const char* name;
    std::int32_t lang;
    const char* show;
    const char* exit;
};

void PrintTo(const PanelCase& panelCase, std::ostream* out)
{
    *out << panelCase.name;
}

class XfceMenu : public Xfce, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(XfceMenu, RightClickOpensThePanelsMenuWithTheCaptionsOfTheStoredLanguageAndExitEndsTheProgram)
{
    const PanelCase& language = GetParam();
    home.WriteSettings("\"theme\"=dword:00000000\n\"lang\"=dword:0000000" + std::to_string(language.lang));
    GuiScript script;
    script
        .Step("item in the panel", [&] { return ItemInThePanel(); }, [&] {
            EXPECT_TRUE(panel.XEmbedIcons().empty()) << "the icon is a StatusNotifierItem, not an XEmbed icon";
            MenuItems items = monitor.LayoutsSent().back().items;
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0].second, language.show);
            EXPECT_EQ(items[1].second, language.exit);
            SyncWithTheServer();
            // Done when the program ends.
            ChooseInPanelMenu(monitor, Icon(), 1, [] { return false; });
        })
        .Step("the panel's menu open", [&] { return monitor.MenusAboutToShow() > 0 && PanelMenuOpen(); },
              [] { EXPECT_FALSE(MenuOpen()) << "the panel's menu, not the program's own"; });
    RunScripted(script, PanelLimit);
    auto events = monitor.MenuEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) { return event.event == "clicked"; }))
        << "Exit ran through the panel's menu";
}

INSTANTIATE_TEST_SUITE_P(Languages, XfceMenu,
                         ::testing::Values(PanelCase{"Czech", 0, "Zobrazit", "Vypnout"},
                                           PanelCase{"English", 1, "Show", "Exit"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xfce, LeftClickAndThePanelsShowItemBringTheHiddenWindowBack)
{
    GuiScript script;
    script
        .Step("item in the panel", [&] { return ItemInThePanel(); }, [] { WidgetOf(Form1->lang_009).activate(); })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); }, [&] {
            EXPECT_TRUE(Form1->TrayIkona1->IconOnScreen());
            ClickAt(Icon().CenterX(), Icon().CenterY(), 1);
        })
        .Step("window back after a left click", MainWindowShown, [&] {
            EXPECT_FALSE(PanelMenuOpen()) << "a left click opens no menu";
            WidgetOf(Form1->lang_009).activate();
        })
        .Step("window hidden again", [] { return !WindowOf(Form1).get_mapped(); },
              [&] { ChooseInPanelMenu(monitor, Icon(), 0, MainWindowShown); })
        .Step("window back through Show", MainWindowShown, [] { Application->Terminate(); });
    RunScripted(script, PanelLimit);
}

// The panel ends while the window is hidden: the window comes back, and the
// panel started again shows the item again.
TEST(XfceRestart, APanelThatEndsWhileTheWindowIsHiddenShowsItAndTheRestartedPanelGetsTheItem)
{
    TempConfigHome home;
    PrivateSessionBus bus;
    BusMonitor monitor(bus.Address());
    auto panel = std::make_unique<XfcePanel>(home.Path());
    auto itemInThePanel = [&] {
        auto area = panel->TrayArea();
        return Form1->TrayIkona1->IconOnScreen() && area.has_value() && area->width >= 20;
    };
    GuiScript script;
    script
        .Step("item in the panel", [&] { return MainWindowShown() && itemInThePanel(); },
              [] { PressKeys("ctrl+F1"); })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); }, [&] { panel.reset(); })
        .Step("window shown again with the panel gone", MainWindowShown, [&] {
            EXPECT_FALSE(Form1->TrayIkona1->IconOnScreen());
            panel = std::make_unique<XfcePanel>(home.Path());
        })
        .Step("item in the restarted panel", itemInThePanel, [] { PressKeys("ctrl+F1"); })
        .Step("hidden again, to the new panel", [] { return !WindowOf(Form1).get_mapped(); },
              [] { Application->Terminate(); });
    RunScripted(script, PanelLimit);
}

// Inside the update dialog's creation, which runs the update check: the
// check has not ended.
bool UpdateCheckRunning()
{
    return Form4 != nullptr && Form5 == nullptr;
}

// The update service holds its answer until Exit has been picked (the check
// gives up after ten seconds). The panel draws the exported menu itself, so
// it opens during the wait; Exit picked there is carried out when the check
// ends.
TEST_F(Xfce, ExitPickedInThePanelsMenuWhileTheUpdateCheckWaitsEndsTheProgramWhenTheCheckEnds)
{
    std::atomic<bool> answer{false};
    ScriptedHttpServer service(
        [&](ScriptedHttpServer::Connection& connection) {
            while (!answer)
                if (!connection.Pause(std::chrono::milliseconds(10)))
                    return;
            connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        },
        PortalPort());
    bool picked = false;
    Clock::time_point checkEnded{};
    bool outlived = false;
    sigc::connection watchdog;
    auto exitClicked = [&] {
        auto events = monitor.MenuEvents();
        return std::any_of(events.begin(), events.end(), [](const auto& event) { return event.event == "clicked"; });
    };
    GuiScript script;
    script
        .Step("item in the panel during the wait",
              [&] {
                  auto area = panel.TrayArea();
                  return UpdateCheckRunning() && !monitor.LayoutsSent().empty() && area.has_value() &&
                         area->width >= 20;
              },
              [&] { ChooseInPanelMenu(monitor, Icon(), 1, exitClicked); })
        .Step("Exit picked", exitClicked, [&] {
            picked = UpdateCheckRunning();
            answer = true;
            Glib::signal_timeout().connect([&] {
                if (UpdateCheckRunning())
                    return true;
                checkEnded = Clock::now();
                return false;
            }, 5);
            // Should the choice be lost, the program is ended here a while
            // after the check, so that the test fails in seconds.
            watchdog = Glib::signal_timeout().connect([&] {
                outlived = true;
                Application->Terminate();
                return false;
            }, static_cast<unsigned>(Stretched(std::chrono::milliseconds(12000)).count()));
        });
    script.Start(PanelLimit);
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    const Clock::duration afterCheck = Clock::now() - checkEnded;
    watchdog.disconnect();
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(picked) << "the check was over before Exit could be picked";
    EXPECT_FALSE(outlived) << "the Exit picked during the wait was lost";
    std::cout << "[ figures  ] Exit picked during the wait: the program ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(afterCheck).count()
              << " ms after the check ended\n";
}

// The watcher goes while the window is hidden: the window comes back, stays
// while there is no host, and a watcher that comes gets the item again.
TEST(StatusNotifierRestart, AWatcherThatGoesWhileTheWindowIsHiddenShowsItAndARestartedOneGetsTheItem)
{
    TempConfigHome home;
    PrivateSessionBus bus;
    auto watcher = std::make_unique<StatusNotifierWatcher>(bus.Address());
    GuiScript script;
    script
        .Step("item registered", [&] { return MainWindowShown() && Form1->TrayIkona1->IconOnScreen(); },
              [] { WidgetOf(Form1->lang_009).activate(); })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); }, [&] { watcher.reset(); })
        .Step("window shown again with the watcher gone", MainWindowShown, [&] {
            EXPECT_FALSE(Form1->TrayIkona1->IconOnScreen());
            WidgetOf(Form1->lang_009).activate();
            EXPECT_TRUE(WindowOf(Form1).get_visible()) << "no host, so the window stays";
            watcher = std::make_unique<StatusNotifierWatcher>(bus.Address());
        })
        .Step("item registered with the new watcher",
              [&] { return watcher->Registrations() == 1 && Form1->TrayIkona1->IconOnScreen(); },
              [] { WidgetOf(Form1->lang_009).activate(); })
        .Step("hidden again, to the new host", [] { return !WindowOf(Form1).get_mapped(); },
              [] { Application->Terminate(); });
    RunScripted(script);
}

} // namespace
