// A web engine started ahead of a page: left unused, its processes go again;
// the next page starts another and plays; a page asked for while it starts
// plays.
#include "DemoPortal.h"
#include "GuiScript.h"

#include "Project1.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"
#include "toolkit/WebBrowser.h"
#include "toolkit/gtk/WebEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace testing_support;
using toolkit::Application;

namespace {

// The main window's layout, for its browser's place alone.
class TBrowserWindow : public toolkit::TForm {
public:
    TBrowserWindow() : TForm("Unit1.ui", "Form1"), browser(Control<toolkit::TWebBrowser>("WebBrowser1")) {}
    toolkit::TWebBrowser* browser;
};

TBrowserWindow* BrowserWindow = nullptr;

// The web engine's page processes among this process's descendants.
int WebProcesses()
{
    std::map<int, int> parents;
    std::map<int, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...
        const std::size_t open = line.find('('), close = line.rfind(')');
        const int pid = std::atoi(line.c_str());
        names[pid] = line.substr(open + 1, close - open - 1);
        parents[pid] = std::atoi(line.c_str() + line.find(' ', close + 2) + 1);
    }
    int count = 0;
    for (const auto& [pid, name] : names) {
        if (name.rfind("WebKitWebProces", 0) != 0)
            continue;
        for (int p = parents[pid]; p > 1; p = parents[p]) {
            if (p == getpid()) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The demo portal's page of station `id`.
std::string PortalStation(int id)
{
    return "http://" + PortalHostOnly() + ":" + std::to_string(PortalPort()) + "/index.php?id=" +
           std::to_string(id) + "&styl=0";
}

// Long enough for the web process to come up on a slow machine first.
constexpr unsigned LetGoSeconds = 2;

void StartWithEngineLetGoSoon()
{
    toolkit::TApplicationIdentity identity = KalmeoPlayerIdentity();
    identity.browser.unusedEngineSeconds = LetGoSeconds;
    Application->Initialize(identity);
    Application->SetTitle("prepared browser");
    Application->CreateForm(BrowserWindow);
}

TEST(PreparedBrowser, OnceShownTheEngineStartsByItselfAndUnusedGoesAgain)
{
    StartWithEngineLetGoSoon();
    toolkit::TWebBrowser* browser = BrowserWindow->browser;
    browser->SetVisible(false);
    browser->PrepareOnceShown();
    EXPECT_EQ(browser->View(), nullptr);
    GuiScript script;
    script.Step("web process up", [] { return WebProcesses() == 1; })
        .Step("engine let go", [&] { return browser->View() == nullptr; })
        .Step("web process gone", [] { return WebProcesses() == 0; }, [] { Application->Terminate(); });
    script.Start(std::chrono::seconds(20));
    Application->Run();
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

TEST(PreparedBrowser, AnUnusedEngineGoesAfterItsTimeAndTheNextPagePlays)
{
    StartWithEngineLetGoSoon();
    DemoPortal portal;
    toolkit::TWebBrowser* browser = BrowserWindow->browser;
    const std::string station = PortalStation(1);
    std::chrono::steady_clock::time_point navigated;

    GuiScript script;
    script
        .Step("window shown", [] { return BrowserWindow->Visible(); }, [&] {
            browser->SetVisible(false);
            browser->Prepare();
            EXPECT_NE(browser->View(), nullptr);
        })
        .Step("web process up", [] { return WebProcesses() == 1; })
        .Step("engine let go", [&] { return browser->View() == nullptr; })
        .Step("web process gone", [] { return WebProcesses() == 0; }, [&] {
            // Prepared again and used at once: the pending let-go must not
            // take the page.
            browser->Prepare();
            browser->SetVisible(true);
            browser->Navigate(station);
            navigated = std::chrono::steady_clock::now();
        })
        .Step("audio flowing", [&] {
            return portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing" && e.station == 1; }) > 0;
        })
        .Step("the let-go time after the page, and more", [&] {
            return std::chrono::steady_clock::now() - navigated > std::chrono::seconds(LetGoSeconds + 1);
        }, [&] {
            EXPECT_NE(browser->View(), nullptr);
            EXPECT_EQ(WebProcesses(), 1);
            EXPECT_EQ(portal.Count([](const PortalEvent& e) { return e.event == "stream-ended"; }), 0);
            Application->Terminate();
        });
    script.Start(std::chrono::seconds(20));
    Application->Run();
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

// The engine prepares itself with pages of its own while it starts; a page
// asked for meanwhile must be the one that stays and plays.
TEST(PreparedBrowser, APageAskedForWhileTheEngineStartsIsTheOneThatPlays)
{
    StartWithEngineLetGoSoon();
    DemoPortal portal;
    toolkit::TWebBrowser* browser = BrowserWindow->browser;
    const std::string station = PortalStation(2);
    auto flowing = [&] {
        return portal.Count([](const PortalEvent& e) { return e.event == "stream-flowing" && e.station == 2; });
    };
    std::chrono::steady_clock::time_point flowed;
    // The engine's own warm-up page in the view means the station was
    // dropped: said at once rather than at the script's time-out.
    bool dropped = false;
    const auto onStation = [&] {
        gchar* title = nullptr;
        if (auto* view = reinterpret_cast<GObject*>(browser->View()))
            g_object_get(view, "title", &title, nullptr);
        if (title != nullptr && g_str_equal(title, toolkit::gtk::WarmUpPageTitle) && !dropped) {
            dropped = true;
            ADD_FAILURE() << "the engine's warm-up page replaced the station";
            Application->Terminate();
        }
        g_free(title);
        return !dropped;
    };

    GuiScript script;
    script
        .Step("window shown", [] { return BrowserWindow->Visible(); }, [&] {
            browser->SetVisible(false);
            browser->Prepare();
            browser->SetVisible(true);
            browser->Navigate(station);
        })
        .Step("audio flowing", [&] { return onStation() && flowing() > 0; },
              [&] { flowed = std::chrono::steady_clock::now(); })
        .Step("a second on",
              [&] { return onStation() && std::chrono::steady_clock::now() - flowed > std::chrono::seconds(1); },
              [&] {
                  EXPECT_EQ(portal.Count([](const PortalEvent& e) { return e.event == "stream-ended"; }), 0);
                  EXPECT_EQ(flowing(), 1);
                  Application->Terminate();
              });
    script.Start(std::chrono::seconds(20));
    Application->Run();
    EXPECT_TRUE(script.Finished()) << script.Pending();
}

} // namespace
