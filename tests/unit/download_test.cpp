// DownloadUrlToFile against a real HTTP server on 127.0.0.1 whose every byte
// on the wire the test chooses.
#include "LoopbackHttpServer.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"

#include "Unit4.h"

#include "platform/Http.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the server is expected to find in the User-Agent header of the requests.
constexpr const char* ThisProgram = "kalmeo_unit_tests";

std::string RandomBytes(std::size_t size)
{
    // Seeded with the size, so a given size yields the same bytes in every run and a failure can
    // be repeated.
    std::mt19937 generator(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Waits that tests cut short: a second per step, a few for the whole.
platform::HttpLimits ShortLimits()
{
    platform::HttpLimits limits;
    limits.stepTimeout = std::chrono::seconds(1);
    limits.overallTimeout = std::chrono::seconds(3);
    return limits;
}

// Runs a download that must not raise and returns what the file then holds. A failed transfer also
// passes these checks: DownloadUrlToFile still returns true and leaves a file, which callers
// recognise by its content, often "".
std::string Download(const std::string& address, const fs::path& file,
                     const platform::HttpLimits& limits = platform::HttpLimits{})
{
    EXPECT_TRUE(DownloadUrlToFile(address, file.string(), limits));
    // symlink_status looks at the path itself, not at what a link there points to, so a link left
    // in place fails the check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    return ReadFile(file);
}

// The text of the error DownloadUrlToFile raises, or "" when it raises none.
std::string DownloadError(const std::string& address, const fs::path& file)
{
    // Catches toolkit::Exception alone; an exception of another type goes through to GoogleTest
    // and fails the test.
    try {
        DownloadUrlToFile(address, file.string());
    } catch (const toolkit::Exception& error) {
        return error.what();
    }
    return {};
}

TEST(DownloadUrlToFile, StoresBodiesOfEverySizeByteForByteAndSendsTheProgramsName)
{
    TempDir dir;
    platform::HttpLimits roomy;
    // Twice the largest body below, so that the size limit plays no part in this test.
    roomy.maxBodyBytes = 2 * 1024 * 1024;
    // The empty body, the sizes on either side of 1024, and larger ones that take more than one
    // such block.
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 5000, 1024 * 1024};
    for (std::size_t size : sizes) {
        const std::string body = RandomBytes(size);
        LoopbackHttpServer server([&](const HttpRequestSeen&) { return PlainReply(body); });
        const fs::path file = dir.Path() / ("body-" + std::to_string(size));
        const std::string stored = Download(server.Address("/update_player.php?ver=2.1"), file, roomy);
        EXPECT_EQ(stored.size(), size);
        // Compared inside EXPECT_TRUE, so that a mismatch prints the size and not up to a megabyte
        // of random bytes.
        EXPECT_TRUE(stored == body) << "body of " << size << " bytes differs";

        const std::vector<HttpRequestSeen> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u) << size;
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, "/update_player.php?ver=2.1");
        EXPECT_EQ(requests[0].Header("User-Agent"), ThisProgram);
        // Header gives "" here, so no compression was asked for.
        EXPECT_EQ(requests[0].Header("Accept-Encoding"), "") << "the body must come as the server keeps it";
    }
}

