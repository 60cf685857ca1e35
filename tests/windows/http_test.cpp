// The HTTP client on WinInet against services on 127.0.0.1 that answer,
// refuse, stall or drip, read with the download's loop.
#include "Waiting.h"
#include "WinsockHttpServer.h"

#include "platform/Http.h"
#include "platform/win32/WinInetHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::RefusedPort;
using testing_support::WinsockHttpServer;
using Clock = std::chrono::steady_clock;

// Sent as the User-Agent, and also part of what pairs a prefetch with a fetch: the prefetch tests
// rely on both sides passing this same text.
constexpr const char* kAgent = "kalmeo-player.exe";

// What one pass of the copy loop saw, kept so that the tests can judge it after the response is
// gone.
struct Fetched {
    std::string body;
    std::vector<std::uint32_t> reads; // every count, the final 0 included
    std::chrono::milliseconds took{};
    // True when the deadline or the size limit ended the transfer. A refused connection or a
    // failed step leaves it false.
    bool abandoned = false;
};

// A transfer that its deadline should end but does not would hold the test
// until ctest's own time-out: past `bound` the test fails by name at once.
// (The worker may be stuck in WinInet, so the process ends with it.)
template <typename Work>
void WithinOrFail(std::chrono::milliseconds bound, const char* what, Work work)
{
    // Shared with the thread because the waiter may wake and return while set_value is still
    // finishing on the other side; the thread's own copy keeps the promise alive until then.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    // Taking the work by reference is sound only because this function returns after the work has
    // ended, or else ends the process.
    std::thread([&work, done] {
        work();
        done->set_value();
    }).detach();
    if (ended.wait_for(bound) == std::future_status::timeout) {
        ADD_FAILURE() << what << " had not ended " << bound.count() << " ms on: nothing bounds the transfer";
        // _Exit flushes nothing, so without this the failure just added could be lost from the
        // log.
        std::fflush(stdout);
        // Ends the whole test program, so the tests after this one do not run.
        std::_Exit(1);
    }
}

// The real limits end every transfer within ten seconds.
constexpr auto kRealBound = std::chrono::milliseconds(15000);

// Sets no bound of its own: a read that never returns is caught only by WithinOrFail around it in
// Fetch.
Fetched FetchUnbounded(platform::HttpSession& session, const std::string& address);

// The download's copy loop: 1024 bytes at a time until a read gives 0.
Fetched Fetch(platform::HttpSession& session, const std::string& address, std::chrono::milliseconds bound = kRealBound)
{
    // Filled on the other thread and read here only after the promise is fulfilled, which orders
    // the two accesses without a lock.
    Fetched fetched;
    WithinOrFail(bound, "the fetch", [&] { fetched = FetchUnbounded(session, address); });
    return fetched;
}

Fetched FetchUnbounded(platform::HttpSession& session, const std::string& address)
{
    const auto start = Clock::now();
    Fetched fetched;
    // An address that cannot be opened still gives a response, whose first read returns 0; the
    // loop therefore needs no separate path for failure.
    std::unique_ptr<platform::HttpResponse> response = session.OpenUrl(address);
    std::uint8_t buffer[1024];
    std::uint32_t count = 0;
    do {
        count = response->Read(buffer, sizeof buffer);
        // The final 0 is recorded too, so a fetch without a body has exactly one entry.
        fetched.reads.push_back(count);
        fetched.body.append(reinterpret_cast<const char*>(buffer), count);
    } while (count != 0);
    // Asked only after the last read, since a limit may strike during any of them.
    fetched.abandoned = response->Abandoned();
    // Measured from before OpenUrl, so connecting and waiting for the headers count as well.
    fetched.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return fetched;
}

Fetched Fetch(const std::string& address)
{
    // A session with the real limits. It is a temporary that lives until the inner Fetch has
    // returned, so the response never outlives it.
    return Fetch(*platform::OpenHttpSession(kAgent), address);
}

// Letters repeating every 26 bytes. As 1024 is no multiple of 26, byte 1024 is a 'k' and not an
// 'a', so a block lost, doubled or swapped changes the text and not just its length.
std::string Body(std::size_t size)
{
    std::string body;
    for (std::size_t i = 0; i < size; ++i)
        body += static_cast<char>('a' + i % 26);
    return body;
}

// Puts a measured time in the log and in the test's recorded properties. It judges nothing; the
// expectations beside each call do that.
void Report(const char* what, std::chrono::milliseconds took)
{
    std::printf("[ figure ] %s: %lld ms\n", what, static_cast<long long>(took.count()));
    ::testing::Test::RecordProperty(what, std::to_string(took.count()));
}

