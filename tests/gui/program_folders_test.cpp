// Where the program keeps what it stores per user: its settings, and the
// embedded browser's data and cache, each in a folder named by the build's
// KALMEO_PROGRAM_FOLDER (the tests' copy has a name of its own, so a folder
// named any other way is seen here).
#include "GuiScript.h"
#include "LoopbackHttpServer.h"
#include "TestEnvironment.h"
#include "Windows.h"

#include "BuildConfig.h"
#include "Project1.h"
#include "Unit1.h"

#include "toolkit/Application.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using namespace testing_support;
using toolkit::Application;
namespace fs = std::filesystem;

namespace {

// The top folders under `folder` that hold anything.
std::set<std::string> FoldersIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

bool HoldsAFile(const fs::path& folder)
{
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error))
            return true;
    }
    return false;
}

TEST(ProgramFolders, TheBrowsersDataLivesInTheProgramFolder)
{
    ASSERT_STRNE(build::ProgramFolder, "kalmeo-player") << "the tests' copy must name its folder its own way";
    TempConfigHome config;
    TempDir home, data, cache;
    ScopedEnvironment environment({{"HOME", home.Path().string()},
                                   {"XDG_DATA_HOME", data.Path().string()},
                                   {"XDG_CACHE_HOME", cache.Path().string()}});
    // A page that stores something of its own; the engine writes its data
    // folder as soon as it starts a page.
    LoopbackHttpServer server([](const HttpRequestSeen&) {
        return PlainReply("<html><body><script>localStorage.setItem('station', 'played');</script></body></html>",
                          200, "Content-Type: text/html\r\n");
    });
    GuiScript script;
    script
        .Step("main window shown", MainWindowShown,
              [&] {
                  Form1->WebBrowser1->SetVisible(true);
                  Form1->WebBrowser1->Navigate(server.Address("/page"));
              })
        .Step("the engine's data written", [&] { return HoldsAFile(data.Path()); },
              [] { Application->Terminate(); });
    script.Start();
    EXPECT_EQ(RunKalmeoPlayer(), 0);
    EXPECT_TRUE(script.Finished()) << script.Pending();

    // Nothing of the program's lands beside its folders: not in the home,
    // not under the application id or the process's name. (Other libraries
    // keep their caches there too, dconf's for one.)
    EXPECT_EQ(FoldersIn(data.Path()), (std::set<std::string>{build::ProgramFolder}));
    EXPECT_TRUE(FoldersIn(home.Path()).empty()) << *FoldersIn(home.Path()).begin();
    for (const fs::path& folder : {cache.Path(), config.Path()}) {
        for (const std::string& name : FoldersIn(folder)) {
            if (name != build::ProgramFolder) {
                EXPECT_EQ(name.find("kalmeo"), std::string::npos) << folder / name;
                EXPECT_NE(name, build::ApplicationId) << folder / name;
                EXPECT_NE(name, g_get_prgname()) << folder / name;
            }
        }
    }
}

} // namespace