TEST(DownloadUrlToFile, StoresWhateverTheServerAnswersAsItIs)
{
    const std::string page = "<html><body><h1>404 Not Found</h1></body></html>\n";
    // "[verze]\nnova=1\n" compressed: a client that decoded it would store the text.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x8b\x2e\x4b\x2d\xaa\x4a\x8d\xe5"
                              "\xca\xcb\x2f\x4b\xb4\x35\xe4\x02\x00\x05\x27\x38\xaa\x0f\x00\x00\x00",
                              35);
    const std::string sent = RandomBytes(2000);
    struct Case {
        const char* what;
        LoopbackHttpServer::Responder respond;
        std::string stored;
        std::size_t requests;
    } cases[] = {
        {"an error page", [&](const HttpRequestSeen&) { return PlainReply(page, 404); }, page, 1},
        {"a compressed body, not decoded",
         [&](const HttpRequestSeen&) { return PlainReply(gzipped, 200, "Content-Encoding: gzip\r\n"); }, gzipped, 1},
        {"a redirect, followed",
         [&](const HttpRequestSeen& request) {
             // The first request gets the redirect and the second, for /moved, the text; hence the
             // two requests expected of this case.
             return request.target == "/moved" ? PlainReply("[verze]\nnova=1\n")
                                               : PlainReply("", 302, "Location: /moved\r\n");
         },
         "[verze]\nnova=1\n", 2},
        {"a body that breaks off midway, kept up to the break",
         [&](const HttpRequestSeen&) {
             // The head promises 5000 bytes, but only the 2000 of `sent` follow before the
             // connection is closed.
             return HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + sent};
         },
         sent, 1},
        {"a reply without a length, to the end of the connection",
         [&](const HttpRequestSeen&) { return HttpReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + sent}; },
         sent, 1},
        {"a chunked body, joined and stored without its framing",
         [&](const HttpRequestSeen&) {
             // The first chunk is the 7 bytes of "[verze]". The second is 8 bytes, "\nnova=1\n"
             // with both its line feeds, and its size carries an extension to be skipped. The
             // trailer after the last chunk must not reach the file either.
             return HttpReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "7\r\n[verze]\r\n8;name=value\r\n\nnova=1\n\r\n0\r\nX-Trailer: 1\r\n\r\n"};
         },
         "[verze]\nnova=1\n", 1},
        {"an interim answer, then the reply",
         [&](const HttpRequestSeen&) {
             // The 100 answer has a head but is not the reply; the client has to read on to the
             // 200 that follows in the same bytes.
             return HttpReply{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"};
         },
         "abc", 1},
        {"a head ended by bare line feeds",
         [&](const HttpRequestSeen&) { return HttpReply{"HTTP/1.1 200 OK\nContent-Length: 3\n\nabcdef"}; }, "abc", 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        LoopbackHttpServer server(c.respond);
        // All cases write to the same path, so anything left of the previous, perhaps longer,
        // reply would show as well.
        EXPECT_TRUE(Download(server.Address("/update_player.php?ver=2.1"), dir.Path() / "reply") == c.stored) << c.what;
        const std::vector<HttpRequestSeen> requests = server.Requests();
        EXPECT_EQ(requests.size(), c.requests) << c.what;
        for (const HttpRequestSeen& request : requests)
            EXPECT_EQ(request.Header("User-Agent"), ThisProgram) << c.what;
    }
}

// What is not an HTTP reply, or not one to take, leaves the file empty.
TEST(DownloadUrlToFile, BrokenRepliesGiveAnEmptyFile)
{
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"not HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n\r\n"},
        {"a head past 64 KiB", "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(70 * 1024, 'a') + "\r\n\r\nbody"},
        {"two lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"},
        {"chunk framing broken at once", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc"},
        {"a switch to another protocol", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nabc"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpReply{c.reply}; });
        // Download also demands that the call returns true and that the file exists, so a broken
        // reply is not an error to the caller: it is an empty file.
        EXPECT_EQ(Download(server.Address("/update_player.php?ver=2.1"), dir.Path() / "reply"), "") << c.what;
    }
}

TEST(DownloadUrlToFile, EndlessRedirectsAreFollowedTwentyTimesThenGiveAnEmptyFile)
{
    LoopbackHttpServer server([](const HttpRequestSeen& request) {
        // Each answer adds an "x" to the address, so no address comes twice and only a limit on
        // the number of redirects can end the chain.
        return PlainReply("moved", 302, "Location: " + request.target + "x\r\n");
    });
    TempDir dir;
    EXPECT_EQ(Download(server.Address("/update_player.php?ver=2.1"), dir.Path() / "reply"), "");
    // The first request and the twenty redirects followed. The body "moved" of the last answer is
    // not stored.
    EXPECT_EQ(server.Requests().size(), 21u);
}

// The system's HTTP proxy, here named by the environment, gets the whole
// address; the server's name is never looked up here.
TEST(DownloadUrlToFile, GoesThroughTheSystemsHttpProxy)
{
    LoopbackHttpServer proxy([](const HttpRequestSeen&) { return PlainReply("[verze]\nnova=0\n"); });
    const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy.Port());
    // no_proxy is emptied too, as a value inherited from the machine could exempt the host and
    // lead past the proxy.
    ScopedEnvironment variables({{"http_proxy", proxyAddress}, {"no_proxy", ""}});
    TempDir dir;
    EXPECT_EQ(Download("http://update.kalmeo.invalid/update_player.php?ver=2.1", dir.Path() / "reply"),
              "[verze]\nnova=0\n");
    const std::vector<HttpRequestSeen> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A proxy is sent the whole address as the target, where a server asked directly gets just the
    // path and query, as in the tests above.
    EXPECT_EQ(requests[0].target, "http://update.kalmeo.invalid/update_player.php?ver=2.1");
    EXPECT_EQ(requests[0].Header("Host"), "update.kalmeo.invalid");
    EXPECT_EQ(requests[0].Header("User-Agent"), ThisProgram);
}

