// The settings dialog in the running program: what its shows select and
// store, what its buttons change, under the test display.
#include "DemoPortal.h"
#include "GuiScript.h"
#include "TestEnvironment.h"
#include "X11Input.h"
#include "Windows.h"

#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/Menus.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <gdk/gdkx.h> // after gtest: Xlib defines macros such as None

#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string_view>

using namespace testing_support;
using toolkit::Application;

namespace {

// The dialog is left out because it gets its texts only when it is shown, while these four have
// theirs from the start.
const std::vector<std::string> AllButSettings = {"Form1", "Form2", "Form3", "Form4"};

bool SettingsShown()
{
    // The script polls this from its start, so it has to hold up while Form5 is still null. Mapped
    // is asked rather than visible, so that the window is really on the display before a step
    // measures or clicks in it.
    return Form5 != nullptr && WindowOf(Form5).get_mapped();
}

bool SettingsHidden()
{
    // Has no null check, so it belongs after a step that has already seen the dialog.
    return !WindowOf(Form5).get_visible();
}

// From the loop, not from inside a step: a modal dialog or a message box
// would hold the step, and with it the script, until it closes.
void Later(std::function<void()> action)
{
    Glib::signal_idle().connect_once(std::move(action));
}

void OpenSettings()
{
    // Activates the main window's menu item, as a user's choice of it would. The call returns
    // before the dialog is there, so the next step has to wait for SettingsShown.
    Later([] { WidgetOf(Form1->lang_002).activate(); });
}

void Click(toolkit::TRadioButton* button)
{
    // For clicks that may bring up a message box. Where no box is expected the tests call
    // clicked() directly, and can then check the result on the next line.
    Later([button] { WidgetOf(button).clicked(); });
}

// "tecka:001 LangB:010": which buttons are selected.
std::string Selection()
{
    auto bits = [](std::initializer_list<const toolkit::TRadioButton*> buttons) {
        std::string state;
        for (const toolkit::TRadioButton* button : buttons)
            state += button->Checked() ? '1' : '0';
        return state;
    };
    return "tecka:" + bits({Form5->tecka_1, Form5->tecka_2, Form5->tecka_3}) +
           " LangB:" + bits({Form5->LangB1, Form5->LangB2, Form5->LangB3});
}

std::string Settings(const char* theme, const char* lang)
{
    // Settings("00000002", "00000001") gives the line "theme"=dword:00000002 followed by the line
    // "lang"=dword:00000001. The same text serves to write the file and to search it.
    return std::string("\"theme\"=dword:") + theme + "\n\"lang\"=dword:" + lang;
}

bool Stored(const TempConfigHome& home, const std::string& valueLines)
{
    // A plain substring search: two lines from Settings() are found only if they stand directly
    // under each other in that order, while a single value's line is found wherever it stands.
    return home.ReadSettings().find(valueLines) != std::string::npos;
}

// A double click on the middle of a control, as the user makes it.
void DoubleClick(Gtk::Widget& control)
{
    int x = 0, y = 0;
    // GTK translates coordinates only between realized widgets of one window, so the dialog must
    // be shown first. A control of 100 by 20 whose corner is at 40, 50 in the window is clicked at
    // 90, 60.
    control.translate_coordinates(WindowOf(Form5), control.get_allocated_width() / 2, control.get_allocated_height() / 2, x, y);
    SyncWithTheServer();
    ClickInWindow(Xid(WindowOf(Form5)), x, y, 2, 60);
}

// Counts the settings file's writes: the store writes every value into a
// fresh hidden copy named after the file and renames that over the old one.
// The copies' names are unique, so the kernel does not fold two writes into
// one event.
class SettingsWrites {
public:
    // For a file named "settings" the prefix is ".settings.", which tells the store's copies from
    // other files that are moved in the same folder.
    explicit SettingsWrites(const std::filesystem::path& file) : copyPrefix_("." + file.filename().string() + ".")
    {
        // Non-blocking, so that Take() comes back when no event is waiting; close-on-exec, so that
        // programs started by the player do not inherit the descriptor.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The folder is watched and not the file, because the rename puts a new file in the old
        // one's place and a watch on the file would stay with the old one. IN_MOVED_FROM reports
        // the name before the rename, the copy's, so a write gives one event. The folder must
        // exist by now.
        if (fd_ < 0 || inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_FROM) < 0)
            throw std::runtime_error("cannot watch " + file.parent_path().string());
    }
    ~SettingsWrites() { close(fd_); }

