#include "platform/Callbacks.h"

#include "platform/ProgramIdentity.h"

#include <cstdio>

namespace platform {
namespace {

CallbackErrorReporter reporter = nullptr;

} // namespace

void SetCallbackErrorReporter(CallbackErrorReporter value)
{
    reporter = value;
}

void ReportCallbackError() noexcept
{
    if (reporter != nullptr) {
        reporter(std::current_exception());
        return;
    }
    // Before the toolkit is up the terminal is the only place to say it.
    std::fprintf(stderr, "%s: a callback failed\n", CurrentProgram().name.c_str());
}

} // namespace platform
