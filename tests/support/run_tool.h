#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace yub::test {

struct ToolResult {
    bool succeeded = false;
    std::string output;  // Both streams.
};

// A Windows build of a test runs under an emulator, which can neither start the host's tools nor name its files to
// them.
#ifdef _WIN32
inline constexpr bool kHostToolsRun = false;
#else
inline constexpr bool kHostToolsRun = true;
#endif

// Has a public tool read `bytes`: runs the shell command with the name of a file that holds them appended.
inline ToolResult RunToolOn(const std::string& command, std::span<const std::byte> bytes) {
    std::string path = (std::filesystem::temp_directory_path() / "yub-XXXXXX").string();
    close(mkstemp(path.data()));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    ToolResult result;
    if (FILE* pipe = popen((command + " '" + path + "' 2>&1").c_str(), "r")) {
        for (int c; (c = std::fgetc(pipe)) != EOF;) {
            result.output += static_cast<char>(c);
        }
        result.succeeded = pclose(pipe) == 0;
    }
    std::filesystem::remove(path);
    return result;
}

}  // namespace yub::test
