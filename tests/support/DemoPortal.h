#pragma once

#include "TestEnvironment.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// One line of the demo portal's log.
struct PortalEvent {
    std::string event;  // "request", "stream-flowing", "stream-ended"
    std::string target; // path and query of a request
    std::string path;
    std::string userAgent;
    int station = 0;
};

// The demo portal as a child process on the address the program was built
// for; stopped when the object goes.
class DemoPortal {
public:
    explicit DemoPortal(std::vector<std::string> extraArguments = {});
    ~DemoPortal();
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    std::vector<PortalEvent> Events() const;
    int Count(const std::function<bool(const PortalEvent&)>& match) const;
    int Requests(const std::string& target) const;
    std::string LogPath() const { return (dir_.Path() / "portal.log").string(); }
    // Sends the portal a signal: SIGUSR1 takes it down, SIGUSR2 brings it
    // back on the same port, SIGHUP cuts its playing streams.
    void Send(int signal) const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// host:port the program was built with, split.
std::string PortalHostOnly();
int PortalPort();

} // namespace testing_support
