// HTTP on WinInet. Each transfer runs on a worker thread of its own that
// owns every WinInet handle of it; the caller waits for each step only until
// the transfer's overall deadline. No time-out bounds a body that drips (each
// byte restarts it) and closing a handle from another thread does not end a
// read, so a worker still busy at the deadline is left to finish by itself.
//
// A request sent ahead (PrefetchUrl) runs the same transfer on a thread of
// its own from the program's start; the first OpenUrl of its address by the
// same agent waits for its end and takes the reply.
#include "platform/win32/WinInetHttp.h"

#include "platform/HttpPrefetched.h"

#include "platform/win32/WideText.h"

#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

// As many as the GIO client follows; a service that goes on redirecting
// past them gives no reply at all.
constexpr int MaxRedirects = 20;

// What the caller and the worker share; it lives as long as either of them.
struct Transfer {
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;    // the response's start has arrived, or the request failed
    bool abandoned = false; // the caller has gone or given up: the worker closes and ends
    bool readAsked = false;
    bool readDone = false;
    std::vector<std::uint8_t> buffer; // the worker reads into it, the caller copies out
    DWORD wanted = 0;
    DWORD delivered = 0;
    bool announcedTooLong = false; // Content-Length above the limit
};

struct InternetHandle {
    HINTERNET handle = nullptr;
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle()
    {
        if (handle != nullptr)
            ::InternetCloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    InternetHandle(InternetHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept
    {
        std::swap(handle, other.handle);
        return *this;
    }
};

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path; // with the query
};

bool Crack(const std::wstring& address, Target& target)
{
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!::InternetCrackUrlW(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
        return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return false;
    if (parts.lpszHostName == nullptr || parts.dwHostNameLength == 0)
        return false;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    if (parts.lpszUrlPath != nullptr)
        target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr)
        target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty())
        target.path = L"/";
    return true;
}

void SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds)
{
    ::InternetSetOptionW(handle, option, &milliseconds, sizeof milliseconds);
}

// On every handle of the transfer: Wine heeds them only on the request,
// Windows may take a request's values from the handles above it.
void SetTimeouts(HINTERNET handle, DWORD milliseconds)
{
    SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, milliseconds);
    SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, milliseconds);
    SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, milliseconds);
}

// Sends the request; on any failure the handle stays null and reads give 0.
InternetHandle SendRequest(HINTERNET root, InternetHandle& connection, const std::wstring& address,
                           DWORD stepMilliseconds)
{
    Target target;
    if (root == nullptr || !Crack(address, target))
        return {};
    SetTimeouts(root, stepMilliseconds);
    connection = InternetHandle(
        ::InternetConnectW(root, target.host.c_str(), target.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.handle == nullptr)
        return {};
    SetTimeouts(connection.handle, stepMilliseconds);
    // No cache either way (the reply must be the service's answer of now), no
    // cookies (the request carries nothing about the user), no dialogs.
    // Redirects are counted here: WinInet follows a loop without end.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (target.secure)
        flags |= INTERNET_FLAG_SECURE;
    InternetHandle request(
        ::HttpOpenRequestW(connection.handle, L"GET", target.path.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (request.handle == nullptr)
        return {};
    SetTimeouts(request.handle, stepMilliseconds);
    if (!::HttpSendRequestW(request.handle, nullptr, 0, nullptr, 0))
        return {};
    return request;
}

bool IsRedirect(HINTERNET request)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return false;
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Location header as sent; empty when there is none.
std::wstring Location(HINTERNET request)
{
    DWORD size = 0;
    ::HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &size, nullptr);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return {};
    std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(location.size() * sizeof(wchar_t));
    if (!::HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr))
        return {};
    location.resize(size / sizeof(wchar_t));
    return location;
}

// `reference` made absolute against `base`; empty when it does not resolve.
std::wstring Resolve(const std::wstring& base, const std::wstring& reference)
{
    DWORD length = 0;
    ::InternetCombineUrlW(base.c_str(), reference.c_str(), nullptr, &length, ICU_NO_ENCODE);
    if (length == 0)
        return {};
    std::wstring resolved(length + 1, L'\0');
    length = static_cast<DWORD>(resolved.size());
    if (!::InternetCombineUrlW(base.c_str(), reference.c_str(), resolved.data(), &length, ICU_NO_ENCODE))
        return {};
    resolved.resize(length);
    return resolved;
}

// Sends the request and follows its redirects; null when a step fails, the
// caller has gone meanwhile, or the redirects go past the limit.
template <typename StillWanted>
InternetHandle FollowRedirects(HINTERNET root, InternetHandle& connection, std::wstring address, DWORD stepMilliseconds,
                               StillWanted stillWanted)
{
    for (int redirects = 0;; ++redirects) {
        InternetHandle request = SendRequest(root, connection, address, stepMilliseconds);
        if (request.handle == nullptr || !IsRedirect(request.handle))
            return request;
        const std::wstring location = Location(request.handle);
        if (location.empty()) // a redirect to nowhere is a reply like any other
            return request;
        if (redirects == MaxRedirects || !stillWanted())
            return {};
        address = Resolve(address, location);
    }
}

// A body announced as longer than `limit` is not worth waiting for.
bool AnnouncedLongerThan(HINTERNET request, std::uint64_t limit)
{
    ULONGLONG length = 0;
    DWORD size = sizeof length;
    return request != nullptr &&
           ::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &length, &size, nullptr) &&
           length > limit;
}

