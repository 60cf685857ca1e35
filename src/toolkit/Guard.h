#pragma once

#include <exception>
#include <utility>

namespace toolkit {

// Hands the exception in flight to the application's default error handler.
// Never throws: it runs where GTK's C code called us.
void ReportCurrentException() noexcept;

// Wraps a signal handler so that no exception leaves it: whatever it raises is
// reported by the default error handler and the handler simply stops there.
template <class Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... args) noexcept {
        try {
            handler(std::forward<decltype(args)>(args)...);
        } catch (...) {
            ReportCurrentException();
        }
    };
}

// The same for signals that want a value back; `fallback` is returned when the
// handler raised.
template <class Result, class Handler>
auto GuardedOr(Result fallback, Handler handler)
{
    return [fallback, handler = std::move(handler)](auto&&... args) noexcept -> Result {
        try {
            return handler(std::forward<decltype(args)>(args)...);
        } catch (...) {
            ReportCurrentException();
            return fallback;
        }
    };
}

} // namespace toolkit
