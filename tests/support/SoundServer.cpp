/*
 * Runs a private PulseAudio server and a recorder as child processes, and turns the recorder's
 * samples into times that a test can ask about. The constructor waits until the server answers,
 * then gives the recorder's output to a reader thread through a pipe. That thread notes onsets and
 * the latest sound under the mutex, and the three queries read them under the same mutex. A time
 * is taken when a chunk has been read, so it lies a little after the sound itself.
 */
#include "SoundServer.h"

#include "Waiting.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {
namespace {

constexpr const char* Sink = "kalmeo_test";
constexpr int Threshold = 64;             // above the dither of a silent stream
constexpr std::size_t ChunkSamples = 441; // 20 ms at 22050 Hz

pid_t Spawn(std::vector<std::string> arguments, posix_spawn_file_actions_t* actions = nullptr)
{
    // The pointers lead into the strings of arguments, which is taken by value so that they are
    // writable and live until the spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0] + " (bootstrap installs it)");
    return pid;
}

// Sets pid to -1 once the child is reaped, so a second call does nothing. The guard matters: kill
// with -1 would signal every process the user may signal.
void Stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

SoundServer::SoundServer()
{
    const std::string socket = (dir_.Path() / "native").string();
    environment_.emplace(std::vector<std::pair<std::string, std::string>>{{"PULSE_RUNTIME_PATH", dir_.Path().string()},
                                                                          {"PULSE_SERVER", "unix:" + socket}});
    server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disallow-exit", "--log-target=stderr", "--log-level=error",
                     "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                     std::string("--load=module-null-sink sink_name=") + Sink + " rate=44100 channels=2",
                     "--load=module-always-sink"});
    const bool up = PollUntil([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, std::chrono::seconds(20),
                              std::chrono::milliseconds(50));
    if (!up) {
        // The destructor does not run when the constructor throws, so the server is ended here.
        Stop(server_);
        throw std::runtime_error("the sound server did not start");
    }
    std::system((std::string("pactl set-default-sink ") + Sink).c_str());

    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error("no pipe for the recorder");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    recorder_ = Spawn({"parec", "-d", std::string(Sink) + ".monitor", "--format=s16le", "--rate=22050", "--channels=1",
                       "--latency-msec=10", "--raw"},
                      &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The recorder must hold the last write end: its exit then ends the read in Record, and the
    // destructor's join can return.
    close(pipe[1]);
    samples_ = pipe[0];
    reader_ = std::thread([this] { Record(); });
}

SoundServer::~SoundServer()
{
    // Ending the recorder lets the reader thread finish; the descriptor is closed only after the
    // join, when nobody reads from it.
    Stop(recorder_);
    if (reader_.joinable())
        reader_.join();
    close(samples_);
    Stop(server_);
}

void SoundServer::Record()
{
    std::vector<std::int16_t> chunk(ChunkSamples);
    bool silent = true;
    for (;;) {
        std::size_t filled = 0;
        auto* bytes = reinterpret_cast<char*>(chunk.data());
        const std::size_t wanted = chunk.size() * sizeof(std::int16_t);
        // A read from a pipe may give less than asked, so a chunk of 441 samples is gathered until
        // its 882 bytes are there.
        while (filled < wanted) {
            const ssize_t got = read(samples_, bytes + filled, wanted - filled);
            if (got <= 0)
                return;
            filled += static_cast<std::size_t>(got);
        }
        const Clock::time_point now = Clock::now();
        int loudest = 0;
        for (std::int16_t sample : chunk)
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        std::lock_guard lock(mutex_);
        if (loudest >= Threshold) {
            if (silent)
                onsets_.push_back(now);
            lastSound_ = now;
            silent = false;
        } else if (now - lastSound_ > std::chrono::milliseconds(200)) {
            silent = true;
        }
    }
}

std::optional<SoundServer::Clock::time_point> SoundServer::SoundStartedSince(Clock::time_point since) const
{
    std::lock_guard lock(mutex_);
    // Onsets are appended in time order, so the first match is the earliest.
    for (Clock::time_point onset : onsets_)
        if (onset >= since)
            return onset;
    return std::nullopt;
}

bool SoundServer::SoundSince(Clock::time_point since) const
{
    std::lock_guard lock(mutex_);
    return lastSound_ >= since;
}

bool SoundServer::SilentFor(Clock::duration time) const
{
    std::lock_guard lock(mutex_);
    return Clock::now() - lastSound_ >= time;
}

} // namespace testing_support
