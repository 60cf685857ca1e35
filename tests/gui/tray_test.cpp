// The tray icon of the real program: on an XEmbed tray (Debian's trayer) on
// the test display, on a StatusNotifierItem host of the test's own on a
// private session bus, and with no tray at all.
#include "GuiScript.h"
#include "Windows.h"
#include "TestEnvironment.h"
#include "TrayHosts.h"
#include "X11Input.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"

#include "toolkit/Application.h"
#include "toolkit/Menus.h"

#include <gtest/gtest.h>

#include <gdk/gdkx.h> // after gtest: Xlib defines macros such as None

#include <cstdlib>
#include <string>

using namespace testing_support;
using toolkit::Application;

namespace {

bool MenuOpen()
{
    return Form1 != nullptr && WidgetOf<Gtk::Menu>(*Form1->PopupMenu1).get_mapped();
}

// Where the open menu's top-left corner is on the screen.
std::pair<int, int> MenuOrigin()
{
    int x = 0, y = 0;
    WidgetOf<Gtk::Menu>(*Form1->PopupMenu1).get_toplevel()->get_window()->get_origin(x, y);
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
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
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
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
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
            int width = WidgetOf<Gtk::Menu>(*Form1->PopupMenu1).get_toplevel()->get_window()->get_width();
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
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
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
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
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
        .Step("icon taken in by the tray that came", [&] { return tray->Icons().size() == 1; },
              [] { WidgetOf(Form1->lang_009).activate(); })
        .Step("window hidden", [] { return !WindowOf(Form1).get_mapped(); }, [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(sawBox);
}

TEST_F(XEmbed, ARestartedTrayTakesTheIconInAgain)
{
    auto tray = std::make_unique<XEmbedTray>();
    GuiScript script;
    script
        .Step("icon shown", [&] { return MainWindowShown() && Form1->TrayIkona1->IconOnScreen(); },
              [&] { tray.reset(); })
        .Step("tray gone", [] { return !Form1->TrayIkona1->IconOnScreen(); }, [&] {
            WidgetOf(Form1->lang_009).activate();
            EXPECT_TRUE(WindowOf(Form1).get_visible()) << "no tray, so the window stays";
            tray = std::make_unique<XEmbedTray>();
        })
        .Step("icon in the new tray", [&] { return tray->Icons().size() == 1 && Form1->TrayIkona1->IconOnScreen(); },
              [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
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
            EXPECT_TRUE(Form1->TrayIkona1->IconOnScreen());
            WidgetOf(Form1->lang_009).activate();
            EXPECT_FALSE(WindowOf(Form1).get_visible());
            watcher.Press("Activate", 640, 10);
        })
        .Step("window back", MainWindowShown, [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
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
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(WaitUntil([&] { return watcher.Items().empty(); })) << "the item left with the program";
}

TEST(StatusNotifierRestart, ARestartedWatcherGetsTheItemAgain)
{
    TempConfigHome home;
    PrivateSessionBus bus;
    auto watcher = std::make_unique<StatusNotifierWatcher>(bus.Address());
    GuiScript script;
    script
        .Step("item registered", [&] { return MainWindowShown() && Form1->TrayIkona1->IconOnScreen(); },
              [&] { watcher.reset(); })
        .Step("watcher gone", [] { return !Form1->TrayIkona1->IconOnScreen(); }, [&] {
            WidgetOf(Form1->lang_009).activate();
            EXPECT_TRUE(WindowOf(Form1).get_visible()) << "no host, so the window stays";
            watcher = std::make_unique<StatusNotifierWatcher>(bus.Address());
        })
        .Step("item registered with the new watcher",
              [&] { return watcher->Registrations() == 1 && Form1->TrayIkona1->IconOnScreen(); },
              [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

} // namespace
