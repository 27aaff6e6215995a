#include "driver/core/system/command_line.h"

#include <algorithm>

#include "platform/process.h"

namespace yub {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Backslashes mean nothing in the program name.
std::string_view SkipProgramName(std::string_view line) {
    for (bool quoted = false; !line.empty() && (quoted || !IsBlank(line.front())); line.remove_prefix(1)) {
        quoted ^= line.front() == '"';
    }
    return line;
}

}  // namespace

std::string_view GetCommandLineArgs(CommandLineBuffer& buffer) {
    buffer.fill(0);
    size_t length = 0;
    auto append = [&](char c, size_t count = 1) {
        count = std::min(count, buffer.size() - 1 - length);
        std::fill_n(buffer.begin() + length, count, c);
        length += count;
    };

    std::string_view line = SkipProgramName(platform::CommandLine());
    for (bool quoted = false; !line.empty(); line.remove_prefix(1)) {
        const size_t backslashes = std::min(line.find_first_not_of('\\'), line.size());
        line.remove_prefix(backslashes);
        append('\\', line.starts_with('"') ? backslashes / 2 : backslashes);
        if (line.empty()) {
            break;
        }
        if (line.front() == '"' && backslashes % 2 == 0) {
            if (quoted && line.starts_with("\"\"")) {
                line.remove_prefix(1);
                append('"');
            }
            quoted = !quoted;
        } else if (quoted || !IsBlank(line.front())) {
            append(line.front());
        }
    }
    return {buffer.data(), length};
}

}  // namespace yub
