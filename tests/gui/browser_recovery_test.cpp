// The real program's browser when the portal, the stream or the web engine
// goes away, with a sound server of the test's own to hear what plays.
#include "DemoPortal.h"
#include "GuiScript.h"
#include "ScriptedHttpServer.h"
#include "SoundServer.h"
#include "TestEnvironment.h"
#include "Windows.h"

#include "BuildConfig.h"
#include "Project1.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit5.h"

#include "toolkit/Application.h"
#include "toolkit/BrowserRecovery.h"
#include "toolkit/WebBrowser.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gmodule.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace testing_support;
using toolkit::Application;
using Clock = std::chrono::steady_clock;

namespace {

// What the browser's view shows as text, read by a script in its page
// (the view's engine, resolved as the toolkit resolves it), after the id of
// the element that has the keyboard and a "|".
class PageText {
public:
    // Asks the page again unless an answer is still on its way; gives the
    // last answer.
    const std::string& Now()
    {
        if (!asking_) {
            if (auto* view = reinterpret_cast<WebKitWebView*>(Form1->WebBrowser1->View())) {
                asking_ = true;
                Api().evaluate(view,
                               "(document.activeElement ? document.activeElement.id : '') + '|' + "
                               "(document.body ? document.body.innerText : '')",
                               -1, nullptr, nullptr, nullptr, &PageText::Answered, this);
            }
        }
        return text_;
    }
    bool Shows(const std::string& part) { return Now().find(part) != std::string::npos; }

    // Runs a script in the page, as the page's own controls would.
    static void Run(const char* code)
    {
        if (auto* view = reinterpret_cast<WebKitWebView*>(Form1->WebBrowser1->View()))
            Api().evaluate(view, code, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    struct Entry {
        void (*evaluate)(WebKitWebView*, const char*, gssize, const char*, const char*, GCancellable*,
                         GAsyncReadyCallback, gpointer);
        JSCValue* (*finish)(WebKitWebView*, GAsyncResult*, GError**);
        char* (*to_string)(JSCValue*);
    };
    static const Entry& Api()
    {
        static const Entry entry = [] {
            GModule* engine = g_module_open("libwebkit2gtk-4.1.so.0", G_MODULE_BIND_LOCAL);
            Entry found{};
            g_module_symbol(engine, "webkit_web_view_evaluate_javascript",
                            reinterpret_cast<gpointer*>(&found.evaluate));
            g_module_symbol(engine, "webkit_web_view_evaluate_javascript_finish",
                            reinterpret_cast<gpointer*>(&found.finish));
            g_module_symbol(engine, "jsc_value_to_string", reinterpret_cast<gpointer*>(&found.to_string));
            return found;
        }();
        return entry;
    }
    static void Answered(GObject* view, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<PageText*>(data);
        self->asking_ = false;
        if (JSCValue* value = Api().finish(reinterpret_cast<WebKitWebView*>(view), result, nullptr)) {
            char* text = Api().to_string(value);
            self->text_ = text;
            g_free(text);
            g_object_unref(value);
        }
    }

    bool asking_ = false;
    std::string text_;
};

// The web processes this process started, by their ids.
std::vector<pid_t> WebProcesses()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state != 'Z')
            found.push_back(std::stoi(name));
    }
    return found;
}

std::string PortalAddress(const std::string& target)
{
    return std::string("http://") + build::PortalHost + target;
}

// The browser shown with a page of the portal's, as a station pick shows it.
void ShowPage(const std::string& target)
{
    Form1->WebBrowser1->SetVisible(true);
    Form1->WebBrowser1->Navigate(PortalAddress(target));
}

int StreamRequests(const DemoPortal& portal)
{
    return portal.Count([](const PortalEvent& e) { return e.event == "request" && e.path == "/stream"; });
}

void WriteLanguage(const TempConfigHome& home, int language)
{
    home.WriteSettings("\"theme\"=dword:00000002\n\"lang\"=dword:0000000" + std::to_string(language));
}

struct LanguageCase {
    int stored;
    const char* heading;
    const char* retry;
    int other;
    const char* otherHeading;
};

void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << "lang " << c.stored;
}

class UnreachableStation : public ::testing::TestWithParam<LanguageCase> {};

