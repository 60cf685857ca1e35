#pragma once

#include "TestEnvironment.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testing_support {

// A PulseAudio server of the test's own whose only output is a null sink,
// and a recorder on that sink's monitor that notes when sound starts after
// silence. While it lives, this process and what it starts play into it.
class SoundServer {
public:
    using Clock = std::chrono::steady_clock;

    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // The first moment at or after `since` at which sound began after a
    // silence (the first non-silent samples), if any.
    std::optional<Clock::time_point> SoundStartedSince(Clock::time_point since) const;
    // Sound reached the sink at or after `since`.
    bool SoundSince(Clock::time_point since) const;
    // Nothing but silence has reached the sink for `time`.
    bool SilentFor(Clock::duration time) const;

private:
    void Record();

    TempDir dir_;
    std::optional<ScopedEnvironment> environment_;
    pid_t server_ = -1;
    pid_t recorder_ = -1;
    int samples_ = -1; // the recorder's output
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> onsets_;
    Clock::time_point lastSound_{};
};

} // namespace testing_support
