#pragma once

// The framing of one HTTP/1 response, apart from any socket: bytes go in as
// they arrive, the head and the body's bytes come out. It is pure so that
// tables of replies and a fuzzer can drive it without a network.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::http {

// Redirects followed for one request before it counts as failed.
constexpr int MaxRedirects = 20;
// A response head or a chunk's size line longer than these is not taken.
constexpr std::size_t MaxHeadBytes = 64 * 1024;
constexpr std::size_t MaxLineBytes = 4 * 1024;

// How the body of a response is delimited.
enum class Framing { None, Length, Chunked, ToEnd };

struct ResponseHead {
    int status = 0;
    Framing framing = Framing::ToEnd;
    std::uint64_t length = 0; // with Framing::Length
    std::string location;

    // A redirect with somewhere to go: the body is not the reply.
    bool Redirect() const;
};

class ResponseParser {
public:
    enum class State {
        Head,    // the final head has not come in whole
        Body,    // more of the body may come
        Ended,   // the body is complete
        Broken,  // not a response to take, or its framing broke: what came stays
        TooLong, // the body is past the limit: nothing of it counts
    };

    explicit ResponseParser(std::uint64_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

    // Takes in the next bytes from the connection.
    void Feed(std::string_view bytes);
    // The connection has ended.
    void End();

    State Current() const { return state_; }
    bool Finished() const { return state_ != State::Head && state_ != State::Body; }
    // Once past State::Head (and not Broken there): the final response's head.
    const ResponseHead& Head() const { return head_; }
    bool HeadTaken() const { return headTaken_; }

    // Moves up to `size` decoded body bytes to `buffer`; how many.
    std::size_t TakeBody(char* buffer, std::size_t size);
    std::size_t BodyHeld() const { return body_.size() - bodyTaken_; }

private:
    void FeedHead(std::string_view bytes);
    void FeedBody(std::string_view bytes);
    void FeedChunked(std::string_view bytes);
    void StartBody();
    void Deliver(std::string_view bytes);
    // Gathers a line of the chunk framing; true once it is whole in `line_`.
    bool GatherLine(std::string_view& bytes);

    enum class ChunkStep { Size, Data, DataEnd };

    std::uint64_t maxBodyBytes_;
    State state_ = State::Head;
    ResponseHead head_;
    bool headTaken_ = false;
    std::string headBytes_;
    std::string body_;
    std::size_t bodyTaken_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t left_ = 0; // of the length, or of the current chunk
    ChunkStep chunkStep_ = ChunkStep::Size;
    std::string line_;
};

// Parses a head (up to, without, its blank line). False when it is not an
// HTTP/1 response or gives its length twice over in disagreement.
bool ParseHead(std::string_view text, ResponseHead& head);

} // namespace platform::http
