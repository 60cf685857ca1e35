#pragma once

#include "platform/Http.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::win32 {

// How long and how much one request may take; past any of them the transfer
// is given up: reads give 0 and the response counts as abandoned. However
// the service behaves (silent, dripping a byte at a time, a name server that
// never answers), a transfer ends `overallTimeout` after OpenUrl.
struct TransferLimits {
    // Each wait for the network: connecting, sending, each receive.
    std::chrono::seconds stepTimeout{HttpStepTimeoutSeconds};
    // The whole request from OpenUrl on, name resolution included.
    std::chrono::milliseconds overallTimeout{10'000};
    // The longest body taken.
    std::uint64_t maxBodyBytes = 64 * 1024;
};

std::unique_ptr<HttpSession> OpenWinInetSession(const std::string& agent, const TransferLimits& limits);

// Whether the response's transfer was given up at one of the limits (what
// was read before then is only part of a reply).
bool WasAbandoned(const HttpResponse& response);

} // namespace platform::win32
