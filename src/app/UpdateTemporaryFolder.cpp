#include "UpdateTemporaryFolder.h"

#include "BuildConfig.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

bool IsInstalledExecutable(const fs::path& executable, const fs::path& installedExecutable)
{
    if (executable.empty() || installedExecutable.empty())
        return false;
    // The system gives the executable's path with every link resolved; the
    // configured one may pass through links (/bin to /usr/bin).
    std::error_code ignored;
    fs::path installed = fs::weakly_canonical(installedExecutable, ignored);
    if (installed.empty())
        installed = installedExecutable.lexically_normal();
    return executable.lexically_normal() == installed;
}

fs::path UserCacheFolder(const std::string& cacheHome, const std::string& home, const std::string& programFolder)
{
    fs::path base;
    if (!cacheHome.empty() && fs::path(cacheHome).is_absolute())
        base = cacheHome;
    else if (!home.empty())
        base = fs::path(home) / ".cache";
    else
        return {};
    return base / programFolder;
}

fs::path UpdateTemporaryFolder()
{
    const fs::path executable = platform::PathFromUtf8(platform::ExecutablePath());
    const fs::path besideExecutable = fs::path(executable).remove_filename();
    if (!IsInstalledExecutable(executable, build::InstalledExecutablePath))
        return besideExecutable;

    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder = UserCacheFolder(cacheHome != nullptr ? cacheHome : "", home != nullptr ? home : "",
                                      build::ProgramFolder);
    if (folder.empty())
        return besideExecutable; // no home at all: the executable's folder reports the failure
    // A folder that cannot be made shows when the file cannot be created.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder / "";
}
