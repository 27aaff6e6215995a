#pragma once

#include <array>
#include <string_view>

namespace yub {

using CommandLineBuffer = std::array<char, 256>;

// The arguments after the program name, unquoted and joined without a separator, as far as they fit.
std::string_view GetCommandLineArgs(CommandLineBuffer& buffer);

}  // namespace yub