TEST(DownloadUrlToFile, UnreachableServiceGivesAnEmptyFileAtOnce)
{
    TempDir dir;
    const fs::path file = dir.Path() / "updateplayer.tmp";
    // The old content must go even when no reply comes at all, or it would be taken for an answer
    // to this request.
    WriteFile(file, "left over from an earlier start");
    RefusedPort refused;
    // Three ways to fail: a port that refuses the connection, a text that is no address, and a
    // scheme other than HTTP.
    const std::string addresses[] = {refused.Address("/update_player.php?ver=2.1"), "not an address", "ftp://127.0.0.1/"};
    for (const std::string& address : addresses) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Download(address, file), "") << address;
        // Nothing to wait for: the answer must not come from a time-out.
        EXPECT_LT(Clock::now() - start, platform::HttpLimits{}.stepTimeout) << address;
    }
}

// With the step limit passed in; the executable's tests wait out the real one.
TEST(DownloadUrlToFile, StalledServerIsAbandonedAfterTheStepLimit)
{
    // The `true` in each reply keeps the connection open after its bytes, so the client meets
    // silence and not an end.
    struct Case {
        const char* what;
        HttpReply reply;
        std::string stored;
    } cases[] = {
        {"silent after the connection", {"", true}, ""},
        {"silent after the first bytes of the body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[verze]\n", true}, "[verze]\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const HttpRequestSeen&) { return c.reply; });
        const Clock::time_point start = Clock::now();
        // What had arrived before the silence is kept, so the second case stores "[verze]\n". At
        // the overall limit, by contrast, everything is dropped; see the dripping service below.
        EXPECT_EQ(Download(server.Address("/update_player.php?ver=2.1"), dir.Path() / "reply", ShortLimits()), c.stored)
            << c.what;
        const auto waited = Clock::now() - start;
        // With ShortLimits the wait must fall between 1 s, the step limit, and 3 s, the overall
        // one. That tells which of the two ended it.
        EXPECT_GE(waited, ShortLimits().stepTimeout) << c.what;
        EXPECT_LT(waited, ShortLimits().overallTimeout) << c.what << ": ended by the step limit, keeping what came";
        std::cout << "[ figures  ] " << c.what << ": abandoned after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
        // The server sees the client close the connection, so the abandoned download does not hold
        // it open.
        EXPECT_TRUE(server.WaitForClientHangUps(1, std::chrono::seconds(5))) << c.what;
    }
}

