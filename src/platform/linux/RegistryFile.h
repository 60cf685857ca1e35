#pragma once

#include "platform/Files.h"
#include "platform/linux/RegistryExport.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// The file that holds a registry export, read and replaced safely.
//
// Reading parses the file once and serves the parsed copy for as long as the
// file stays the same (same file, size and modification time). Only a
// regular file of at most kSizeLimit bytes is read, through symbolic links;
// anything else is unusable, and so is a file that does not parse. An
// unusable file is never rewritten, and it is named once on standard error
// with the reason.
//
// Changes are made under a lock on "<file>.lock" and written to a new file
// ".<file>.<program>-unfinished-XXXXXX" that is renamed over the old one, so
// concurrent writers keep each other's changes and a crash leaves either the
// old or the new file. What killed writers left under that name is removed
// by the next writer; no other file is. A change that would take the file
// past kSizeLimit is refused. A symbolic link at the path stays: its target
// is replaced, keeping its mode and owner, and the new file is made beside
// the target, while the lock stays beside the link, so writers that reach
// one file through different names do not wait for each other.
class RegistryFile {
public:
    static constexpr std::size_t kSizeLimit = std::size_t{1} << 20;

    // Gives the file's location; an empty path when there is none.
    using Location = std::function<std::filesystem::path()>;

    enum class State { Missing, Parsed, Unusable };
    struct Contents {
        State state = State::Unusable;
        std::shared_ptr<const RegistryExport> document; // set when Parsed
    };

    explicit RegistryFile(Location location);

    Contents Read();

    enum class Change { Keep, Write, Refuse };
    // Applies `edit` to the file's current contents (an empty export when
    // there is no file yet) and writes the result when it says so. False
    // when the file is unusable, the edit refuses or the write fails.
    // `createFolders` makes the file's missing folders first.
    bool Update(bool createFolders, const std::function<Change(RegistryExport&)>& edit);

private:
    struct Loaded {
        State state = State::Unusable;
        std::shared_ptr<const RegistryExport> document;
        std::string problem; // why it is unusable
    };
    Loaded Load(const std::filesystem::path& file, bool useCache);
    void Report(const std::filesystem::path& file, const std::string& problem);

    Location location_;
    std::mutex mutex_;
    // The last file parsed, and the problem last reported.
    std::filesystem::path cachedFile_;
    FileVersion cachedVersion_;
    std::shared_ptr<const RegistryExport> cachedDocument_;
    std::string reported_;
};

} // namespace platform
