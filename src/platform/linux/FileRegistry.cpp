/*
 * Serves the per-user registry from one settings file, through a RegistryFile that the registry
 * shares with the keys it opens. Paths are first turned into full names below the hive. Reads work
 * on the contents that RegistryFile::Read returns; changes go through RegistryFile::Update, whose
 * callback edits the document and answers Write, Keep or Refuse. An open key remembers just its
 * name, so each operation looks the key up again.
 */
#include "platform/linux/FileRegistry.h"

#include "platform/linux/RegistryExport.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kHive = "HKEY_CURRENT_USER";

// The full name of a key below the hive; a leading backslash counts from the
// hive too. Null for a malformed path.
std::optional<std::string> FullKeyName(std::string_view path)
{
    // Only one backslash is dropped: \Software\A and Software\A both become
    // HKEY_CURRENT_USER\Software\A. A path that is then empty names the hive itself.
    if (path.starts_with('\\'))
        path.remove_prefix(1);
    if (path.empty())
        return std::string(kHive);
    if (!IsKeyPath(path))
        return std::nullopt;
    std::string name(kHive);
    name += '\\';
    name += path;
    return name;
}

// Shares ownership of the file, so a key stays usable after the registry that opened it is gone.
class FileKey : public RegistryKey {
public:
    FileKey(std::shared_ptr<RegistryFile> file, std::string key) : file_(std::move(file)), key_(std::move(key)) {}

    QueryResult QueryValue(const std::string& name, std::uint32_t bufferSize) override
    {
        QueryResult result;
        // Read anew for each query, so the key may have vanished since it was opened; the result
        // then keeps its default status, Failed.
        const RegistryFile::Contents contents = file_->Read();
        if (contents.state != RegistryFile::State::Parsed || !contents.document->KeyExists(key_))
            return result;
        const ExportedKey* key = contents.document->FindKey(key_);
        // A null from FindKey counts as a key without values, which gives NotFound rather than
        // Failed.
        const ExportedValue* value = key ? key->Find(name) : nullptr;
        if (!value) {
            result.status = QueryStatus::NotFound;
            return result;
        }
        std::vector<std::uint8_t> data = value->Data();
        result.type = value->type;
        result.size = static_cast<std::uint32_t>(data.size());
        // Data that exactly fits is Ok. For 10 bytes, a bufferSize of 10 delivers them, while 9
        // gives MoreData with size 10 and no data.
        if (data.size() > bufferSize) {
            result.status = QueryStatus::MoreData;
            return result;
        }
        result.status = QueryStatus::Ok;
        result.data = std::move(data);
        return result;
    }

    bool SetDword(const std::string& name, std::uint32_t number) override
    {
        return file_->Update(false, [&](RegistryExport& document) {
            // A key removed since it was opened cannot take values.
            if (!document.KeyExists(key_))
                return RegistryFile::Change::Refuse;
            document.KeyFor(key_).Store(ExportedValue::Dword(name, number));
            return RegistryFile::Change::Write;
        });
    }

private:
    std::shared_ptr<RegistryFile> file_;
    std::string key_;
};

} // namespace

FileRegistry::FileRegistry(FileLocation location) : file_(std::make_shared<RegistryFile>(std::move(location))) {}

std::unique_ptr<RegistryKey> FileRegistry::OpenKey(const std::string& path)
{
    const auto key = FullKeyName(path);
    if (!key)
        return nullptr;
    const RegistryFile::Contents contents = file_->Read();
    if (contents.state != RegistryFile::State::Parsed || !contents.document->KeyExists(*key))
        return nullptr;
    return std::make_unique<FileKey>(file_, *key);
}

std::unique_ptr<RegistryKey> FileRegistry::CreateKey(const std::string& path)
{
    // With no values to store, a missing key is created empty and an existing one is just opened.
    return CreateKeyWithDwords(path, {});
}

std::unique_ptr<RegistryKey> FileRegistry::CreateKeyWithDwords(const std::string& path,
                                                               const std::vector<DwordValue>& values)
{
    const auto key = FullKeyName(path);
    if (!key)
        return nullptr;
    const RegistryFile::Contents contents = file_->Read();
    // Only Unusable ends the attempt; any other state without the key goes on to the update below.
    if (contents.state == RegistryFile::State::Unusable)
        return nullptr;
    // An existing key is returned without an update, and the given values are ignored.
    if (contents.state == RegistryFile::State::Parsed && contents.document->KeyExists(*key))
        return std::make_unique<FileKey>(file_, *key);
    // The key and all its values are set within one update, so they are stored together.
    const bool created = file_->Update(true, [&](RegistryExport& document) {
        // Another writer may have added it since the look above.
        if (document.KeyExists(*key))
            return RegistryFile::Change::Keep;
        ExportedKey& section = document.KeyFor(*key);
        for (const DwordValue& value : values)
            section.Store(ExportedValue::Dword(value.name, value.value));
        return RegistryFile::Change::Write;
    });
    if (!created)
        return nullptr;
    return std::make_unique<FileKey>(file_, *key);
}

// Looks at XDG_CONFIG_HOME, then HOME, then the password database. An empty path means that none
// of them gave a folder.
std::filesystem::path FileRegistry::UserSettingsFile()
{
    namespace fs = std::filesystem;
    fs::path base;
    // Only an absolute XDG_CONFIG_HOME counts; the XDG rules say to ignore
    // a relative one.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        std::string home;
        if (const char* variable = std::getenv("HOME"); variable && *variable)
            home = variable;
        else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
            home = user->pw_dir;
        if (home.empty())
            return {};
        base = fs::path(home) / ".config";
    }
    // With HOME=/home/u and no XDG_CONFIG_HOME this is /home/u/.config/kalmeo-player/settings.reg.
    return base / "kalmeo-player" / "settings.reg";
}

Registry& CurrentUserRegistry()
{
    // Built on the first call and shared by all callers; it is given the function itself, not a
    // path worked out here.
    static FileRegistry registry(&FileRegistry::UserSettingsFile);
    return registry;
}

} // namespace platform
