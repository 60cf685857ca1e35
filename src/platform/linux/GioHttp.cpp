// The HTTP client on GIO's sockets. GIO is in the process anyway; libsoup
// and the dozen libraries it pulls in took a fifth of the start-up beyond a
// bare window, for one small GET before the main window shows.
//
// Each request is HTTP/1.1 with "Connection: close" on a connection of its
// own, so a body ends at its length, at its last chunk or at the end of the
// connection. The caller is blocked as with a blocking client, while this
// thread's main context runs, so that one timer can end the whole request
// (name resolution included) and the desktop's traffic goes on meanwhile.
#include "platform/Http.h"

#include "platform/Callbacks.h"
#include "platform/linux/MessageWindows.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform {
namespace {

constexpr int MaxRedirects = 20;
// A response head or chunk-size line longer than these is not taken.
constexpr std::size_t MaxHeadBytes = 64 * 1024;
constexpr std::size_t MaxLineBytes = 4 * 1024;
constexpr std::size_t ReadSize = 16 * 1024;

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
// fires.
class Transfer {
public:
    explicit Transfer(std::chrono::milliseconds limit) : context_(g_main_context_ref_thread_default())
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
        desktop::HeldMessages held;
        while (call.result == nullptr)
            g_main_context_iteration(context_, TRUE);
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
    GCancellable* cancellable_ = g_cancellable_new();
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

std::string Lowercase(std::string text)
{
    for (char& c : text)
        c = g_ascii_tolower(c);
    return text;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::uint64_t> Decimal(const std::string& text)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isdigit(c); }))
        return std::nullopt;
    return std::stoull(text);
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

// How the body of a response is delimited.
enum class Framing { None, Length, Chunked, ToEnd };

struct Head {
    int status = 0;
    Framing framing = Framing::ToEnd;
    std::uint64_t length = 0;
    std::string location;
};

// Parses a response head (without its blank line). Nothing when it is not
// an HTTP/1 response or its length is given twice over.
std::optional<Head> ParseHead(const std::string& text)
{
    Head head;
    std::size_t lineEnd = text.find('\n');
    std::string statusLine = text.substr(0, lineEnd);
    if (!statusLine.empty() && statusLine.back() == '\r')
        statusLine.pop_back();
    if (statusLine.size() < 12 || statusLine.compare(0, 7, "HTTP/1.") != 0 || statusLine[8] != ' ' ||
        !g_ascii_isdigit(statusLine[9]) || !g_ascii_isdigit(statusLine[10]) || !g_ascii_isdigit(statusLine[11]) ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return std::nullopt;
    head.status = std::stoi(statusLine.substr(9, 3));

    std::optional<std::uint64_t> length;
    bool chunked = false, encoded = false;
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        std::string line = text.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue; // a folded or broken line: not one of ours
        const std::string name = Lowercase(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            std::optional<std::uint64_t> given = Decimal(value);
            if (!given || (length && *length != *given))
                return std::nullopt;
            length = given;
        } else if (name == "transfer-encoding") {
            encoded = true;
            const std::string codings = Lowercase(value);
            const std::size_t last = codings.find_last_of(',');
            chunked = Trimmed(last == std::string::npos ? codings : codings.substr(last + 1)) == "chunked";
        } else if (name == "location") {
            head.location = value;
        }
    }
    if (head.status == 204 || head.status == 304)
        head.framing = Framing::None;
    else if (encoded)
        head.framing = chunked ? Framing::Chunked : Framing::ToEnd;
    else if (length) {
        head.framing = Framing::Length;
        head.length = *length;
    }
    return head;
}

