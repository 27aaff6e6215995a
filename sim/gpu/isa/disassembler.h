#pragma once

#include <span>
#include <string>

#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

// For example "v_cmp_lt_f32 vcc, -|v1|, v2".
std::string Disassemble(sc::McGeneration generation, const DecodedInst& inst);

// One line for each instruction, led by its word index. A word that does not decode is shown with the reason.
std::string DisassembleProgram(sc::McGeneration generation, std::span<const uint32_t> words);

}  // namespace yub::sim