TEST(DownloadUrlToFile, SymbolicLinkAtThePathIsReplacedNotFollowed)
{
    TempDir dir;
    LoopbackHttpServer server([](const HttpRequestSeen&) { return PlainReply("[verze]\nnova=1\n"); });
    const fs::path target = dir.Path() / "someone-elses-file";
    const fs::path missingTarget = dir.Path() / "not-there-yet";
    WriteFile(target, "must stay as it is");
    // One link to a file that exists and one to a file that does not: writing through the first
    // would change its target, through the second would create it.
    for (const fs::path& pointee : {target, missingTarget}) {
        const fs::path file = dir.Path() / "updateplayer.tmp";
        // Removes what is at the path itself: nothing in the first round, in the second the plain
        // file that the download put in place of the link.
        fs::remove(file);
        fs::create_symlink(pointee, file);
        EXPECT_EQ(Download(server.Address("/"), file), "[verze]\nnova=1\n") << pointee;
    }
    EXPECT_EQ(ReadFile(target), "must stay as it is");
    // Nothing may exist under the target's name, not even a link, which is why symlink_status is
    // asked.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missingTarget)));
}

// The test process as the unprivileged user for a while: root passes every
// permission check, so an unwritable folder needs someone else.
class AsNobody {
public:
    // Only the effective user changes. The real one stays root, which is what lets the destructor
    // switch back. When the process does not run as root the call fails and Active() is false.
    AsNobody() { active_ = ::seteuid(65534) == 0; }
    ~AsNobody()
    {
        // Without a switch there is nothing to undo, and a process that never was root could not
        // become it here.
        if (active_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

// Lets this process write files of at most `bytes`; longer writes come up short.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not just for the download, so keep an object of this
    // class in as small a scope as possible.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default this signal ends the process when a write goes past the limit. Ignored, it
        // leaves the write to come back short or with an error, which is what the test is after.
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
        // limit again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Put back after the limit is lifted: in the reverse order, a large write in between could
        // still end the process.
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit saved_{};
    void (*previousSignal_)(int) = nullptr;
};

TEST(DownloadUrlToFile, FileFailuresRaiseTheRunTimeTextsAfterTheConnectionIsClosed)
{
    TempDir dir;
    const std::string body = RandomBytes(5000);
    // The server keeps every connection open, so a hang-up can only come
    // from the client closing it.
    LoopbackHttpServer server([&](const HttpRequestSeen&) {
        // Content-Length matches the 5000 bytes of the body, so the reply is complete and what
        // goes wrong below is the file, not the transfer.
        return HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, true};
    });
    const std::string address = server.Address("/update_player.php?ver=2.1");
    // The server counts hang-ups over its whole life, so each case waits for one more than the
    // case before.
    int hangUps = 0;

    // The folder is missing.
    EXPECT_EQ(DownloadError(address, dir.Path() / "missing" / "updateplayer.tmp"), "No such file or directory");
    // A hang-up needs a connection, so this also shows that the server was contacted although the
    // file could not be created.
    EXPECT_TRUE(server.WaitForClientHangUps(++hangUps, std::chrono::seconds(5)));

    // The folder cannot be written; the file already in it stays as it was.
    const fs::path locked = dir.Path() / "locked";
    fs::create_directory(locked);
    // Others may enter and read the folder but not write to it, so the unprivileged user can reach
    // the path and is refused only when it comes to the file.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Written while the process is still root, as the next block gives up that right.
    WriteFile(locked / "updateplayer.tmp", "earlier reply");
    {
        // The switch ends with the block, so the cases after it run as the original user again.
        AsNobody nobody;
        // The case needs a test run as root; otherwise it fails here, and does not pass for the
        // wrong reason.
        ASSERT_TRUE(nobody.Active());
        EXPECT_EQ(DownloadError(address, locked / "updateplayer.tmp"), "File access denied");
    }
    EXPECT_EQ(ReadFile(locked / "updateplayer.tmp"), "earlier reply");
    EXPECT_TRUE(server.WaitForClientHangUps(++hangUps, std::chrono::seconds(5)));

    // A write fails with the system's error.
    EXPECT_EQ(DownloadError(address, "/dev/full"), "No space left on device");
    EXPECT_TRUE(server.WaitForClientHangUps(++hangUps, std::chrono::seconds(5)));

    // A write stores fewer bytes than asked; what was written stays.
    const fs::path shortFile = dir.Path() / "short";
    {
        // Less than the 5000 bytes of the body, so the file is created and filled to 1500 bytes
        // before the writing falls short.
        FileSizeLimit limit(1500);
        EXPECT_EQ(DownloadError(address, shortFile), "Disk full");
    }
    // The file is not removed after the error: it keeps exactly the first 1500 bytes.
    EXPECT_TRUE(ReadFile(shortFile) == body.substr(0, 1500));
    EXPECT_TRUE(server.WaitForClientHangUps(++hangUps, std::chrono::seconds(5)));
}

long long Milliseconds(Clock::duration time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

TEST(DownloadUrlToFile, DrippingServiceIsGivenUpAtTheOverallLimitAndCountsAsNoReply)
{
    // Every byte resets the step timer; only the overall limit ends these.
    struct Case {
        const char* what;
        // Says whether the head comes in one piece or is dripped too, so that the limit strikes
        // once while the head is being read and once within the body.
        bool headAtOnce;
    } cases[] = {{"the whole reply dripped", false}, {"the body dripped after the head", true}};
    // The step limit well above the byte's second, so that only the whole one ends the wait.
    platform::HttpLimits limits = ShortLimits();
    // A byte each second never lets 2 s of silence pass, and the overall limit of 3 s is left to
    // end the wait. With the 1 s of ShortLimits, either might come first.
    limits.stepTimeout = std::chrono::seconds(2);
    TempDir dir;
    for (const Case& c : cases) {
        ScriptedHttpServer server(DripOneBytePerSecond(c.headAtOnce));
        const fs::path file = dir.Path() / "updateplayer.tmp";
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Download(server.Address("/update_player.php?ver=2.1"), file, limits), "")
            << c.what << ": bytes that came before the limit are no reply";
        const auto waited = Clock::now() - start;
        // The 50 ms allow for an end slightly before the limit; the next check allows a second for
        // one after it.
        EXPECT_GE(waited, limits.overallTimeout - std::chrono::milliseconds(50)) << c.what;
        EXPECT_LT(waited, limits.overallTimeout + std::chrono::seconds(1)) << c.what;
        std::cout << "[ figures  ] " << c.what << ": given up after " << Milliseconds(waited) << " ms\n";
        EXPECT_TRUE(server.WaitUntilAllEnded(std::chrono::seconds(2))) << c.what << ": the connection stays open";
    }
}

TEST(DownloadUrlToFile, BodyPastTheSizeLimitCountsAsNoReplyAndIsNotReadToItsEnd)
{
    // The default limit, which the downloads below run with as they pass none of their own.
    const std::uint64_t limit = platform::HttpLimits{}.maxBodyBytes;
    // The text before the filler is 15 bytes long, 8 for "[verze]\n" and 7 for "nova=1\n", so the
    // whole is exactly `limit` bytes.
    const std::string atLimit = "[verze]\nnova=1\n" + std::string(limit - 15, ';');
    const std::string pastLimit = atLimit + ";";
    TempDir dir;
    const fs::path file = dir.Path() / "updateplayer.tmp";
    {
        LoopbackHttpServer server([&](const HttpRequestSeen&) { return PlainReply(atLimit); });
        EXPECT_TRUE(Download(server.Address("/"), file) == atLimit) << "a body of exactly the limit is stored";
    }
    // An announced length can be refused from the head alone; without one the client has to count
    // the bytes as they come. Both must end in an empty file.
    for (bool announced : {true, false}) {
        LoopbackHttpServer server([&](const HttpRequestSeen&) {
            return HttpReply{"HTTP/1.1 200 OK\r\n" +
                             (announced ? "Content-Length: " + std::to_string(pastLimit.size()) + "\r\n" : "") +
                             "Connection: close\r\n\r\n" + pastLimit};
        });
        EXPECT_EQ(Download(server.Address("/"), file), "") << "one byte past the limit, length announced: " << announced;
    }
    // 100 MB: given up early, the connection dropped, nothing kept.
    for (bool announced : {true, false}) {
        ScriptedHttpServer server(Flood(100, announced));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Download(server.Address("/update_player.php?ver=2.1"), file), "") << "length announced: " << announced;
        std::cout << "[ figures  ] 100 MB, length announced " << announced << ": given up after "
                  << Milliseconds(Clock::now() - start) << " ms\n";
        // The connection ending within 2 s shows that the client let go of it and did not leave
        // the server sending.
        EXPECT_TRUE(server.WaitUntilAllEnded(std::chrono::seconds(2))) << "the client reads on; announced: " << announced;
    }
}