bool Redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One connection and the bytes received on it but not yet taken.
class Connection {
public:
    Connection(Transfer& transfer, GIOStream* stream) : transfer_(transfer), stream_(stream) {}
    ~Connection()
    {
        // The last reference closes the socket: the server sees the hang-up now.
        if (stream_ != nullptr)
            g_object_unref(stream_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Send(const std::string& request)
    {
        Reported call;
        g_output_stream_write_all_async(g_io_stream_get_output_stream(stream_), request.data(), request.size(),
                                        G_PRIORITY_DEFAULT, transfer_.Cancellable(), GuardedCallback<&OnReported>,
                                        &call);
        transfer_.WaitFor(call);
        return g_output_stream_write_all_finish(g_io_stream_get_output_stream(stream_), call.result, nullptr, nullptr);
    }

    // Reads more bytes into the buffer; false at the end of the connection,
    // on a failure and once the transfer is given up.
    bool Fill()
    {
        if (ended_ || transfer_.Abandoned())
            return false;
        const std::size_t held = buffered_.size();
        buffered_.resize(held + ReadSize);
        GInputStream* input = g_io_stream_get_input_stream(stream_);
        Reported call;
        g_input_stream_read_async(input, buffered_.data() + held, ReadSize, G_PRIORITY_DEFAULT,
                                  transfer_.Cancellable(), GuardedCallback<&OnReported>, &call);
        transfer_.WaitFor(call);
        const gssize count = g_input_stream_read_finish(input, call.result, nullptr);
        buffered_.resize(held + static_cast<std::size_t>(std::max<gssize>(count, 0)));
        if (count <= 0)
            ended_ = true;
        return count > 0;
    }

    // The next response head, up to its blank line (taken out with it).
    std::optional<std::string> TakeHead()
    {
        for (;;) {
            const std::size_t bare = buffered_.find("\n\n"), full = buffered_.find("\n\r\n");
            const std::size_t end = std::min(bare, full);
            if (end != std::string::npos && end > MaxHeadBytes)
                return std::nullopt;
            if (end != std::string::npos) {
                std::string head = buffered_.substr(0, end + 1);
                buffered_.erase(0, end + (end == bare ? 2 : 3));
                return head;
            }
            if (buffered_.size() > MaxHeadBytes || !Fill())
                return std::nullopt;
        }
    }

    std::optional<std::string> TakeLine()
    {
        for (;;) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos && end > MaxLineBytes)
                return std::nullopt;
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            if (buffered_.size() > MaxLineBytes || !Fill())
                return std::nullopt;
        }
    }

    // Up to `size` buffered bytes, filling once when none are held.
    std::size_t Take(void* buffer, std::size_t size)
    {
        if (size == 0 || (buffered_.empty() && !Fill()))
            return 0;
        const std::size_t count = std::min(size, buffered_.size());
        std::memcpy(buffer, buffered_.data(), count);
        buffered_.erase(0, count);
        return count;
    }

private:
    Transfer& transfer_;
    GIOStream* stream_;
    std::string buffered_;
    bool ended_ = false;
};

class GioResponse : public HttpResponse {
public:
    // An empty response: the request could not be made or failed.
    explicit GioResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

    GioResponse(std::unique_ptr<Transfer> transfer, std::unique_ptr<Connection> connection, const Head& head,
                std::uint64_t maxBodyBytes)
        : transfer_(std::move(transfer)), connection_(std::move(connection)), framing_(head.framing),
          left_(head.length), bytesLeft_(maxBodyBytes)
    {
    }

    std::uint32_t Read(void* buffer, std::uint32_t size) override
    {
        if (ended_ || connection_ == nullptr || transfer_->Abandoned()) {
            ended_ = true;
            return 0;
        }
        const std::size_t count = ReadBody(buffer, size);
        if (count == 0) {
            ended_ = true;
            connection_.reset();
            return 0;
        }
        if (count > bytesLeft_) {
            ended_ = true;
            transfer_->GiveUp();
            connection_.reset();
            return 0;
        }
        bytesLeft_ -= count;
        return static_cast<std::uint32_t>(count);
    }

    bool Abandoned() const override { return transfer_ != nullptr && transfer_->Abandoned(); }

private:
    std::size_t ReadBody(void* buffer, std::size_t size)
    {
        switch (framing_) {
        case Framing::None: return 0;
        case Framing::ToEnd: return connection_->Take(buffer, size);
        case Framing::Length: return TakeCounted(buffer, size);
        case Framing::Chunked:
            if (left_ == 0 && !NextChunk())
                return 0;
            return TakeCounted(buffer, size);
        }
        return 0;
    }

