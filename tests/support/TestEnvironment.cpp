/*
 * Gives tests temporary folders, environment variables that are put back, a settings file in a
 * private configuration folder, and small file and shell helpers. Cleanup hangs on object
 * lifetime: TempConfigHome joins a TempDir and a ScopedEnvironment, so both end with it. The
 * program's identity is set during static initialization, before a test body runs.
 */
#include "TestEnvironment.h"

#include "BuildConfig.h"
#include "Project1.h"

#include "platform/ProgramIdentity.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

// Code under test that runs without the program's start-up (the settings
// store, the registry file) works for the program all the same.
const bool programIdentitySet = [] {
    const toolkit::TApplicationIdentity& identity = KalmeoPlayerIdentity();
    platform::SetProgramIdentity({identity.name, identity.programFolder});
    return true;
}();

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmeo-test-XXXXXX").string();
    // Replaces the X's in pattern itself, so afterwards pattern is the path of the new folder.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// dir_ is declared before configHome_, so the folder exists before the variable names it, and the
// variable is put back before the folder goes.
TempConfigHome::TempConfigHome() : configHome_({{"XDG_CONFIG_HOME", dir_.Path().string()}}) {}

std::filesystem::path TempConfigHome::SettingsFile() const
{
    return Path() / build::ProgramFolder / "settings.reg";
}

ScopedEnvironment::ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables)
{
    for (const auto& [name, value] : variables) {
        const char* before = std::getenv(name.c_str());
        // Copied before setenv, which may invalidate the pointer from getenv.
        previous_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Backwards, so that a name listed twice ends with the value it had first.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void TempConfigHome::WriteSettings(const std::string& valueLines) const
{
    std::filesystem::create_directories(SettingsFile().parent_path());
    WriteFile(SettingsFile(), "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Kalmeo_player]\n" +
                                  valueLines + "\n");
}

std::string TempConfigHome::ReadSettings() const
{
    return ReadFile(SettingsFile());
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, not an error.
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string RunCommand(const std::string& command)
{
    // Stays empty when the shell cannot be started; error output is not captured unless the
    // command redirects it.
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

std::filesystem::path SourceDir() { return KALMEO_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return KALMEO_BINARY_DIR; }

} // namespace testing_support
