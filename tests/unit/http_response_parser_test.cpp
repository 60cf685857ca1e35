// The reply's framing without a network: each reply fed whole, then one
// byte at a time, must come out the same.
#include "platform/linux/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::http {
// Feeds hand-written replies to ResponseParser and checks the state, status and body it comes to.
// Parse does the feeding: it hands over a piece, drains the body, ends the connection if the case
// wants that, and copies the result into an Outcome. The big table goes through it with four piece
// sizes, the redirect table with the reply whole, and the framing table goes to ParseHead
// directly. PrintTo sits in the parser's own namespace because GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(ResponseParser::State state, std::ostream* out)
{
    // The state's number is the index, so the names must stand in the order of the enumeration; a
    // state added there needs its name here, or the index runs past the end.
    const char* names[] = {"Head", "Body", "Ended", "Broken", "TooLong"};
    *out << names[static_cast<int>(state)];
}
} // namespace platform::http

namespace {

using platform::http::Framing;
using platform::http::ResponseParser;
using State = ResponseParser::State;

// A status of 0 means that no head was taken: Parse then leaves the head's fields at these
// defaults.
struct Outcome {
    State state = State::Head;
    int status = 0;
    std::string body;
    bool redirect = false;
    std::string location;
};


// Feeds `reply` in pieces of `piece` bytes (0: whole), taking the body as
// it comes, then ends the connection unless `open`.
Outcome Parse(const std::string& reply, std::size_t piece, std::uint64_t limit, bool open = false)
{
    ResponseParser parser(limit);
    Outcome outcome;
    char buffer[7]; // small, so that the body is taken in several steps
    // Calls TakeBody until it gives 0, which says that nothing is ready now and not that the reply
    // is over.
    auto take = [&] {
        while (std::size_t count = parser.TakeBody(buffer, sizeof buffer))
            outcome.body.append(buffer, count);
    };
    // An empty reply makes the step 0 as well, but the loop below is then not entered, so it
    // cannot spin in place.
    const std::size_t step = piece == 0 ? reply.size() : piece;
    for (std::size_t at = 0; at < reply.size(); at += step) {
        parser.Feed(std::string_view(reply).substr(at, step));
        take();
    }
    // A body without a length ends only here, so such a case with open set stays at Body; one with
    // a length must reach Ended without this call.
    if (!open)
        parser.End();
    take();
    outcome.state = parser.Current();
    if (parser.HeadTaken()) {
        outcome.status = parser.Head().status;
        outcome.redirect = parser.Head().Redirect();
        outcome.location = parser.Head().location;
    }
    return outcome;
}

constexpr std::uint64_t Limit = 64 * 1024;

// Broken comes in two kinds: with status 0 the head itself was refused, with 200 a good head was
// followed by a body cut short or badly framed, and the bytes taken up to there are expected in
// body.
struct Case {
    const char* what;
    std::string reply;
    State state;
    int status;
    std::string body;
    std::uint64_t limit = Limit;
    bool open = false; // the connection stays open after the reply
};

const std::string Ok = "HTTP/1.1 200 OK\r\n";

TEST(HttpResponseParser, FramesRepliesAlikeWholeOrByteByByte)
{
    // Exactly as long as the limit, so big alone is accepted and big plus one byte is TooLong.
    const std::string big(Limit, 'b');
    // For the head's bound, 17 bytes of status line, 3 of "X: " and 65515 of padding make 65535
    // before the final line ends and pass; one byte more is refused. Numbers are bounded by their
    // digits and not by their value: a length of 19 digits that means 3 and a chunk size of 16
    // digits that means 1 are both Broken.
    const Case cases[] = {
        {"a length, bytes past it ignored", Ok + "Content-Length: 3\r\n\r\nabcdef", State::Ended, 200, "abc"},
        {"a length, the connection kept open", Ok + "Content-Length: 3\r\n\r\nabc", State::Ended, 200, "abc",
         Limit, true},
        {"a length of 0", Ok + "Content-Length: 0\r\n\r\nabc", State::Ended, 200, ""},
        {"two lengths that agree", Ok + "Content-Length: 2\r\ncontent-LENGTH:  2 \r\n\r\nab", State::Ended, 200, "ab"},
        {"no length: to the connection's end", Ok + "\r\nall of it", State::Ended, 200, "all of it"},
        {"no length, the connection still open", Ok + "\r\nso far", State::Body, 200, "so far", Limit, true},
        {"a head ended by bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 3\n\nabc", State::Ended, 200, "abc"},
        {"a status line without its reason", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", State::Ended, 200, "x"},
        {"an error status: its page is the body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
         State::Ended, 404, "gone"},
        {"chunks with extensions, bare line feeds and trailers",
         Ok + "Transfer-Encoding: chunked\r\n\r\n3;a=b\r\nabc\r\n2\nde\n0\r\nX-Trailer: 1\r\n\r\n", State::Ended, 200,
         "abcde"},
        {"chunk sizes in hexadecimal, either case",
         Ok + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n", State::Ended,
         200, "0123456789abcdefghijk"},
        {"chunked after another coding", Ok + "Transfer-Encoding: gzip, Chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         State::Ended, 200, "z"},
        {"chunked beats a length", Ok + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
         State::Ended, 200, "z"},
        {"a coding other than chunked last: to the end", Ok + "Transfer-Encoding: chunked, gzip\r\n\r\n1\r\nz",
         State::Ended, 200, "1\r\nz"},
        {"interim answers before the reply",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + Ok +
             "Content-Length: 2\r\n\r\nok",
         State::Ended, 200, "ok"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", State::Ended, 204, ""},
        {"no body for 304", "HTTP/1.1 304 Not Modified\r\n\r\nabc", State::Ended, 304, ""},
        {"a redirect's body is not the reply", "HTTP/1.1 302 Found\r\nLocation: /moved\r\n\r\nmoved", State::Ended,
         302, ""},
        {"a redirect status without a place to go is the reply", "HTTP/1.1 302 Found\r\nContent-Length: 2\r\n\r\nhi",
         State::Ended, 302, "hi"},
        {"lines without a name are passed over", Ok + ": x\r\nnot a header\r\n folded\r\nContent-Length: 1\r\n\r\nq",
         State::Ended, 200, "q"},
        {"a body of exactly the limit", Ok + "\r\n" + big, State::Ended, 200, big},
        {"a head that ends at 64 KiB", Ok + "X: " + std::string(65515, 'p') + "\r\n\r\nb", State::Ended, 200, "b"},

        // Cut short: what came stays.
        {"a length cut short", Ok + "Content-Length: 10\r\n\r\nabc", State::Broken, 200, "abc"},
        {"chunks cut short", Ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nabc", State::Broken, 200, "abc"},
        {"chunks cut before the last one", Ok + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n", State::Broken, 200,
         "a"},
        {"chunk framing broken after a chunk", Ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore",
         State::Broken, 200, "abc"},
        {"chunk data longer than its size", Ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n",
         State::Broken, 200, "abc"},
        {"a head cut short", Ok + "Content-Length: 3\r\n", State::Broken, 0, ""},
        {"nothing at all", "", State::Broken, 0, ""},

        // Not a reply to take.
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", State::Broken, 0, ""},
        {"HTTP/2's preface", "HTTP/2 200\r\n\r\nabc", State::Broken, 0, ""},
        {"a four-digit status", "HTTP/1.1 2000 OK\r\n\r\nabc", State::Broken, 0, ""},
        {"a status with a letter", "HTTP/1.1 20x OK\r\n\r\nabc", State::Broken, 0, ""},
        {"two lengths that disagree", Ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", State::Broken, 0, ""},
        {"a length that is no number", Ok + "Content-Length: +3\r\n\r\nabc", State::Broken, 0, ""},
        {"a length of 19 digits", Ok + "Content-Length: 0000000000000000003\r\n\r\nabc", State::Broken, 0, ""},
        {"a switch to another protocol", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nabc", State::Broken,
         0, ""},
        {"a head that ends a byte past 64 KiB", Ok + "X: " + std::string(65516, 'p') + "\r\n\r\nb", State::Broken,
         0, ""},
        {"a head past 64 KiB", Ok + "X-Padding: " + std::string(70 * 1024, 'a') + "\r\n\r\nbody", State::Broken, 0,
         ""},
        {"chunk framing broken at once", Ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc", State::Broken, 200, ""},
        {"a chunk size of 16 digits", Ok + "Transfer-Encoding: chunked\r\n\r\n0000000000000001\r\na\r\n0\r\n\r\n",
         State::Broken, 200, ""},
        {"a chunk size line past 4 KiB",
         Ok + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(5000, 'x') + "\r\na\r\n0\r\n\r\n", State::Broken,
         200, ""},

        // Past the limit: nothing counts.
        {"a length past the limit, before any of it", Ok + "Content-Length: 11\r\n\r\n", State::TooLong, 200, "", 10,
         true},
        {"to the end, past the limit", Ok + "\r\n" + big + "b", State::TooLong, 200, big},
        {"chunks past the limit", Ok + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n5\r\nghijk\r\n0\r\n\r\n",
         State::TooLong, 200, "abcdef", 10},
    };
    for (const Case& c : cases) {
        // Pieces of 1 put a break between any two neighbouring bytes, inside \r\n and inside a
        // chunk size too; 2 and 5 break the reply at other places. Each round has a parser of its
        // own.
        for (std::size_t piece : {0, 1, 2, 5}) {
            const Outcome got = Parse(c.reply, piece, c.limit, c.open);
            const std::string where = std::string(c.what) + ", fed " + (piece == 0 ? "whole" : std::to_string(piece));
            EXPECT_EQ(got.state, c.state) << where;
            EXPECT_EQ(got.status, c.status) << where;
            // Past the limit, what was taken before the limit showed does not
            // count: the caller drops it. Checked only where it is known.
            if (c.state != State::TooLong) {
                EXPECT_TRUE(got.body == c.body) << where << ": " << got.body.size() << " bytes";
            }
        }
    }
}

TEST(HttpResponseParser, FollowsOnlyRedirectsThatSayWhere)
{
    struct Redirect {
        int status;
        bool followed;
    } statuses[] = {{300, false}, {301, true}, {302, true}, {303, true}, {304, false},
                    {305, false}, {306, false}, {307, true}, {308, true}, {309, false}};
    for (const Redirect& r : statuses) {
        // Location has two spaces before the address and one after it. Both ends must come back
        // trimmed, also for a status that is not followed, where the location is filled in all the
        // same.
        const Outcome got =
            Parse("HTTP/1.1 " + std::to_string(r.status) + " X\r\nLocation:  /next?a=1 \r\n\r\n", 0, Limit);
        EXPECT_EQ(got.redirect, r.followed) << r.status;
        EXPECT_EQ(got.location, "/next?a=1") << r.status;
    }
    EXPECT_EQ(platform::http::MaxRedirects, 20);
}

TEST(HttpResponseParser, ReportsTheFramingItChose)
{
    // The texts stop before the blank line, with or without the line end of their last line, as
    // ParseHead takes the head alone.
    struct Head {
        std::string text;
        bool parsed;
        Framing framing;
        // The 18 digits of the first row are one fewer than the length refused in the table above,
        // and need more than 32 bits. With the other framings the value is 0.
        std::uint64_t length;
    } heads[] = {
        {Ok + "Content-Length: 123456789012345678", true, Framing::Length, 123456789012345678ull},
        {Ok + "Transfer-Encoding: chunked", true, Framing::Chunked, 0},
        {Ok + "Transfer-Encoding: identity", true, Framing::ToEnd, 0},
        {Ok, true, Framing::ToEnd, 0},
        {"HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked", true, Framing::None, 0},
        {"HTTP/1.1  200 OK\r\nContent-Length: 3", false, Framing::ToEnd, 0},
    };
    for (const Head& h : heads) {
        // A new head for each row, so that nothing set by the row before can pass for a result of
        // this one.
        platform::http::ResponseHead head;
        EXPECT_EQ(platform::http::ParseHead(h.text, head), h.parsed) << h.text;
        // The row with two spaces before its status is judged by the return value alone; its
        // framing and length are only there to fill the table.
        if (h.parsed) {
            EXPECT_EQ(head.framing, h.framing) << h.text;
            EXPECT_EQ(head.length, h.length) << h.text;
        }
    }
}

} // namespace
