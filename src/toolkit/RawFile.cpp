/*
 * Writes one file at a time through the platform layer and raises an Exception for each failure;
 * Write and Close need a successful Create first.
 */
#include "toolkit/RawFile.h"

#include "toolkit/Exception.h"

namespace toolkit {
namespace {

[[noreturn]] void RaiseFileError(const platform::FileError& error)
{
    throw Exception(error.accessDenied ? "File access denied" : error.systemText);
}

} // namespace

void RawFile::Create(const std::string& path)
{
    // Let go first, so after a failed Create no file is open.
    file_.reset();
    platform::CreatedFile created = platform::CreateOutputFile(path);
    if (!created.file)
        RaiseFileError(created.error);
    file_ = std::move(created.file);
}

void RawFile::Write(const void* data, std::size_t size)
{
    if (!file_)
        throw Exception("File not open");
    std::size_t written = 0;
    if (std::optional<platform::FileError> error = file_->Write(data, size, written))
        RaiseFileError(*error);
    if (written != size)
        throw Exception("Disk full");
}

void RawFile::Close()
{
    if (!file_)
        throw Exception("File not open");
    // Moved out first, so the object counts as closed even when closing fails.
    std::unique_ptr<platform::OutputFile> file = std::move(file_);
    if (std::optional<platform::FileError> error = file->Close())
        RaiseFileError(*error);
}

} // namespace toolkit
