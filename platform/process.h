#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/api.h"

namespace yub::platform {

// The executable's full path, with backslashes between its folders, terminated in `buffer`. Nothing when it does not
// fit; an empty path when the system does not tell.
YUB_PLATFORM_API std::optional<std::u16string_view> ExecutablePath(std::span<char16_t> buffer);

// The program name and the arguments as one line, quoted by the Windows rules.
YUB_PLATFORM_API std::string_view CommandLine();

// True also for a variable whose value is empty.
YUB_PLATFORM_API bool HasEnvironmentVariable(const char* name);

// Other systems count as the newest Windows.
YUB_PLATFORM_API bool IsWindowsVersionAtLeast(uint32_t majorVersion, uint32_t minorVersion);

enum class PriorityClass : uint32_t { Idle, BelowNormal, Normal, AboveNormal, High, RealTime };

// False, and nothing changes, for a value that is no class.
YUB_PLATFORM_API bool SetProcessPriority(PriorityClass priority);

// Converts to the process's code page, terminated in `buffer`. Nothing when a character has no form there or the text
// does not fit.
YUB_PLATFORM_API std::optional<std::string_view> NarrowText(std::u16string_view text, std::span<char> buffer);

}  // namespace yub::platform
