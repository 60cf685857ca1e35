#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The per-user key "\Software\Kalmeo_player" with the DWORD values
// "theme" and "lang". Every call opens the key afresh and keeps nothing.

// Creates the key with theme = 0 and lang = 0 when it does not exist yet;
// an existing key is left exactly as it is. Reports nothing.
void EnsureSettings();

// The value, or std::nullopt when the key can be neither opened nor created.
// Throws toolkit::Exception "Failed to get data for '<name>'" when the value
// is missing or larger than four bytes, "Invalid data type for '<name>'" when
// it is four bytes or fewer of another type.
std::optional<std::int32_t> ReadSetting(const std::string& name);

// Stores the value as a DWORD. Throws toolkit::Exception
// "Failed to set data for '<name>'" when the key cannot be opened or created
// or the write fails.
void WriteSetting(const std::string& name, std::int32_t value);

// Raises the error a read gives for a missing value:
// "Failed to get data for '<name>'".
[[noreturn]] void RaiseReadError(const std::string& name);
