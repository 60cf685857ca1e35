// The program's HTTP client beside libsoup 3 as a reference: one corpus of
// replies from a scripted server on 127.0.0.1, fetched by DownloadUrlToFile
// and by libsoup read the same way (every byte until the end or the first
// failure, whatever the status). What they store must be the same, or differ
// as the table says and for the reason it gives.
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"

#include "Unit4.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Script = ScriptedHttpServer::Script;
// Makes a fresh script for each server, so that both clients meet the same one.
using Maker = std::function<Script()>;
using namespace std::chrono_literals;

// Plays scripted replies to two clients, DownloadUrlToFile and libsoup, and compares the bytes
// they store. For each row a Maker builds a script that a new ScriptedHttpServer plays to the
// program, then the same is done afresh for libsoup. A row without a Difference asks for equal
// bytes; a row with one fixes both results and prints the reason. Both clients work with
// StepLimit, so a server that falls silent must time them out alike. The last test looks for
// libsoup among the libraries of the player's binary.
constexpr std::chrono::seconds StepLimit{1};
// 17 bytes, 9 for the section line and 8 for the key, or 11 in hexadecimal; the lengths and chunk
// sizes written out in the corpus rest on that.
const std::string Ini = "[verze]\r\nnova=1\r\n";

// The silent replies keep quiet for 5 s, past both limits. The reply sent in four pieces with 200
// ms after each takes about 0.8 s and stays within both.
platform::HttpLimits Limits()
{
    platform::HttpLimits limits;
    limits.stepTimeout = StepLimit;
    limits.overallTimeout = 4s;
    return limits;
}

