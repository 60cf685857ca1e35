#include "platform/linux/RegistryFile.h"

#include "platform/ProgramIdentity.h"
#include "platform/linux/FileHandle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Creates the missing folders of the path, private to the user as the XDG
// rules ask.
bool MakeFolders(const fs::path& folder)
{
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return false;
    errno = ENOTDIR;
    return S_ISDIR(info.st_mode);
}

// The path a write must replace: where the symbolic links at the end of
// `file` lead, so that the links stay. A dangling link leads to the file it
// names; a loop is left to fail at the write.
fs::path WriteTarget(const fs::path& file)
{
    fs::path target = file;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        std::error_code error;
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// What a writer puts first into its temporary file, in either encoding.
std::string_view PrintedStart(ExportEncoding encoding)
{
    static const std::string starts[] = {
        PrintRegistryExport(RegistryExport{}),
        [] {
            RegistryExport empty;
            empty.encoding = ExportEncoding::Utf16LittleEndian;
            return PrintRegistryExport(empty);
        }(),
    };
    return starts[encoding == ExportEncoding::Utf8 ? 0 : 1];
}

// A writer's new file until it is renamed over the old one:
// ".<file>.<program>-unfinished-XXXXXX" beside it, a name no person gives a
// file of their own.
std::string UnfinishedPrefix(const fs::path& file)
{
    return "." + file.filename().string() + "." + CurrentProgram().name + "-unfinished-";
}

bool IsUnfinishedName(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
        return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Removes `name` in `folder` when it is what a killed writer left: a regular
// file of ours with no other link, on the folder's own file system, that
// begins as every printed export begins and that no writer holds. Each
// writer holds a lock on its own file from creation to rename, since one
// that reached the settings through another name is not kept out by the
// writers' lock.
void RemoveIfLeftOver(int folder, const struct stat& folderInfo, const char* name)
{
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || info.st_nlink != 1 || info.st_dev != folderInfo.st_dev)
        return;
    FileHandle handle(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!handle.valid() || ::fstat(handle.get(), &opened) != 0 || opened.st_ino != info.st_ino ||
        opened.st_dev != info.st_dev || ::flock(handle.get(), LOCK_SH | LOCK_NB) != 0)
        return;
    char start[128];
    const ssize_t length = ::read(handle.get(), start, sizeof start);
    if (length < 0)
        return;
    const std::string_view begun(start, static_cast<std::size_t>(length));
    const auto beginsAs = [&](std::string_view printed) {
        return printed.substr(0, begun.size()) == begun.substr(0, printed.size());
    };
    if (!beginsAs(PrintedStart(ExportEncoding::Utf8)) && !beginsAs(PrintedStart(ExportEncoding::Utf16LittleEndian)))
        return;
    struct stat again {};
    if (::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == opened.st_ino &&
        again.st_dev == opened.st_dev && again.st_nlink == 1)
        ::unlinkat(folder, name, 0);
}

// Removes what killed writers of `file` left in its folder; nothing else.
void RemoveLeftOvers(const fs::path& file)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = UnfinishedPrefix(file);
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    struct stat folderInfo {};
    if (::fstat(::dirfd(directory), &folderInfo) == 0) {
        while (const dirent* entry = ::readdir(directory))
            if (IsUnfinishedName(entry->d_name, prefix))
                RemoveIfLeftOver(::dirfd(directory), folderInfo, entry->d_name);
    }
    ::closedir(directory);
}

// Makes the writer's unfinished file beside `file`, locked. Between the
// creation and the lock another writer may take it for a left-over and
// remove it; then a new one is made. Invalid, with errno set, on failure.
FileHandle CreateUnfinished(const fs::path& file, std::string& path)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 3; ++attempt) {
        path = (folder / (UnfinishedPrefix(file) + "XXXXXX")).string();
        FileHandle handle(::mkostemp(path.data(), O_CLOEXEC));
        if (!handle.valid())
            return handle;
        struct stat made {};
        struct stat named {};
        if (::flock(handle.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(handle.get(), &made) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == made.st_ino && named.st_dev == made.st_dev)
            return handle;
    }
    errno = EAGAIN;
    return {};
}

// The new file takes the mode and owner of the one it replaces; a first
// file is the user's alone. Only a privileged writer can keep another
// user's ownership, and not keeping it does not stop the write.
bool TakeModeAndOwner(int descriptor, const fs::path& file)
{
    struct stat old {};
    if (::stat(file.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return ::fchmod(descriptor, 0600) == 0;
    struct stat made {};
    if (::fstat(descriptor, &made) != 0)
        return false;
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        (void)!::fchown(descriptor, old.st_uid, old.st_gid);
    return ::fchmod(descriptor, old.st_mode & 07777) == 0;
}

struct Replaced {
    bool ok = false;
    FileVersion version; // of the new file
    int error = 0;
};

// Readers see the old file or the new one, never a part: the new contents go
// to a file of their own that is made durable and then renamed over the old
// one.
Replaced ReplaceFile(const fs::path& file, std::string_view content)
{
    Replaced result;
    std::string temporary;
    FileHandle handle = CreateUnfinished(file, temporary);
    if (!handle.valid()) {
        result.error = errno;
        return result;
    }
    // The lock belongs to the open file, so it lasts past the close (which
    // reports late write errors) until the rename is done.
    const FileHandle lockHolder(::fcntl(handle.get(), F_DUPFD_CLOEXEC, 0));
    struct stat info {};
    bool written = lockHolder.valid() && WriteAll(handle.get(), content) && TakeModeAndOwner(handle.get(), file) &&
                   ::fsync(handle.get()) == 0 && ::fstat(handle.get(), &info) == 0;
    written = handle.Close() && written;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        result.error = errno;
        ::unlink(temporary.c_str());
        return result;
    }
    // The rename is what makes the change visible; a folder that cannot be
    // synced (some file systems refuse) does not undo it.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    FileHandle folderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle.valid())
        ::fsync(folderHandle.get());
    result.ok = true;
    result.version.device = static_cast<std::uint64_t>(info.st_dev);
    result.version.number = static_cast<std::uint64_t>(info.st_ino);
    result.version.size = static_cast<std::uint64_t>(info.st_size);
    result.version.modifiedSeconds = info.st_mtim.tv_sec;
    result.version.modifiedNanoseconds = info.st_mtim.tv_nsec;
    return result;
}

} // namespace