void RunTransfer(std::shared_ptr<Transfer> transfer, std::wstring agent, std::wstring address, DWORD stepMilliseconds,
                 std::uint64_t maxBodyBytes)
{
    InternetHandle root(::InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    InternetHandle connection;
    InternetHandle request = FollowRedirects(root.handle, connection, std::move(address), stepMilliseconds, [&] {
        std::lock_guard lock(transfer->mutex);
        return !transfer->abandoned;
    });
    const bool tooLong = AnnouncedLongerThan(request.handle, maxBodyBytes);
    std::unique_lock lock(transfer->mutex);
    transfer->announcedTooLong = tooLong;
    transfer->opened = true;
    transfer->changed.notify_all();
    while (true) {
        transfer->changed.wait(lock, [&] { return transfer->abandoned || transfer->readAsked; });
        if (transfer->abandoned)
            break;
        transfer->readAsked = false;
        const DWORD wanted = transfer->wanted;
        lock.unlock();
        // The count is left as it was when the handle is null or the read
        // fails early; only a count of zero ends the caller's loop.
        DWORD count = 0;
        if (request.handle == nullptr || !::InternetReadFile(request.handle, transfer->buffer.data(), wanted, &count))
            count = 0;
        lock.lock();
        transfer->delivered = count;
        transfer->readDone = true;
        transfer->changed.notify_all();
    }
    lock.unlock();
    // Closed in reverse order of opening, on the thread that opened them.
    request = InternetHandle();
    connection = InternetHandle();
}

class WinInetResponse : public HttpResponse {
public:
    WinInetResponse(std::shared_ptr<Transfer> transfer, Clock::time_point deadline, std::uint64_t maxBodyBytes)
        : transfer_(std::move(transfer)), deadline_(deadline), bytesLeft_(maxBodyBytes)
    {
    }

    ~WinInetResponse() override
    {
        if (!transfer_)
            return;
        std::lock_guard lock(transfer_->mutex);
        transfer_->abandoned = true;
        transfer_->changed.notify_all();
    }

    WinInetResponse(const WinInetResponse&) = delete;
    WinInetResponse& operator=(const WinInetResponse&) = delete;

    // Waits for the response's start, at most until the deadline.
    void AwaitStart()
    {
        std::unique_lock lock(transfer_->mutex);
        if (!transfer_->changed.wait_until(lock, deadline_, [&] { return transfer_->opened; }))
            GiveUp();
        else if (transfer_->announcedTooLong)
            GiveUp();
    }

    std::uint32_t Read(void* buffer, std::uint32_t size) override
    {
        if (!transfer_ || ended_ || size == 0)
            return 0;
        std::unique_lock lock(transfer_->mutex);
        if (transfer_->buffer.size() < size)
            transfer_->buffer.resize(size);
        transfer_->wanted = size;
        transfer_->readDone = false;
        transfer_->readAsked = true;
        transfer_->changed.notify_all();
        if (!transfer_->changed.wait_until(lock, deadline_, [&] { return transfer_->readDone; })) {
            GiveUp();
            return 0;
        }
        const DWORD count = transfer_->delivered;
        if (count == 0) {
            ended_ = true;
            return 0;
        }
        if (count > bytesLeft_) {
            GiveUp();
            return 0;
        }
        bytesLeft_ -= count;
        std::memcpy(buffer, transfer_->buffer.data(), count);
        return count;
    }

    bool Abandoned() const override { return abandoned_; }

private:
    void GiveUp()
    {
        ended_ = true;
        abandoned_ = true;
    }

    std::shared_ptr<Transfer> transfer_; // null when no worker could be started
    Clock::time_point deadline_;
    std::uint64_t bytesLeft_;
    bool ended_ = false;
    bool abandoned_ = false;
};

// A reply read whole beforehand, with how its transfer ended.
struct Prefetched {
    std::string agent;
    std::string address;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string body;
    bool abandoned = false;

    void Wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
};

prefetch::Slot<Prefetched> waitingPrefetch; // not yet taken by OpenUrl

class WinInetSession : public HttpSession {
public:
    WinInetSession(const std::string& agent, const TransferLimits& limits)
        : agentName_(agent), agent_(Widen(agent)), limits_(limits)
    {
        // A file name cannot hold a line break, but a header line must never
        // be able to start inside the agent.
        for (wchar_t& c : agent_) {
            if (c == L'\r' || c == L'\n')
                c = L' ';
        }
    }

    std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) override
    {
        if (std::shared_ptr<Prefetched> prefetched = waitingPrefetch.Take(agentName_, address)) {
            prefetched->Wait(); // its own deadline ends it
            return std::make_unique<prefetch::Response<Prefetched>>(std::move(prefetched));
        }
        return Request(address);
    }

    // Sends the request, whatever was sent ahead.
    std::unique_ptr<HttpResponse> Request(const std::string& address)
    {
        const Clock::time_point deadline = Clock::now() + limits_.overallTimeout;
        const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.stepTimeout);
        auto transfer = std::make_shared<Transfer>();
        try {
            std::thread(RunTransfer, transfer, agent_, Widen(address), static_cast<DWORD>(step.count()),
                        limits_.maxBodyBytes)
                .detach();
        } catch (const std::system_error&) {
            return std::make_unique<WinInetResponse>(nullptr, deadline, limits_.maxBodyBytes);
        }
        auto response = std::make_unique<WinInetResponse>(std::move(transfer), deadline, limits_.maxBodyBytes);
        response->AwaitStart();
        return response;
    }