// Name resolution inside the overall limit: the test runs itself again in a
// network and mount namespace of its own, where the only name server is a
// silent socket on 127.0.0.1 and the resolver would wait 30 s for it.
constexpr const char* InNamespace = "KALMEO_TEST_SILENT_NAME_SERVER";

TEST(DownloadUrlToFile, NameServerThatNeverAnswersEndsAtTheOverallLimit)
{
    // The variable marks the inner run. Without this test the program would go on starting itself
    // without end.
    if (std::getenv(InNamespace) == nullptr) {
        // A trial run, as making the namespaces takes rights that the test may not have; it is
        // then skipped and not failed.
        if (std::system("unshare --net --mount true 2>/dev/null") != 0)
            GTEST_SKIP() << "no network namespace can be made here (unshare --net --mount needs CAP_SYS_ADMIN)";
        TempDir dir;
        // One attempt of 30 s: left to itself, the resolver would wait far longer than the 2 s
        // overall limit set below.
        WriteFile(dir.Path() / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
        // Resolved here, in the test process: used inside the command, /proc/self would stand for
        // whichever program reads it there.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // An address besides loopback, or the resolver sees no network at
        // all and gives up at once.
        const std::string command =
            "unshare --net --mount --propagation private sh -c '"
            "ip link set lo up && ip addr add 10.203.0.1/32 dev lo && mount --bind " + (dir.Path() / "resolv.conf").string() + " /etc/resolv.conf && " +
            InNamespace + "=1 exec " + self + " --gtest_filter=DownloadUrlToFile.NameServerThatNeverAnswersEndsAtTheOverallLimit' 2>&1";
        // The command's exit status is added to the output, where the check below can find it.
        const std::string output = RunCommand(command + "; echo exit=$?");
        std::cout << output;
        EXPECT_NE(output.find("exit=0"), std::string::npos) << "the run in the namespace failed";
        // The exit status alone is not enough: a filter that matched no test, for instance after a
        // renaming, would end with 0 as well. Keep the name in the command in step with this
        // test's.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos);
        return;
    }
    // In the namespace: the name server takes queries and never answers.
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A resolver may turn to TCP, so that port is taken as well. Connections are queued by listen
    // but not accepted, so they stay as silent as the UDP socket.
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(tcp, 8), 0);
    // Makes sure that the mounted resolv.conf is in force; with the machine's own, the silent
    // server would not be asked and the timing would mean nothing.
    ASSERT_NE(ReadFile("/etc/resolv.conf").find("nameserver 127.0.0.1"), std::string::npos);

    TempDir dir;
    const fs::path file = dir.Path() / "updateplayer.tmp";
    // A valid earlier reply, which must be gone afterwards and not pass for a new one.
    WriteFile(file, "[verze]\nnova=1\n");
    platform::HttpLimits limits; // the real step limit, which resolution is outside of
    limits.overallTimeout = std::chrono::seconds(2);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Download("http://update.kalmeo.test/update_player.php?ver=2.1", file, limits), "");
    const auto waited = Clock::now() - start;
    // Less than 3 s in all, against the 30 s the resolver would take: the client does not wait for
    // the resolver to finish.
    EXPECT_LT(waited, limits.overallTimeout + std::chrono::seconds(1));
    std::cout << "[ figures  ] silent name server: given up after " << Milliseconds(waited) << " ms\n";
    // The resolver's thread still waits; leave without joining it.
    std::cout.flush();
    ::close(udp);
    ::close(tcp);
}

} // namespace