    // The writes since the last call.
    int Take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        // Reads until the queue is empty, where read() returns -1 on this non-blocking descriptor.
        // The events are consumed by this, so the next call starts from zero.
        while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about the watch itself carries no name and has len 0. A name is padded
                // with zero bytes, and the string_view ends at the first of them.
                if (event->len > 0 && std::string_view(event->name).starts_with(copyPrefix_))
                    ++count;
                // Events differ in length: the fixed header is 16 bytes and len counts the name
                // with its padding, so an event with len 32 puts the next one 48 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    std::string copyPrefix_;
    int fd_ = -1;
};

int RunProgram(GuiScript& script)
{
    // The script has to be started first, as RunKalmeoPlayer() returns only when the program has
    // ended, and the steps run while it is running.
    script.Start();
    return RunKalmeoPlayer();
}

// No settings file is written beforehand, so this is the state of a first start. The first step
// checks the dialog while it is still hidden, the second its geometry once it is on the display.
TEST(SettingsDialog, StandsAsLaidOutWithNoButtonSelectedBeforeItsFirstShow)
{
    TempConfigHome home;
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [] {
            EXPECT_EQ(Selection(), "tecka:000 LangB:000");
            EXPECT_EQ(WindowOf(Form5).get_title(), "Nastavení") << "no language before the first show";
            EXPECT_EQ(WidgetOf(Form5->ttt).get_text(), "");
            OpenSettings();
        })
        .Step("settings dialog shown", SettingsShown, [] {
            int left = 0, top = 0;
            WindowOf(Form5).get_position(left, top);
            EXPECT_EQ(left, 332);
            EXPECT_EQ(top, 288);
            EXPECT_FALSE(WindowOf(Form5).get_resizable());
            EXPECT_TRUE(WindowOf(Form5).get_modal());
            // Controls at their places in their group boxes; pictures at their sizes.
            struct Place {
                Gtk::Widget* control;
                Gtk::Widget* box;
                int left, top;
                const char* name;
            } places[] = {
                {&WidgetOf(Form5->GroupBox1), WindowOf(Form5).get_child(), 8, 8, "GroupBox1"},
                {&WidgetOf(Form5->GroupBox2), WindowOf(Form5).get_child(), 8, 136, "GroupBox2"},
                {&WidgetOf(Form5->lang_031), &WidgetOf(Form5->GroupBox1), 48, 24, "lang_031"},
                {&WidgetOf(Form5->Image1), &WidgetOf(Form5->GroupBox1), 216, 56, "Image1"},
                {&WidgetOf(Form5->tecka_3), &WidgetOf(Form5->GroupBox1), 16, 96, "tecka_3"},
                {&WidgetOf(Form5->Image4), &WidgetOf(Form5->GroupBox2), 8, 48, "Image4"},
                {&WidgetOf(Form5->LangB2), &WidgetOf(Form5->GroupBox2), 40, 48, "LangB2"},
            };
            for (const Place& p : places) {
                // Starts from -1, a value no row expects, so a translation that fails shows up as
                // a wrong place.
                int x = -1, y = -1;
                p.control->translate_coordinates(*p.box, 0, 0, x, y);
                EXPECT_EQ(x, p.left) << p.name;
                EXPECT_EQ(y, p.top) << p.name;
            }
            EXPECT_EQ(WidgetOf(Form5->GroupBox1).get_allocated_width(), 313);
            EXPECT_EQ(WidgetOf(Form5->GroupBox1).get_allocated_height(), 121);
            struct Picture {
                Gtk::Image* image;
                int width, height;
                const char* name;
            } pictures[] = {{&WidgetOf(Form5->Image1), 48, 48, "Image1"},
                            {&WidgetOf(Form5->Image3), 19, 14, "Image3 (Czech flag)"},
                            {&WidgetOf(Form5->Image4), 18, 15, "Image4 (United Kingdom flag)"},
                            {&WidgetOf(Form5->Image2), 20, 14, "Image2 (Slovak flag)"}};
            for (const Picture& p : pictures) {
                // Measures the loaded picture and not the widget, whose allocation could be
                // larger.
                EXPECT_EQ(p.image->get_pixbuf()->get_width(), p.width) << p.name;
                EXPECT_EQ(p.image->get_pixbuf()->get_height(), p.height) << p.name;
            }
            for (toolkit::TRadioButton* button : {Form5->tecka_1, Form5->tecka_2, Form5->tecka_3, Form5->LangB1,
                                                  Form5->LangB2, Form5->LangB3})
                EXPECT_TRUE(WidgetOf(button).get_event_window()->get_cursor()) << "the hand over every button";
            // The dialog is modal and holds the call that opened it, so it is closed before the
            // program is told to end.
            WindowOf(Form5).close();
            Application->Terminate();
        });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

