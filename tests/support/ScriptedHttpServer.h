#pragma once

#include "LoopbackHttpServer.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A server on 127.0.0.1 that answers each request by a script of its own
// pace: dripping bytes, flooding, keeping silent. Every connection gets a
// thread; the script stops as soon as the client hangs up or the server goes,
// and the server hangs up HoldOpenLimit after the request at the latest.
class ScriptedHttpServer {
public:
    // What a script can do with one connection. Both calls give false once
    // the client is gone, the server is stopping or the connection's time is
    // up, and the script returns.
    class Connection {
    public:
        bool Send(const std::string& bytes);
        bool Pause(std::chrono::milliseconds time);

    private:
        friend class ScriptedHttpServer;
        Connection(int socket, int stop)
            : socket_(socket), stop_(stop), end_(std::chrono::steady_clock::now() + HoldOpenLimit)
        {
        }
        int socket_;
        int stop_;
        std::chrono::steady_clock::time_point end_;
    };
    using Script = std::function<void(Connection&)>;

    // On a free port, or on `port` (the portal's address, say) when given.
    explicit ScriptedHttpServer(Script script, int port = 0);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int Port() const { return port_; }
    std::string Address(const std::string& target) const;
    int Requests() const;
    // Those for `target` alone ("/path?query").
    int Requests(const std::string& target) const;
    // Waits until every connection so far has ended (the client hung up or
    // the script was done) and gives whether that happened in time.
    bool WaitUntilAllEnded(std::chrono::milliseconds limit) const;

private:
    void AcceptLoop();
    void Serve(int socket);

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    int requests_ = 0;
    std::vector<std::string> targets_;
    int open_ = 0;
};

// Scripts for misbehaving update services.
// A reply that says a newer version exists ("[verze]", "nova=1", no length)
// at one byte a second, from its status line on or after a head sent at once.
ScriptedHttpServer::Script DripOneBytePerSecond(bool headAtOnce);
// `megabytes` of an INI text that announces a newer version, in one reply
// with or without a Content-Length.
ScriptedHttpServer::Script Flood(std::size_t megabytes, bool announceLength);

} // namespace testing_support
