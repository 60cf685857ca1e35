/*
 * Answers the command line of a program that takes only help and version options. With no
 * arguments the result is empty and no stream is touched; otherwise a console is sought first,
 * text is printed, and the result is 0 or the usage error code.
 */
#include "platform/CommandLine.h"

#include "platform/win32/Win32.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform {
namespace {

constexpr int UsageError = 2;

// A window program has no console of its own: what it prints goes to the
// console it was started from, if any.
void UseStartingConsole()
{
    // When both handles exist, as with redirected output, the streams stay as they are; if either
    // is missing, both are reopened on the console.
    if (::GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && ::GetStdHandle(STD_ERROR_HANDLE) != nullptr)
        return;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

std::string ProgramName(const char* argv0)
{
    // Drops folder and extension: C:\\tools\\app.exe gives "app".
    return argv0 != nullptr ? std::filesystem::path(argv0).stem().string() : std::string("program");
}

void PrintUsage(const std::string& name, const CommandLineDescription& description, std::FILE* stream)
{
    std::fprintf(stream,
                 "Usage:\n  %s [OPTION...]\n\n%s\n\nOptions:\n  -h, --help     Show help options\n"
                 "  --version      Show the program's version and exit\n",
                 name.c_str(), description.summary.c_str());
}

} // namespace

std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLineDescription& description)
{
    if (argc <= 1)
        return std::nullopt;
    UseStartingConsole();
    const std::string name = ProgramName(argv[0]);
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "/?") == 0) {
        PrintUsage(name, description, stdout);
        return 0;
    }
    // Help is given whatever follows it, but the version only when asked for alone.
    if (std::strcmp(first, "--version") == 0 && argc == 2) {
        std::printf("%s %s\n", name.c_str(), description.version.c_str());
        return 0;
    }
    // An empty argument has the terminator as its first character and so counts as unexpected, not
    // as an option.
    if (first[0] == '-')
        std::fprintf(stderr, "%s: Unknown option %s\n\n", name.c_str(), first);
    else
        std::fprintf(stderr, "%s: unexpected argument \"%s\"; the program takes none\n\n", name.c_str(), first);
    PrintUsage(name, description, stderr);
    return UsageError;
}

void SetProcessName(const std::string&)
{
    // Windows knows a program by its executable; nothing to rename.
}

} // namespace platform
