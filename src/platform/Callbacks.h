#pragma once

#include <exception>
#include <utility>

namespace platform {

// Where an exception that reached a callback from C code (a window
// procedure, a GLib source, a D-Bus vtable, a signal of a C library) is
// reported. The toolkit sets its default error handler here once, at start.
using CallbackErrorReporter = void (*)(std::exception_ptr error) noexcept;
void SetCallbackErrorReporter(CallbackErrorReporter reporter);

// Reports the exception in flight; never throws.
void ReportCallbackError() noexcept;

// The one wrapper for every callback that C code calls: runs `body` and
// reports whatever it raises instead of letting it cross into C.
template <class Body>
void GuardCallback(Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        ReportCallbackError();
    }
}

// The same for callbacks that give C a value: `fallback` when `body` raised.
template <class Result, class Body>
Result GuardCallback(Result fallback, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        ReportCallbackError();
        return fallback;
    }
}

} // namespace platform
