// A request sent ahead: it goes out on its own while the caller does other
// work, and the download of the same address by the same program takes its
// reply, once, under the download's rules.
#include "LoopbackHttpServer.h"
#include "TestEnvironment.h"
#include "X11Input.h"

#include "Unit4.h"

#include "platform/Http.h"
#include "platform/linux/MessageWindows.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Must match the name DownloadUrlToFile goes by in this test binary. A request sent ahead under
// another name is not taken, so the tests that count a single request would then see two.
constexpr const char* ThisProgram = "kalmeo_unit_tests";
constexpr const char* Reply = "[verze]\nnova=1\n";

// Success is expected even where the server gives no usable reply: that case shows up as empty
// content, not as a false result. The check is non-fatal, so the file is read either way.
std::string Download(const std::string& address, const fs::path& file)
{
    EXPECT_TRUE(DownloadUrlToFile(address, file.string()));
    return ReadFile(file);
}

TEST(HttpPrefetch, RequestGoesOutWhileTheCallerIsBusyAndItsReplyIsTakenOnce)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return PlainReply(Reply); });
    const std::string address = server.Address("/update_player.php?ver=2.1");
    TempDir dir;
    // The handle has to stay alive until the download has run, because releasing it untaken drops
    // the request.
    const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(ThisProgram, address);
    // This thread runs no loop meanwhile: the request must make its own way.
    EXPECT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));

    EXPECT_EQ(Download(address, dir.Path() / "first"), Reply);
    EXPECT_EQ(server.Requests().size(), 1u) << "the download sent a request of its own";
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), ThisProgram);

    // The handle is still in scope here, but its reply went to the first download, so this one has
    // to ask the server again.
    EXPECT_EQ(Download(address, dir.Path() / "second"), Reply);
    EXPECT_EQ(server.Requests().size(), 2u) << "a reply sent ahead serves one download only";
}

TEST(HttpPrefetch, AnotherAddressOrProgramSendsItsOwnRequest)
{
    // The body echoes the requested target, so a reply wrongly taken from the ver=2.0 request
    // would show in the downloaded text.
    LoopbackHttpServer server([](const HttpRequestSeen& request) { return PlainReply(request.target); });
    TempDir dir;
    struct Case {
        const char* what;
        std::string agent;
        std::string address;
    } cases[] = {
        {"another program", "someone-else", server.Address("/update_player.php?ver=2.1")},
        {"another address", ThisProgram, server.Address("/update_player.php?ver=2.0")},
    };
    for (const Case& c : cases) {
        // Both cases share one server, so requests are counted from here: 0 to 2 in the first
        // case, 2 to 4 in the second.
        const std::size_t before = server.Requests().size();
        const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(c.agent, c.address);
        EXPECT_EQ(Download(server.Address("/update_player.php?ver=2.1"), dir.Path() / "reply"),
                  "/update_player.php?ver=2.1")
            << c.what;
        // The request sent ahead and the download's own may arrive in either order, hence the
        // wait. In the first case both have the same address and body, so only the count of two
        // shows that the reply was not taken.
        EXPECT_TRUE(WaitUntil([&] { return server.Requests().size() == before + 2; })) << c.what;
    }
}

TEST(HttpPrefetch, RepliesFollowTheDownloadsRules)
{
    // The reply promises 5000 bytes and closes after these 3000, which must still be stored.
    const std::string part = std::string(3000, 'p');
    // 65537 bytes, one past the limit. The reply carries no Content-Length, so its size shows only
    // as the body arrives.
    const std::string tooLong = std::string(64 * 1024 + 1, 'x');
    struct Case {
        const char* what;
        std::string reply;
        std::string stored;
    } cases[] = {
        {"an error page is a reply", PlainReply("<h1>404</h1>", 404).bytes, "<h1>404</h1>"},
        {"cut short, what came stays",
         "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + part, part},
        {"past 64 KiB, no reply", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + tooLong, ""},
        {"not HTTP, no reply", "SSH-2.0-OpenSSH_9.2\r\n\r\n", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpReply{c.reply}; });
        const std::string address = server.Address("/update_player.php?ver=2.1");
        const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(ThisProgram, address);
        // Each case writes to the same file, so an empty result after the 3000-byte case also
        // shows that older content does not survive. Comparing inside EXPECT_TRUE keeps a long
        // body out of the failure message.
        EXPECT_TRUE(Download(address, dir.Path() / "reply") == c.stored) << c.what;
        // A refused reply still counts as the answer: the download must not ask a second time.
        EXPECT_EQ(server.Requests().size(), 1u) << c.what;
    }
}

// The wait for a reply sent ahead runs the caller's loop for the desktop's
// traffic, with the program's own messages held, as any download's wait.
TEST(HttpPrefetch, WaitRunsTheCallersLoopWithMessagesHeld)
{
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply{"", true}; });
    const std::string address = server.Address("/update_player.php?ver=2.1");
    struct Seen {
        int turns = 0;
        bool held = true;
    } seen;
    // The timer sits on GLib's default main context, so it fires only while something runs that
    // loop. At 20 ms, a wait of one second leaves room for about 50 turns; the test asks for 5.
    const guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<Seen*>(data);
            ++seen->turns;
            // One turn without the hold makes this false for good. It starts true, so it means
            // something only together with the check on turns.
            seen->held = seen->held && platform::desktop::MessagesHeld();
            return G_SOURCE_CONTINUE;
        },
        &seen);
    platform::HttpLimits limits;
    // Download takes no limits of its own, so the wait is bounded by those given to the request
    // sent ahead.
    limits.stepTimeout = std::chrono::seconds(1);
    TempDir dir;
    {
        const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(ThisProgram, address, limits);
        EXPECT_EQ(Download(address, dir.Path() / "reply"), "") << "a silent server gives no reply";
    }
    // The callback keeps returning G_SOURCE_CONTINUE and points at a local, so the timer must go
    // before that local does.
    g_source_remove(timer);
    EXPECT_GE(seen.turns, 5) << "the loop stood still during the wait";
    EXPECT_TRUE(seen.held);
    EXPECT_FALSE(platform::desktop::MessagesHeld());
}

TEST(HttpPrefetch, ReleasedUntakenItHangsUpAtOnce)
{
    // The server never answers and the limits are far: only the release can
    // end the request in time.
    LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply{"", true}; });
    platform::HttpLimits far;
    far.stepTimeout = std::chrono::seconds(8);
    far.overallTimeout = std::chrono::seconds(8);
    auto ahead = platform::PrefetchUrl(ThisProgram, server.Address("/update_player.php?ver=2.1"), far);
    // Fatal on failure, since without a request at the server there would be no open connection to
    // hang up.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
    const Clock::time_point start = Clock::now();
    ahead.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the release waited for a time-out";
    // The two bounds add up to 4 seconds, half of the 8-second limits, which keeps a hang-up
    // caused by the release apart from one caused by a time-out.
    EXPECT_TRUE(server.WaitForClientHangUps(1, std::chrono::seconds(2)));
}

} // namespace
