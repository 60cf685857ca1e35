#include "toolkit/Guard.h"

#include "toolkit/Application.h"

#include <cstdio>

namespace toolkit {

void ReportCurrentException() noexcept
{
    try {
        Application->HandleException(std::current_exception());
    } catch (...) {
        // The report itself failed (no display left, out of memory): the
        // terminal is the last place to say something.
        std::fprintf(stderr, "%s: an error could not be reported\n", Application->Identity().name.c_str());
    }
}

void RaiseEvent(const TNotifyEvent& handler, TObject* Sender) noexcept
{
    if (!handler)
        return;
    try {
        handler(Sender);
    } catch (...) {
        ReportCurrentException();
    }
}

void ReportException(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace toolkit
