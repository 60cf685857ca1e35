// The real program's start-up and main window, driven from inside its own
// message loop under the test display.
#include "DemoPortal.h"
#include "GuiScript.h"
#include "Windows.h"
#include "TestEnvironment.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/Menus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

using namespace testing_support;
using toolkit::Application;

namespace {

void Terminate()
{
    Application->Terminate();
}

TEST(Startup, FirstRunCreatesDefaultsAndShowsThePicture)
{
    TempConfigHome home;
    bool sawBox = false;
    GuiScript script;
    // The condition also keeps watch: each time it is asked, it looks for a message box, and the
    // || keeps an earlier sighting even if the box has gone since. The result is checked after the
    // run.
    script.Step("main window shown", [&] {
        sawBox = sawBox || VisibleMessageBox() != nullptr;
        return MainWindowShown();
    }, [&] {
        EXPECT_EQ(WindowOf(Form1).get_title(), "Kalmeo Player");
        EXPECT_FALSE(WindowOf(Form1).get_resizable());
        int left = 0, top = 0;
        WindowOf(Form1).get_position(left, top);
        EXPECT_EQ(left, 201);
        EXPECT_EQ(top, 356);
        // The picture's parent stands for the client area. It is 490 wide while the picture is
        // 489, so the two widths are checked separately.
        Gtk::Widget* client = WidgetOf(Form1->pozadi).get_parent();
        EXPECT_EQ(client->get_allocated_width(), 490);
        EXPECT_EQ(client->get_allocated_height(), 252);
        EXPECT_TRUE(WidgetOf(Form1->pozadi).get_visible());
        EXPECT_EQ(WidgetOf(Form1->pozadi).get_pixbuf()->get_width(), 489);
        EXPECT_EQ(WidgetOf(Form1->pozadi).get_pixbuf()->get_height(), 252);
        EXPECT_FALSE(Form1->WebBrowser1->Visible());
        // The engine may already be starting at idle after the map, but it
        // shows no page until a station is picked.
        if (auto* view = reinterpret_cast<GObject*>(Form1->WebBrowser1->View())) {
            // g_object_get hands out a copy of the string, which has to be freed here; g_free
            // accepts null, the value when no page has been set.
            gchar* uri = nullptr;
            g_object_get(view, "uri", &uri, nullptr);
            EXPECT_TRUE(uri == nullptr || g_str_equal(uri, "about:blank")) << uri;
            g_free(uri);
        }
        EXPECT_EQ(CurrentTheme, 0);
        // The other windows exist, hidden, with their stored captions and sizes.
        struct Dialog {
            toolkit::TForm* form;
            const char* caption;
            int width, height;
        } dialogs[] = {{Form2, "O programu", 266, 123}, {Form3, "Chcete také vysílat?", 375, 200},
                       {Form4, "Aktualizace", 299, 126}, {Form5, "Nastavení", 330, 248}};
        for (const Dialog& d : dialogs) {
            EXPECT_FALSE(d.form->Visible()) << d.caption;
            EXPECT_EQ(d.form->Caption(), d.caption);
            int width = 0, height = 0;
            // These windows have not been shown and so have no allocation to measure. Their
            // laid-out size is read from the size request of their child instead.
            WindowOf(d.form).get_child()->get_size_request(width, height);
            EXPECT_EQ(width, d.width) << d.caption;
            EXPECT_EQ(height, d.height) << d.caption;
        }
        Terminate();
    });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(sawBox);
    // Compared as a whole and after the program has ended, so an extra value, another order or a
    // different line ending would fail too.
    EXPECT_EQ(home.ReadSettings(), "Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n"
                                   "\"theme\"=dword:00000000\n"
                                   "\"lang\"=dword:00000000\n");
}

TEST(Startup, ThemeOfTheWrongTypeIsReportedBeforeTheMainWindow)
{
    TempConfigHome home;
    // The theme is stored as a string where a dword belongs, while lang is a proper dword, so the
    // box can only be about the theme.
    home.WriteSettings("\"theme\"=\"2\"\n\"lang\"=dword:00000000");
    // Read back instead of put together here, so that the comparison at the end covers the whole
    // file as the helper wrote it.
    std::string before = home.ReadSettings();
    std::string boxText;
    GuiScript script;
    // The main window ends the wait as well. If the box does not come first, the step fails at
    // once with a clear message and does not wait for a box that may not come.
    script
        .Step("error box", [] { return VisibleMessageBox() != nullptr || MainWindowShown(); },
              [&] {
                  // ASSERT_NE leaves just this lambda, not the test. The next step still runs and
                  // ends the program.
                  Gtk::MessageDialog* box = VisibleMessageBox();
                  ASSERT_NE(box, nullptr) << "the main window came first";
                  boxText = box->property_text().get_value();
                  EXPECT_EQ(box->get_title(), "Kalmeo Player");
                  EXPECT_EQ(box->property_message_type().get_value(), Gtk::MESSAGE_ERROR);
                  EXPECT_FALSE(WindowOf(Form1).get_visible());
                  box->response(Gtk::RESPONSE_OK);
              })
        .Step("main window shown", MainWindowShown, [] {
            EXPECT_EQ(CurrentTheme, 0);
            EXPECT_TRUE(WidgetOf(Form1->pozadi).get_visible());
            Terminate();
        });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(boxText, "Invalid data type for 'theme'");
    EXPECT_EQ(home.ReadSettings(), before) << "a start never rewrites existing settings";
}

TEST(Startup, UnreadableSettingsFileIsLeftAloneAndStartUpGoesOn)
{
    TempConfigHome home;
    // WriteFile is called directly here, so the directory of the settings file has to be made
    // first.
    std::filesystem::create_directories(home.SettingsFile().parent_path());
    // Nothing in it can be used: the first line goes on after REGEDIT4, and zz is no hexadecimal
    // number.
    const std::string garbage = "REGEDIT4 is not what this file says\n\"theme\"=dword:zz\n";
    WriteFile(home.SettingsFile(), garbage);
    bool sawBox = false;
    GuiScript script;
    script.Step("main window shown", [&] {
        sawBox = sawBox || VisibleMessageBox() != nullptr;
        return MainWindowShown();
    }, [] {
        EXPECT_EQ(CurrentTheme, 0);
        Terminate();
    });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_FALSE(sawBox) << "an unusable key is no error for the readers";
    // Byte for byte the same text, so the program has neither repaired the file nor put its
    // defaults in its place.
    EXPECT_EQ(home.ReadSettings(), garbage);
}

struct PickCase {
    const char* storedTheme; // value line, or empty for a first run
    std::size_t station;     // index into Stations
    // The path and query the portal has to be asked for: id is the station's own id, styl the
    // stored theme written as a signed number.
    const char* target;
};

void PrintTo(const PickCase& pick, std::ostream* out)
{
    *out << pick.target;
}

class StationPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(StationPick, RequestsThePageThenItsAudioAndAgainOnASecondPick)
{
    const PickCase& pick = GetParam();
    TempConfigHome home;
    // With an empty storedTheme no settings are written, so the program makes its defaults, and
    // theme 0 shows up as styl=0.
    if (*pick.storedTheme != '\0')
        home.WriteSettings(std::string(pick.storedTheme) + "\n\"lang\"=dword:00000000");
    DemoPortal portal;
    toolkit::TMenuItem* item = nullptr;
    // The id differs from the index: the case with index 3 expects id=4 in its target.
    const int station = Stations[pick.station].id;
    // Counts what the portal has recorded since it was made, so once the station's audio has
    // flowed this stays true. That is why the second pick is recognised by its page request and
    // not by this.
    auto streamFlowing = [&] {
        return portal.Count([&](const PortalEvent& e) { return e.event == "stream-flowing" && e.station == station; }) > 0;
    };

    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            // Must be in the order of Stations, since one index picks from both. The caption check
            // below catches a mismatch. The item is kept outside the step because a later step
            // activates it again.
            toolkit::TMenuItem* items[] = {Form1->Vybrradia1, Form1->Radio21, Form1->Radio31, Form1->Radio41};
            item = items[pick.station];
            EXPECT_EQ(MenuCaption(*item), Stations[pick.station].caption);
            WidgetOf(item).activate();
            EXPECT_FALSE(WidgetOf(Form1->pozadi).get_visible());
            EXPECT_TRUE(Form1->WebBrowser1->Visible());
        })
        .Step("page requested", [&] { return portal.Requests(pick.target) == 1; })
        .Step("audio flowing", streamFlowing, [&] {
            // Looked at only now, when the page is playing and the view has its place in the
            // window. It has to fill the same 490 by 252 area that the picture had.
            Gtk::Widget* view = toolkit::gtk::ViewOf(*Form1->WebBrowser1);
            EXPECT_EQ(view->get_allocated_width(), 490);
            EXPECT_EQ(view->get_allocated_height(), 252);
            WidgetOf(item).activate();
        })
        .Step("page requested again", [&] { return portal.Requests(pick.target) == 2; }, [] {
            EXPECT_FALSE(WidgetOf(Form1->pozadi).get_visible());
            Terminate();
        });
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

