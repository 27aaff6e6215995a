#pragma once

#include "tools/dxbc/program.h"

namespace yub::dxbc {

// Reads Direct3D's assembly text, beginning with a profile such as cs_5_0. A semicolon or a new line ends an
// instruction. A literal is a float if it is spelt like one (1.0, 1e3, inf, nan) and an integer otherwise.
// Throws an Error that names the line.
Program ParseAssembly(std::string_view text);

inline std::vector<uint32_t> Assemble(std::string_view text) {
    return Encode(ParseAssembly(text));
}

}  // namespace yub::dxbc
