#pragma once

#include <filesystem>
#include <string>

// Whether `executable` (the running program's resolved path) is the copy
// installed at `installedExecutable`, the path the install rules put it at.
// Decided by the path alone, not by what the folder allows.
bool IsInstalledExecutable(const std::filesystem::path& executable, const std::filesystem::path& installedExecutable);

// The user's cache folder for the program: `cacheHome` (XDG_CACHE_HOME) when
// it is an absolute path, else `home`/.cache, followed by `programFolder`.
// Empty when neither tells a folder.
std::filesystem::path UserCacheFolder(const std::string& cacheHome, const std::string& home,
                                      const std::string& programFolder);

// Where the update check keeps its temporary file: the user's cache folder for
// an installed copy, which a package puts where the user cannot write; the
// executable's own folder for a copy run from anywhere else. Read from the
// environment and the build-time values.
std::filesystem::path UpdateTemporaryFolder();