// The cases cover a first run, a theme passed on as it is, and dword ffffffff, which has to arrive
// as the signed value -1. The tests are named by station id, as the targets contain characters
// that GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P(Themes, StationPick, ::testing::Values(
    PickCase{"", 0, "/index.php?id=1&styl=0"},
    PickCase{"\"theme\"=dword:00000007", 1, "/index.php?id=2&styl=7"},
    PickCase{"\"theme\"=dword:ffffffff", 3, "/index.php?id=4&styl=-1"}),
    [](const auto& info) { return "station" + std::to_string(Stations[info.param.station].id); });

// What of a GL driver this process has mapped: Mesa's drivers and the LLVM
// that its software renderer compiles with.
std::set<std::string> GlDriverFilesMapped()
{
    static constexpr const char* fragments[] = {"libLLVM", "_dri.so", "libEGL_mesa", "libGLX_mesa", "libgallium",
                                                "swrast"};
    // A library is usually mapped in several pieces with a line for each. The set keeps its path
    // once.
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // The address, permission, offset, device and inode columns contain no slash, so the first
        // one starts the path. Mappings without a file have none and are skipped.
        const std::size_t path = line.find('/');
        if (path == std::string::npos)
            continue;
        for (const char* fragment : fragments)
            if (line.find(fragment, path) != std::string::npos)
                found.insert(line.substr(path));
    }
    return found;
}