// The bounds, short so the test need not wait out the real ones.
constexpr auto kDeadline = 2500ms;
// 4.5 s, two seconds past the deadline: a transfer that ends late fails its own expectation, and
// only one that does not end stops the program.
constexpr auto kShortBound = kDeadline + 2s;

// The step limit (1 s) lies well under the whole deadline (2.5 s), so a silent service meets the
// first and a dripping one the second.
platform::win32::TransferLimits Short(std::uint64_t maxBodyBytes = 64 * 1024)
{
    platform::win32::TransferLimits limits;
    limits.stepTimeout = 1s;
    limits.overallTimeout = kDeadline;
    limits.maxBodyBytes = maxBodyBytes;
    return limits;
}

TEST(WinInetHttp, BodiesArriveWholeInReadsOfAtMostTheBuffer)
{
    // Nothing, one byte, exactly one buffer, one byte over it, and many buffers: 1025 bytes need
    // at least two reads before the final 0.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{1025}, std::size_t{60000}}) {
        const std::string body = Body(size);
        WinsockHttpServer server(
            [&](const auto&, auto& connection) { connection.Send(WinsockHttpServer::Reply(body)); });
        const Fetched fetched = Fetch(server.Address("/update_player.php?ver=2.1"));
        EXPECT_EQ(fetched.body, body) << size;
        EXPECT_EQ(fetched.reads.back(), 0u);
        EXPECT_FALSE(fetched.abandoned) << size;
        // Leaves out the last entry, the 0 that ends the body. A 0 any earlier would have stopped
        // the copy loop too soon.
        for (std::size_t i = 0; i + 1 < fetched.reads.size(); ++i) {
            EXPECT_GT(fetched.reads[i], 0u);
            EXPECT_LE(fetched.reads[i], 1024u);
        }
    }
}

TEST(WinInetHttp, ThePlainGetCarriesTheAgentAndNothingAboutTheUser)
{
    WinsockHttpServer server(
        [](const auto&, auto& connection) { connection.Send(WinsockHttpServer::Reply("[verze]\r\nnova=0\r\n")); });
    Fetch(server.Address("/update_player.php?ver=2.1"));
    const auto requests = server.Requests();
    // Asserted because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/update_player.php?ver=2.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), kAgent);
    // The port belongs in Host because it is not the scheme's default.
    EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    for (const char* absent : {"Cookie", "Referer", "Accept-Encoding", "Pragma", "Authorization"})
        EXPECT_EQ(requests[0].Header(absent), "") << absent;
}

