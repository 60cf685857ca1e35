#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// How long and how much one request may take. Past any of them the transfer
// is given up: reads give 0 and the response counts as abandoned.
struct HttpLimits {
    // Each wait for the network (connecting, the response's start, each
    // read of the body) before the step counts as failed.
    std::chrono::seconds stepTimeout{5};
    // The whole request from OpenUrl on: name resolution, connection, the
    // response's start and the body. A service that drips its bytes resets
    // every step's timer but not this one.
    std::chrono::milliseconds overallTimeout{10000};
    // The longest body taken.
    std::uint64_t maxBodyBytes = 64 * 1024;
};

// The body of a response to one address. Closing is releasing the object.
class HttpResponse {
public:
    virtual ~HttpResponse() = default;
    // Copies up to `size` bytes of the body into `buffer` and returns how many
    // it delivered: 0 at the end of the body and whenever the transfer failed,
    // so a caller that reads until 0 always comes to an end.
    virtual std::uint32_t Read(void* buffer, std::uint32_t size) = 0;
    // Whether the transfer was given up at one of the session's limits; what
    // was read before then is only part of a reply and means nothing.
    virtual bool Abandoned() const = 0;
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
    //
    // OpenUrl and Read block their caller. On a desktop the program's event
    // loop runs meanwhile for the desktop's own traffic (a tray taking in the
    // icon, the display), but no message reaches the program's windows: a
    // press on the tray icon during the wait is dropped.
    virtual std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) = 0;
};

// Every request of the session carries `agent` as its User-Agent.
std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent, const HttpLimits& limits = HttpLimits{});

// A request sent ahead of its use. Releasing it gives up what has not been
// taken; where the system can break a transfer off, it also waits for its
// thread (elsewhere the transfer ends at its deadline by itself).
class HttpPrefetch {
public:
    virtual ~HttpPrefetch() = default;
};

// Sends the GET of `address` for `agent` now, on a thread of its own that
// touches nothing but the network, so that its waits overlap the caller's
// other work. The first OpenUrl of the same address by a session of the
// same agent then takes its response (waiting for its end as OpenUrl and
// Read would) instead of sending a request. Where the system has no such
// thread, this does nothing and OpenUrl sends the request as usual.
std::unique_ptr<HttpPrefetch> PrefetchUrl(const std::string& agent, const std::string& address,
                                          const HttpLimits& limits = HttpLimits{});

} // namespace platform