// At the first show no button is selected yet, so selecting the stored ones runs their handlers,
// and each stores its value: two writes. At the second show the same buttons are still selected,
// no handler runs, and nothing is written.
TEST(SettingsDialog, FirstShowStoresTheStoredChoicesAgainAndRelabelsAllWindowsTheSecondNothing)
{
    TempConfigHome home;
    home.WriteSettings(Settings("00000002", "00000001"));
    // The watch starts after WriteSettings(), so the test's own write is not counted.
    SettingsWrites writes(home.SettingsFile());
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, [&] {
            EXPECT_EQ(SlotsNotIn(1, AllButSettings), "") << "English from their creation";
            EXPECT_EQ(writes.Take(), 0) << "a start writes nothing to an existing key";
            // Puts marks in place of the texts. A window that is relabelled later loses them,
            // which is how the checks below tell new texts from ones left alone, even when the
            // language is the same.
            MarkSlots(AllButSettings);
            // Opens the dialog by its keyboard shortcut here; the second show goes through the
            // menu.
            PressKeys(WindowOf(Form1), "ctrl+F2");
        })
        .Step("settings dialog shown", SettingsShown, [&] {
            EXPECT_EQ(Selection(), "tecka:001 LangB:010");
            EXPECT_EQ(writes.Take(), 2) << "theme and lang stored again";
            EXPECT_EQ(CurrentTheme, 2);
            EXPECT_EQ(SlotsNotIn(1, AllWindows), "") << "all five windows relabelled";
            MarkSlots(AllWindows);
            WindowOf(Form5).close();
        })
        .Step("settings dialog closed", SettingsHidden, OpenSettings)
        .Step("settings dialog shown again", SettingsShown, [&] {
            EXPECT_EQ(Selection(), "tecka:001 LangB:010");
            EXPECT_EQ(writes.Take(), 0);
            // Both helpers return a list of offenders that is empty when all is well, so the
            // joined text is empty only if both hold: the dialog is in English again and the other
            // four still carry their marks.
            EXPECT_EQ(SlotsNotIn(1, {"Form5"}) + SlotsNotMarked(AllButSettings), "")
                << "only the dialog's own texts are set again";
            WindowOf(Form5).close();
            Application->Terminate();
        });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(Stored(home, Settings("00000002", "00000001")));
}

TEST(SettingsDialog, PickedThemeReachesTheNextStationWithoutARestart)
{
    TempConfigHome home;
    DemoPortal portal;
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, OpenSettings)
        .Step("settings dialog shown", SettingsShown, [&] {
            EXPECT_EQ(Selection(), "tecka:100 LangB:100");
            // Made only here, so that the writes of the dialog's first show are not counted. This
            // test writes no settings beforehand, so the folder is watched only once the program
            // has been running.
            SettingsWrites settings(home.SettingsFile());
            WidgetOf<Gtk::RadioButton>(Form5->tecka_1).clicked();
            EXPECT_EQ(settings.Take(), 0) << "the selected button does nothing";
            WidgetOf<Gtk::RadioButton>(Form5->tecka_3).clicked(); // "Vzhled 3"
            EXPECT_EQ(settings.Take(), 1);
            EXPECT_EQ(Selection(), "tecka:001 LangB:100");
            EXPECT_EQ(CurrentTheme, 2);
            EXPECT_TRUE(Stored(home, Settings("00000002", "00000000")));
            WindowOf(Form5).close();
        })
        .Step("settings dialog closed", SettingsHidden, [] { WidgetOf(Form1->Radio21).activate(); })
        .Step("station 2 requested with theme 2", [&] { return portal.Requests("/index.php?id=2&styl=2") == 1; },
              [] { Application->Terminate(); });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(portal.Requests("/index.php?id=2&styl=0"), 0);
}

struct DoubleClickCase {
    // The value's eight digits as they stand in the file, ready for Settings().
    const char* storedLang;
    int writes;      // by the double click
    bool relabelled; // the first click stored English and relabelled all windows
};

