/*
 * Answers HTTP on loopback sockets, with one thread that accepts and one more for each connection,
 * and keeps a record of what arrived. A connection carries one request: its head is read up to the
 * blank line, parsed, recorded and handed to the responder, whose bytes go out as they are. One
 * mutex guards the record, the counters and the list of threads, and a single byte in the stop
 * pipe ends their waits in poll. A much smaller type keeps a port on which connections are
 * refused.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Binding to port 0 lets the kernel pick a free port, and getsockname then tells which one it was.
// The caller owns the returned descriptor.
int BoundSocket(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Waits for `fd` to be readable or the stop pipe to fire; false when stopping
// or when `until` (if given) has passed.
bool WaitReadable(int fd, int stop,
                  std::optional<std::chrono::steady_clock::time_point> until = std::nullopt)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    while (true) {
        int wait = -1;
        if (until) {
            // Rounded up so that the wait does not end early: 0.4 ms left becomes 1 ms, not 0. A
            // time already past gives 0, which still looks at both descriptors once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready > 0)
            break;
        if (ready == 0 || errno != EINTR)
            return false;
    }
    // The stop pipe wins when both are ready. A hang-up or an error on fd counts as readable too;
    // the next call on fd reports which it was.
    return (fds[1].revents & POLLIN) == 0;
}

// One send may take only part of the bytes, so the loop goes on from where the last one stopped.
// MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE, which would end the
// whole test process.
void SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}

// Expects the head with the line break of its last line but without the blank line. In "GET /a
// HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4 on. With "Host: x"
// as the only header, that line runs from 17 to 24, and 24 + 2 equals the size of 26, which ends
// the loop.
HttpRequestSeen ParseRequest(const std::string& head)
{
    HttpRequestSeen request;
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    std::size_t space1 = line.find(' ');
    std::size_t space2 = line.find(' ', space1 + 1);
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        line = head.substr(start, lineEnd - start);
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // An empty value leaves npos here, which substr would answer with an exception.
        std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon),
                                     valueStart == std::string::npos ? "" : line.substr(valueStart));
    }
    return request;
}

} // namespace

// Names match without regard to case, as HTTP has it. Of a repeated header the first one sent is
// returned.
std::string HttpRequestSeen::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

// Each line in extraHeaders must end in CRLF, because the CRLF added after it makes the blank line
// that ends the head.
HttpReply PlainReply(const std::string& body, int status, const std::string& extraHeaders)
{
    std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
    return {"HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
            false};
}

LoopbackHttpServer::LoopbackHttpServer(Responder respond) : respond_(std::move(respond))
{
    listener_ = BoundSocket(port_);
    if (::listen(listener_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("listen failed");
    // Started last, because the thread uses the listener and the stop pipe right away.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The byte is never read, so the pipe stays readable and one write wakes every thread that polls
// it. The acceptor is joined first because it alone adds to workers_; after that the list can be
// walked without the mutex, which workers still need in order to finish.
LoopbackHttpServer::~LoopbackHttpServer()
{
    char wake = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stopPipe_[1], &wake, 1);
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string LoopbackHttpServer::Address(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<HttpRequestSeen> LoopbackHttpServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackHttpServer::Connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

// Waiting releases the mutex, so Serve can count meanwhile. Hang-ups from before the call count as
// well.
bool LoopbackHttpServer::WaitForClientHangUps(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return hangUps_ >= count; });
}

void LoopbackHttpServer::AcceptLoop()
{
    while (WaitReadable(listener_, stopPipe_[0])) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(mutex_);
        ++connections_;
        workers_.emplace_back([this, connection] { Serve(connection); });
    }
}

void LoopbackHttpServer::Serve(int connection)
{
    std::string received;
    char chunk[4096];
    bool clientGone = false;
    while (true) {
        std::size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            HttpRequestSeen request = ParseRequest(received.substr(0, headEnd + 2));
            received.erase(0, headEnd + 4);
            {
                // Recorded before the reply goes out, so a client that has its answer finds its
                // request in Requests().
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // Called without the mutex, so the responder may query the server, but connections can
            // call it at the same time.
            HttpReply reply = respond_(request);
            SendAll(connection, reply.bytes);
            if (!reply.holdOpen)
                break;
            // Say nothing more; note when the client hangs up.
            const auto until = std::chrono::steady_clock::now() + HoldOpenLimit;
            // Late bytes are read and dropped, because a hang-up shows only once recv has nothing
            // left before it. Running out of time or stopping leaves clientGone false.
            while (WaitReadable(connection, stopPipe_[0], until)) {
                ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
                if (count == 0 || (count < 0 && errno != EINTR)) {
                    clientGone = true;
                    break;
                }
            }
            break;
        }
        if (!WaitReadable(connection, stopPipe_[0]))
            break;
        ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
        if (count == 0 || (count < 0 && errno != EINTR)) {
            clientGone = true;
            break;
        }
        if (count > 0)
            received.append(chunk, static_cast<std::size_t>(count));
    }
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
    std::lock_guard lock(mutex_);
    if (clientGone)
        ++hangUps_;
    changed_.notify_all();
}

RefusedPort::RefusedPort()
{
    // Bound but not listening: the port stays ours and every connection
    // attempt is refused.
    socket_ = BoundSocket(port_);
}

RefusedPort::~RefusedPort()
{
    ::close(socket_);
}

std::string RefusedPort::Address(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

} // namespace testing_support
