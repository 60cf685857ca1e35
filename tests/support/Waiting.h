#pragma once

// Waiting on a condition in the tests. The only pause is the poll's step;
// the wait ends as soon as the condition holds.
#include <chrono>
#include <thread>

namespace testing_support {

// Checks `condition` every `step` until it holds or `limit` has passed,
// running `between` (a turn of a message loop, say) before each pause;
// gives the condition's last answer.
template <class Condition, class Between>
bool PollUntil(Condition&& condition, std::chrono::milliseconds limit, std::chrono::milliseconds step,
               Between&& between)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        between();
        std::this_thread::sleep_for(step);
    }
    return true;
}

template <class Condition>
bool PollUntil(Condition&& condition, std::chrono::milliseconds limit, std::chrono::milliseconds step)
{
    return PollUntil(condition, limit, step, [] {});
}

} // namespace testing_support