RegistryFile::RegistryFile(Location location) : location_(std::move(location)) {}

RegistryFile::Loaded RegistryFile::Load(const fs::path& file, bool useCache)
{
    if (useCache && cachedDocument_ && file == cachedFile_) {
        const FileLook look = LookAtFile(file.string());
        if (look.status == FileStatus::Regular && look.version == cachedVersion_)
            return {State::Parsed, cachedDocument_, {}};
    }
    cachedDocument_.reset();

    FileContents read = ReadRegularFile(file.string(), kSizeLimit);
    Loaded loaded;
    switch (read.status) {
    case FileStatus::Missing:
        loaded.state = State::Missing;
        return loaded;
    case FileStatus::NotRegular:
        loaded.problem = "not a regular file";
        break;
    case FileStatus::TooLarge:
        loaded.problem = "larger than " + std::to_string(kSizeLimit) + " bytes";
        break;
    case FileStatus::Failed:
        loaded.problem = "cannot be read: " + read.systemText;
        break;
    case FileStatus::Regular: {
        ParsedExport parsed = ParseRegistryExport(read.content);
        if (!parsed.document) {
            loaded.problem = "not a registry export: " + parsed.problem;
            break;
        }
        reported_.clear();
        cachedFile_ = file;
        cachedVersion_ = read.version;
        cachedDocument_ = std::make_shared<const RegistryExport>(std::move(*parsed.document));
        return {State::Parsed, cachedDocument_, {}};
    }
    }
    Report(file, loaded.problem + "; not used, left as it is");
    return loaded;
}

void RegistryFile::Report(const fs::path& file, const std::string& problem)
{
    std::string line = file.string() + ": " + problem;
    if (line == reported_)
        return;
    reported_ = line;
    std::fprintf(stderr, "%s: settings file %s\n", program_invocation_short_name, line.c_str());
}

RegistryFile::Contents RegistryFile::Read()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    const fs::path file = location_();
    if (file.empty())
        return {};
    Loaded loaded = Load(file, true);
    return {loaded.state, std::move(loaded.document)};
}

bool RegistryFile::Update(bool createFolders, const std::function<Change(RegistryExport&)>& edit)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    const fs::path file = location_();
    // An unusable file gets no lock or temporary file beside it either.
    if (file.empty() || Load(file, true).state == State::Unusable)
        return false;
    if (createFolders && file.has_parent_path() && !MakeFolders(file.parent_path())) {
        Report(file, std::string("cannot be created: ") + std::strerror(errno));
        return false;
    }
    // The lock sits on a file of its own because the rename replaces the
    // settings file's inode, and a lock on the old inode would not exclude
    // anyone. It sits beside the name the program was given, so a link into
    // a folder of the user's own gets nothing put beside its target.
    FileHandle lock(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) {
        Report(file, std::string("cannot be locked: ") + std::strerror(errno));
        return false;
    }
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return false;

    // Under the lock the file is read afresh: another writer may have
    // changed it within the same tick of the clock.
    const Loaded loaded = Load(file, false);
    if (loaded.state == State::Unusable)
        return false;
    RegistryExport document = loaded.document ? *loaded.document : RegistryExport{};
    switch (edit(document)) {
    case Change::Keep:
        return true;
    case Change::Refuse:
        return false;
    case Change::Write:
        break;
    }
    const std::string content = PrintRegistryExport(document);
    // A file larger than the reader takes would be refused at every start.
    if (content.size() > kSizeLimit) {
        Report(file, "not written: it would be larger than " + std::to_string(kSizeLimit) + " bytes; left as it is");
        return false;
    }
    // A name that cannot be written back (a line break in it, say) must not
    // turn the user's file into one nobody can read.
    ParsedExport check = ParseRegistryExport(content);
    if (!check.document)
        return false;
    const fs::path target = WriteTarget(file);
    RemoveLeftOvers(target);
    const Replaced replaced = ReplaceFile(target, content);
    if (!replaced.ok) {
        Report(file, std::string("cannot be written: ") + std::strerror(replaced.error));
        return false;
    }
    // What was written is what the next reader would parse.
    cachedFile_ = file;
    cachedVersion_ = replaced.version;
    cachedDocument_ = std::make_shared<const RegistryExport>(std::move(*check.document));
    return true;
}

} // namespace platform