TEST(WinInetHttp, ErrorPagesAreBodiesAndRedirectsAreFollowed)
{
    // The client passes on no status, so the body alone must show which of the three answers was
    // received.
    WinsockHttpServer server([](const auto& request, auto& connection) {
        if (request.target == "/moved")
            connection.Send("HTTP/1.1 302 Found\r\nLocation: /here\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        else if (request.target == "/here")
            connection.Send(WinsockHttpServer::Reply("arrived"));
        else
            connection.Send(WinsockHttpServer::Reply("<html>not here</html>", 404));
    });
    EXPECT_EQ(Fetch(server.Address("/missing")).body, "<html>not here</html>");
    EXPECT_EQ(Fetch(server.Address("/moved")).body, "arrived");
}

// As many redirects as the GIO client follows (20): a chain of that many
// arrives, one more gives no reply, and a service that redirects to itself
// is asked 21 times, not for as long as it answers.
TEST(WinInetHttp, RedirectsAreFollowedUpToALimitAndALoopEndsEmpty)
{
    // The requests are the redirects followed plus the first one. Twenty hops make 21 with the
    // reply; with twenty-one hops the 21st request gets a redirect too, which is no longer
    // followed, so the count is again 21 but the body is empty.
    struct Case {
        const char* label;
        int hops;           // redirects before the reply; -1: for ever
        const char* status; // of each redirect
        bool absolute;      // the Location names scheme and host
        const char* body;
        std::size_t requests;
    } cases[] = {
        {"twenty, relative", 20, "302 Found", false, "arrived", 21},
        {"twenty, absolute, 307", 20, "307 Temporary Redirect", true, "arrived", 21},
        {"twenty-one", 21, "301 Moved Permanently", false, "", 21},
        {"to itself", -1, "302 Found", false, "", 21},
        {"to itself, 308", -1, "308 Permanent Redirect", true, "", 21},
    };
    for (const Case& c : cases) {
        // The handler needs the server's address, which exists only once the server is
        // constructed. The pointer is captured by reference and must be set before the first
        // request.
        WinsockHttpServer* self = nullptr;
        WinsockHttpServer server([&](const auto& request, auto& connection) {
            // The target carries the count: "/hop/7" is the request after seven redirects.
            const int hop = std::stoi(request.target.substr(request.target.find_last_of('/') + 1));
            if (c.hops >= 0 && hop >= c.hops) {
                connection.Send(WinsockHttpServer::Reply("arrived"));
                return;
            }
            // For an endless case the target stays the same, so the service redirects to itself.
            const std::string next = c.hops < 0 ? request.target : "/hop/" + std::to_string(hop + 1);
            const std::string location = c.absolute ? self->Address(next) : next;
            // Each redirect has a body of its own, so a client that gave up and handed out the
            // last redirect's page would show "moved" instead of nothing.
            connection.Send(std::string("HTTP/1.1 ") + c.status + "\r\nLocation: " + location +
                            "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        });
        self = &server;
        const Fetched fetched =
            Fetch(*platform::win32::OpenWinInetSession(kAgent, Short()), server.Address("/hop/0"), kShortBound);
        EXPECT_EQ(fetched.body, c.body) << c.label;
        EXPECT_EQ(server.Requests().size(), c.requests) << c.label;
        // Ended by the count, not by the deadline.
        EXPECT_FALSE(fetched.abandoned) << c.label;
    }
}

TEST(WinInetHttp, ARedirectWithoutLocationIsTheReplyAndOneOffTheWebIsNone)
{
    WinsockHttpServer server([](const auto& request, auto& connection) {
        if (request.target == "/nowhere")
            connection.Send("HTTP/1.1 302 Found\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        else
            connection.Send("HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 5\r\n"
                            "Connection: close\r\n\r\nmoved");
    });
    EXPECT_EQ(Fetch(server.Address("/nowhere")).body, "moved");
    // This redirect has a body as well, but with a target that is not followed it must not pass
    // for the reply.
    EXPECT_EQ(Fetch(server.Address("/ftp")).body, "");
}

TEST(WinInetHttp, UnreachableOrUnusableAddressesGiveAnEmptyBody)
{
    // Supplies an address where the connection is refused; the other three fail because of their
    // scheme or form.
    RefusedPort refused;
    for (const std::string& address : {refused.Address("/update_player.php?ver=2.1"), std::string("ftp://127.0.0.1/x"),
                                       std::string("not an address"), std::string("")}) {
        const Fetched fetched = Fetch(address);
        EXPECT_EQ(fetched.body, "") << address;
        // The braces make a list of one entry, the 0 of the first read: the failure shows at once,
        // with no other read before it.
        EXPECT_EQ(fetched.reads, std::vector<std::uint32_t>{0}) << address;
        EXPECT_FALSE(fetched.abandoned) << address;
    }
}

TEST(WinInetHttp, BodiesPastTheSizeLimitAreGivenUp)
{
    // Two full buffers, so the limit falls exactly between reads and the next byte alone decides.
    constexpr std::uint64_t kLimit = 2048;
    struct Case {
        const char* label;
        std::size_t size;
        // Without an announced length the body ends when the connection closes, so the client can
        // learn that it is too long only from the bytes themselves.
        bool announced; // with a Content-Length
        bool abandoned;
    } cases[] = {
        {"exactly the limit", kLimit, true, false},
        {"one byte more, announced", kLimit + 1, true, true},
        {"more, not announced", 3000, false, true},
        {"the limit, not announced", kLimit, false, false},
    };
    for (const Case& c : cases) {
        const std::string body = Body(c.size);
        WinsockHttpServer server([&](const auto&, auto& connection) {
            if (c.announced)
                connection.Send(WinsockHttpServer::Reply(body));
            else
                connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        });
        const Fetched fetched =
            Fetch(*platform::win32::OpenWinInetSession(kAgent, Short(kLimit)), server.Address("/"), kShortBound);
        EXPECT_EQ(fetched.abandoned, c.abandoned) << c.label;
        // How much came out before the limit struck is left open; only its upper bound is fixed.
        if (c.abandoned)
            EXPECT_LE(fetched.body.size(), kLimit) << c.label;
        else
            EXPECT_EQ(fetched.body, body) << c.label;
    }
}

TEST(WinInetHttp, AReplyBrokenOffKeepsWhatArrived)
{
    WinsockHttpServer server([](const auto&, auto& connection) {
        // Announces 1000 bytes and sends 14 before the handler returns. The missing rest must end
        // the body without discarding those 14.
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nthe first part");
    });
    EXPECT_EQ(Fetch(server.Address("/")).body, "the first part");
}

TEST(WinInetHttp, AServiceSilentBeforeItsHeadersEndsAtTheStepTimeOut)
{
    // Far longer than any limit here, so it is always the client that ends the wait.
    WinsockHttpServer server([](const auto&, auto& connection) { connection.Pause(60s); });
    const Fetched fetched =
        Fetch(*platform::win32::OpenWinInetSession(kAgent, Short()), server.Address("/"), kShortBound);
    EXPECT_EQ(fetched.body, "");
    // A failed step is a failure of the network, not a limit.
    EXPECT_FALSE(fetched.abandoned);
    Report("silent before the headers, 1 s step", fetched.took);
    // Allows 3.5 s, more than the 1 s step. That the step and not the deadline ended it is shown
    // by the abandoned flag above.
    EXPECT_LT(fetched.took, kDeadline + 1s);
}

TEST(WinInetHttp, ADrippingBodyEndsAtTheDeadline)
{
    WinsockHttpServer server([](const auto&, auto& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        // A byte every 300 ms keeps each step under its 1 s limit, while the announced 100000
        // bytes would take over eight hours. The loop stops once sending or pausing reports
        // failure.
        while (connection.Send("x") && connection.Pause(300ms)) {
        }
    });
    const Fetched fetched =
        Fetch(*platform::win32::OpenWinInetSession(kAgent, Short()), server.Address("/"), kShortBound);
    EXPECT_TRUE(fetched.abandoned);
    // Every byte comes within the step time-out; only the deadline ends it.
    // (A read waits for its whole buffer, so the bytes may never surface.)
    EXPECT_EQ(fetched.body.find_first_not_of('x'), std::string::npos);
    Report("dripping body, 2.5 s deadline", fetched.took);
    // The lower bound shows that the transfer was not cut short early; the 100 ms allow for coarse
    // timers.
    EXPECT_GE(fetched.took, kDeadline - 100ms);
    EXPECT_LT(fetched.took, kDeadline + 1s);
}

TEST(WinInetHttp, TheRealDeadlineBoundsADrippingServiceToTenSeconds)
{
    WinsockHttpServer server([](const auto&, auto& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        while (connection.Send("x") && connection.Pause(1s)) {
        }
    });
    // No limits are passed, so the session's real ones apply. The window from 9 to 11 s closes
    // well before kRealBound's 15 s would end the program.
    const Fetched fetched = Fetch(server.Address("/update_player.php?ver=2.1"));
    Report("dripping body, real bounds", fetched.took);
    EXPECT_TRUE(fetched.abandoned);
    EXPECT_LE(fetched.took, 11s);
    EXPECT_GE(fetched.took, 9s);
}

TEST(WinInetHttp, AResponseReleasedMidTransferLeavesNothingBehind)
{
    WinsockHttpServer server([](const auto&, auto& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nab");
        while (connection.Pause(100ms)) {
        }
    });
    platform::win32::TransferLimits limits = Short();
    // Shortened further, because each of the three rounds has to run into the deadline.
    limits.overallTimeout = 500ms;
    auto session = platform::win32::OpenWinInetSession(kAgent, limits);
    // The rounds share one session, so a transfer left behind by one must not spoil the next.
    for (int round = 0; round < 3; ++round) {
        std::uint32_t first = 0;
        // Starts at 1 so that the 0 expected later must come from the read itself.
        std::uint32_t second = 1;
        WithinOrFail(limits.overallTimeout + 2s, "the reads", [&] {
            auto response = session->OpenUrl(server.Address("/"));
            std::uint8_t buffer[1024];
            // Asks for exactly the two bytes the service sends, so this read is filled and returns
            // at once.
            first = response->Read(buffer, 2);
            // A read waits until its buffer is full or the body ends: this one
            // is still waiting in the worker when the response goes.
            second = response->Read(buffer, sizeof buffer);
        });
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(second, 0u);
    }
    session.reset();
    // The server's end waits for the abandoned workers' connections to close.
}

// Polls `done` until it holds or five seconds have passed.
bool WaitFor(const std::function<bool()>& done)
{
    return testing_support::PollUntil(done, 5s, 10ms);
}

TEST(WinInetPrefetch, TheRequestGoesOutAheadAndItsReplyServesOneFetch)
{
    const std::string reply = "[verze]\r\nnova=1\r\n";
    WinsockHttpServer server([&](const auto&, auto& connection) { connection.Send(WinsockHttpServer::Reply(reply)); });
    const std::string address = server.Address("/update_player.php?ver=2.1");
    // The handle is kept to the end of the test, as releasing it untaken would withdraw the
    // request.
    const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(kAgent, address);
    // This thread does nothing meanwhile: the request makes its own way.
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; })) << "nothing was sent ahead";
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), kAgent);

    // Fetch opens a session of its own, so the reply sent ahead is found by agent and address, not
    // through a shared session.
    EXPECT_EQ(Fetch(address).body, reply);
    EXPECT_EQ(server.Requests().size(), 1u) << "the fetch sent a request of its own";
    EXPECT_EQ(Fetch(address).body, reply);
    EXPECT_EQ(server.Requests().size(), 2u) << "a reply sent ahead serves one fetch only";
}

