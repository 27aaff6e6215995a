// Assembles the programs of the hardware layer's own pipelines and writes their tokens as the C++ file that the
// driver includes: internal_programs OUTPUT.

#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "driver/pipeline/hwl/internal_programs.h"
#include "tools/dxbc/assembler.h"

int main(int argc, char** argv) try {
    using namespace yub;
    if (argc != 2) {
        std::cerr << "usage: internal_programs OUTPUT\n";
        return 2;
    }
    // The whole text is gathered in memory first, so an assembly error leaves OUTPUT untouched.
    std::ostringstream out;
    out << "// Written by tools/internal_programs from the assembly in internal_programs.cpp.\n";
    for (uint32_t i = 0; i < kInternalProgramCount; ++i) {
        const auto program = static_cast<InternalProgram>(i);
        const std::vector<uint32_t> tokens = dxbc::Assemble(InternalProgramSource(program));
        out << "constexpr uint32_t k" << InternalProgramName(program) << "Tokens[] = {";
        for (size_t t = 0; t < tokens.size(); ++t) {
            // Eight tokens to a line. The width holds for one number only and is set again for
            // each, while hex would persist without the dec.
            out << (t % 8 == 0 ? "\n    " : " ") << "0x" << std::hex << std::setw(8) << std::setfill('0') << tokens[t]
                << std::dec << ",";
        }
        out << "\n};\n";
    }
    // Entries follow the numeric order of InternalProgram, so its values index the table. The text
    // carries no includes: the including file must already have std::array, std::span and
    // kInternalProgramCount.
    out << "constexpr std::array<std::span<const uint32_t>, kInternalProgramCount> kInternalProgramTokens = {\n";
    for (uint32_t i = 0; i < kInternalProgramCount; ++i) {
        out << "    k" << InternalProgramName(static_cast<InternalProgram>(i)) << "Tokens,\n";
    }
    out << "};\n";
    // Each str() returns a temporary that lives until the whole condition is evaluated, so the
    // pointer stays valid through the write.
    if (!std::ofstream(argv[1]).write(out.str().data(), static_cast<std::streamsize>(out.str().size())).flush()) {
        std::cerr << "internal_programs: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
} catch (const yub::dxbc::Error& error) {
    std::cerr << "internal_programs: " << error.what() << '\n';
    return 1;
}
