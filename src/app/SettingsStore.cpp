#include "app/SettingsStore.h"

#include "platform/Registry.h"
#include "toolkit/Exception.h"

namespace {

// "\Software\Kalmeo_player": the leading backslash counts from the hive's
// root, so the key asked for is the one below it.
constexpr const char* kSettingsKey = "Software\\Kalmeo_player";

// The values are DWORDs; anything larger is not ours.
constexpr std::uint32_t kDwordSize = 4;

[[noreturn]] void Fail(const char* pattern, const std::string& name)
{
    throw toolkit::Exception(toolkit::FormatMessage(pattern, name));
}

} // namespace

void EnsureSettings()
{
    platform::Registry& registry = platform::CurrentUserRegistry();
    // An existing key is the user's: missing values are not filled in.
    if (registry.OpenKey(kSettingsKey))
        return;
    // Key and values in one step: a first run cut short leaves either no key
    // or a complete one. A failure is not reported.
    registry.CreateKeyWithDwords(kSettingsKey, {{"theme", 0}, {"lang", 0}});
}

std::optional<std::int32_t> ReadSetting(const std::string& name)
{
    const auto key = platform::CurrentUserRegistry().CreateKey(kSettingsKey);
    if (!key)
        return std::nullopt;
    const platform::QueryResult result = key->QueryValue(name, kDwordSize);
    if (result.status != platform::QueryStatus::Ok)
        RaiseReadError(name);
    if (result.type != platform::RegDword)
        Fail("Invalid data type for '%s'", name);
    // Little-endian; a shorter DWORD reads as if padded with zeros.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < result.data.size(); ++i)
        value |= std::uint32_t{result.data[i]} << (8 * i);
    return static_cast<std::int32_t>(value);
}

void RaiseReadError(const std::string& name)
{
    Fail("Failed to get data for '%s'", name);
}

void WriteSetting(const std::string& name, std::int32_t value)
{
    const auto key = platform::CurrentUserRegistry().CreateKey(kSettingsKey);
    if (!key || !key->SetDword(name, static_cast<std::uint32_t>(value)))
        Fail("Failed to set data for '%s'", name);
}
