/*
 * Runs a script against each client that connects to a loopback port, so that a test decides the
 * pace and amount of what is sent. An accepting thread starts one worker per connection; the
 * worker reads the request's head, notes its target, and then lets the script send and pause until
 * it returns, which closes the connection. Send and Pause report false once going on is pointless,
 * and a script has to return then, since the destructor joins the workers. The mutex guards the
 * counters, the targets and the list of workers. Two ready-made scripts supply a very slow and a
 * very large reply.
 */
#include "ScriptedHttpServer.h"

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Readable means a hang-up (or more request bytes, which no script wants);
// false when it happens, or the server stops, before `time` is out.
bool QuietFor(int socket, int stop, std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (true) {
        // Cut to whole milliseconds, so less than 1 ms left counts as done. A poll that times out
        // comes back here and ends the loop this way.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd fds[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 0)
            return false;
    }
}

} // namespace

// Returns true only when all the bytes were handed to the socket. It gives up when end_ passes,
// the server stops or the connection breaks, and part of the bytes may have gone out by then.
bool ScriptedHttpServer::Connection::Send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{socket_, POLLOUT, 0}, {stop_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0)
            return false;
        // Writable means room for some bytes, not for all of them. Without MSG_DONTWAIT a large
        // send could block here, out of reach of both end_ and the stop pipe.
        const ssize_t count = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// A pause that would not fit before end_ fails at once instead of being cut short: with 400 ms
// left, a pause of 1 s returns false without waiting.
bool ScriptedHttpServer::Connection::Pause(std::chrono::milliseconds time)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return time < left && QuietFor(socket_, stop_, time);
}

ScriptedHttpServer::ScriptedHttpServer(Script script, int port) : script_(std::move(script))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a fixed port be bound again while closed connections of an earlier server on it are
    // still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    // The order matters, as each call needs the ones before it. With port 0 the kernel chooses,
    // and getsockname puts the actual port into address.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The wake byte stays in the pipe, so it reaches the acceptor and every worker, including those
// inside Send or Pause. With the acceptor joined, workers_ no longer grows and needs no lock.
ScriptedHttpServer::~ScriptedHttpServer()
{
    const char wake = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stopPipe_[1], &wake, 1);
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string ScriptedHttpServer::Address(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

int ScriptedHttpServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// The whole target has to match, query string included.
int ScriptedHttpServer::Requests(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(targets_.begin(), targets_.end(), target));
}

// Connections count from accept until their socket is closed, so this is also true when no client
// has come yet. The sleep is outside the lock, which workers need to count themselves out.
bool ScriptedHttpServer::WaitUntilAllEnded(std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard lock(mutex_);
            if (open_ == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ScriptedHttpServer::AcceptLoop()
{
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        if ((fds[1].revents & POLLIN) != 0)
            return;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        std::lock_guard lock(mutex_);
        // Raised before the worker exists, so its decrement at the end of Serve cannot come first.
        ++open_;
        workers_.emplace_back([this, socket] { Serve(socket); });
    }
}

void ScriptedHttpServer::Serve(int socket)
{
    // The request's head first; the script takes over after it.
    std::string received;
    char chunk[4096];
    bool gotHead = false;
    while (!gotHead) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        if ((fds[1].revents & POLLIN) != 0)
            break;
        const ssize_t count = ::recv(socket, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        received.append(chunk, static_cast<std::size_t>(count));
        // Searches all that has arrived, because the blank line may be split between two reads.
        gotHead = received.find("\r\n\r\n") != std::string::npos;
    }
    // A client that leaves before its head is complete is not counted as a request, and no script
    // runs for it.
    if (gotHead) {
        {
            std::lock_guard lock(mutex_);
            ++requests_;
            // "GET /target HTTP/1.1"
            const std::size_t from = received.find(' ') + 1;
            // In "GET /a HTTP/1.1" from is 4 and the next space is at 6, which leaves the 2
            // characters "/a".
            targets_.push_back(received.substr(from, received.find(' ', from) - from));
        }
        Connection connection(socket, stopPipe_[0]);
        // Runs without the mutex, and workers share the one script_ object, so state that a script
        // captures must bear simultaneous use.
        script_(connection);
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    // Comes after the close, so once WaitUntilAllEnded returns true the sockets it counted are
    // closed.
    std::lock_guard lock(mutex_);
    --open_;
}

// There is no Content-Length, so only the close ends the body. The body has 17 + 200 bytes and
// takes about 217 seconds if nothing stops it; with the head dripped as well, 64 more. A client
// timeout that starts anew with each byte would not fire if it is longer than the one-second gap.
ScriptedHttpServer::Script DripOneBytePerSecond(bool headAtOnce)
{
    return [headAtOnce](ScriptedHttpServer::Connection& connection) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
        if (headAtOnce && !connection.Send(head))
            return;
        const std::string reply = (headAtOnce ? "" : head) + "[verze]\r\nnova=1\r\n" + std::string(200, ';');
        for (char byte : reply) {
            if (!connection.Send(std::string(1, byte)) || !connection.Pause(std::chrono::seconds(1)))
                return;
        }
    };
}

// The size covers the whole body, opening lines included, so it agrees with the announced length
// from 1 megabyte up. Without the announcement the client learns the size only by reading to the
// close.
ScriptedHttpServer::Script Flood(std::size_t megabytes, bool announceLength)
{
    return [megabytes, announceLength](ScriptedHttpServer::Connection& connection) {
        const std::size_t size = megabytes * 1024 * 1024;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
        if (announceLength)
            head += "Content-Length: " + std::to_string(size) + "\r\n";
        const std::string start = "[verze]\r\nnova=1\r\n";
        if (!connection.Send(head + "\r\n" + start))
            return;
        const std::string block(64 * 1024, ';');
        // The last block is cut to fit. For 1 megabyte, 17 bytes are already out, then come 15
        // full blocks of 65536 and one of 65519, 1048576 in all.
        for (std::size_t sent = start.size(); sent < size; sent += block.size()) {
            if (!connection.Send(block.substr(0, std::min(block.size(), size - sent))))
                return;
        }
    };
}

} // namespace testing_support
