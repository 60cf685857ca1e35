// The HTTP client on libsoup's asynchronous calls: the caller is blocked as
// with a blocking client, while this thread's main context runs, so that one
// timer can end the whole request (name resolution included, which libsoup's
// own time-outs leave out) and the desktop's traffic goes on meanwhile.
#include "platform/Http.h"

#include "platform/Callbacks.h"
#include "platform/linux/MessageWindows.h"

#include <libsoup/soup.h>

#include <algorithm>

namespace platform {
namespace {

// What one request shares between its opening and its reads: the main
// context its calls report to, and the cancellable that the overall timer
// fires.
class Transfer {
public:
    Transfer(std::chrono::milliseconds limit) : context_(g_main_context_ref_thread_default())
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
    GMainContext* Context() const { return context_; }

    // Runs the context until the pending call has reported `done`. Every
    // call reports, a cancelled one at once, so the wait ends with the
    // timer at the latest.
    void WaitFor(const bool& done)
    {
        desktop::HeldMessages held;
        while (!done)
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

class SoupResponse : public HttpResponse {
public:
    // Takes over the message and the body stream (both null when the request
    // could not be made, the stream null when it failed).
    SoupResponse(std::unique_ptr<Transfer> transfer, SoupMessage* message, GInputStream* body,
                 std::uint64_t maxBodyBytes)
        : transfer_(std::move(transfer)), message_(message), body_(body), bytesLeft_(maxBodyBytes)
    {
    }

    ~SoupResponse() override
    {
        if (body_ != nullptr) {
            // Closing a body that was not read to its end would read the rest
            // first; a cancelled close drops the connection instead.
            if (!atEnd_)
                g_cancellable_cancel(transfer_->Cancellable());
            g_input_stream_close(body_, transfer_->Cancellable(), nullptr);
            g_object_unref(body_);
        }
        if (message_ != nullptr)
            g_object_unref(message_);
    }

    std::uint32_t Read(void* buffer, std::uint32_t size) override
    {
        if (body_ == nullptr || ended_ || transfer_->Abandoned()) {
            ended_ = true;
            return 0;
        }
        PendingRead pending;
        g_input_stream_read_async(body_, buffer, size, G_PRIORITY_DEFAULT, transfer_->Cancellable(),
                                  GuardedCallback<&SoupResponse::OnRead>, &pending);
        transfer_->WaitFor(pending.done);
        if (pending.count <= 0) {
            ended_ = true;
            atEnd_ = pending.count == 0;
            return 0;
        }
        const auto count = static_cast<std::uint64_t>(pending.count);
        if (count > bytesLeft_) {
            ended_ = true;
            transfer_->GiveUp();
            return 0;
        }
        bytesLeft_ -= count;
        return static_cast<std::uint32_t>(count);
    }

    bool Abandoned() const override { return transfer_ != nullptr && transfer_->Abandoned(); }

private:
    struct PendingRead {
        bool done = false;
        gssize count = -1;
    };

    static void OnRead(GObject* stream, GAsyncResult* result, gpointer data)
    {
        auto* pending = static_cast<PendingRead*>(data);
        pending->count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        pending->done = true;
    }

    std::unique_ptr<Transfer> transfer_;
    SoupMessage* message_;
    GInputStream* body_;
    std::uint64_t bytesLeft_;
    bool ended_ = false;
    bool atEnd_ = false;
};

class SoupHttpSession : public HttpSession {
public:
    SoupHttpSession(std::string agent, const HttpLimits& limits) : agent_(std::move(agent)), limits_(limits)
    {
        // The session's own default is a minute per step; start-up waits for it.
        session_ = soup_session_new_with_options("timeout", static_cast<guint>(limits.stepTimeout.count()), nullptr);
        // The body is stored as the server sent it: no Accept-Encoding, no decoding.
        soup_session_remove_feature_by_type(session_, SOUP_TYPE_CONTENT_DECODER);
    }

    ~SoupHttpSession() override
    {
        soup_session_abort(session_);
        g_object_unref(session_);
        // The connections are let go from the main context; done here, the
        // server sees the hang-up now rather than at the loop's next turn.
        GMainContext* context = g_main_context_ref_thread_default();
        desktop::HeldMessages held;
        for (int turn = 0; turn < 100 && g_main_context_iteration(context, FALSE); ++turn) {
        }
        g_main_context_unref(context);
    }

    std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) override
    {
        SoupMessage* message = soup_message_new(SOUP_METHOD_GET, address.c_str());
        if (message == nullptr) // not an address libsoup can request
            return std::make_unique<SoupResponse>(nullptr, nullptr, nullptr, 0);
        // Set on the request rather than the session, which would append its
        // own name to an agent ending in a blank. libsoup drops a value that
        // carries a line break, so a file name cannot add header lines.
        soup_message_headers_replace(soup_message_get_request_headers(message), "User-Agent", agent_.c_str());

        auto transfer = std::make_unique<Transfer>(limits_.overallTimeout);
        PendingSend pending;
        soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, transfer->Cancellable(),
                                GuardedCallback<&SoupHttpSession::OnSent>, &pending);
        transfer->WaitFor(pending.done);

        // A body announced as longer than the limit is not worth waiting for.
        SoupMessageHeaders* headers = soup_message_get_response_headers(message);
        if (pending.body != nullptr && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
            static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > limits_.maxBodyBytes)
            transfer->GiveUp();
        return std::make_unique<SoupResponse>(std::move(transfer), message, pending.body, limits_.maxBodyBytes);
    }

private:
    struct PendingSend {
        bool done = false;
        GInputStream* body = nullptr;
    };

    static void OnSent(GObject* session, GAsyncResult* result, gpointer data)
    {
        auto* pending = static_cast<PendingSend*>(data);
        pending->body = soup_session_send_finish(SOUP_SESSION(session), result, nullptr);
        pending->done = true;
    }

    std::string agent_;
    HttpLimits limits_;
    SoupSession* session_ = nullptr;
};

} // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent, const HttpLimits& limits)
{
    return std::make_unique<SoupHttpSession>(agent, limits);
}

} // namespace platform
