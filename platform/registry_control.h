#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/api.h"
#include "platform/registry.h"

// The registry as the host program sets it. Where the system has none it lives in the process and starts empty; under
// Windows it is the system's, and what the host program set goes again when it clears it. Paths lie below
// HKEY_LOCAL_MACHINE and have backslashes between their keys. As under Windows, names keep their case but match in any.
namespace yub::platform {

// Makes the key and its parents as needed. Values are enumerated in the order in which they were first set.
YUB_PLATFORM_API void SetRegistryValue(std::string_view path, std::string_view name, RegistryType type,
                                       std::span<const std::byte> data);
YUB_PLATFORM_API void SetRegistryString(std::string_view path, std::string_view name, std::string_view text);

YUB_PLATFORM_API void ClearRegistry();

}  // namespace yub::platform
