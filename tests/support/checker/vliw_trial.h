#pragma once

// The checker's road for the VLIW generations: their program images are checked word by word and run on the
// simulated VLIW GPU, and what they export is compared with the reference interpreter.

#include <cstdint>
#include <span>
#include <string>

#include "compiler/vliw/isa/alu_ops.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/reference/interpreter.h"

namespace yub::test {

bool IsVliwGeneration(uint32_t generation);
vliw::VliwGeneration VliwGenerationOf(uint32_t generation);

// What the walk over a program image found: the words it decoded, and the first fault, empty when there is none.
struct VliwImageCheck {
    uint32_t instructions = 0;  // Control-flow, ALU and fetch words; literal words are not counted.
    uint32_t aluGroups = 0;
    uint32_t controlFlowWords = 0;  // To the one that ends the program, that one included.
    std::string fault;
};

// Follows the control-flow words to the one that ends the program, and every clause that they name. Each word must
// decode to fields that encode back to the same bits, with a known opcode; each ALU group must hold one to five
// words, at most one word for each vector slot and one for the scalar slot, and its literal words must lie inside
// its clause.
VliwImageCheck CheckVliwImage(std::span<const uint32_t> image, vliw::VliwGeneration generation);

// Runs the compiled program on the simulated VLIW GPU with the inputs that the seed makes, and the reference
// interpreter with the same; a difference, or a stage or input that the trial cannot give, is thrown as a
// CheckResult. `ways` rises to the number of ways that the reference can go, and `simulationMicroseconds`, when
// given, the time that the runs on the simulated GPU took, once they all matched.
// With `followed`, the reference goes the GPU's way where that shows it (see reference::GpuDecisions). With
// `recorded`, the reference is not run, nothing is compared, and `recorded` receives what the GPU decided on in a
// compute, vertex or pixel program; the trial throws what it finds, which is no result. With `judged`, a compute trial
// compares nothing of its views' words and counters, and `judged` receives, of each invocation that alone stored some
// of the words, whether the GPU's are all ones that the reference allows (its run is 0).
void RunVliwTrial(const CompiledShader& shader, uint32_t generation, uint32_t seed, bool withEdgeValues, uint32_t way,
                  uint32_t& ways, double* simulationMicroseconds = nullptr,
                  std::span<const reference::GpuDecisions> followed = {},
                  std::vector<reference::GpuDecisions>* recorded = nullptr,
                  reference::LoneWritersJudged* judged = nullptr);

}  // namespace yub::test