// What a client built on libsoup the same way would store: its session's
// time-out at the same step limit, bodies as sent (no decoding).
std::string FetchWithSoup(const std::string& address)
{
    // The option list is variadic and "timeout" is a guint property, so the wider count is cast to
    // the type GObject reads; the unit is seconds.
    SoupSession* session = soup_session_new_with_options("timeout", static_cast<guint>(StepLimit.count()), nullptr);
    // With the decoder left in, libsoup would try to unpack the row marked Content-Encoding: gzip
    // and would no longer give the bytes as sent.
    soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
    std::string stored;
    if (SoupMessage* message = soup_message_new(SOUP_METHOD_GET, address.c_str())) {
        soup_message_headers_replace(soup_message_get_request_headers(message), "User-Agent", "reference");
        // An HTTP error status is no failure for libsoup and gives a stream too. Null means that
        // no reply could be had, and stored then stays empty.
        if (GInputStream* body = soup_session_send(session, message, nullptr, nullptr)) {
            char buffer[1024];
            gssize count = 0;
            // Ends on 0 at the end of the body and on -1 at a failure, and either way keeps what
            // was appended before; that is how a body cut short still counts.
            while ((count = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
                stored.append(buffer, static_cast<std::size_t>(count));
            g_object_unref(body);
        }
        g_object_unref(message);
    }
    g_object_unref(session);
    return stored;
}

// Asks for true from every row, also for replies that are broken or never come: an oversized one,
// for instance, shows as an empty file and not in the return value.
std::string FetchWithTheProgram(const std::string& address, const fs::path& file)
{
    EXPECT_TRUE(DownloadUrlToFile(address, file.string(), Limits()));
    return ReadFile(file);
}

// Sends `bytes` and ends the connection.
Maker Bytes(std::string bytes)
{
    return [bytes] { return Script([bytes](ScriptedHttpServer::Connection& connection) { connection.Send(bytes); }); };
}

// Sends `bytes`, then keeps the connection open and silent.
Maker BytesThenSilence(std::string bytes, std::chrono::milliseconds silence)
{
    return [bytes, silence] {
        return Script([bytes, silence](ScriptedHttpServer::Connection& connection) {
            if (connection.Send(bytes))
                connection.Pause(silence);
        });
    };
}

// Sends the pieces with a pause after each.
Maker Slowly(std::vector<std::string> pieces, std::chrono::milliseconds pause)
{
    return [pieces, pause] {
        return Script([pieces, pause](ScriptedHttpServer::Connection& connection) {
            for (const std::string& piece : pieces) {
                if (!connection.Send(piece) || !connection.Pause(pause))
                    return;
            }
        });
    };
}

// The first `redirects` requests are sent on with `location`, the next gets `last`.
Maker Redirected(int redirects, std::string location, std::string last, int status = 302)
{
    return [=] {
        // Made inside the Maker and not outside it, so each server counts from 0; otherwise the
        // second client would start where the first left off. The pointer lets copies of one
        // script share the count.
        auto served = std::make_shared<std::atomic<int>>(0);
        return Script([=](ScriptedHttpServer::Connection& connection) {
            // With redirects at 1 the first run reads 0 and sends the client on, the second reads
            // 1 and gives the last reply. Connection: close makes the client open a new connection
            // for the next hop.
            if ((*served)++ < redirects)
                connection.Send("HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
                                "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
            else
                connection.Send(last);
        });
    };
}

std::string Reply(const std::string& body, const std::string& head = "HTTP/1.1 200 OK\r\n")
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A difference between the two clients, kept on purpose.
struct Difference {
    const char* reason;
    std::string program;   // what the program stores
    std::string reference; // what libsoup gives
};

struct Case {
    const char* name;
    Maker script;
    std::optional<Difference> difference;
};

// Short texts as they are, with \r and \n spelt out; longer ones by size.
std::string Summary(const std::string& bytes)
{
    // Keeps table rows and failure messages short: the 17 bytes of Ini are written out, a body of
    // 102417 bytes is given by its size.
    if (bytes.size() > 24)
        return std::to_string(bytes.size()) + " bytes";
    std::string text = "\"";
    for (char c : bytes) {
        // Raw line ends would break the Markdown row the text goes into. Bytes outside 0x20 to
        // 0x7E become a question mark, so the 8 bytes of the gzip row print as eight of them.
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            text += "?";
        else
            text += c;
    }
    return text + "\"";
}

TEST(HttpReference, ProgramStoresWhatLibsoupGivesSaveWhereTheTableSaysWhy)
{
    // 17 + 102400 = 102417 bytes, 19011 in hexadecimal, which is the size line of the chunked row;
    // if the padding changes, that line must change with it. The first 65536 bytes serve as the
    // body of exactly 64 KiB.
    const std::string big = Ini + std::string(100 * 1024, ';');
    const std::string part = Ini + std::string(2000, ';');
    // Some numbers to know: a Content-Length of 8 frames "[verze]\r" out of the 17 bytes of Ini,
    // and the chunk cut short promises 20 in hexadecimal, 32 bytes, but brings 3. Following twenty
    // redirects to the end takes 21 requests; twenty-one redirects go past the program's maximum
    // of 20.
    const Case cases[] = {
        // Normal replies.
        {"a length", Bytes(Reply(Ini)), std::nullopt},
        {"to the end of the connection", Bytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Ini), std::nullopt},
        {"HTTP/1.0 to the end", Bytes("HTTP/1.0 200 OK\r\n\r\n" + Ini), std::nullopt},
        {"a length on a connection kept open", BytesThenSilence(Reply(Ini), 3s), std::nullopt},
        {"bytes past the length", Bytes("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n" + Ini),
         std::nullopt},
        {"an error page", Bytes(Reply("<h1>404</h1>", "HTTP/1.1 404 Not Found\r\n")), std::nullopt},
        {"a compressed body, kept as sent",
         Bytes(Reply(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n")),
         std::nullopt},
        {"an interim answer first", Bytes("HTTP/1.1 100 Continue\r\n\r\n" + Reply(Ini)), std::nullopt},
        {"a head ended by bare line feeds", Bytes("HTTP/1.1 200 OK\nContent-Length: 17\nConnection: close\n\n" + Ini),
         std::nullopt},
        {"a status line without its reason", Bytes(Reply(Ini, "HTTP/1.1 200\r\n")), std::nullopt},
        {"a length and chunks: the chunks count",
         Bytes("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               "11\r\n" + Ini + "\r\n0\r\n\r\n"),
         std::nullopt},
        {"no content", Bytes("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"), std::nullopt},
        // Chunked.
        {"chunks with an extension and trailers",
         Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               "9;x=y\r\n[verze]\r\n\r\n8\r\nnova=1\r\n\r\n0\r\nX-Trailer: 1\r\n\r\n"),
         std::nullopt},
        {"chunks with bare line feeds",
         Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               "9\n[verze]\r\n\n8\nnova=1\r\n\n0\n\n"),
         std::nullopt},
        // Redirected.
        {"redirected once, relative", Redirected(1, "/moved", Reply(Ini)), std::nullopt},
        {"redirected by 303", Redirected(1, "/moved", Reply(Ini), 303), std::nullopt},
        {"redirected by 308", Redirected(1, "/moved", Reply(Ini), 308), std::nullopt},
        {"redirected twenty times", Redirected(20, "/again", Reply(Ini)), std::nullopt},
        {"redirected twenty-one times", Redirected(21, "/again", Reply(Ini)), std::nullopt},
        {"a redirect status without a place", Bytes(Reply("stay", "HTTP/1.1 302 Found\r\n")), std::nullopt},
        // Cut short: what came stays.
        {"a length cut short", Bytes("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + part),
         std::nullopt},
        {"chunks cut short",
         Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n11\r\n" + Ini + "\r\n20\r\nabc"),
         std::nullopt},
        {"a head cut short", Bytes("HTTP/1.1 200 OK\r\nContent-Le"), std::nullopt},
        // Oversized.
        {"100 KiB with its length", Bytes(Reply(big)),
         Difference{"the body is capped at 64 KiB: a longer one is no reply", "", big}},
        {"100 KiB to the end", Bytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big),
         Difference{"the body is capped at 64 KiB: a longer one is no reply", "", big}},
        {"exactly 64 KiB", Bytes(Reply(big.substr(0, 64 * 1024))), std::nullopt},
        {"100 KiB in chunks",
         Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n19011\r\n" + big +
               "\r\n0\r\n\r\n"),
         Difference{"the body is capped at 64 KiB: a longer one is no reply", "", big}},
        // Malformed.
        {"not HTTP", Bytes("SSH-2.0-OpenSSH_9.2\r\n\r\n"), std::nullopt},
        {"lengths that disagree",
         Bytes("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\nConnection: close\r\n\r\nabcd"),
         Difference{"where the body ends is unknown: HTTP/1.1 has a user agent discard such a reply", "", "abcd"}},
        {"a chunk size that is no number",
         Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"),
         std::nullopt},
        {"a switch to another protocol",
         Bytes("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: upgrade\r\n\r\nabc"), std::nullopt},
        {"a head past 64 KiB",
         Bytes("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(70 * 1024, 'a') + "\r\nConnection: close\r\n\r\nbody"),
         std::nullopt},
        // Slow.
        {"in pieces with pauses under the step limit",
         Slowly({"HTTP/1.1 200 OK\r\nContent-", "Length: 17\r\n\r\n", "[verze]\r\n", "nova=1\r\n"}, 200ms),
         std::nullopt},
        {"silent after part of the body",
         BytesThenSilence("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n[verze]\r\n", 5s),
         std::nullopt},
        {"silent before the head", BytesThenSilence("", 5s), std::nullopt},
    };
    TempDir dir;
    std::cout << "| reply | program | libsoup | why they differ |\n|---|---|---|---|\n";
    for (const Case& c : cases) {
        std::string program, reference;
        {
            // Each server lives in a block of its own, so the program's is gone before libsoup's
            // starts, and the second client gets a script with nothing used up.
            ScriptedHttpServer server(c.script());
            program = FetchWithTheProgram(server.Address("/update_player.php?ver=2.1"), dir.Path() / "reply");
        }
        {
            ScriptedHttpServer server(c.script());
            reference = FetchWithSoup(server.Address("/update_player.php?ver=2.1"));
        }
        std::cout << "| " << c.name << " | " << Summary(program) << " | " << Summary(reference) << " | "
                  << (c.difference ? c.difference->reason : "") << " |\n";
        if (c.difference) {
            EXPECT_TRUE(program == c.difference->program) << c.name << ": the program stored " << Summary(program);
            EXPECT_TRUE(reference == c.difference->reference) << c.name << ": libsoup gave " << Summary(reference);
        } else {
            // The comparison is made outside the macro, so a mismatch prints the two summaries and
            // not up to 64 KiB of body.
            EXPECT_TRUE(program == reference)
                << c.name << ": the program stored " << Summary(program) << ", libsoup gave " << Summary(reference);
        }
    }
}

} // namespace

namespace {

// The reference is the tests' alone: the program loads no libsoup.
TEST(HttpReference, ProgramDoesNotLoadLibsoup)
{
    const std::string libraries = RunCommand("ldd " + (BinaryDir() / "kalmeo-player").string());
    // Shows that ldd ran and read the player; an empty output or an error message would pass the
    // next check without proving anything.
    ASSERT_NE(libraries.find("libgio-2.0"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libsoup"), std::string::npos) << libraries;
}

} // namespace
