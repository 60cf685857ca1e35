#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets environment variables for the object's lifetime, then puts back what
// was there (or nothing).
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// Points XDG_CONFIG_HOME at a temporary folder for the test's lifetime.
class TempConfigHome {
public:
    TempConfigHome();
    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::filesystem::path SettingsFile() const; // in the program's folder
    // Writes a settings file with the given value lines under the program's key.
    void WriteSettings(const std::string& valueLines) const;
    std::string ReadSettings() const;

private:
    TempDir dir_;
    ScopedEnvironment configHome_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Runs a shell command line and gives what it printed.
std::string RunCommand(const std::string& command);

// Folders known at build time.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

} // namespace testing_support
