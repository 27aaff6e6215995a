/*
 * Answers questions about the running process and its system: path, command line, environment,
 * version, priority and the ANSI form of text. Path and command line come from an assumed identity
 * while one is set, otherwise from the system. Text results are views, either into the caller's
 * buffer or into storage that lives elsewhere.
 */
#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/process_control.h"

namespace yub::platform {
namespace {

struct Identity {
    std::u16string executablePath;
    std::string commandLine;
};

// Set and reset by AssumedIdentity without a lock, so no other thread may be asking for the path
// or command line at that moment.
std::optional<Identity> assumedIdentity;

}  // namespace

std::optional<std::u16string_view> ExecutablePath(std::span<char16_t> buffer) {
    if (assumedIdentity) {
        const std::u16string& path = assumedIdentity->executablePath;
        // The terminator needs a unit too: 259 units fit into a buffer of 260, but 260 don't.
        if (path.size() >= buffer.size()) {
            return std::nullopt;
        }
        *std::ranges::copy(path, buffer.begin()).out = 0;
        return std::u16string_view(buffer.data(), path.size());
    }
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer.data()), buffer.size());
    // A path that was cut short returns the full buffer size, so this catches truncation as well
    // as an empty buffer.
    if (length >= buffer.size()) {
        return std::nullopt;
    }
    buffer[length] = 0;
    return std::u16string_view(buffer.data(), length);
}

std::string_view CommandLine() {
    // The view of an assumed command line points into that identity and ends with it.
    return assumedIdentity ? std::string_view(assumedIdentity->commandLine) : GetCommandLineA();
}

bool HasEnvironmentVariable(const char* name) {
    // Without a buffer the result is the size needed, terminator included.
    return GetEnvironmentVariableA(name, nullptr, 0) != 0;
}

bool IsWindowsVersionAtLeast(uint32_t majorVersion, uint32_t minorVersion) {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = majorVersion;
    version.dwMinorVersion = minorVersion;
    DWORD fields = 0;
    ULONGLONG conditions = 0;
    for (DWORD field : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR}) {
        fields |= field;
        conditions = VerSetConditionMask(conditions, field, VER_GREATER_EQUAL);
    }
    // A lower field counts only when the higher ones are equal. Version 10.0 therefore meets a
    // request for 6.1, although its minor version is smaller. The service pack asked for is 0,
    // which any satisfies.
    return VerifyVersionInfoW(&version, fields, conditions);
}

bool SetProcessPriority(PriorityClass priority) {
    // PriorityClass values index this table, so the two must keep the same order. An index past
    // the end is refused before the lookup.
    constexpr DWORD kClasses[] = {IDLE_PRIORITY_CLASS,         BELOW_NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS,
                                  ABOVE_NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS,         REALTIME_PRIORITY_CLASS};
    const auto index = static_cast<size_t>(priority);
    return index < std::size(kClasses) && SetPriorityClass(GetCurrentProcess(), kClasses[index]);
}

std::optional<std::string_view> NarrowText(std::u16string_view text, std::span<char> buffer) {
    // Text needs at least one byte per unit plus the terminator. This also turns away an empty
    // buffer, so that buffer.size() - 1 below can't wrap around.
    if (text.size() >= buffer.size()) {
        return std::nullopt;
    }
    int length = 0;
    // The conversion treats a length of 0 as an error, so empty text skips it and yields an empty,
    // terminated string.
    if (!text.empty()) {
        // UTF-8 has a form for everything, and refuses the options that detect a missing one.
        const bool isUtf8 = GetACP() == CP_UTF8;
        BOOL replaced = FALSE;
        length = WideCharToMultiByte(CP_ACP, isUtf8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                     reinterpret_cast<const wchar_t*>(text.data()), text.size(), buffer.data(),
                                     buffer.size() - 1, nullptr, isUtf8 ? nullptr : &replaced);
        // Zero covers results that outgrow the buffer, as when three units need two bytes each and
        // only five bytes are free. Without best-fit mapping, a character missing from the code
        // page sets replaced instead of turning into a lookalike.
        if (length == 0 || replaced) {
            return std::nullopt;
        }
    }
    buffer[length] = 0;
    return std::string_view(buffer.data(), length);
}

AssumedIdentity::AssumedIdentity(std::u16string executablePath, std::string commandLine) {
    assumedIdentity = Identity{std::move(executablePath), std::move(commandLine)};
}

AssumedIdentity::~AssumedIdentity() {
    assumedIdentity.reset();
}

}  // namespace yub::platform
