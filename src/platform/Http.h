#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The body of a response to one address. Closing is releasing the object.
class HttpResponse {
public:
    virtual ~HttpResponse() = default;
    // Copies up to `size` bytes of the body into `buffer` and returns how many
    // it delivered: 0 at the end of the body and whenever the transfer failed,
    // so a caller that reads until 0 always comes to an end.
    virtual std::uint32_t Read(void* buffer, std::uint32_t size) = 0;
};

// A client that sends requests as one program (the agent). Closing is
// releasing the object; its responses must be released first.
class HttpSession {
public:
    virtual ~HttpSession() = default;
    // Sends a plain GET of `address`, following redirects and honouring the
    // system's proxy settings, and waits for the response's start. Never null:
    // when the address cannot be reached or the request fails, the response's
    // first read gives 0. The status is not looked at; an error page is a body
    // like any other.
    virtual std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) = 0;
};

// Every request of the session carries `agent` as its User-Agent.
std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent);

// How long the client waits for the network at each step (connecting, the
// response's start, each read of the body) before it counts the step failed.
inline constexpr unsigned HttpStepTimeoutSeconds = 5;

} // namespace platform
