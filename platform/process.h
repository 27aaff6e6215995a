#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace yub::platform {

// The executable's full path, with backslashes between its folders, terminated in `buffer`. Nothing when it does not
// fit; an empty path when the system does not tell.
std::optional<std::u16string_view> ExecutablePath(std::span<char16_t> buffer);

// The program name and the arguments as one line, quoted by the Windows rules.
std::string_view CommandLine();

// True also for a variable whose value is empty.
bool HasEnvironmentVariable(const char* name);

// Other systems count as the newest Windows.
bool IsWindowsVersionAtLeast(uint32_t majorVersion, uint32_t minorVersion);

enum class PriorityClass : uint32_t { Idle, BelowNormal, Normal, AboveNormal, High, RealTime };

// False, and nothing changes, for a value that is no class.
bool SetProcessPriority(PriorityClass priority);

// Converts to the process's code page, terminated in `buffer`. Nothing when a character has no form there or the text
// does not fit.
std::optional<std::string_view> NarrowText(std::u16string_view text, std::span<char> buffer);

}  // namespace yub::platform