TEST(WinInetPrefetch, AnotherAddressOrAgentSendsItsOwnRequest)
{
    // The reply repeats the target, so the body tells which request it belongs to.
    WinsockHttpServer server(
        [](const auto& request, auto& connection) { connection.Send(WinsockHttpServer::Reply(request.target)); });
    // Each case differs from the later fetch in one respect only, agent or address, so each must
    // prevent the match by itself.
    struct Case {
        const char* what;
        std::string agent;
        std::string address;
    } cases[] = {
        {"another agent", "someone-else.exe", server.Address("/update_player.php?ver=2.1")},
        {"another address", kAgent, server.Address("/update_player.php?ver=2.0")},
    };
    for (const Case& c : cases) {
        // The server serves both cases and its list keeps growing, so each case counts from where
        // it began.
        const std::size_t before = server.Requests().size();
        const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(c.agent, c.address);
        EXPECT_EQ(Fetch(server.Address("/update_player.php?ver=2.1")).body, "/update_player.php?ver=2.1") << c.what;
        // Two more: the request sent ahead and the fetch's own. Polled because the first may still
        // be on its way when the fetch has finished.
        EXPECT_TRUE(WaitFor([&] { return server.Requests().size() == before + 2; })) << c.what;
    }
}

TEST(WinInetPrefetch, ItsReplyFollowsTheLimitsItWasSentWith)
{
    const std::string tooLong = Body(5000);
    WinsockHttpServer server(
        [&](const auto&, auto& connection) { connection.Send(WinsockHttpServer::Reply(tooLong)); });
    const std::string address = server.Address("/update_player.php?ver=2.1");
    // 4096 bytes are allowed here and 5000 are sent. The fetch below passes no limits, so an
    // abandoned result can only come from the ones given here.
    const std::unique_ptr<platform::HttpPrefetch> ahead = platform::PrefetchUrl(kAgent, address, Short(4096));
    const Fetched fetched = Fetch(address);
    EXPECT_TRUE(fetched.abandoned);
    EXPECT_EQ(fetched.body, "");
    // The fetch took the failed reply as its own and did not ask again.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The program ends without waiting for an update service that is silent.
TEST(WinInetPrefetch, ReleasedUntakenItWaitsForNothingAndIsNotTakenLater)
{
    // The silent branch holds its connection open without sending a byte, until pausing reports
    // that it should end.
    WinsockHttpServer server([](const auto& request, auto& connection) {
        if (request.target == "/silent")
            while (connection.Pause(100ms)) {
            }
        else
            connection.Send(WinsockHttpServer::Reply("fresh"));
    });
    // Eight seconds, far more than the one second allowed below, so a release that waited for the
    // transfer could not pass unnoticed.
    platform::HttpLimits distant;
    distant.stepTimeout = 8s;
    distant.overallTimeout = 8s;
    auto ahead = platform::PrefetchUrl(kAgent, server.Address("/silent"), distant);
    // The request must have arrived first; otherwise the release might find no transfer under way
    // to wait for.
    ASSERT_TRUE(WaitFor([&] { return server.Requests().size() == 1; }));
    const auto start = Clock::now();
    ahead.reset();
    EXPECT_LT(Clock::now() - start, 1s) << "the release waited for the transfer";

    auto again = platform::PrefetchUrl(kAgent, server.Address("/fresh"));
    // Released at once, perhaps before its request has gone out. A fetch of the same address must
    // still get a whole reply.
    again.reset();
    EXPECT_EQ(Fetch(server.Address("/fresh")).body, "fresh");
}

} // namespace
