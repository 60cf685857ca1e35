// libFuzzer target for the reply's framing. The first input byte chooses
// how the rest is cut into pieces and the body's limit; the same bytes fed
// whole must frame alike, and no body may pass its limit or its length.
#include "platform/linux/HttpResponseParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using platform::http::Framing;
using platform::http::ResponseParser;

struct Outcome {
    ResponseParser::State state;
    bool headTaken;
    int status;
    std::string body;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

Outcome Frame(std::string_view reply, std::size_t piece, std::uint64_t limit)
{
    ResponseParser parser(limit);
    Outcome outcome{};
    char buffer[1024];
    auto take = [&] {
        while (std::size_t count = parser.TakeBody(buffer, sizeof buffer))
            outcome.body.append(buffer, count);
        Check(outcome.body.size() <= limit);
        if (parser.HeadTaken() && parser.Head().framing == Framing::Length)
            Check(outcome.body.size() <= parser.Head().length);
    };
    for (std::size_t at = 0; at < reply.size(); at += piece) {
        parser.Feed(reply.substr(at, piece));
        take();
    }
    parser.End();
    take();
    Check(parser.Finished());
    outcome.state = parser.Current();
    outcome.headTaken = parser.HeadTaken();
    outcome.status = outcome.headTaken ? parser.Head().status : 0;
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + (data[0] & 0x0F);
    const std::uint64_t limit = (data[0] & 0x10) ? 64 * 1024 : 1 + (data[0] >> 5) * 16;
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const Outcome pieces = Frame(reply, piece, limit);
    const Outcome whole = Frame(reply, reply.size() + 1, limit);
    Check(pieces.state == whole.state && pieces.headTaken == whole.headTaken && pieces.status == whole.status);
    // Past the limit, the body taken so far depends on the pieces and counts for nothing.
    if (whole.state != ResponseParser::State::TooLong)
        Check(pieces.body == whole.body);
    return 0;
}
