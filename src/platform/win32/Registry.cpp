// The per-user hive of the real registry. Keys are opened with full access,
// also for reading, as the settings store asks.
#include "platform/Registry.h"

#include "platform/win32/WideText.h"

#include <vector>

namespace platform {
namespace {

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A string value as the 8-bit interface sees it: in the ANSI code page, its
// size the number of those bytes. So "abc" is four bytes with its null,
// whatever the characters, as the store's callers count.
std::vector<std::uint8_t> AnsiData(const std::vector<std::uint8_t>& utf16)
{
    const int units = static_cast<int>(utf16.size() / sizeof(wchar_t));
    std::vector<std::uint8_t> ansi;
    if (units == 0)
        return ansi;
    const auto* text = reinterpret_cast<const wchar_t*>(utf16.data());
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return ansi;
    ansi.resize(static_cast<std::size_t>(length));
    ::WideCharToMultiByte(CP_ACP, 0, text, units, reinterpret_cast<char*>(ansi.data()), length, nullptr, nullptr);
    return ansi;
}

class Win32Key : public RegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { ::RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    QueryResult QueryValue(const std::string& name, std::uint32_t bufferSize) override
    {
        const std::wstring wideName = win32::Widen(name);
        std::vector<std::uint8_t> buffer(bufferSize);
        DWORD type = REG_NONE;
        DWORD size = bufferSize;
        LSTATUS status =
            ::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, buffer.empty() ? nullptr : buffer.data(), &size);
        QueryResult result;
        if (status == ERROR_FILE_NOT_FOUND) {
            result.status = QueryStatus::NotFound;
            return result;
        }
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            return result; // Failed
        result.type = type;
        if (IsStringType(type)) {
            std::vector<std::uint8_t> utf16;
            if (!ReadWhole(wideName, utf16, type))
                return QueryResult{};
            result.type = type;
            buffer = AnsiData(utf16);
            size = static_cast<DWORD>(buffer.size());
            status = size > bufferSize ? ERROR_MORE_DATA : ERROR_SUCCESS;
        }
        result.size = size;
        if (status == ERROR_MORE_DATA) {
            result.status = QueryStatus::MoreData;
            return result;
        }
        buffer.resize(size);
        result.status = QueryStatus::Ok;
        result.data = std::move(buffer);
        return result;
    }

    bool SetDword(const std::string& name, std::uint32_t value) override
    {
        const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                               static_cast<BYTE>(value >> 24)};
        return ::RegSetValueExW(key_, win32::Widen(name).c_str(), 0, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
    }

private:
    // The value's whole data; it may grow between the calls.
    bool ReadWhole(const std::wstring& name, std::vector<std::uint8_t>& data, DWORD& type)
    {
        DWORD size = 0;
        LSTATUS status = ::RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size);
        for (int attempt = 0; attempt < 8 && status == ERROR_SUCCESS; ++attempt) {
            data.resize(size);
            status =
                ::RegQueryValueExW(key_, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
            if (status == ERROR_SUCCESS) {
                data.resize(size);
                return true;
            }
            if (status == ERROR_MORE_DATA)
                status = ERROR_SUCCESS;
        }
        return false;
    }

    HKEY key_;
};

std::unique_ptr<RegistryKey> Wrap(LSTATUS status, HKEY key)
{
    if (status != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<Win32Key>(key);
}

// A leading backslash counts from the hive, as the registry functions do not.
std::wstring SubkeyOf(const std::string& path)
{
    std::string_view relative = path;
    if (!relative.empty() && relative.front() == '\\')
        relative.remove_prefix(1);
    return win32::Widen(relative);
}

class Win32Registry : public Registry {
public:
    std::unique_ptr<RegistryKey> OpenKey(const std::string& path) override
    {
        HKEY key = nullptr;
        const LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, SubkeyOf(path).c_str(), 0, KEY_ALL_ACCESS, &key);
        return Wrap(status, key);
    }

    std::unique_ptr<RegistryKey> CreateKey(const std::string& path) override
    {
        HKEY key = nullptr;
        const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, SubkeyOf(path).c_str(), 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return Wrap(status, key);
    }

    // The values go only into a key this call created: one that another
    // program made in the meantime keeps what it holds. (The registry has no
    // key-with-values in one step; the values follow at once.)
    std::unique_ptr<RegistryKey> CreateKeyWithDwords(const std::string& path,
                                                     const std::vector<DwordValue>& values) override
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, SubkeyOf(path).c_str(), 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition);
        std::unique_ptr<RegistryKey> created = Wrap(status, key);
        if (created && disposition == REG_CREATED_NEW_KEY) {
            for (const DwordValue& value : values)
                created->SetDword(value.name, value.value);
        }
        return created;
    }
};

} // namespace

Registry& CurrentUserRegistry()
{
    static Win32Registry registry;
    return registry;
}

} // namespace platform