// GoogleTest finds this by its name and parameter type and uses it in failure messages, in place
// of the structure's raw bytes.
void PrintTo(const DoubleClickCase& c, std::ostream* out)
{
    *out << "lang " << c.storedLang;
}

class DoubleClickOnEnglish : public ::testing::TestWithParam<DoubleClickCase> {};

// The first click selects English and stores it if another language was selected; the double click
// then stores theme 1. With Czech stored that makes two writes, with English stored just one.
TEST_P(DoubleClickOnEnglish, IsAClickThenTheSecondThemeWithoutMovingTheThemeButtons)
{
    const DoubleClickCase& c = GetParam();
    TempConfigHome home;
    home.WriteSettings(Settings("00000000", c.storedLang));
    SettingsWrites writes(home.SettingsFile());
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, OpenSettings)
        .Step("settings dialog shown", SettingsShown, [&] {
            // Discards the writes made by the first show, so that the count below belongs to the
            // double click alone.
            writes.Take();
            MarkSlots(AllWindows);
            DoubleClick(WidgetOf<Gtk::RadioButton>(Form5->LangB2)); // "english.lang"
        })
        .Step("theme 1 stored", [&] { return Stored(home, "\"theme\"=dword:00000001"); }, [&] {
            EXPECT_EQ(writes.Take(), c.writes);
            EXPECT_EQ(CurrentTheme, 1);
            EXPECT_EQ(Selection(), "tecka:100 LangB:010") << "the theme buttons keep showing the first theme";
            if (c.relabelled)
                EXPECT_EQ(SlotsNotIn(1, AllWindows), "");
            else
                EXPECT_EQ(SlotsNotMarked(AllWindows), "") << "no language was stored, so nothing relabelled";
            WindowOf(Form5).close();
        })
        .Step("settings dialog closed", SettingsHidden, OpenSettings)
        .Step("settings dialog shown again", SettingsShown, [&] {
            // The show selects by the stored theme, so the selection moves from the first theme
            // button to the second and its handler writes once. The English button is selected
            // already and writes nothing.
            EXPECT_EQ(Selection(), "tecka:010 LangB:010");
            EXPECT_EQ(writes.Take(), 1) << "the second theme's button stores it once more";
            WindowOf(Form5).close();
            Application->Terminate();
        });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(Stored(home, Settings("00000001", "00000001"))) << home.ReadSettings();
}

// The suffix names the language selected before the double click: stored 1 is English, which
// leaves nothing to relabel, and stored 0 is Czech.
INSTANTIATE_TEST_SUITE_P(Stored, DoubleClickOnEnglish,
                         ::testing::Values(DoubleClickCase{"00000001", 1, false}, DoubleClickCase{"00000000", 2, true}),
                         [](const auto& info) { return info.param.relabelled ? "CzechSelected" : "EnglishSelected"; });

// A theme number without a button must neither be replaced by a show nor keep the user from
// picking another theme afterwards.
TEST(SettingsDialog, StoredThemeSevenSelectsNoThemeButton)
{
    TempConfigHome home;
    home.WriteSettings(Settings("00000007", "00000000"));
    SettingsWrites writes(home.SettingsFile());
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, OpenSettings)
        .Step("settings dialog shown", SettingsShown, [&] {
            EXPECT_EQ(Selection(), "tecka:000 LangB:100");
            EXPECT_EQ(CurrentTheme, 7) << "as the main window loaded it";
            // No theme button is selected, so no theme handler runs; the Czech button goes from
            // unselected to selected and writes its value.
            EXPECT_EQ(writes.Take(), 1) << "only the language is stored again";
            WidgetOf<Gtk::RadioButton>(Form5->tecka_2).clicked();
            // Themes count from 0, so the second button stands for 1.
            EXPECT_EQ(CurrentTheme, 1);
            WindowOf(Form5).close();
            Application->Terminate();
        });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_TRUE(Stored(home, Settings("00000001", "00000000")));
}

