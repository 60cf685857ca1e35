#include "platform/Files.h"

#include "platform/linux/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

FileError ErrorFrom(int code)
{
    FileError error;
    error.accessDenied = code == EACCES || code == EPERM || code == EROFS;
    error.systemText = std::strerror(code);
    return error;
}

class PosixOutputFile : public OutputFile {
public:
    explicit PosixOutputFile(FileHandle handle) : handle_(std::move(handle)) {}

    std::optional<FileError> Write(const void* data, std::size_t size, std::size_t& written) override
    {
        written = 0;
        if (size == 0)
            return std::nullopt;
        ssize_t count = 0;
        do {
            count = ::write(handle_.get(), data, size);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            return ErrorFrom(errno);
        written = static_cast<std::size_t>(count);
        return std::nullopt;
    }

    std::optional<FileError> Close() override
    {
        if (!handle_.Close() && errno != EINTR)
            return ErrorFrom(errno);
        return std::nullopt;
    }

private:
    FileHandle handle_;
};

FileVersion VersionOf(const struct stat& info)
{
    FileVersion version;
    version.device = static_cast<std::uint64_t>(info.st_dev);
    version.number = static_cast<std::uint64_t>(info.st_ino);
    version.size = static_cast<std::uint64_t>(info.st_size);
    version.modifiedSeconds = info.st_mtim.tv_sec;
    version.modifiedNanoseconds = info.st_mtim.tv_nsec;
    return version;
}

constexpr int CreateFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t CreateMode = 0666; // narrowed by the user's umask

} // namespace

CreatedFile CreateOutputFile(const std::string& path)
{
    int descriptor = ::open(path.c_str(), CreateFlags | O_TRUNC, CreateMode);
    if (descriptor < 0 && errno == ELOOP) {
        // The path ends in a symbolic link. Only the link goes; a new file
        // takes its place, or the creation fails if something else got there
        // in between.
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
            if (::unlink(path.c_str()) == 0)
                descriptor = ::open(path.c_str(), CreateFlags | O_EXCL, CreateMode);
        } else {
            errno = ELOOP; // a loop among the folders of the path
        }
    }
    CreatedFile result;
    if (descriptor < 0)
        result.error = ErrorFrom(errno);
    else
        result.file = std::make_unique<PosixOutputFile>(FileHandle(descriptor));
    return result;
}

bool DeleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::string ExecutablePath()
{
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

FileLook LookAtFile(const std::string& path)
{
    FileLook look;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        look.status = errno == ENOENT ? FileStatus::Missing : FileStatus::Failed;
        look.systemText = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        look.status = FileStatus::NotRegular;
    } else {
        look.status = FileStatus::Regular;
        look.version = VersionOf(info);
    }
    return look;
}

FileContents ReadRegularFile(const std::string& path, std::size_t sizeLimit)
{
    FileContents result;
    const auto fail = [&](int code) {
        result.status = code == ENOENT ? FileStatus::Missing : FileStatus::Failed;
        result.systemText = std::strerror(code);
        return result;
    };
    const FileLook look = LookAtFile(path);
    if (look.status != FileStatus::Regular) {
        result.status = look.status;
        result.systemText = look.systemText;
        return result;
    }
    if (look.version.size > sizeLimit) {
        result.status = FileStatus::TooLarge;
        return result;
    }
    // Something else may take the file's place after the look: a FIFO must
    // not hold the open, a terminal must not become ours.
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!handle.valid())
        return fail(errno);
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode)) {
        result.status = FileStatus::NotRegular;
        return result;
    }
    result.version = VersionOf(info);
    // It may grow while it is read; one byte past the limit is enough to tell.
    std::string content(static_cast<std::size_t>(std::min<std::uint64_t>(result.version.size, sizeLimit)) + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        const ssize_t count = ::read(handle.get(), content.data() + length, content.size() - length);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        length += static_cast<std::size_t>(count);
        if (length == content.size() && length <= sizeLimit)
            content.resize(std::min(content.size() * 2, sizeLimit + 1));
    }
    if (length > sizeLimit) {
        result.status = FileStatus::TooLarge;
        return result;
    }
    content.resize(length);
    result.status = FileStatus::Regular;
    result.content = std::move(content);
    return result;
}

} // namespace platform
