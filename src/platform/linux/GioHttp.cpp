// The HTTP client on GIO's sockets. GIO is in the process anyway; libsoup
// and the dozen libraries it pulls in took a fifth of the start-up beyond a
// bare window, for one small GET before the main window shows.
//
// Each request is HTTP/1.1 with "Connection: close" on a connection of its
// own; HttpResponseParser frames the reply, this file only moves the bytes.
// The caller is blocked as with a blocking client, while this thread's main
// context runs, so that one timer can end the whole request (name resolution
// included) and the desktop's traffic goes on meanwhile.
//
// A request sent ahead (PrefetchUrl) runs the same code on a thread of its
// own, with a main context of its own and nothing of GTK; the first OpenUrl
// of its address waits for it as for any request and takes the reply.
#include "platform/Http.h"

#include "platform/Callbacks.h"
#include "platform/HttpPrefetched.h"
#include "platform/linux/HttpResponseParser.h"
#include "platform/linux/MessageWindows.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

constexpr std::size_t ReadSize = 16 * 1024;

// Runs one turn of `context`. On the program's own context no message reaches
// its windows meanwhile: they are not ready for one during a request.
bool Iterate(GMainContext* context, bool mayBlock)
{
    if (context != g_main_context_default())
        return g_main_context_iteration(context, mayBlock);
    desktop::HeldMessages held;
    return g_main_context_iteration(context, mayBlock);
}

// The result of one asynchronous call, once it has reported.
struct Reported {
    GAsyncResult* result = nullptr;
    ~Reported()
    {
        if (result != nullptr)
            g_object_unref(result);
    }
};

void OnReported(GObject*, GAsyncResult* result, gpointer data)
{
    static_cast<Reported*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// What one request shares between its opening and its reads: the main
// context its calls report to, and the cancellable that the overall timer
// (or the owner of a request made in advance) fires.
class Transfer {
public:
    Transfer(std::chrono::milliseconds limit, GCancellable* cancellable)
        : context_(g_main_context_ref_thread_default()),
          cancellable_(cancellable != nullptr ? G_CANCELLABLE(g_object_ref(cancellable)) : g_cancellable_new())
    {
        timer_ = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0)));
        g_source_set_callback(timer_, GuardedCallback<&Transfer::OnTimeUp>, this, nullptr);
        g_source_attach(timer_, context_);
    }

    ~Transfer()
    {
        g_source_destroy(timer_);
        g_source_unref(timer_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    GCancellable* Cancellable() const { return cancellable_; }

    // Runs the context until the call has reported. Every call reports, a
    // cancelled one at once, so the wait ends with the timer at the latest.
    void WaitFor(const Reported& call)
    {
        while (call.result == nullptr)
            Iterate(context_, true);
    }

    void GiveUp()
    {
        abandoned_ = true;
        g_cancellable_cancel(cancellable_);
    }
    bool Abandoned() const { return abandoned_; }

private:
    static gboolean OnTimeUp(gpointer data)
    {
        static_cast<Transfer*>(data)->GiveUp();
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* timer_ = nullptr;
    bool abandoned_ = false;
};

// Bytes as they may stand in a request line or header: no blanks, no
// control characters, so that nothing taken from an address or a redirect
// can end the line or add one.
bool PlainToken(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7F;
    });
}

