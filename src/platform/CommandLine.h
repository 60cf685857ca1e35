#pragma once

#include <optional>
#include <string>

namespace platform {

// What --help and --version say about the program.
struct CommandLineDescription {
    std::string summary; // one sentence under the usage line
    std::string version; // printed after the program's name
};

// Reads a command line that takes only --help and --version: they print and
// end the program; an unknown option or an argument prints an error and the
// usage. Gives the exit code when the program is to end at once, nothing
// when it goes on. Needs no display.
std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLineDescription& description);

// From here on the process goes by `name`: the windows' class and what the
// desktop matches them with.
void SetProcessName(const std::string& name);

} // namespace platform
