#pragma once

#include "platform/Callbacks.h"
#include "toolkit/Component.h"

#include <exception>
#include <utility>

namespace toolkit {

// Hands the exception in flight to the application's default error handler.
// Never throws: it runs where C code called us.
void ReportCurrentException() noexcept;
// The same for an exception caught elsewhere (what the callback guard hands on).
void ReportException(std::exception_ptr error) noexcept;

// Runs an event handler, if there is one, under the default error handler:
// what it raises is reported and the handler stops there.
void RaiseEvent(const TNotifyEvent& handler, TObject* Sender) noexcept;

// Wraps a handler that C code calls so that no exception leaves it: whatever
// it raises is reported by the default error handler and the handler simply
// stops there.
template <class Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... args) noexcept {
        platform::GuardCallback([&] { handler(std::forward<decltype(args)>(args)...); });
    };
}

// The same for handlers that give a value back; `fallback` is returned when
// the handler raised.
template <class Result, class Handler>
auto GuardedOr(Result fallback, Handler handler)
{
    return [fallback, handler = std::move(handler)](auto&&... args) noexcept -> Result {
        return platform::GuardCallback<Result>(fallback, [&]() -> Result {
            return handler(std::forward<decltype(args)>(args)...);
        });
    };
}

} // namespace toolkit
