#pragma once

#include <exception>
#include <type_traits>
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

namespace detail {

struct NoFailureValue {};

template <auto Function, auto Failed>
struct GuardedCall {
    // A noexcept function would end the program where this reports.
    static_assert(sizeof(Function) == 0, "GuardedCallback takes a plain function that may throw");
};

template <class Result, class... Args, Result (*Function)(Args...), auto Failed>
struct GuardedCall<Function, Failed> {
    static Result Call(Args... args) noexcept
    {
        if constexpr (std::is_void_v<Result>) {
            GuardCallback([&] { Function(args...); });
        } else if constexpr (std::is_same_v<std::remove_cv_t<decltype(Failed)>, NoFailureValue>) {
            return GuardCallback<Result>(Result{}, [&] { return Function(args...); });
        } else {
            static_assert(noexcept(Failed(args...)), "the failure's answer runs where C called us");
            bool raised = true;
            Result result = GuardCallback<Result>(Result{}, [&] {
                Result value = Function(args...);
                raised = false;
                return value;
            });
            return raised ? Failed(args...) : result;
        }
    }
};

} // namespace detail

// What C code is given in place of `Function`: a function of the same
// signature that runs it inside GuardCallback. A raised exception is
// reported and C gets a value-initialised result (FALSE, null), or what
// `Failed`, called with the same arguments, answers instead, for callbacks
// whose contract wants more on failure (a D-Bus property getter must set its
// error). Every callback handed to C in src/ goes through this.
template <auto Function, auto Failed = detail::NoFailureValue{}>
inline constexpr auto GuardedCallback = &detail::GuardedCall<Function, Failed>::Call;

} // namespace platform
