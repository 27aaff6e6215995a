#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/registry.h"

// The registry lives in the process, starts empty and is filled by the host program. Paths lie below
// HKEY_LOCAL_MACHINE and have backslashes between their keys. As under Windows, names keep their case but match in any.
namespace yub::platform {

// Makes the key and its parents as needed. Values are enumerated in the order in which they were first set.
void SetRegistryValue(std::string_view path, std::string_view name, RegistryType type, std::span<const std::byte> data);
void SetRegistryString(std::string_view path, std::string_view name, std::string_view text);

void ClearRegistry();

}  // namespace yub::platform
