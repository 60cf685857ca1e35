#include "platform/Files.h"

#include <cerrno>
#include <cstring>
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
    explicit PosixOutputFile(int descriptor) : descriptor_(descriptor) {}

    ~PosixOutputFile() override
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    std::optional<FileError> Write(const void* data, std::size_t size, std::size_t& written) override
    {
        written = 0;
        if (size == 0)
            return std::nullopt;
        ssize_t count = 0;
        do {
            count = ::write(descriptor_, data, size);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            return ErrorFrom(errno);
        written = static_cast<std::size_t>(count);
        return std::nullopt;
    }

    std::optional<FileError> Close() override
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        // Linux closes the descriptor even when close reports an error:
        // it must not be closed again.
        if (::close(descriptor) != 0 && errno != EINTR)
            return ErrorFrom(errno);
        return std::nullopt;
    }

private:
    int descriptor_;
};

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
        result.file = std::make_unique<PosixOutputFile>(descriptor);
    return result;
}

bool RemoveFile(const std::string& path)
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

} // namespace platform
