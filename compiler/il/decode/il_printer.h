#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "compiler/il/decode/il_inst.h"

// IL as text, for dumps and tests. An instruction reads
//     Opcode(control bits) {control words} destination, sources, trailing words
// for example `MulF32(0x1) r2.xy__, -|r0.xxyy|, cb1[r3.x + 4]`. Parts that are absent or zero are left out.

namespace yub::sc {

std::string IlInstToText(IlInst inst);

// A line for each instruction. Where the words cannot be decoded, the last line says why.
std::string IlInstructionsToText(std::span<const uint32_t> words);

// The same after a line for the header.
std::string IlProgramToText(std::span<const uint32_t> program);

}  // namespace yub::sc
