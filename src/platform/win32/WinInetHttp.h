#pragma once

#include "platform/Http.h"

#include <memory>
#include <string>

namespace platform::win32 {

// However the service behaves (silent, dripping a byte at a time, a name
// server that never answers), a transfer ends `overallTimeout` after OpenUrl.
using TransferLimits = HttpLimits;

std::unique_ptr<HttpSession> OpenWinInetSession(const std::string& agent, const TransferLimits& limits);

} // namespace platform::win32
