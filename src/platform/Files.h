#pragma once

#include <cstddef>
#include <cstdint>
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
bool DeleteFile(const std::string& path);

// The full path of the running program's executable, asked afresh each time;
// empty when the system cannot tell.
std::string ExecutablePath();

// Reading small files that others may have put there.

enum class FileStatus {
    Regular,    // a regular file (read, when reading)
    Missing,    // nothing at the path
    NotRegular, // a FIFO, a device, a folder, a socket
    TooLarge,   // larger than the reader's limit
    Failed,     // the system refused; systemText says why
};

// Tells one state of a file from another: the same file (device and file
// number), the same size and the same modification time.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
};

struct FileLook {
    FileStatus status = FileStatus::Failed; // never TooLarge
    FileVersion version;                    // of a regular file
    std::string systemText;
};

// What is at `path` now, through symbolic links, without opening it.
FileLook LookAtFile(const std::string& path);

struct FileContents {
    FileStatus status = FileStatus::Failed;
    FileVersion version; // of the file as it was opened
    std::string content; // only when Regular
    std::string systemText;
};

// Reads a regular file whole, through symbolic links. Anything else is never
// opened for reading (a FIFO would wait for a writer, a device may never
// end), and a file above `sizeLimit` bytes is not read.
FileContents ReadRegularFile(const std::string& path, std::size_t sizeLimit);

} // namespace platform
