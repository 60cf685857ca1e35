#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// One request as it arrived: the request line and the header lines.
struct HttpRequestSeen {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // in order, as sent
    std::string Header(const std::string& name) const;         // "" when absent
};

// What the server sends back: raw bytes (status line, headers, body as they
// are), then it closes the connection, or with `holdOpen` keeps it open
// without another word until the client hangs up, HoldOpenLimit at most.
struct HttpReply {
    std::string bytes;
    bool holdOpen = false;
};

// Far past any client's own limits, and short of the tests' time limits: a
// client that ignores its limits fails its test at this point, by name.
inline constexpr std::chrono::seconds HoldOpenLimit{20};

// Builds "HTTP/1.1 <status>" with Content-Length and Connection: close.
HttpReply PlainReply(const std::string& body, int status = 200, const std::string& extraHeaders = "");

// A small HTTP/1.1 server on 127.0.0.1 (a free port) on threads of its own,
// for tests that need full control of the bytes on the wire.
class LoopbackHttpServer {
public:
    using Responder = std::function<HttpReply(const HttpRequestSeen&)>;

    explicit LoopbackHttpServer(Responder respond);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port_; }
    std::string Address(const std::string& target) const;

    std::vector<HttpRequestSeen> Requests() const;
    int Connections() const;
    // Waits until `count` connections have been hung up by the client.
    bool WaitForClientHangUps(int count, std::chrono::milliseconds limit) const;

private:
    void AcceptLoop();
    void Serve(int connection);

    Responder respond_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::thread> workers_;
    std::vector<HttpRequestSeen> requests_;
    int connections_ = 0;
    int hangUps_ = 0;
};

// A port on 127.0.0.1 where nothing listens: connections are refused for as
// long as the object lives.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int Port() const { return port_; }
    std::string Address(const std::string& target) const;

private:
    int socket_ = -1;
    int port_ = 0;
};

} // namespace testing_support
