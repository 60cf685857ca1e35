#pragma once

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// A small HTTP server on 127.0.0.1 (a free port) inside the test process,
// with full control of the bytes and their timing: silent, slow and dripping
// services as well as ordinary ones.
class WinsockHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers; // in order, as sent
        std::string Header(std::string_view name) const;          // "" when absent
    };

    // One client's connection, while the responder has it.
    class Connection {
    public:
        // False once the client has gone.
        bool Send(std::string_view bytes);
        // Waits; false when the server is stopping.
        bool Pause(std::chrono::milliseconds time);

    private:
        friend class WinsockHttpServer;
        Connection(WinsockHttpServer& server, SOCKET socket) : server_(server), socket_(socket) {}
        WinsockHttpServer& server_;
        SOCKET socket_;
    };

    // Answers one request; the connection is closed when it returns.
    using Responder = std::function<void(const Request&, Connection&)>;

    explicit WinsockHttpServer(Responder respond);
    ~WinsockHttpServer();
    WinsockHttpServer(const WinsockHttpServer&) = delete;
    WinsockHttpServer& operator=(const WinsockHttpServer&) = delete;

    int Port() const { return port_; }
    std::string Address(const std::string& target) const;
    std::vector<Request> Requests() const;

    // A complete response with Content-Length and Connection: close.
    static std::string Reply(std::string_view body, int status = 200, std::string_view extraHeaders = {});

private:
    void AcceptLoop();
    void Serve(SOCKET connection);
    bool Stopping() const;

    Responder respond_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::vector<Request> requests_;
};

// A port on 127.0.0.1 where nothing listens, for as long as the object lives:
// it is bound but never listening, so connections are refused.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    std::string Address(const std::string& target) const;

private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

} // namespace testing_support