bool HeaderValue(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// An http or https address, parsed, with what a request for it says.
struct Target {
    GUri* uri = nullptr;
    std::string hostHeader; // the Host header's value
    std::string originForm; // path and query, as sent to the server
    std::string absoluteForm; // the whole address, as sent to a proxy

    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target()
    {
        if (uri != nullptr)
            g_uri_unref(uri);
    }

    bool Secure() const { return std::strcmp(g_uri_get_scheme(uri), "https") == 0; }
    std::string Text() const
    {
        gchar* text = g_uri_to_string_partial(uri, static_cast<GUriHideFlags>(G_URI_HIDE_USERINFO | G_URI_HIDE_FRAGMENT));
        std::string result = text;
        g_free(text);
        return result;
    }

    // Takes `address`, or `address` read against `base` when it is given.
    bool Take(const std::string& address, GUri* base = nullptr)
    {
        constexpr auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
        GUri* parsed = base != nullptr ? g_uri_parse_relative(base, address.c_str(), flags, nullptr)
                                       : g_uri_parse(address.c_str(), flags, nullptr);
        if (parsed == nullptr)
            return false;
        const char* scheme = g_uri_get_scheme(parsed);
        const char* host = g_uri_get_host(parsed);
        if ((std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0) || host == nullptr ||
            host[0] == '\0') {
            g_uri_unref(parsed);
            return false;
        }
        const std::string hostText = host;
        std::string hostPart = hostText.find(':') != std::string::npos ? "[" + hostText + "]" : hostText;
        // Normalised, the address has its scheme's port when it names none.
        const int port = g_uri_get_port(parsed);
        if (port != -1 && port != (std::strcmp(scheme, "https") == 0 ? 443 : 80))
            hostPart += ":" + std::to_string(port);
        std::string path = g_uri_get_path(parsed);
        if (path.empty())
            path = "/";
        if (const char* query = g_uri_get_query(parsed))
            path += std::string("?") + query;
        if (!PlainToken(hostPart) || !PlainToken(path)) {
            g_uri_unref(parsed);
            return false;
        }
        if (uri != nullptr)
            g_uri_unref(uri);
        uri = parsed;
        hostHeader = hostPart;
        originForm = path;
        absoluteForm = std::string(scheme) + "://" + hostPart + path;
        return true;
    }
};

// The Basic credentials an HTTP proxy's address carries ("http://user:pass@host"),
// as the Proxy-Authorization header's value; "" when it carries none.
std::string ProxyCredentials(const std::string& proxy)
{
    // Not encoded: GLib hands out the user and password percent-decoded.
    GUri* uri = g_uri_parse(proxy.c_str(), G_URI_FLAGS_HAS_PASSWORD, nullptr);
    if (uri == nullptr)
        return {};
    std::string result;
    const char* user = g_uri_get_user(uri);
    const char* password = g_uri_get_password(uri);
    if (user != nullptr && user[0] != '\0') {
        const std::string pair = std::string(user) + ":" + (password != nullptr ? password : "");
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
        result = std::string("Basic ") + encoded;
        g_free(encoded);
    }
    g_uri_unref(uri);
    return result;
}

// One connection and the framing of the response coming in on it.
class Connection {
public:
    Connection(Transfer& transfer, GIOStream* stream, std::uint64_t maxBodyBytes)
        : transfer_(transfer), stream_(stream), parser_(maxBodyBytes)
    {
    }
    ~Connection()
    {
        // The last reference closes the socket: the server sees the hang-up now.
        g_object_unref(stream_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const http::ResponseParser& Parser() const { return parser_; }

    bool Send(const std::string& request)
    {
        Reported call;
        g_output_stream_write_all_async(g_io_stream_get_output_stream(stream_), request.data(), request.size(),
                                        G_PRIORITY_DEFAULT, transfer_.Cancellable(), GuardedCallback<&OnReported>,
                                        &call);
        transfer_.WaitFor(call);
        return g_output_stream_write_all_finish(g_io_stream_get_output_stream(stream_), call.result, nullptr, nullptr);
    }

    // Reads until the final response's head is in; false when it never comes.
    bool ReadHead()
    {
        while (parser_.Current() == http::ResponseParser::State::Head)
            Fill();
        return parser_.HeadTaken() && parser_.Current() != http::ResponseParser::State::Broken;
    }

    // Up to `size` bytes of the body; 0 at its end, also when it broke off.
    std::size_t ReadBody(char* buffer, std::size_t size)
    {
        for (;;) {
            if (const std::size_t count = parser_.TakeBody(buffer, size))
                return count;
            if (parser_.Finished())
                return 0;
            Fill();
        }
    }

private:
    // Hands the next bytes to the parser, or the connection's end: at the
    // end of the stream, on a failure and once the transfer is given up.
    void Fill()
    {
        GInputStream* input = g_io_stream_get_input_stream(stream_);
        gssize count = -1;
        if (!transfer_.Abandoned()) {
            Reported call;
            g_input_stream_read_async(input, buffer_, ReadSize, G_PRIORITY_DEFAULT, transfer_.Cancellable(),
                                      GuardedCallback<&OnReported>, &call);
            transfer_.WaitFor(call);
            count = g_input_stream_read_finish(input, call.result, nullptr);
        }
        if (count > 0)
            parser_.Feed(std::string_view(buffer_, static_cast<std::size_t>(count)));
        else
            parser_.End();
    }

    Transfer& transfer_;
    GIOStream* stream_;
    http::ResponseParser parser_;
    char buffer_[ReadSize];
};

class GioResponse : public HttpResponse {
public:
    // An empty response: the request could not be made or failed.
    explicit GioResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

    GioResponse(std::unique_ptr<Transfer> transfer, std::unique_ptr<Connection> connection)
        : transfer_(std::move(transfer)), connection_(std::move(connection))
    {
    }

    std::uint32_t Read(void* buffer, std::uint32_t size) override
    {
        if (connection_ == nullptr)
            return 0;
        const std::size_t count = connection_->ReadBody(static_cast<char*>(buffer), size);
        if (count == 0) {
            if (connection_->Parser().Current() == http::ResponseParser::State::TooLong)
                transfer_->GiveUp();
            connection_.reset();
        }
        return static_cast<std::uint32_t>(count);
    }

    bool Abandoned() const override { return transfer_->Abandoned(); }

private:
    std::unique_ptr<Transfer> transfer_;
    std::unique_ptr<Connection> connection_;
};

class GioHttpSession : public HttpSession {
public:
    GioHttpSession(std::string agent, const HttpLimits& limits, GCancellable* cancellable = nullptr)
        : agent_(std::move(agent)), limits_(limits), cancellable_(cancellable)
    {
        client_ = g_socket_client_new();
        g_socket_client_set_timeout(client_, static_cast<guint>(limits.stepTimeout.count()));
    }

    ~GioHttpSession() override
    {
        g_object_unref(client_);
        // Connection attempts let go of their sockets from the main context;
        // done here, the server sees the hang-up now rather than later.
        GMainContext* context = g_main_context_ref_thread_default();
        for (int turn = 0; turn < 100 && Iterate(context, false); ++turn) {
        }
        g_main_context_unref(context);
    }

    std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) override;

    // The request itself, on this thread.
    std::unique_ptr<HttpResponse> Request(const std::string& address)
    {
        auto transfer = std::make_unique<Transfer>(limits_.overallTimeout, cancellable_);
        Target target;
        if (!target.Take(address)) // not an address this client can request
            return std::make_unique<GioResponse>(std::move(transfer));
        for (int redirects = 0;; ++redirects) {
            std::unique_ptr<Connection> connection = Exchange(*transfer, target);
            if (connection == nullptr)
                return std::make_unique<GioResponse>(std::move(transfer));
            const http::ResponseHead& head = connection->Parser().Head();
            if (!head.Redirect())
                return std::make_unique<GioResponse>(std::move(transfer), std::move(connection));
            if (redirects == http::MaxRedirects || !target.Take(head.location, target.uri))
                return std::make_unique<GioResponse>(std::move(transfer));
        }
    }

private:
    // Sends one GET and reads the response's head; null when that fails.
    std::unique_ptr<Connection> Exchange(Transfer& transfer, const Target& target)
    {
        std::string proxy;
        GIOStream* stream = Connect(transfer, target, proxy);
        if (stream == nullptr)
            return nullptr;
        auto connection = std::make_unique<Connection>(transfer, stream, limits_.maxBodyBytes);
        std::string request = "GET " + (proxy.empty() ? target.originForm : target.absoluteForm) + " HTTP/1.1\r\n" +
                              "Host: " + target.hostHeader + "\r\n";
        // An agent that would break the header is left out, not sent in part.
        if (!agent_.empty() && HeaderValue(agent_))
            request += "User-Agent: " + agent_ + "\r\n";
        if (const std::string credentials = ProxyCredentials(proxy); !credentials.empty())
            request += "Proxy-Authorization: " + credentials + "\r\n";
        request += "Accept: */*\r\nConnection: close\r\n\r\n";
        if (!connection->Send(request) || !connection->ReadHead())
            return nullptr;
        return connection;
    }

    // The connection to the server, or to the HTTP proxy the system names
    // for it (its address then in `httpProxy`); other proxies (SOCKS, and
    // any for https) GIO's client speaks itself.
    GIOStream* Connect(Transfer& transfer, const Target& target, std::string& httpProxy)
    {
        const std::string address = target.Text();
        std::string proxy = "direct://";
        if (!target.Secure()) {
            GProxyResolver* resolver = g_proxy_resolver_get_default();
            Reported lookup;
            g_proxy_resolver_lookup_async(resolver, address.c_str(), transfer.Cancellable(),
                                          GuardedCallback<&OnReported>, &lookup);
            transfer.WaitFor(lookup);
            gchar** proxies = g_proxy_resolver_lookup_finish(resolver, lookup.result, nullptr);
            if (proxies == nullptr)
                return nullptr;
            if (proxies[0] != nullptr)
                proxy = proxies[0];
            g_strfreev(proxies);
        }
        const bool viaHttpProxy = g_str_has_prefix(proxy.c_str(), "http://");
        g_socket_client_set_tls(client_, target.Secure());
        g_socket_client_set_enable_proxy(client_, target.Secure() || (!viaHttpProxy && proxy != "direct://"));

        Reported call;
        if (viaHttpProxy) {
            GSocketConnectable* at = g_network_address_parse_uri(proxy.c_str(), 8080, nullptr);
            if (at == nullptr)
                return nullptr;
            httpProxy = proxy;
            g_socket_client_connect_async(client_, at, transfer.Cancellable(), GuardedCallback<&OnReported>, &call);
            g_object_unref(at);
        } else {
            g_socket_client_connect_to_uri_async(client_, address.c_str(), target.Secure() ? 443 : 80,
                                                 transfer.Cancellable(), GuardedCallback<&OnReported>, &call);
        }
        transfer.WaitFor(call);
        GSocketConnection* connection =
            viaHttpProxy ? g_socket_client_connect_finish(client_, call.result, nullptr)
                         : g_socket_client_connect_to_uri_finish(client_, call.result, nullptr);
        return connection != nullptr ? G_IO_STREAM(connection) : nullptr;
    }

    std::string agent_;
    HttpLimits limits_;
    GCancellable* cancellable_;
    GSocketClient* client_ = nullptr;
};

// ---------------------------------------------------------------------------
// Requests made in advance, on a thread of their own.

// A main context of this thread's own while one lives.
class ThreadContext {
public:
    ThreadContext() { g_main_context_push_thread_default(context_); }
    ~ThreadContext()
    {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    GMainContext* context_ = g_main_context_new();
};

// A response read whole beforehand.
struct Prefetched {
    std::string agent;
    std::string address;
    GCancellable* cancellable = g_cancellable_new();

    std::mutex mutex;
    bool done = false;
    std::string body;
    bool abandoned = false;
    GMainContext* waiter = nullptr; // woken when done

    ~Prefetched()
    {
        g_object_unref(cancellable);
        if (waiter != nullptr)
            g_main_context_unref(waiter);
    }

    void Run(const HttpLimits& limits)
    {
        std::string received;
        bool givenUp = true;
        try {
            // Made before this thread's context is pushed: the proxy settings'
            // change notices then go to the program's main context.
            g_proxy_resolver_get_default();
            ThreadContext context;
            GioHttpSession session(agent, limits, cancellable);
            std::unique_ptr<HttpResponse> response = session.Request(address);
            char buffer[ReadSize];
            while (const std::uint32_t count = response->Read(buffer, sizeof buffer))
                received.append(buffer, count);
            givenUp = response->Abandoned();
        } catch (...) { // out of memory: no reply
            received.clear();
        }
        GMainContext* wake = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            body = std::move(received);
            abandoned = givenUp;
            done = true;
            wake = waiter;
        }
        if (wake != nullptr)
            g_main_context_wakeup(wake);
    }

    // Runs the caller's context until the request has ended.
    void Wait()
    {
        GMainContext* context = g_main_context_ref_thread_default();
        std::unique_lock<std::mutex> lock(mutex);
        if (waiter == nullptr)
            waiter = g_main_context_ref(context);
        // A wake-up between the look at `done` and the iteration makes that
        // iteration return at once.
        while (!done) {
            lock.unlock();
            Iterate(context, true);
            lock.lock();
        }
        g_main_context_unref(context);
    }
};

prefetch::Slot<Prefetched> waitingPrefetch; // not yet taken by OpenUrl

class GioHttpPrefetch : public HttpPrefetch {
public:
    GioHttpPrefetch(std::shared_ptr<Prefetched> prefetched, const HttpLimits& limits)
        : prefetched_(std::move(prefetched)), thread_([request = prefetched_, limits] { request->Run(limits); })
    {
    }

    ~GioHttpPrefetch() override
    {
        waitingPrefetch.Drop(prefetched_);
        g_cancellable_cancel(prefetched_->cancellable);
        thread_.join();
    }

private:
    std::shared_ptr<Prefetched> prefetched_;
    std::thread thread_;
};

std::unique_ptr<HttpResponse> GioHttpSession::OpenUrl(const std::string& address)
{
    if (std::shared_ptr<Prefetched> prefetched = waitingPrefetch.Take(agent_, address)) {
        prefetched->Wait();
        return std::make_unique<prefetch::Response<Prefetched>>(std::move(prefetched));
    }
    return Request(address);
}

} // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent, const HttpLimits& limits)
{
    return std::make_unique<GioHttpSession>(agent, limits);
}

std::unique_ptr<HttpPrefetch> PrefetchUrl(const std::string& agent, const std::string& address,
                                          const HttpLimits& limits)
{
    auto prefetched = std::make_shared<Prefetched>();
    prefetched->agent = agent;
    prefetched->address = address;
    waitingPrefetch.Put(prefetched);
    return std::make_unique<GioHttpPrefetch>(std::move(prefetched), limits);
}

} // namespace platform
