/*
 * Implements file output, inspection, reading and removal on Win32 handles, with UTF-16 paths
 * inside and system error codes turned into neutral statuses and texts. Writing goes through an
 * object that owns its handle; reading looks at the path first, then opens it and identifies the
 * handle again, because the name may have changed meaning in between. Error codes live in the
 * thread's last-error value, so they are fetched before any clean-up call that could overwrite
 * them.
 */
#include "platform/Files.h"

#include "platform/win32/WideText.h"

#include <algorithm>
#include <climits>

namespace platform {
namespace {

using win32::Widen;

// Takes the code as an argument so that callers can fetch it before other system calls replace it.
FileError ErrorFrom(DWORD code)
{
    FileError error;
    error.accessDenied = code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
    error.systemText = win32::SystemErrorText(code);
    return error;
}

class Win32OutputFile : public OutputFile {
public:
    // Takes over the handle, which is closed by Close() or else by the destructor.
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
        // WriteFile counts in a DWORD, so a larger block is cut to MAXDWORD bytes. Success can
        // therefore mean a partial write: the caller has to go on from `written`, which stays 0 on
        // failure.
        const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD count = 0;
        if (!::WriteFile(file_, data, chunk, &count, nullptr))
            return ErrorFrom(::GetLastError());
        written = count;
        return std::nullopt;
    }

    std::optional<FileError> Close() override
    {
        // Forgotten before the call, so that the destructor does not close the handle a second
        // time even when closing reports an error.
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
// Without FILE_SHARE_DELETE, others can read and write the file while it is open here, but not
// delete or rename it.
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
    // The check is made on the opened handle, so an ordinary file that has taken the link's place
    // is left alone. The disposition only marks the link; it goes when the handle is closed.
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
        // The first handle had to be closed before this, since it does not share deletion and
        // RemoveLink asks for DELETE access. CREATE_NEW then fails if anything has appeared under
        // the name since the link went.
        file = INVALID_HANDLE_VALUE;
        if (RemoveLink(widePath))
            file = Open(widePath, kAccess, CREATE_NEW);
        else
            ::SetLastError(ERROR_ACCESS_DENIED);
    }
    // The file pointer is at 0 after opening, so this cuts away all earlier content.
    if (file != INVALID_HANDLE_VALUE && !::SetEndOfFile(file)) {
        // Kept across CloseHandle and put back, because the common failure exit below reads the
        // last error.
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

namespace {

// A name the system finds invalid cannot belong to a file, so it counts as missing too.
bool IsMissing(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

// FILETIME counts 100 ns from 1601; the version counts from 1970 like the
// other systems' files.
void SetModified(FileVersion& version, const FILETIME& time)
{
    // For example, 116444736015000000 ticks lie 15,000,000 after the start of 1970, which gives 1
    // second and 5,000,000 * 100 = 500,000,000 nanoseconds.
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    constexpr std::uint64_t kTicksTo1970 = 116444736000000000ull;
    const std::int64_t sinceEpoch = static_cast<std::int64_t>(ticks - kTicksTo1970);
    version.modifiedSeconds = sinceEpoch / 10'000'000;
    version.modifiedNanoseconds = (sinceEpoch % 10'000'000) * 100;
}

// What the open handle is: a regular file on a disk, with its identity.
FileStatus Identify(HANDLE file, FileVersion& version)
{
    // Pipes, consoles and other devices end here. Only a Failed result leaves a last error worth
    // reading.
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return FileStatus::NotRegular;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information))
        return FileStatus::Failed;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileStatus::NotRegular;
    // Volume serial and file index together name the file itself, so two hard links to one file
    // give the same pair.
    version.device = information.dwVolumeSerialNumber;
    version.number = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    version.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    SetModified(version, information.ftLastWriteTime);
    return FileStatus::Regular;
}

} // namespace

FileLook LookAtFile(const std::string& path)
{
    FileLook look;
    const std::wstring widePath = Widen(path);
    // The name's attributes first, without opening anything: a folder or
    // nothing at all need no more.
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!::GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &attributes)) {
        const DWORD code = ::GetLastError();
        look.status = IsMissing(code) ? FileStatus::Missing : FileStatus::Failed;
        look.systemText = win32::SystemErrorText(code);
        return look;
    }
    if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        look.status = FileStatus::NotRegular;
        return look;
    }
    // Through links, asking for no access at all: only the file's identity.
    const HANDLE file = ::CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A link whose target is gone passes the attribute check above, which sees the link
        // itself, and is found missing only here.
        look.status = IsMissing(code) ? FileStatus::Missing : FileStatus::Failed;
        look.systemText = win32::SystemErrorText(code);
        return look;
    }
    // Backup semantics let a folder be opened as well, so one that is reached only now is reported
    // as not regular instead of as a failed open.
    look.status = Identify(file, look.version);
    if (look.status == FileStatus::Failed)
        look.systemText = win32::SystemErrorText(::GetLastError());
    ::CloseHandle(file);
    return look;
}

FileContents ReadRegularFile(const std::string& path, std::size_t sizeLimit)
{
    FileContents result;
    // Read access is requested only after this finds a regular file within the limit; other
    // outcomes are passed on with their text.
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
    const HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const auto fail = [&](DWORD code) {
        result.status = IsMissing(code) ? FileStatus::Missing : FileStatus::Failed;
        result.systemText = win32::SystemErrorText(code);
        return result;
    };
    if (file == INVALID_HANDLE_VALUE)
        return fail(::GetLastError());
    // Something else may have taken the file's place since the look.
    result.status = Identify(file, result.version);
    if (result.status != FileStatus::Regular) {
        // Read before CloseHandle can change it, and used only when the identification itself
        // failed.
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        if (result.status == FileStatus::Failed)
            return fail(code);
        return result;
    }
    // It may grow while it is read; one byte past the limit is enough to tell.
    std::string content(static_cast<std::size_t>(std::min<std::uint64_t>(result.version.size, sizeLimit)) + 1, '\0');
    std::size_t length = 0;
    // The spare byte lets an unchanged file end on an empty read without growing the buffer. With
    // size 10 and limit 100 the buffer starts at 11; if the file keeps growing it becomes 22, 44,
    // 88 and then 101, and filling that last one proves the file too large.
    while (length < content.size()) {
        // At most 1 MiB a call, which fits ReadFile's DWORD count.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - length, 1u << 20));
        DWORD count = 0;
        if (!::ReadFile(file, content.data() + length, want, &count, nullptr)) {
            const DWORD code = ::GetLastError();
            ::CloseHandle(file);
            return fail(code);
        }
        if (count == 0)
            break;
        length += count;
        if (length == content.size() && length <= sizeLimit)
            content.resize(std::min(content.size() * 2, sizeLimit + 1));
    }
    ::CloseHandle(file);
    if (length > sizeLimit) {
        result.status = FileStatus::TooLarge;
        return result;
    }
    // Drops the unused zero bytes at the end; the file may also have shrunk since its size was
    // taken.
    content.resize(length);
    result.content = std::move(content);
    result.status = FileStatus::Regular;
    return result;
}

// For a symbolic link this deletes the link, not its target. False also when there was nothing to
// delete.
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
        // A path that does not fit is cut short and the returned length equals the buffer's size,
        // so only a smaller length proves it whole. Otherwise the buffer is doubled, from 260 to
        // 520 and on, and past the bound the result is empty, as on failure.
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::Narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

} // namespace platform
