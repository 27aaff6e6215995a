#pragma once

// Text of a VLIW program image: its control-flow words in order up to the one that ends the program, each clause's
// ALU groups or fetch words under the word that names it. Words it does not know are printed as such.

#include <cstdint>
#include <span>
#include <string>

#include "compiler/vliw/isa/alu_ops.h"

namespace yub::sim::vliw {

std::string DisassembleVliwProgram(std::span<const uint32_t> image, yub::vliw::VliwGeneration generation);

}  // namespace yub::sim::vliw
