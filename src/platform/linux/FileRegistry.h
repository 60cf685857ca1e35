#pragma once

#include "platform/Registry.h"
#include "platform/linux/RegistryFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The current user's hive kept in a text file in the registry-export (.reg)
// format, so it can be read and edited like a regedit export (RegistryFile
// tells how the file is read and written).
//
// Every call, on the registry or on a key it handed out, asks for the file's
// location and looks at the file again, so a change made by anyone is seen
// at the next call. A file that cannot be used is never rewritten: every key
// in it counts as missing and impossible to create.
class FileRegistry : public Registry {
public:
    // Gives the file's location; an empty path when there is none.
    using FileLocation = RegistryFile::Location;

    explicit FileRegistry(FileLocation location);

    std::unique_ptr<RegistryKey> OpenKey(const std::string& path) override;
    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override;
    std::unique_ptr<RegistryKey> CreateKeyWithDwords(const std::string& path,
                                                     const std::vector<DwordValue>& values) override;

    // $XDG_CONFIG_HOME/kalmeo-player/settings.reg, with $HOME/.config when
    // XDG_CONFIG_HOME is unset, empty or relative; empty when there is no home.
    static std::filesystem::path UserSettingsFile();

private:
    std::shared_ptr<RegistryFile> file_;
};

} // namespace platform