TEST(SettingsDialog, PickingSlovakRelabelsAllFiveWindowsAtOnce)
{
    TempConfigHome home;
    home.WriteSettings(Settings("00000001", "00000000"));
    SettingsWrites writes(home.SettingsFile());
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, OpenSettings)
        .Step("settings dialog shown", SettingsShown, [&] {
            EXPECT_EQ(SlotsNotIn(0, AllWindows), "");
            // Empties the count of what the show itself stored; the single write expected after
            // the click is then the language's.
            writes.Take();
            WidgetOf<Gtk::RadioButton>(Form5->LangB3).clicked(); // "slovakia.lang"
            EXPECT_EQ(writes.Take(), 1);
            EXPECT_EQ(SlotsNotIn(2, AllWindows), "");
            // The same text in two windows in Czech and English, not in Slovak.
            EXPECT_EQ(MenuCaption(*Form1->lang_002), "Nastavenie");
            EXPECT_EQ(WindowOf(Form5).get_title(), "Nastavenia");
            EXPECT_EQ(MenuCaption(*Form1->Maximaliyovat1), "Zobraziť") << "the tray popup too";
            EXPECT_EQ(WidgetOf<Gtk::RadioButton>(Form5->LangB3).get_label(), "slovakia.lang");
            WindowOf(Form5).close();
            Application->Terminate();
        });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    // The theme stored beforehand is still 1, so picking a language left it alone.
    EXPECT_TRUE(Stored(home, Settings("00000001", "00000002")));
}

// Root writes into read-only folders regardless; without that override it
// keeps to the permissions like any user. For the rest of this test process.
void GiveUpRootsFileAccess()
{
    // Other users have no such override, and the folder's permissions already bind them.
    if (geteuid() != 0)
        return;
    // Process id 0 means the calling thread. This version of the interface passes the capabilities
    // as 64 bits, split over two structures, hence the array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    // The sets are read first and one bit is cleared, so the other capabilities stay as they were.
    // Only the effective set decides access; the permitted one is left untouched.
    data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

TEST(SettingsDialog, UnwritableSettingsFolderIsReportedAndChangesNothing)
{
    TempConfigHome home;
    home.WriteSettings(Settings("00000002", "00000000"));
    const std::string before = home.ReadSettings();
    const std::filesystem::path folder = home.SettingsFile().parent_path();
    // 0500 leaves reading and entering the folder, so the program still loads its settings, but it
    // cannot create the new copy that every write starts with.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    GiveUpRootsFileAccess();

    std::vector<std::string> reports;
    // Runs only in steps that waited for a box, so the pointer is not null. The text is kept for
    // the comparison after the run, and the response closes the box so that the held call can go
    // on.
    auto answerBox = [&] {
        Gtk::MessageDialog* box = VisibleMessageBox();
        reports.push_back(box->property_text().get_value());
        EXPECT_EQ(box->get_title(), "Kalmeo Player");
        EXPECT_EQ(box->property_message_type().get_value(), Gtk::MESSAGE_ERROR);
        box->response(Gtk::RESPONSE_OK);
    };
    auto box = [] { return VisibleMessageBox() != nullptr; };
    auto noBox = [] { return VisibleMessageBox() == nullptr; };
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown, OpenSettings)
        .Step("report at the first show", box, answerBox)
        .Step("settings dialog shown", SettingsShown, [] {
            // The theme button keeps its selection although its handler failed, and the language
            // buttons were never reached.
            EXPECT_EQ(Selection(), "tecka:001 LangB:000") << "the show stopped at the theme";
            // Goes through Click() because the handler's message box would otherwise hold this
            // step, and the script could not answer it.
            Click(Form5->tecka_1);
        })
        .Step("report for the theme button", box, answerBox)
        .Step("theme report closed", noBox, [] {
            // The theme in use changes only if it could be stored, so it is still the one loaded
            // at the start.
            EXPECT_EQ(CurrentTheme, 2);
            Click(Form5->LangB3);
        })
        .Step("report for the language button", box, answerBox)
        .Step("language report closed", noBox, [] {
            EXPECT_EQ(SlotsNotIn(0, AllWindows), "") << "the texts keep their language";
            WindowOf(Form5).close();
            Application->Terminate();
        });
    EXPECT_EQ(RunProgram(script), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    // One report each for the show, the theme button and the language button, in that order; the
    // show gives no second one for the language because it stopped at the theme.
    EXPECT_EQ(reports, (std::vector<std::string>{"Failed to set data for 'theme'", "Failed to set data for 'theme'",
                                                 "Failed to set data for 'lang'"}));
    EXPECT_EQ(home.ReadSettings(), before);
    // Files cannot be removed from a folder without write permission, so it is given back before
    // the temporary home goes out of scope.
    chmod(folder.c_str(), 0700);
}

} // namespace
