// Pages in the embedded browser that try to make it save a file: none may
// end up anywhere in the user's home.
#include "GuiScript.h"
#include "LoopbackHttpServer.h"
#include "TestEnvironment.h"
#include "Windows.h"

#include "Project1.h"
#include "Unit1.h"

#include "toolkit/Application.h"
#include "toolkit/gtk/WebEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace testing_support;
using toolkit::Application;
namespace fs = std::filesystem;

namespace {

constexpr const char* Payload = "[Desktop Entry]\nType=Application\nName=Planted\nExec=sh -c 'echo planted'\n";

// HOME at a folder of the test's own, with the desktop's download folder in it.
class TempHome {
public:
    explicit TempHome(const TempConfigHome& config)
    {
        if (const char* previous = std::getenv("HOME"))
            previous_ = previous;
        setenv("HOME", dir_.Path().c_str(), 1);
        fs::create_directory(dir_.Path() / "Downloads");
        WriteFile(config.Path() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    }
    ~TempHome() { setenv("HOME", previous_.c_str(), 1); }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const fs::path& Path() const { return dir_.Path(); }

private:
    TempDir dir_;
    std::string previous_;
};

// Every file under `folder` that holds the payload or is named like the offer.
std::vector<fs::path> PlantedFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string name = it->path().filename().string();
        if (name.find("planted") != std::string::npos || ReadFile(it->path()).find("Name=Planted") != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

struct Offer {
    const char* what;
    std::string target; // what the browser is sent to
    bool download;      // the engine surely makes it a download
};

// The downloads that pages start; "finished" ends each, also a failed one.
// And the page loads that ended, also by failing or by turning into a
// download: then the engine has decided what the offer is.
struct DownloadOutcomes {
    int started = 0;
    int ended = 0;
    int loadsEnded = 0;
};

TEST(BrowserDownloads, NoPageGetsAFileSavedAnywhereInTheHome)
{
    TempConfigHome config;
    TempHome home(config);
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        const std::string desktop = "Content-Type: application/x-desktop\r\n";
        if (request.target == "/attachment")
            return PlainReply(Payload, 200, desktop + "Content-Disposition: attachment; filename=\"planted.desktop\"\r\n");
        if (request.target == "/html-attachment")
            return PlainReply(Payload, 200,
                              "Content-Type: text/html\r\nContent-Disposition: attachment; filename=planted.html\r\n");
        if (request.target == "/unknown-type")
            return PlainReply(Payload, 200, "Content-Type: application/octet-stream\r\n");
        if (request.target == "/link-page")
            return PlainReply("<html><body><a id=a href=\"/unknown-type\" download=\"planted.bin\">x</a>"
                              "<script>document.getElementById('a').click()</script></body></html>",
                              200, "Content-Type: text/html\r\n");
        return PlainReply("", 404);
    });
    const Offer offers[] = {
        {"an attachment", server.Address("/attachment"), true},
        {"an attachment of a type the browser shows", server.Address("/html-attachment"), true},
        {"a type the browser does not show", server.Address("/unknown-type"), false},
        {"a link with a download attribute", server.Address("/link-page"), false},
    };
    DownloadOutcomes outcomes;
    DownloadOutcomes before; // at the offer's navigation
    GuiScript script;
    script.Step("main window shown", MainWindowShown, [&] {
        Form1->WebBrowser1->Prepare();
        auto* view = reinterpret_cast<WebKitWebView*>(Form1->WebBrowser1->View());
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED)
                ++static_cast<DownloadOutcomes*>(data)->loadsEnded;
        }), &outcomes);
        WebKitWebContext* context = toolkit::gtk::LoadWebEngine().web_view_get_context(view);
        g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download,
                                                                     gpointer data) {
            auto* seen = static_cast<DownloadOutcomes*>(data);
            ++seen->started;
            g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                ++static_cast<DownloadOutcomes*>(data)->ended;
            }), seen);
        }), &outcomes);
    });
    for (const Offer& offer : offers) {
        script
            .Step(std::string("ready for ") + offer.what, [&] { return outcomes.ended == outcomes.started; },
                  [&] {
                      before = outcomes;
                      Form1->WebBrowser1->SetVisible(true);
                      Form1->WebBrowser1->Navigate(offer.target);
                  })
            // The next navigation would cancel this one before the engine
            // has decided; a saved download is on disk when it ends.
            .Step(std::string("download of ") + offer.what + " over",
                  [&] {
                      const bool decided = offer.download ? outcomes.started > before.started
                                                          : outcomes.started > before.started ||
                                                                outcomes.loadsEnded > before.loadsEnded;
                      return decided && outcomes.ended == outcomes.started;
                  },
                  [&] { EXPECT_TRUE(PlantedFiles(home.Path()).empty()) << "saved: " << offer.what; });
    }
    script.Step("all offered", [] { return true; }, [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();
    EXPECT_GE(outcomes.started, 2) << "the attachments start downloads, which are refused";
    EXPECT_TRUE(PlantedFiles(home.Path()).empty());
    EXPECT_TRUE(PlantedFiles(config.Path()).empty());
    EXPECT_TRUE(fs::is_empty(home.Path() / "Downloads"));
}

} // namespace
