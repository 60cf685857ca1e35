#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <memory>
#include <string>

namespace toolkit {

// A file of raw bytes as the run-time library writes it: every failure raises
// toolkit::Exception with the library's text, "File access denied" when the
// system refuses access, "Disk full" when a write stores fewer bytes than
// asked, otherwise the system's own text.
class RawFile {
public:
    RawFile() = default;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    // A file still open is closed without reporting.
    ~RawFile() = default;

    // Creates the file, or empties the one already at the path; a symbolic
    // link there is replaced, never followed.
    void Create(const std::string& path);
    void Write(const void* data, std::size_t size);
    void Close();

private:
    std::unique_ptr<platform::OutputFile> file_;
};

} // namespace toolkit