private:
    std::string agentName_;
    std::wstring agent_;
    TransferLimits limits_;
};

// Releasing it gives up the reply that was not taken. The thread is not
// waited for: a WinInet read cannot be broken off, and the transfer ends at
// its deadline by itself.
class WinInetPrefetch : public HttpPrefetch {
public:
    explicit WinInetPrefetch(std::shared_ptr<Prefetched> prefetched) : prefetched_(std::move(prefetched)) {}
    ~WinInetPrefetch() override { waitingPrefetch.Drop(prefetched_); }
    WinInetPrefetch(const WinInetPrefetch&) = delete;
    WinInetPrefetch& operator=(const WinInetPrefetch&) = delete;

private:
    std::shared_ptr<Prefetched> prefetched_;
};

void RunPrefetch(const std::shared_ptr<Prefetched>& prefetched, const TransferLimits& limits)
{
    std::string received;
    bool givenUp = true;
    try {
        WinInetSession session(prefetched->agent, limits);
        std::unique_ptr<HttpResponse> response = session.Request(prefetched->address);
        char buffer[16 * 1024];
        while (const std::uint32_t count = response->Read(buffer, sizeof buffer))
            received.append(buffer, count);
        givenUp = response->Abandoned();
    } catch (...) { // out of memory: no reply
        received.clear();
    }
    std::lock_guard lock(prefetched->mutex);
    prefetched->body = std::move(received);
    prefetched->abandoned = givenUp;
    prefetched->done = true;
    prefetched->changed.notify_all();
}

} // namespace

std::unique_ptr<HttpSession> OpenWinInetSession(const std::string& agent, const TransferLimits& limits)
{
    return std::make_unique<WinInetSession>(agent, limits);
}

} // namespace win32

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent, const HttpLimits& limits)
{
    return win32::OpenWinInetSession(agent, limits);
}

std::unique_ptr<HttpPrefetch> PrefetchUrl(const std::string& agent, const std::string& address,
                                          const HttpLimits& limits)
{
    auto prefetched = std::make_shared<win32::Prefetched>();
    prefetched->agent = agent;
    prefetched->address = address;
    try {
        std::thread([prefetched, limits] { win32::RunPrefetch(prefetched, limits); }).detach();
    } catch (const std::system_error&) { // no thread: OpenUrl sends the request itself
        return std::make_unique<HttpPrefetch>();
    }
    win32::waitingPrefetch.Put(prefetched);
    return std::make_unique<win32::WinInetPrefetch>(std::move(prefetched));
}

} // namespace platform
