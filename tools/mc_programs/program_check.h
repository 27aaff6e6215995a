#pragma once

// A check of a program as machine words, before the driver carries it. The words are decoded one instruction after
// another, and the registers that each instruction names are followed along every path of the program:
// - every word decodes on the generation, the program ends in s_endpgm, and a branch lands on an instruction;
// - every register lies inside the allocation that the program's resource word asks for;
// - every register that is read holds a value on every path to the read: the launch put one there, or an earlier
//   instruction wrote it;
// - the destination of a memory load is neither read nor written again before an s_waitcnt has waited for its
//   counter to reach zero.
// An image access's address is followed in its first register only, since how many more it takes depends on the view;
// the scalar condition code is not followed.

#include <bitset>
#include <cstdint>
#include <span>
#include <string>

#include "compiler/mc/isa/generation.h"
#include "driver/formats/shaders/builtin_programs.h"
#include "driver/formats/shaders/shader_tables.h"

namespace yub::mc_programs {

// Registers by their source codes: the scalar ones below 256, vector register r at 256 + r.
inline constexpr uint32_t kRegisterCodes = 512;
using RegisterSet = std::bitset<kRegisterCodes>;

// What a wave of a program finds in its registers when it starts.
struct ProgramLaunch {
    sc::McGeneration generation = sc::McGeneration::Gen13;
    RegisterSet written;
};

// The launch of each stage: the user-data registers that the program's descriptors fill, the system values that its
// program word asks for, and the vector registers that the hardware loads.
ProgramLaunch VertexLaunch(sc::McGeneration generation, const iop::shaders::VertexProgram& program,
                           uint32_t resourceWord);
ProgramLaunch PixelLaunch(sc::McGeneration generation, const iop::shaders::PixelProgram& program);
ProgramLaunch ComputeLaunch(sc::McGeneration generation, const iop::shaders::ComputeProgram& program);

// One line for each fault, so an empty text for a sound program.
std::string CheckProgram(const ProgramLaunch& launch, uint32_t resourceWord, std::span<const uint32_t> words);

// Checks every written program of `set`, and each pixel program with each output sequence of its patch table in
// place; a fault's line names the program.
std::string CheckProgramSet(const iop::shaders::ProgramSet& set, sc::McGeneration generation);

}  // namespace yub::mc_programs
