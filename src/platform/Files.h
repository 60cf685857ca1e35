#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Why a file operation failed, in the system's terms.
struct FileError {
    bool accessDenied = false; // the system refused permission (or the medium is read-only)
    std::string systemText;    // the system's own description of the failure
};

// A file opened for writing raw bytes. Releasing it closes it without
// reporting; Close reports.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Writes `size` bytes at the end of the file; `written` is how many it took.
    virtual std::optional<FileError> Write(const void* data, std::size_t size, std::size_t& written) = 0;
    virtual std::optional<FileError> Close() = 0;
};

struct CreatedFile {
    std::unique_ptr<OutputFile> file; // null when the file could not be created
    FileError error;
};

// Creates the file at `path` for reading and writing, or empties the file
// already there, shared with other openers. A symbolic link at the path is
// never followed: it is replaced by the new file and its target stays as it
// was. When creation fails, a file already at the path is left alone.
CreatedFile CreateOutputFile(const std::string& path);

// Removes the file at `path` (a symbolic link itself, not its target).
// False when nothing was removed.
bool RemoveFile(const std::string& path);

// The full path of the running program's executable, asked afresh each time;
// empty when the system cannot tell.
std::string ExecutablePath();

} // namespace platform
