#pragma once

#include "platform/Registry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The current user's hive kept in a text file in the registry-export (.reg)
// format, so it can be read and edited like a regedit export.
//
// Nothing is cached: every call, on the registry or on a key it handed out,
// asks for the file's location and reads the file again. Changes are written
// under a lock on "<file>.lock" through a temporary file renamed over the old
// one, so concurrent writers keep each other's changes and a crash leaves
// either the old or the new file. A file that cannot be read or parsed is
// never rewritten: every key in it counts as missing and impossible to create.
class FileRegistry : public Registry {
public:
    // Gives the file's location; an empty path when there is none.
    using FileLocation = std::function<std::filesystem::path()>;

    explicit FileRegistry(FileLocation location);

    std::unique_ptr<RegistryKey> OpenKey(const std::string& path) override;
    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override;

    // $XDG_CONFIG_HOME/<the program's settings folder>/settings.reg, with
    // $HOME/.config when XDG_CONFIG_HOME is unset, empty or relative; empty
    // when there is no home.
    static std::filesystem::path UserSettingsFile();

private:
    FileLocation location_;
};

} // namespace platform
