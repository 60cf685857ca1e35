// The update check as the real start-up runs it, against the demo portal's
// update service, and the update dialog opened from the menu.
#include "DemoPortal.h"
#include "GuiScript.h"
#include "Windows.h"
#include "TestEnvironment.h"

#include "BuildConfig.h"
#include "Project1.h"
#include "Unit1.h"
#include "Unit4.h"
#include "Unit5.h"

#include "toolkit/Application.h"

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <filesystem>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace testing_support;
using toolkit::Application;
namespace fs = std::filesystem;

namespace {

// The user-agent count below compares it whole, query included, so a request carrying another
// version would not match.
constexpr const char* UpdateTarget = "/update_player.php?ver=2.1";
// The address comes from the build configuration, so the expected text follows whatever download
// page the program is built with.
const std::string CzechNotice = std::string("K dispozici je nová verze přehrávače. Prosím stahujte zde: ") +
                                build::DownloadPageAddress + " záložka portfolio.";

// Beside the running executable, as the check puts it.
fs::path TemporaryFile()
{
    // The link names the binary of the calling process, so for these tests the folder is that of
    // the test program, whatever the working directory is.
    return fs::read_symlink("/proc/self/exe").parent_path() / "updateplayer.tmp";
}

// The portal's --update-body takes \r, \n and \\ as escapes.
std::string Escaped(const std::string& body)
{
    // Each character is looked at once, so a backslash added here is not escaped again. A carriage
    // return and line feed become the four characters \r\n, and a backslash in the body becomes
    // two.
    std::string text;
    for (char c : body) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

std::vector<std::string> PortalReply(const std::string& body, int status = 200)
{
    return {"--update-body", Escaped(body), "--update-status", std::to_string(status)};
}

int UpdateRequests(const DemoPortal& portal)
{
    return portal.Requests(UpdateTarget);
}

// What one start showed before its main window.
struct StartUp {
    // The text, title and type are those of the last box seen, while boxes counts them, so a test
    // that reads the text should check the count as well.
    int boxes = 0;
    std::string text;
    std::string title;
    Gtk::MessageType type = Gtk::MESSAGE_OTHER;
    // All four flags start at the value ExpectNotice rejects. A start that never reaches the point
    // where a flag is recorded therefore fails the check instead of passing by default.
    bool mainWindowHidden = false;  // while the box was up
    bool settingsDialogMade = true; // Form5 already created while the box was up
    bool temporaryFileThen = false; // updateplayer.tmp beside the executable then
    bool temporaryFileAfter = true; // ... once the main window was shown
};

// Runs the real start-up, answers every box with OK after a moment, and
// ends the program once the main window is shown.
StartUp Start(std::function<void()> whileBoxIsUp = {})
{
    // The one script step does two jobs. Its condition looks for a message box each time it is
    // evaluated, records and answers it, and then reports whether the main window is up; its
    // action runs after that and ends the program.
    StartUp seen;
    Gtk::MessageDialog* answered = nullptr;
    GuiScript script;
    script.Step("main window shown", [&] {
        Gtk::MessageDialog* box = VisibleMessageBox();
        // The same box is seen again on later evaluations until its answer takes effect.
        // Remembering it keeps the count at one per box and sends a single OK.
        if (box != nullptr && box != answered) {
            answered = box;
            ++seen.boxes;
            // These are copied while the box exists, because the expectations run only after the
            // whole program has ended.
            seen.text = box->property_text().get_value();
            seen.title = box->get_title();
            seen.type = box->property_message_type().get_value();
            seen.mainWindowHidden = !WindowOf(Form1).get_visible();
            seen.settingsDialogMade = Form5 != nullptr;
            // The status of the path itself is asked for, without following a link, so even a link
            // that points nowhere counts as a file left there.
            seen.temporaryFileThen = fs::exists(fs::symlink_status(TemporaryFile()));
            if (whileBoxIsUp)
                whileBoxIsUp();
            // Start-up stays held while the box waits for the user.
            Glib::signal_timeout().connect_once([box] {
                // By now the box has been up for 300 ms, so a start-up that ran on behind it would
                // have had time to show the main window. The answer follows the check because it
                // is what releases start-up.
                EXPECT_FALSE(MainWindowShown());
                box->response(Gtk::RESPONSE_OK);
            }, 300);
        }
        return MainWindowShown();
    }, [&] {
        seen.temporaryFileAfter = fs::exists(fs::symlink_status(TemporaryFile()));
        Application->Terminate();
    });
    // The script has to be started first: RunKalmeoPlayer returns only when the program has ended,
    // and then there would be nothing left to watch.
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    return seen;
}

// The message type separates the two kinds of box in these tests: the notice is MESSAGE_OTHER,
// while the file errors further down are MESSAGE_ERROR.
void ExpectNotice(const StartUp& seen)
{
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.text, CzechNotice);
    EXPECT_EQ(seen.title, "Kalmeo Player");
    EXPECT_EQ(seen.type, Gtk::MESSAGE_OTHER) << "a plain box, without an icon";
    EXPECT_TRUE(seen.mainWindowHidden);
    EXPECT_FALSE(seen.settingsDialogMade) << "the notice holds start-up inside the update dialog's creation";
    EXPECT_TRUE(seen.temporaryFileThen) << "the reply is deleted after the notice";
    EXPECT_FALSE(seen.temporaryFileAfter);
}

void ExpectNothingShown(const StartUp& seen)
{
    EXPECT_EQ(seen.boxes, 0) << seen.text;
    EXPECT_FALSE(seen.temporaryFileAfter);
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores; hence dollar_A for the value $A.
struct ReplyCase {
    const char* name;
    std::string body;
    int status;
    bool notice;
};

// GoogleTest finds this by its name and argument types and prints the case's name in place of the
// whole structure.
void PrintTo(const ReplyCase& reply, std::ostream* out)
{
    *out << reply.name;
}

class UpdateReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(UpdateReply, ShowsTheNoticeExactlyWhenNovaIsANonzeroInteger)
{
    const ReplyCase& reply = GetParam();
    TempConfigHome home;
    // A file left by another case must not decide this one, so it goes before the program starts.
    fs::remove(TemporaryFile());
    DemoPortal portal(PortalReply(reply.body, reply.status));
    StartUp seen = Start();
    if (reply.notice)
        ExpectNotice(seen);
    else
        ExpectNothingShown(seen);
    // The two counts work together: one request reached the update address, and that one carried
    // the expected user agent. A repeated check would raise the first count, a changed agent would
    // drop the second to 0.
    ASSERT_EQ(UpdateRequests(portal), 1);
    EXPECT_EQ(portal.Count([](const PortalEvent& e) {
        return e.target == UpdateTarget && e.userAgent == "kalmeo_gui_tests";
    }), 1);
}

// The value goes in unquoted and unescaped, so a case that needs quotes in the reply, such as the
// one with blanks before 7, has to bring them itself.
ReplyCase Nova(const char* name, const std::string& value, bool notice)
{
    return {name, "[verze]\r\nnova=" + value + "\r\n", 200, notice};
}

// The limits lie at 32 bits: 2147483648 is one more than the largest signed value and gives no
// notice, while 0xFFFFFFFF still fits as a bit pattern and does. The long value is 2046 + 1 + 953
// characters, so its first 2047 end in the 1. The HTTP status does not matter: the same ini text
// with a 404 still gives the notice.
INSTANTIATE_TEST_SUITE_P(Replies, UpdateReply, ::testing::Values(
    Nova("one", "1", true),
    Nova("zero", "0", false),
    Nova("hex_0x10", "0x10", true),
    Nova("dollar_A", "$A", true),
    Nova("minus_one", "-1", true),
    Nova("past_32_bits", "2147483648", false),
    Nova("hex_all_32_bits", "0xFFFFFFFF", true),
    Nova("quoted_blanks_then_7", "\"  7\"", true),
    Nova("word_true", "true", false),
    Nova("word_yes", "yes", false),
    Nova("digit_then_letter", "1a", false),
    Nova("empty_value", "", false),
    // Cut at 2047 characters, the value is 1; whole, it would be no number.
    Nova("value_of_3000_characters", std::string(2046, '0') + "1" + std::string(953, 'x'), true),
    ReplyCase{"nova_in_another_section", "[jine]\r\nnova=1\r\n[verze]\r\nstara=1\r\n", 200, false},
    ReplyCase{"names_in_other_letter_case", "[VERZE]\r\nNoVa=1\r\n", 200, true},
    ReplyCase{"html_404_page", "<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1></body></html>\n", 404, false},
    ReplyCase{"ini_text_with_a_404_status", "[verze]\r\nnova=1\r\n", 404, true},
    ReplyCase{"empty_body", "", 200, false}),
    [](const auto& info) { return std::string(info.param.name); });

class StoredLanguage : public ::testing::TestWithParam<const char*> {};

TEST_P(StoredLanguage, NoticeStaysCzech)
{
    TempConfigHome home;
    // The parameter is the raw stored value, so the settings end in a line such as
    // "lang"=dword:00000001.
    home.WriteSettings(std::string("\"theme\"=dword:00000000\n\"lang\"=") + GetParam());
    DemoPortal portal(PortalReply("[verze]\r\nnova=1\r\n"));
    ExpectNotice(Start());
}

// Only index 0 is told apart here. A third language needs its own name, since GoogleTest refuses
// two cases with the same one.
INSTANTIATE_TEST_SUITE_P(Languages, StoredLanguage, ::testing::Values("dword:00000001", "dword:00000002"),
                         [](const auto& info) { return info.index == 0 ? "English" : "Slovak"; });

// No DemoPortal is created in this test, so nothing is there to answer the check.
TEST(UpdateCheck, UnreachableServiceShowsNothingAndLeavesNoFile)
{
    TempConfigHome home;
    // A reply left by an earlier start that ended during the check: emptied
    // by this start's download (else its nova=1 would show) and deleted.
    WriteFile(TemporaryFile(), "[verze]\r\nnova=1\r\n");
    ExpectNothingShown(Start());
}

TEST(UpdateCheck, SymbolicLinkAtTheTemporaryPathIsNotFollowed)
{
    TempConfigHome home;
    TempDir elsewhere;
    const fs::path target = elsewhere.Path() / "important";
    WriteFile(target, "must stay as it is");
    // Creating a link fails if the path already exists, so any earlier file is removed first.
    fs::remove(TemporaryFile());
    fs::create_symlink(target, TemporaryFile());
    DemoPortal portal(PortalReply("[verze]\r\nnova=1\r\n"));
    bool regularFileDuringNotice = false;
    // The file's kind has to be read while the notice is up, as the file is gone once Start
    // returns. A regular file there means the link was replaced, and the untouched target shows
    // nothing was written through it.
    StartUp seen = Start([&] { regularFileDuringNotice = fs::is_regular_file(fs::symlink_status(TemporaryFile())); });
    ExpectNotice(seen);
    EXPECT_TRUE(regularFileDuringNotice);
    EXPECT_EQ(ReadFile(target), "must stay as it is");
}

TEST(UpdateCheck, UnwritableExecutableFolderReportsFileAccessDenied)
{
    // Root may write anywhere, so the program runs as the unprivileged user;
    // the display is opened first, while its key is still readable.
    Gtk::Main::init_gtkmm_internals();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    TempConfigHome home;
    // This works only for root, as does the switch of user below. The home folder is handed over
    // so that start-up can still write its settings there.
    ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
    fs::remove(TemporaryFile());
    DemoPortal portal(PortalReply("[verze]\r\nnova=1\r\n"));
    const std::string folder = TemporaryFile().parent_path().string();
    // Only the effective user changes. The real user stays root, which is what lets the later call
    // switch back.
    ASSERT_EQ(::seteuid(65534), 0);
    // AT_EACCESS makes the test use the effective user; without it the real user, root, would be
    // asked about and the folder would look writable.
    ASSERT_NE(::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS), 0) << "the folder must be closed to nobody";
    StartUp seen = Start();
    ASSERT_EQ(::seteuid(0), 0);

    EXPECT_EQ(seen.boxes, 1) << "the error only: no notice follows it";
    EXPECT_EQ(seen.text, "File access denied.");
    EXPECT_EQ(seen.title, "Kalmeo Player");
    EXPECT_EQ(seen.type, Gtk::MESSAGE_ERROR);
    EXPECT_TRUE(seen.mainWindowHidden);
    EXPECT_FALSE(seen.temporaryFileAfter);
    EXPECT_EQ(UpdateRequests(portal), 1);
    // Nothing wrote this value before the start, so finding it shows that start-up went on after
    // the error box.
    EXPECT_NE(home.ReadSettings().find("\"lang\"=dword:00000000"), std::string::npos)
        << "the rest of start-up ran as usual";
}

TEST(UpdateCheck, ReplyFileIsRemovedAlsoWhenWritingItFails)
{
    TempConfigHome home;
    // Written before the limit below applies, which would cut this text short too.
    home.WriteSettings("\"theme\"=dword:00000000\n\"lang\"=dword:00000000");
    fs::remove(TemporaryFile());
    // The reply is 17 bytes of ini text and 200 of padding, 217 in all, far beyond the 10 that
    // fit.
    DemoPortal portal(PortalReply("[verze]\r\nnova=1\r\n" + std::string(200, ';')));
    // Files of this process stop at 10 bytes: the reply's write comes up short.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // the write to fail with an error the program can report.
    auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered. The hard one stays, so the saved value can be put back
    // without privileges.
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool partFileDuringBox = false;
    StartUp seen = Start([&] { partFileDuringBox = fs::exists(fs::symlink_status(TemporaryFile())); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_EQ(seen.boxes, 1) << "the error only: no notice follows it";
    EXPECT_EQ(seen.text, "Disk full.");
    EXPECT_EQ(seen.type, Gtk::MESSAGE_ERROR);
    EXPECT_FALSE(partFileDuringBox) << "the part written is removed before the report";
    EXPECT_FALSE(seen.temporaryFileAfter);
}

TEST(UpdateDialog, UpdatesItemShowsTheFixedTextAndSendsNoRequest)
{
    TempConfigHome home;
    DemoPortal portal;
    // Starts at a count that cannot occur, so the check at the end fails if the step never ran.
    int requestsBefore = -1;
    bool checked = false;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] {
        requestsBefore = UpdateRequests(portal);
        // The timer must be set before the menu item is activated, because activation returns only
        // after the dialog closes. The checks therefore run while the dialog is open, and their
        // last act is to close it.
        Glib::signal_timeout().connect_once([&] {
            checked = true;
            EXPECT_TRUE(WindowOf(Form4).get_mapped());
            EXPECT_TRUE(WindowOf(Form4).get_modal());
            EXPECT_EQ(WindowOf(Form4).get_transient_for(), &WindowOf(Form1));
            EXPECT_EQ(WindowOf(Form4).get_title(), "Aktualizace");
            EXPECT_FALSE(WindowOf(Form4).get_resizable());
            EXPECT_EQ(WindowOf(Form4).get_type_hint(), Gdk::WINDOW_TYPE_HINT_DIALOG);
            int left = 0, top = 0;
            WindowOf(Form4).get_position(left, top);
            EXPECT_EQ(left, 193);
            EXPECT_EQ(top, 369);
            EXPECT_EQ(WindowOf(Form4).get_child()->get_allocated_width(), 299);
            EXPECT_EQ(WindowOf(Form4).get_child()->get_allocated_height(), 126);
            struct Line {
                Gtk::Label* label;
                int top;
                const char* text;
            } lines[] = {
                {&WidgetOf(Form4->lang_010), 8, "Váš program jede na poslední známé verzi. Aktualizace se"},
                {&WidgetOf(Form4->lang_011), 24, "provádí při každém spuštění programu. Pro správnou funkci"},
                {&WidgetOf(Form4->lang_012), 40, "programu a aktualizací je potřeba mít spuštěné připojení k"},
                {&WidgetOf(Form4->lang_013), 56, "internetu."},
            };
            // The lines are 16 pixels apart, so each label must end where the next begins: the
            // first runs from 8 to 24 at most. The last may reach 72, which is where the icon
            // starts.
            for (const Line& line : lines) {
                EXPECT_EQ(line.label->get_text(), line.text);
                Gtk::Allocation at = line.label->get_allocation();
                EXPECT_EQ(at.get_x(), 8) << line.text;
                EXPECT_EQ(at.get_y(), line.top) << line.text;
                EXPECT_LE(at.get_x() + at.get_width(), 299) << "cut off: " << line.text;
                EXPECT_LE(at.get_y() + at.get_height(), line.top + 16) << "runs into the next line: " << line.text;
            }
            Gtk::Allocation icon = WidgetOf(Form4->Image1).get_allocation();
            EXPECT_EQ(icon.get_x(), 128);
            EXPECT_EQ(icon.get_y(), 72);
            ASSERT_TRUE(WidgetOf(Form4->Image1).get_pixbuf());
            EXPECT_EQ(WidgetOf(Form4->Image1).get_pixbuf()->get_width(), 48);
            EXPECT_EQ(WidgetOf(Form4->Image1).get_pixbuf()->get_height(), 48);
            WindowOf(Form4).close();
        }, 300);
        WidgetOf(Form1->lang_004).activate(); // returns when the dialog is closed
        EXPECT_FALSE(WindowOf(Form4).get_visible());
        EXPECT_TRUE(checked);
        // A request caused by opening the dialog gets this time to arrive before the final count.
        Glib::signal_timeout().connect_once([] { Application->Terminate(); }, 300);
    });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(requestsBefore, 1);
    EXPECT_EQ(UpdateRequests(portal), 1) << "opening the dialog makes no check";
}

} // namespace
