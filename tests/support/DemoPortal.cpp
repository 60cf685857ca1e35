/*
 * Runs the portal script as a python3 child process and reads back what it logged. The constructor
 * returns only once the script's ready file exists, so a test can connect at once; the destructor
 * ends the child and waits for it. Child and test share a temporary folder, where the portal
 * writes its log and the queries parse it afresh on each call.
 */
#include "DemoPortal.h"

#include "BuildConfig.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

// Picks one value out of a log line by pattern, without a JSON parser. The name must be followed
// by a colon and one space. Group 2 holds a quoted text without its quotes, its escapes left as
// written; group 3 holds an integer, so "station": 3 gives "3". A missing field gives an empty
// string.
std::string Field(const std::string& line, const char* name)
{
    std::regex pattern(std::string("\"") + name + "\": (\"((?:[^\"\\\\]|\\\\.)*)\"|(-?[0-9]+))");
    std::smatch match;
    if (!std::regex_search(line, match, pattern))
        return {};
    return match[2].matched ? match[2].str() : match[3].str();
}

} // namespace

std::string PortalHostOnly()
{
    std::string host = build::PortalHost;
    return host.substr(0, host.rfind(':'));
}

int PortalPort()
{
    std::string host = build::PortalHost;
    std::size_t colon = host.rfind(':');
    // "localhost:8080" gives 8080; an address without a colon means HTTP's default port, 80.
    return colon == std::string::npos ? 80 : std::stoi(host.substr(colon + 1));
}

DemoPortal::DemoPortal(std::vector<std::string> extraArguments)
{
    std::string script = (SourceDir() / "tools" / "demo-portal" / "portal.py").string();
    std::string ready = (dir_.Path() / "ready").string();
    std::vector<std::string> arguments = {"python3", script, "--host", PortalHostOnly(), "--port",
                                          std::to_string(PortalPort()), "--log", LogPath(), "--ready-file", ready};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must not change from here until
    // the spawn; the list ends with a null pointer.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the demo portal");

    // Up to 200 rounds of 50 ms, about ten seconds. Each round also asks whether the child has
    // ended, so a failed start is reported at once instead of after the full wait.
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has already reaped the child, so its number may pass to another process and
            // must not be signalled.
            pid_ = -1;
            throw std::runtime_error("the demo portal ended at start (is its port taken?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(ready))
        throw std::runtime_error("the demo portal did not get ready");
}

DemoPortal::~DemoPortal()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waits until the portal is gone, which also frees its port for the next test; dir_ is
        // removed only after this body.
        waitpid(pid_, &status, 0);
    }
}

void DemoPortal::Send(int signal) const
{
    if (pid_ > 0)
        kill(pid_, signal);
}

std::vector<PortalEvent> DemoPortal::Events() const
{
    std::vector<PortalEvent> events;
    std::ifstream in(LogPath());
    std::string line;
    while (std::getline(in, line)) {
        PortalEvent event;
        event.event = Field(line, "event");
        event.target = Field(line, "target");
        event.path = Field(line, "path");
        event.userAgent = Field(line, "user_agent");
        std::string station = Field(line, "station");
        // Events without a station get 0, as stoi would throw on an empty string.
        event.station = station.empty() ? 0 : std::stoi(station);
        events.push_back(std::move(event));
    }
    return events;
}

int DemoPortal::Count(const std::function<bool(const PortalEvent&)>& match) const
{
    int count = 0;
    for (const PortalEvent& event : Events())
        count += match(event) ? 1 : 0;
    return count;
}

int DemoPortal::Requests(const std::string& target) const
{
    return Count([&](const PortalEvent& e) { return e.event == "request" && e.target == target; });
}

} // namespace testing_support