    // Up to `size` bytes of what is left of the length or the chunk.
    std::size_t TakeCounted(void* buffer, std::size_t size)
    {
        const std::size_t count =
            connection_->Take(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, left_)));
        left_ -= count;
        return count;
    }

    // Moves on to the next chunk's data; false at the last chunk and when
    // the chunk framing breaks.
    bool NextChunk()
    {
        if (chunkSeen_) { // the line break after the chunk before
            std::optional<std::string> end = connection_->TakeLine();
            if (!end || !end->empty())
                return false;
        }
        chunkSeen_ = true;
        std::optional<std::string> line = connection_->TakeLine();
        if (!line)
            return false;
        const std::string digits = Trimmed(line->substr(0, line->find(';')));
        if (digits.empty() || digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), [](char c) { return g_ascii_isxdigit(c); }))
            return false;
        left_ = std::stoull(digits, nullptr, 16);
        return left_ != 0;
    }

    std::unique_ptr<Transfer> transfer_;
    std::unique_ptr<Connection> connection_;
    Framing framing_ = Framing::None;
    std::uint64_t left_ = 0; // of the body's length, or of the current chunk
    bool chunkSeen_ = false;
    std::uint64_t bytesLeft_ = 0;
    bool ended_ = false;
};

class GioHttpSession : public HttpSession {
public:
    GioHttpSession(std::string agent, const HttpLimits& limits) : agent_(std::move(agent)), limits_(limits)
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
        desktop::HeldMessages held;
        for (int turn = 0; turn < 100 && g_main_context_iteration(context, FALSE); ++turn) {
        }
        g_main_context_unref(context);
    }

    std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) override
    {
        auto transfer = std::make_unique<Transfer>(limits_.overallTimeout);
        Target target;
        if (!target.Take(address)) // not an address this client can request
            return std::make_unique<GioResponse>(std::move(transfer));
        for (int redirects = 0;; ++redirects) {
            std::optional<Head> head;
            std::unique_ptr<Connection> connection = Request(*transfer, target, head);
            if (connection == nullptr)
                return std::make_unique<GioResponse>(std::move(transfer));
            if (Redirect(head->status) && !head->location.empty()) {
                if (redirects == MaxRedirects || !target.Take(head->location, target.uri))
                    return std::make_unique<GioResponse>(std::move(transfer));
                continue;
            }
            // A body announced as longer than the limit is not worth waiting for.
            if (head->framing == Framing::Length && head->length > limits_.maxBodyBytes)
                transfer->GiveUp();
            return std::make_unique<GioResponse>(std::move(transfer), std::move(connection), *head,
                                                 limits_.maxBodyBytes);
        }
    }

private:
    // Sends one GET and reads the response's head; null when that fails.
    std::unique_ptr<Connection> Request(Transfer& transfer, const Target& target, std::optional<Head>& head)
    {
        bool viaHttpProxy = false;
        GIOStream* stream = Connect(transfer, target, viaHttpProxy);
        if (stream == nullptr)
            return nullptr;
        auto connection = std::make_unique<Connection>(transfer, stream);
        std::string request = "GET " + (viaHttpProxy ? target.absoluteForm : target.originForm) + " HTTP/1.1\r\n" +
                              "Host: " + target.hostHeader + "\r\n";
        // An agent that would break the header is left out, not sent in part.
        if (!agent_.empty() && HeaderValue(agent_))
            request += "User-Agent: " + agent_ + "\r\n";
        request += "Accept: */*\r\nConnection: close\r\n\r\n";
        if (!connection->Send(request))
            return nullptr;
        for (;;) {
            std::optional<std::string> text = connection->TakeHead();
            if (!text)
                return nullptr;
            head = ParseHead(*text);
            if (!head)
                return nullptr;
            // An interim answer (100 Continue and the like) comes before the real one.
            if (head->status >= 200 || head->status == 101)
                break;
        }
        if (head->status == 101)
            return nullptr;
        return connection;
    }

    // The connection to the server, or to the HTTP proxy the system names
    // for it; other proxies (SOCKS, and any for https) GIO's client speaks itself.
    GIOStream* Connect(Transfer& transfer, const Target& target, bool& viaHttpProxy)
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
        viaHttpProxy = g_str_has_prefix(proxy.c_str(), "http://");
        g_socket_client_set_tls(client_, target.Secure());
        g_socket_client_set_enable_proxy(client_, target.Secure() || (!viaHttpProxy && proxy != "direct://"));

        Reported call;
        if (viaHttpProxy) {
            GSocketConnectable* at = g_network_address_parse_uri(proxy.c_str(), 8080, nullptr);
            if (at == nullptr)
                return nullptr;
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
    GSocketClient* client_ = nullptr;
};

} // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent, const HttpLimits& limits)
{
    return std::make_unique<GioHttpSession>(agent, limits);
}

} // namespace platform
