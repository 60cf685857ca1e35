#pragma once

// What every system's client keeps of a request sent ahead (PrefetchUrl):
// the one not yet taken, and its reply read back as the response.
#include "platform/Http.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace platform::prefetch {

// `Request` names its `agent` and `address`.
template <class Request>
class Slot {
public:
    void Put(std::shared_ptr<Request> request)
    {
        std::lock_guard lock(mutex_);
        waiting_ = std::move(request);
    }
    // The request sent for `agent` and `address`, taken out; null when none
    // waits or the one waiting is another's.
    std::shared_ptr<Request> Take(const std::string& agent, const std::string& address)
    {
        std::lock_guard lock(mutex_);
        if (waiting_ == nullptr || waiting_->agent != agent || waiting_->address != address)
            return nullptr;
        return std::move(waiting_);
    }
    // Gives `request` up unless it has been taken.
    void Drop(const std::shared_ptr<Request>& request)
    {
        std::lock_guard lock(mutex_);
        if (waiting_ == request)
            waiting_.reset();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Request> waiting_;
};

// The reply of a request that has ended (its `body` and `abandoned` no
// longer change), read as the transfer would have given it.
template <class Request>
class Response final : public HttpResponse {
public:
    explicit Response(std::shared_ptr<Request> ended) : ended_(std::move(ended)) {}

    std::uint32_t Read(void* buffer, std::uint32_t size) override
    {
        const std::string& body = ended_->body;
        const std::size_t count = std::min<std::size_t>(size, body.size() - taken_);
        std::memcpy(buffer, body.data() + taken_, count);
        taken_ += count;
        return static_cast<std::uint32_t>(count);
    }
    bool Abandoned() const override { return ended_->abandoned; }

private:
    std::shared_ptr<Request> ended_;
    std::size_t taken_ = 0;
};

} // namespace platform::prefetch
