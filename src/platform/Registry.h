#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Value types as the registry numbers them.
enum RegistryType : std::uint32_t {
    RegNone = 0,
    RegString = 1,       // REG_SZ
    RegExpandString = 2, // REG_EXPAND_SZ
    RegBinary = 3,       // REG_BINARY
    RegDword = 4,        // REG_DWORD (little-endian)
    RegMultiString = 7,  // REG_MULTI_SZ
};

enum class QueryStatus {
    Ok,       // type and data filled in
    NotFound, // no value of that name
    MoreData, // the value's data is larger than the buffer; type and size filled in
    Failed,   // the key could not be read
};

struct QueryResult {
    QueryStatus status = QueryStatus::Failed;
    std::uint32_t type = RegNone;
    std::uint32_t size = 0;         // the value's full data size in bytes
    std::vector<std::uint8_t> data; // at most the buffer size, only when Ok
};

// An open key. Closing is releasing the object.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Reads the named value into a buffer of bufferSize bytes.
    virtual QueryResult QueryValue(const std::string& name, std::uint32_t bufferSize) = 0;
    // Writes the named value as a DWORD; false when it could not be stored.
    virtual bool SetDword(const std::string& name, std::uint32_t value) = 0;
};

struct DwordValue {
    std::string name;
    std::uint32_t value = 0;
};

// The current user's hive. Paths are relative to it ("Software\\Kalmeo_player").
class Registry {
public:
    virtual ~Registry() = default;
    // The key when it exists and can be used, otherwise null.
    virtual std::unique_ptr<RegistryKey> OpenKey(const std::string& path) = 0;
    // Opens the key, creating it (and its parents) when missing; null on failure.
    virtual std::unique_ptr<RegistryKey> CreateKey(const std::string& path) = 0;
    // Creates a missing key holding the given DWORD values, in one step where
    // the store allows it, so that no one finds the new key without them. A
    // key that exists by then is only opened and keeps what it holds. Null
    // when the key can be neither opened nor created.
    virtual std::unique_ptr<RegistryKey> CreateKeyWithDwords(const std::string& path,
                                                             const std::vector<DwordValue>& values)
    {
        if (auto existing = OpenKey(path))
            return existing;
        auto key = CreateKey(path);
        if (key) {
            for (const DwordValue& value : values)
                key->SetDword(value.name, value.value);
        }
        return key;
    }
};

// The running system's per-user registry.
Registry& CurrentUserRegistry();

} // namespace platform
