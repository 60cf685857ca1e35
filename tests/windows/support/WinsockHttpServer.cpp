#include "WinsockHttpServer.h"

#include <ws2tcpip.h>

#include <cctype>
#include <stdexcept>

namespace testing_support {
namespace {

// Bounds how long a quiet loop takes to notice stopping_. Readable puts the whole wait into
// tv_usec, meant for less than a second: 50 ms become 50000.
constexpr std::chrono::milliseconds kPoll{50};

struct WinsockUser {
    WinsockUser()
    {
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("no Winsock");
    }
    ~WinsockUser() { ::WSACleanup(); }
};

void UseWinsock()
{
    // Started once, by the first socket, even when threads race for it, and cleaned up at process
    // exit. If the constructor throws, the next call tries again.
    static WinsockUser user;
}

// Binds a TCP socket to 127.0.0.1 on a free port.
SOCKET BoundSocket(int& port)
{
    UseWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads the choice back.
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(socket);
        throw std::runtime_error("cannot bind to 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return socket;
}

// Whether the socket has something to read within `time`.
bool Readable(SOCKET socket, std::chrono::milliseconds time)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{};
    wait.tv_usec = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
    // A timeout (0) and an error (-1) both count as nothing to read. A connection the client
    // closed counts as readable, and recv then returns 0.
    return ::select(0, &set, nullptr, nullptr, &wait) > 0;
}

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

WinsockHttpServer::Request ParseHead(const std::string& head)
{
    WinsockHttpServer::Request request;
    std::size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        if (line.empty())
            break;
        if (first) {
            first = false;
            const std::size_t space = line.find(' ');
            const std::size_t second = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 6 - 3 - 1 = 2
            // characters from 4: "/a".
            request.target =
                line.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    return request;
}

} // namespace

std::string WinsockHttpServer::Request::Header(std::string_view name) const
{
    // Names match in any case, and the first of several equal ones wins.
    for (const auto& [key, value] : headers) {
        if (SameLetters(key, name))
            return value;
    }
    return {};
}

bool WinsockHttpServer::Connection::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop goes on with the rest.
        const int sent = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool WinsockHttpServer::Connection::Pause(std::chrono::milliseconds time)
{
    std::unique_lock lock(server_.mutex_);
    // The wait releases the mutex while it sleeps and checks stopping_ before the first sleep, so
    // a pause begun during shutdown ends at once.
    return !server_.stopped_.wait_for(lock, time, [&] { return server_.stopping_; });
}

WinsockHttpServer::WinsockHttpServer(Responder respond) : respond_(std::move(respond))
{
    listener_ = BoundSocket(port_);
    if (::listen(listener_, SOMAXCONN) != 0) {
        ::closesocket(listener_);
        throw std::runtime_error("cannot listen");
    }
    // Last, because the acceptor uses listener_ straight away.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

WinsockHttpServer::~WinsockHttpServer()
{
    {
        // Set under the mutex so that a Pause between its check and its sleep cannot miss the
        // wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // The acceptor goes first: after that nobody adds to workers_, and the loop needs no lock.
    // Holding one would deadlock with workers that still need the mutex.
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::closesocket(listener_);
}

std::string WinsockHttpServer::Address(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<WinsockHttpServer::Request> WinsockHttpServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string WinsockHttpServer::Reply(std::string_view body, int status, std::string_view extraHeaders)
{
    std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Each extra header must bring its own "\r\n", as the next one follows directly.
    reply += extraHeaders;
    reply += "Connection: close\r\n\r\n";
    reply += body;
    return reply;
}

bool WinsockHttpServer::Stopping() const
{
    // The mutex is not recursive: code already holding it has to read stopping_ itself, as Pause
    // does.
    std::lock_guard lock(mutex_);
    return stopping_;
}

void WinsockHttpServer::AcceptLoop()
{
    while (!Stopping()) {
        if (!Readable(listener_, kPoll))
            continue;
        const SOCKET connection = ::accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, connection] { Serve(connection); });
    }
}

void WinsockHttpServer::Serve(SOCKET socket)
{
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        if (Stopping())
            break;
        if (!Readable(socket, kPoll))
            continue;
        char buffer[4096];
        const int count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    // The loop also ends on shutdown, a lost client or an oversized head; without the blank line
    // nothing is recorded or answered.
    if (head.find("\r\n\r\n") != std::string::npos) {
        const Request request = ParseHead(head);
        {
            // Recorded before the answer, so a client that has its reply finds the request in
            // Requests(). The lock ends before the responder runs, since Pause takes the same
            // mutex.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        Connection connection(*this, socket);
        respond_(request, connection);
    }
    ::shutdown(socket, SD_SEND);
    ::closesocket(socket);
}

RefusedPort::RefusedPort()
{
    // Keeping the socket bound reserves the port while the object lives.
    socket_ = BoundSocket(port_);
}

RefusedPort::~RefusedPort()
{
    ::closesocket(socket_);
}

std::string RefusedPort::Address(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

} // namespace testing_support