// Puts each path on a line of its own, for the failure messages below.
std::string Listed(const std::set<std::string>& files)
{
    std::string list;
    for (const std::string& file : files)
        list += "\n  " + file;
    return list;
}

// The page is drawn in the web process, without acceleration; a view made
// with a GL display here would map some 50 MB of driver for nothing.
TEST(StationPlaying, MapsNoGlDriverIntoTheProgramsOwnProcess)
{
    // GDK itself probes GL once per display, when it is the first to open
    // it, and leaves its findings on the root window for every later
    // program: a desktop's display has them. Which test opens the test
    // display first is left to chance, so the probe is left out here.
    g_setenv("GDK_GL", "disable", TRUE);
    TempConfigHome home;
    DemoPortal portal;
    std::set<std::string> beforePick, playing;
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            // Taken before the pick, so that a driver loaded by the start-up can be told from one
            // that the web view brings in.
            beforePick = GlDriverFilesMapped();
            WidgetOf(Form1->Vybrradia1).activate();
        })
        .Step("audio flowing", [&] {
            return portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing" && e.station == 1; }) > 0;
        }, [&] {
            // Taken while the audio flows, when the view has been made and has loaded its page.
            // Earlier, a driver loaded late could be missed.
            playing = GlDriverFilesMapped();
            Terminate();
        });
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(beforePick.empty()) << "mapped before the pick:" << Listed(beforePick);
    EXPECT_TRUE(playing.empty()) << "mapped while the station plays:" << Listed(playing);
    // The environment belongs to the whole process, so the setting would outlast this test. The
    // checks above are EXPECTs, which do not return early and skip this line.
    g_unsetenv("GDK_GL");
}

// The parameter is both the name of the way out and the key by which the test chooses its branch,
// so a new value needs a branch of its own.
class ExitWay : public ::testing::TestWithParam<const char*> {};

TEST_P(ExitWay, EndsTheProgramWithExitCodeZero)
{
    TempConfigHome home;
    std::string way = GetParam();
    bool dialogClosed = false;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] {
        if (way == "menu") {
            WidgetOf(Form1->lang_005).activate();
        } else if (way == "close-button") {
            WindowOf(Form1).close();
        } else if (way == "tray-menu-during-modal") {
            // Opened from the menu, the dialog runs its own loop; Exit from the
            // tray menu arrives while that loop runs.
            Glib::signal_timeout().connect_once([] { WidgetOf(Form1->Vypnout1).activate(); }, 200);
            // Returns only when the dialog's loop has ended, so the timer has to be set before
            // this call. The next line then sees whether the exit closed the dialog.
            WidgetOf(Form1->lang_006).activate();
            dialogClosed = !WindowOf(Form2).get_visible();
        }
    });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    // The other ways open no dialog and leave dialogClosed false, so it is checked for this one
    // alone.
    if (way == "tray-menu-during-modal") {
        EXPECT_TRUE(dialogClosed) << "the modal dialog closes before the program ends";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitWay, ::testing::Values("menu", "close-button", "tray-menu-during-modal"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest does not allow hyphens in test names: "close-button"
                             // becomes "closebutton".
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
