#include "platform/process.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process_control.h"

namespace yub::platform {
namespace {

struct Identity {
    std::u16string executablePath;
    std::string commandLine;
};

std::optional<Identity> assumedIdentity;

// Bytes count as Latin-1, which is also what NarrowText converts to.
std::u16string ReadExecutablePath() {
    std::error_code ignored;
    std::u16string path;
    for (unsigned char byte : std::filesystem::read_symlink("/proc/self/exe", ignored).string()) {
        path += byte == '/' ? u'\\' : static_cast<char16_t>(byte);
    }
    return path;
}

// Backslashes are doubled where a quote follows them.
std::string Quoted(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '"') {
            quoted.append(backslashes + 1, '\\');
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        quoted += c;
    }
    return quoted.append(backslashes, '\\') + '"';
}

std::string ReadCommandLine() {
    std::ifstream arguments("/proc/self/cmdline");
    std::string line;
    for (std::string argument; std::getline(arguments, argument, '\0');) {
        line += (line.empty() ? "" : " ") + Quoted(argument);
    }
    return line;
}

const Identity& CurrentIdentity() {
    static const Identity real{ReadExecutablePath(), ReadCommandLine()};
    return assumedIdentity ? *assumedIdentity : real;
}

}  // namespace

std::optional<std::u16string_view> ExecutablePath(std::span<char16_t> buffer) {
    const std::u16string& path = CurrentIdentity().executablePath;
    if (path.size() >= buffer.size()) {
        return std::nullopt;
    }
    *std::ranges::copy(path, buffer.begin()).out = 0;
    return std::u16string_view(buffer.data(), path.size());
}

std::string_view CommandLine() {
    return CurrentIdentity().commandLine;
}

bool HasEnvironmentVariable(const char* name) {
    return std::getenv(name) != nullptr;
}

bool IsWindowsVersionAtLeast(uint32_t, uint32_t) {
    return true;
}

bool SetProcessPriority(PriorityClass priority) {
    constexpr int kNiceness[] = {19, 10, 0, -5, -10, -20};
    const auto index = static_cast<size_t>(priority);
    if (index >= std::size(kNiceness)) {
        return false;
    }
    std::error_code error;
    bool succeeded = true;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task", error)) {
        succeeded &= setpriority(PRIO_PROCESS, std::stoi(thread.path().filename()), kNiceness[index]) == 0;
    }
    return succeeded && !error;
}

std::optional<std::string_view> NarrowText(std::u16string_view text, std::span<char> buffer) {
    if (text.size() >= buffer.size() || std::ranges::any_of(text, [](char16_t unit) { return unit > 0xFF; })) {
        return std::nullopt;
    }
    *std::ranges::transform(text, buffer.begin(), [](char16_t unit) { return static_cast<char>(unit); }).out = 0;
    return std::string_view(buffer.data(), text.size());
}

AssumedIdentity::AssumedIdentity(std::u16string executablePath, std::string commandLine) {
    assumedIdentity = Identity{std::move(executablePath), std::move(commandLine)};
}

AssumedIdentity::~AssumedIdentity() {
    assumedIdentity.reset();
}

}  // namespace yub::platform
