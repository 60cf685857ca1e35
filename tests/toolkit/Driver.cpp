// The parts of the test driver that every backend shares.
#include "Driver.h"

#include "Waiting.h"

#include "toolkit/Application.h"

#include <gtest/gtest.h>

#ifndef KALMEO_TEST_TIME_SCALE
#define KALMEO_TEST_TIME_SCALE 1
#endif

namespace contract {

bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return testing_support::PollUntil(condition, limit * KALMEO_TEST_TIME_SCALE, 5ms,
                                      [] { toolkit::Application->ProcessMessages(); });
}

Script& Script::Step(std::string what, std::function<bool()> ready, std::function<void()> act)
{
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
    return *this;
}

void Script::Start(std::chrono::milliseconds limit)
{
    deadline_ = std::chrono::steady_clock::now() + limit * KALMEO_TEST_TIME_SCALE;
    stop_ = EveryFewMilliseconds([this] { return Poll(); });
}

Script::~Script()
{
    if (stop_)
        stop_();
}

std::string Script::Pending() const
{
    return Finished() ? std::string("nothing") : steps_[next_].what;
}

bool Script::Poll()
{
    if (stopped_)
        return false;
    // A step that turns the loop itself meets its own timer; GLib would not
    // call it again meanwhile, Win32 does.
    if (polling_)
        return true;
    polling_ = true;
    const bool again = PollOnce();
    polling_ = false;
    return again;
}

bool Script::PollOnce()
{
    try {
        // One step a turn, so that what a step started is handled before
        // the next one looks.
        if (!Finished() && steps_[next_].ready()) {
            Entry& step = steps_[next_++];
            if (step.act)
                step.act();
            return !Finished();
        }
    } catch (const std::exception& error) {
        ADD_FAILURE() << "step \"" << Pending() << "\" raised " << error.what();
        stopped_ = true;
        toolkit::Application->Terminate();
        CloseEverything();
        return false;
    }
    if (!Finished() && std::chrono::steady_clock::now() > deadline_) {
        ADD_FAILURE() << "timed out waiting for: " << Pending();
        stopped_ = true;
        toolkit::Application->Terminate();
        CloseEverything();
        return false;
    }
    return !Finished();
}

} // namespace contract
