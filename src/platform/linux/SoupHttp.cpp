#include "platform/Http.h"

#include <libsoup/soup.h>

namespace platform {
namespace {

class SoupResponse : public HttpResponse {
public:
    // Takes over the message and the body stream (null when the request failed).
    SoupResponse(SoupMessage* message, GInputStream* body) : message_(message), body_(body) {}

    ~SoupResponse() override
    {
        if (body_ != nullptr) {
            // Closing a body that was not read to its end would read the rest
            // first; a cancelled close drops the connection instead.
            if (!ended_)
                g_cancellable_cancel(cancellable_);
            g_input_stream_close(body_, cancellable_, nullptr);
            g_object_unref(body_);
        }
        g_object_unref(cancellable_);
        if (message_ != nullptr)
            g_object_unref(message_);
    }

    std::uint32_t Read(void* buffer, std::uint32_t size) override
    {
        if (body_ == nullptr || ended_)
            return 0;
        GError* error = nullptr;
        const gssize count = g_input_stream_read(body_, buffer, size, cancellable_, &error);
        if (count <= 0) {
            g_clear_error(&error);
            ended_ = true;
            return 0;
        }
        return static_cast<std::uint32_t>(count);
    }

private:
    SoupMessage* message_;
    GInputStream* body_;
    GCancellable* cancellable_ = g_cancellable_new();
    bool ended_ = false;
};

class SoupHttpSession : public HttpSession {
public:
    explicit SoupHttpSession(std::string agent) : agent_(std::move(agent))
    {
        // The session's own default is a minute per step; start-up waits for it.
        session_ = soup_session_new_with_options("timeout", HttpStepTimeoutSeconds, nullptr);
        // The body is stored as the server sent it: no Accept-Encoding, no decoding.
        soup_session_remove_feature_by_type(session_, SOUP_TYPE_CONTENT_DECODER);
    }

    ~SoupHttpSession() override
    {
        soup_session_abort(session_);
        g_object_unref(session_);
    }

    std::unique_ptr<HttpResponse> OpenUrl(const std::string& address) override
    {
        SoupMessage* message = soup_message_new(SOUP_METHOD_GET, address.c_str());
        if (message == nullptr) // not an address libsoup can request
            return std::make_unique<SoupResponse>(nullptr, nullptr);
        // Set on the request rather than the session, which would append its
        // own name to an agent ending in a blank. libsoup drops a value that
        // carries a line break, so a file name cannot add header lines.
        soup_message_headers_replace(soup_message_get_request_headers(message), "User-Agent", agent_.c_str());
        GError* error = nullptr;
        GInputStream* body = soup_session_send(session_, message, nullptr, &error);
        g_clear_error(&error);
        return std::make_unique<SoupResponse>(message, body);
    }

private:
    std::string agent_;
    SoupSession* session_ = nullptr;
};

} // namespace

std::unique_ptr<HttpSession> OpenHttpSession(const std::string& agent)
{
    return std::make_unique<SoupHttpSession>(agent);
}

} // namespace platform
