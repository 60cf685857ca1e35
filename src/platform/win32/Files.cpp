#include "platform/Files.h"
#include "platform/win32/PendingNames.h"

#include "platform/win32/WideText.h"

#include <climits>

namespace platform {
namespace {

using win32::Widen;

FileError ErrorFrom(DWORD code)
{
    FileError error;
    error.accessDenied = code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
    error.systemText = win32::SystemErrorText(code);
    return error;
}

class Win32OutputFile : public OutputFile {
public:
    explicit Win32OutputFile(HANDLE file) : file_(file) {}

    ~Win32OutputFile() override
    {
        if (file_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(file_);
    }

    std::optional<FileError> Write(const void* data, std::size_t size, std::size_t& written) override
    {
        written = 0;
        if (size == 0)
            return std::nullopt;
        const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD count = 0;
        if (!::WriteFile(file_, data, chunk, &count, nullptr))
            return ErrorFrom(::GetLastError());
        written = count;
        return std::nullopt;
    }

    std::optional<FileError> Close() override
    {
        const HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(file))
            return ErrorFrom(::GetLastError());
        return std::nullopt;
    }

private:
    HANDLE file_;
};

constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition)
{
    // The reparse point itself (a symbolic link, a junction), never its target.
    return ::CreateFileW(path.c_str(), access, kShare, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsReparsePoint(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return ::GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Removes the link that was opened, not whatever the name means by now.
bool RemoveLink(const std::wstring& path)
{
    const HANDLE link = Open(path, DELETE, OPEN_EXISTING);
    if (link == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool removed = IsReparsePoint(link) &&
                         ::SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(link);
    return removed;
}

} // namespace

CreatedFile CreateOutputFile(const std::string& path)
{
    const std::wstring widePath = Widen(path);
    CreatedFile result;
    // Opened first and emptied only once it is known to be a plain file, so
    // that a link at the path is replaced and its target left as it was.
    HANDLE file = Open(widePath, kAccess, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE && IsReparsePoint(file)) {
        ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (RemoveLink(widePath))
            file = Open(widePath, kAccess, CREATE_NEW);
        else
            ::SetLastError(ERROR_ACCESS_DENIED);
    }
    if (file != INVALID_HANDLE_VALUE && !::SetEndOfFile(file)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        ::SetLastError(code);
    }
    if (file == INVALID_HANDLE_VALUE) {
        result.error = ErrorFrom(::GetLastError());
        return result;
    }
    result.file = std::make_unique<Win32OutputFile>(file);
    return result;
}

bool RemoveFile(const std::string& path)
{
    return ::DeleteFileW(Widen(path).c_str()) != 0;
}

std::string ExecutablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    while (buffer.size() <= 32768) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::Narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

} // namespace platform