// No portal: the station's address is refused. The browser's own page says
// so in the stored language, follows a language change at once, and gives
// way to the station, asked for as picked, once the portal is there.
TEST_P(UnreachableStation, ShowsTheOwnPageInTheLanguageThenTheStationOnceThePortalIsBack)
{
    const LanguageCase& c = GetParam();
    TempConfigHome home;
    WriteLanguage(home, c.stored);
    std::optional<DemoPortal> portal;
    PageText page;
    const std::string target = "/index.php?id=2&styl=2";
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [] { WidgetOf(Form1->Radio21).activate(); })
        .Step(
            "own page in the stored language", [&] { return page.Shows(c.heading) && page.Shows(c.retry); },
            [&] {
                EXPECT_TRUE(page.Shows(PortalAddress(target))) << page.Now();
                EXPECT_EQ(page.Now().rfind("retry|", 0), 0u) << "Retry has the keyboard: " << page.Now();
                EXPECT_EQ(page.Now().find("Connection refused"), std::string::npos) << page.Now();
                EXPECT_EQ(page.Now().find("Could not connect"), std::string::npos) << page.Now();
                // As the settings dialog's language buttons do.
                void (TForm5::*clicks[])(toolkit::TObject*) = {&TForm5::LangB1Click, &TForm5::LangB2Click,
                                                               &TForm5::LangB3Click};
                (Form5->*clicks[c.other])(nullptr);
            })
        .Step(
            "own page in the new language", [&] { return page.Shows(c.otherHeading); }, [&] { portal.emplace(); })
        .Step("station asked for again as picked", [&] { return portal->Requests(target) >= 1; })
        .Step(
            "station page shown", [&] { return page.Shows("Radio Kvelton"); }, [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending() << "\npage: " << page.Now();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, UnreachableStation,
    ::testing::Values(LanguageCase{0, "Stránku nelze zobrazit", "Zkusit znovu", 2, "Stránku nemožno zobraziť"},
                      LanguageCase{1, "The page cannot be shown", "Retry", 0, "Stránku nelze zobrazit"},
                      LanguageCase{2, "Stránku nemožno zobraziť", "Skúsiť znova", 1, "The page cannot be shown"}),
    [](const auto& info) { return "lang" + std::to_string(info.param.stored); });

enum class Loss { PortalAway, StreamCut, EngineKilled };

void PrintTo(Loss loss, std::ostream* out)
{
    *out << (loss == Loss::PortalAway ? "portal away" : loss == Loss::StreamCut ? "stream cut" : "engine killed");
}

class StationLost : public ::testing::TestWithParam<Loss> {};

// A station that plays and loses its sound plays again by itself, with one
// stream and not two.
TEST_P(StationLost, PlaysAgainByItself)
{
    const Loss loss = GetParam();
    SoundServer sound;
    TempConfigHome home;
    DemoPortal portal;
    Clock::time_point lost{}, back{};
    int streamsBefore = 0;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [] { WidgetOf(Form1->Vybrradia1).activate(); })
        .Step(
            "sound", [&] { return sound.SoundStartedSince(Clock::time_point{}).has_value(); },
            [&] {
                lost = Clock::now();
                if (loss == Loss::PortalAway) {
                    portal.Send(SIGUSR1);
                } else if (loss == Loss::StreamCut) {
                    portal.Send(SIGHUP);
                } else {
                    const std::vector<pid_t> engines = WebProcesses();
                    ASSERT_EQ(engines.size(), 1u);
                    kill(engines.front(), SIGKILL);
                }
            })
        .Step(
            "silence", [&] { return loss == Loss::StreamCut || sound.SilentFor(std::chrono::milliseconds(500)); },
            [&] {
                streamsBefore = StreamRequests(portal);
                if (loss == Loss::PortalAway)
                    portal.Send(SIGUSR2);
            })
        .Step(
            "stream asked for again", [&] { return StreamRequests(portal) == 2; }, [&] { back = Clock::now(); })
        // The old page's sound ended with it: what plays now is the new stream.
        .Step(
            "sound again", [&] { return sound.SoundSince(back); }, [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(90));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(portal.Requests("/index.php?id=1&styl=0"), 2) << "the page is loaded again, once";
    EXPECT_EQ(StreamRequests(portal), 2) << "one stream, then one again";
    if (loss == Loss::PortalAway) {
        EXPECT_EQ(streamsBefore, 1) << "nothing reached the portal while it was down";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StationLost, ::testing::Values(Loss::PortalAway, Loss::StreamCut, Loss::EngineKilled),
                         [](const auto& info) {
                             switch (info.param) {
                             case Loss::PortalAway: return std::string("PortalAway");
                             case Loss::StreamCut: return std::string("StreamCut");
                             case Loss::EngineKilled: return std::string("EngineKilled");
                             }
                             return std::string();
                         });

// A station the user paused stays paused when its stream is cut: a pause is
// not taken for a drop, so the page is not loaded again and no stream is
// asked for. Nothing happens to show that, so the test looks on for longer
// than the watch's stuck check and its first retry together.
TEST(PausedStation, StaysPausedWhenItsStreamIsCut)
{
    SoundServer sound;
    TempConfigHome home;
    DemoPortal portal;
    Clock::time_point cut{};
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [] { WidgetOf(Form1->Vybrradia1).activate(); })
        .Step(
            "sound", [&] { return sound.SoundStartedSince(Clock::time_point{}).has_value(); },
            [] { PageText::Run("for (const m of document.querySelectorAll('audio, video')) m.pause();"); })
        .Step(
            "silence", [&] { return sound.SilentFor(std::chrono::milliseconds(500)); }, [&] { portal.Send(SIGHUP); })
        .Step(
            "stream ended",
            [&] { return portal.Count([](const PortalEvent& e) { return e.event == "stream-ended"; }) > 0; },
            [&] { cut = Clock::now(); })
        .Step(
            "two retry gaps later", [&] { return Clock::now() - cut > std::chrono::seconds(6); },
            [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_EQ(portal.Requests("/index.php?id=1&styl=0"), 1) << "the paused page was loaded again";
    EXPECT_EQ(StreamRequests(portal), 1) << "the paused stream was asked for again";
}

struct BadPage {
    const char* target;
    const char* shown; // part of the own page's text
};

void PrintTo(const BadPage& c, std::ostream* out)
{
    *out << c.target;
}

class BadPageShown : public ::testing::TestWithParam<BadPage> {};

TEST_P(BadPageShown, GivesWayToTheOwnPage)
{
    const BadPage& c = GetParam();
    TempConfigHome home;
    WriteLanguage(home, 1);
    DemoPortal portal;
    PageText page;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] { ShowPage(c.target); })
        .Step(
            "own page", [&] { return page.Shows(c.shown) && page.Shows("Retry"); }, [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending() << "\npage: " << page.Now();
}

INSTANTIATE_TEST_SUITE_P(Pages, BadPageShown,
                         ::testing::Values(BadPage{"/empty-error", "(error 503)"},
                                           BadPage{"/hog-memory", "too much memory"}),
                         [](const auto& info) {
                             std::string name = info.param.target + 1;
                             std::erase(name, '-');
                             return name;
                         });

// A server that takes the connection and never answers: at the load's
// limit the own page takes the blank view's place, and stays while the
// page is asked for again behind it.
TEST(SilentServer, GivesWayToTheOwnPageAtTheLoadLimit)
{
    TempConfigHome home;
    WriteLanguage(home, 1);
    DemoPortal portal;
    ScriptedHttpServer silent([](ScriptedHttpServer::Connection& connection) {
        while (connection.Pause(std::chrono::milliseconds(200))) {
        }
    });
    const std::string target = "/index.php?id=2&styl=1";
    const auto usualLimit = toolkit::TBrowserRecovery::LoadLimit();
    toolkit::TBrowserRecovery::SetLoadLimit(std::chrono::seconds(2));
    PageText page;
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown,
              [&] {
                  Form1->WebBrowser1->SetVisible(true);
                  Form1->WebBrowser1->Navigate(silent.Address(target));
              })
        .Step("own page", [&] { return page.Shows("does not answer") && page.Shows("Retry"); })
        .Step(
            "asked for again behind it", [&] { return silent.Requests(target) >= 2; },
            [&] {
                EXPECT_TRUE(page.Shows("does not answer")) << page.Now();
                Application->Terminate();
            });
    script.Start(std::chrono::seconds(20));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    toolkit::TBrowserRecovery::SetLoadLimit(usualLimit);
    EXPECT_TRUE(script.Finished()) << script.Pending() << "\npage: " << page.Now();
}

// The system saying the network is back makes the browser try again at
// once, here where its next try would be half a minute away (a page that ran
// out of memory).
TEST(NetworkBack, RetriesAtOnce)
{
    TempConfigHome home;
    WriteLanguage(home, 1);
    DemoPortal portal;
    PageText page;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] { ShowPage("/hog-memory"); })
        .Step(
            "own page", [&] { return page.Shows("too much memory"); },
            [] {
                GNetworkMonitor* monitor = g_network_monitor_get_default();
                g_signal_emit_by_name(monitor, "network-changed", FALSE);
                g_signal_emit_by_name(monitor, "network-changed", TRUE);
            })
        .Step(
            "asked for again", [&] { return portal.Requests("/hog-memory") == 2; }, [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(25));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

// A page whose script never returns takes a web process, not the program:
// a dialog opens and closes and the program ends as ever.
TEST(BusyPage, LeavesTheProgramsWindowsResponsive)
{
    TempConfigHome home;
    DemoPortal portal;
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] { ShowPage("/hog-cpu"); })
        .Step(
            "page spinning", [&] { return portal.Requests("/hog-cpu-spinning") == 1; },
            // From the loop, not from this step: the dialog runs a loop of its own.
            [] { Glib::signal_idle().connect_once([] { WidgetOf(Form1->lang_006).activate(); }); })
        .Step(
            "About shown", [] { return WindowOf(Form2).get_visible(); }, [] { WindowOf(Form2).close(); })
        .Step(
            "About closed", [] { return !WindowOf(Form2).get_visible(); }, [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(60));
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

} // namespace
