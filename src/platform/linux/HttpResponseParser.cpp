#include "platform/linux/HttpResponseParser.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::http {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> Decimal(std::string_view text)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::optional<std::uint64_t> ChunkSize(std::string_view line)
{
    const std::string_view digits = Trim(line.substr(0, line.find(';')));
    if (digits.empty() || digits.size() > 15)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string_view WithoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

bool ResponseHead::Redirect() const
{
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !location.empty();
}

bool ParseHead(std::string_view text, ResponseHead& head)
{
    head = ResponseHead{};
    std::size_t lineEnd = text.find('\n');
    const std::string_view statusLine = WithoutCarriageReturn(text.substr(0, lineEnd));
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || statusLine[8] != ' ' ||
        !IsDigit(statusLine[9]) || !IsDigit(statusLine[10]) || !IsDigit(statusLine[11]) ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return false;
    head.status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');

    std::optional<std::uint64_t> length;
    bool chunked = false, encoded = false;
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        const std::string_view line =
            WithoutCarriageReturn(text.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue; // a folded or broken line: not one of ours
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trim(line.substr(colon + 1));
        if (SameNameIgnoringCase(name, "content-length")) {
            const std::optional<std::uint64_t> given = Decimal(value);
            if (!given || (length && *length != *given))
                return false;
            length = given;
        } else if (SameNameIgnoringCase(name, "transfer-encoding")) {
            encoded = true;
            const std::size_t last = value.find_last_of(',');
            chunked = SameNameIgnoringCase(Trim(last == std::string_view::npos ? value : value.substr(last + 1)),
                                           "chunked");
        } else if (SameNameIgnoringCase(name, "location")) {
            head.location = value;
        }
    }
    if (head.status == 204 || head.status == 304)
        head.framing = Framing::None;
    else if (encoded)
        head.framing = chunked ? Framing::Chunked : Framing::ToEnd;
    else if (length) {
        head.framing = Framing::Length;
        head.length = *length;
    }
    return true;
}

void ResponseParser::Feed(std::string_view bytes)
{
    if (state_ == State::Head)
        FeedHead(bytes);
    else if (state_ == State::Body)
        FeedBody(bytes);
}

void ResponseParser::End()
{
    if (state_ == State::Head)
        state_ = State::Broken;
    else if (state_ == State::Body)
        state_ = head_.framing == Framing::ToEnd ? State::Ended : State::Broken;
}

void ResponseParser::FeedHead(std::string_view bytes)
{
    // A head's end can straddle the bytes held and the new ones.
    std::size_t from = headBytes_.size() < 2 ? 0 : headBytes_.size() - 2;
    headBytes_.append(bytes);
    for (;;) {
        const std::size_t end = std::min(headBytes_.find("\n\n", from), headBytes_.find("\n\r\n", from));
        if (end == std::string::npos) {
            // Past this, an end that would still be in time would be here.
            if (headBytes_.size() > MaxHeadBytes + 2)
                state_ = State::Broken;
            return;
        }
        if (end > MaxHeadBytes || !ParseHead(std::string_view(headBytes_).substr(0, end + 1), head_)) {
            state_ = State::Broken;
            return;
        }
        const std::size_t rest = end + (headBytes_[end + 1] == '\n' ? 2 : 3);
        // An interim answer (100 Continue and the like) comes before the real one.
        if (head_.status < 200 && head_.status != 101) {
            headBytes_.erase(0, rest);
            from = 0;
            continue;
        }
        if (head_.status == 101) { // another protocol follows, not a body
            state_ = State::Broken;
            return;
        }
        headTaken_ = true;
        const std::string after = headBytes_.substr(rest);
        headBytes_.clear();
        headBytes_.shrink_to_fit();
        StartBody();
        if (state_ == State::Body && !after.empty())
            FeedBody(after);
        return;
    }
}

void ResponseParser::StartBody()
{
    left_ = 0;
    if (head_.Redirect() || head_.framing == Framing::None) {
        state_ = State::Ended;
    } else if (head_.framing == Framing::Length) {
        // A body announced as longer than the limit is not worth waiting for.
        state_ = head_.length > maxBodyBytes_ ? State::TooLong : head_.length == 0 ? State::Ended : State::Body;
        left_ = head_.length;
    } else {
        state_ = State::Body;
    }
}

void ResponseParser::FeedBody(std::string_view bytes)
{
    switch (head_.framing) {
    case Framing::ToEnd: Deliver(bytes); break;
    case Framing::Length: {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
        Deliver(bytes.substr(0, count));
        left_ -= count;
        if (left_ == 0 && state_ == State::Body)
            state_ = State::Ended;
        break;
    }
    case Framing::Chunked: FeedChunked(bytes); break;
    case Framing::None: break;
    }
}

bool ResponseParser::GatherLine(std::string_view& bytes)
{
    const std::size_t end = bytes.find('\n');
    line_.append(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line_.size() > MaxLineBytes) {
        state_ = State::Broken;
        return false;
    }
    return end != std::string_view::npos;
}

void ResponseParser::FeedChunked(std::string_view bytes)
{
    while (!bytes.empty() && state_ == State::Body) {
        switch (chunkStep_) {
        case ChunkStep::Size: {
            if (!GatherLine(bytes))
                return;
            const std::optional<std::uint64_t> size = ChunkSize(WithoutCarriageReturn(line_));
            line_.clear();
            if (!size)
                state_ = State::Broken;
            else if (*size == 0) // the last chunk; trailers are not needed
                state_ = State::Ended;
            else {
                left_ = *size;
                chunkStep_ = ChunkStep::Data;
            }
            break;
        }
        case ChunkStep::Data: {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
            Deliver(bytes.substr(0, count));
            bytes.remove_prefix(count);
            left_ -= count;
            if (left_ == 0)
                chunkStep_ = ChunkStep::DataEnd;
            break;
        }
        case ChunkStep::DataEnd: // the line break after a chunk's data
            if (!GatherLine(bytes))
                return;
            if (!WithoutCarriageReturn(line_).empty())
                state_ = State::Broken;
            line_.clear();
            chunkStep_ = ChunkStep::Size;
            break;
        }
    }
}

void ResponseParser::Deliver(std::string_view bytes)
{
    if (bytes.empty())
        return;
    delivered_ += bytes.size();
    if (delivered_ > maxBodyBytes_) {
        state_ = State::TooLong;
        body_.clear();
        bodyTaken_ = 0;
        return;
    }
    body_.append(bytes);
}

std::size_t ResponseParser::TakeBody(char* buffer, std::size_t size)
{
    if (state_ == State::TooLong)
        return 0;
    const std::size_t count = std::min(size, body_.size() - bodyTaken_);
    if (count != 0)
        std::memcpy(buffer, body_.data() + bodyTaken_, count);
    bodyTaken_ += count;
    if (bodyTaken_ == body_.size()) {
        body_.clear();
        bodyTaken_ = 0;
    }
    return count;
}

} // namespace platform::http
