#pragma once

#include "platform/Http.h"

#include <chrono>
#include <memory>
#include <string>

namespace platform::win32 {

// However the service behaves (silent, dripping a byte at a time, a name
// server that never answers), a transfer ends this long after OpenUrl: from
// then on every read gives 0, as for a broken-off transfer.
inline constexpr std::chrono::milliseconds TransferDeadline{10'000};

// OpenHttpSession with the bounds given, so that tests need not wait out the
// real ones.
std::unique_ptr<HttpSession> OpenWinInetSession(const std::string& agent, std::chrono::milliseconds deadline,
                                                std::chrono::milliseconds stepTimeout);

} // namespace platform::win32
