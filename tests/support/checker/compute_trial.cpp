/*
 * Runs a compute program on the reference and then dispatches its compiled code over the same
 * groups. The scratch ring comes before the dispatch, which needs the bytes each wave takes of it.
 */
#include <algorithm>

#include "compiler/include/hw/program_words.h"
#include "tests/support/checker/trial.h"

namespace yub::test {

void RunComputeTrial(Trial& trial) {
    constexpr uint32_t kScratchWaves = 32;
    const sc::ScCompileOutput& output = trial.shader.Output();
    auto [x, y, z] = output.compute.groupSize;
    // Several groups show that the group id arrives; a shader that ignores it would only race with itself.
    bool readsGroupId =
        std::ranges::any_of(trial.shader.program.instructions, [](const dxbc::Instruction& instruction) {
            return instruction.Op() == dxbc::Opcode::DclInput &&
                   (instruction.operands[0].type == dxbc::OperandType::InputThreadId ||
                    instruction.operands[0].type == dxbc::OperandType::InputThreadGroupId);
        });
    bool canRepeat = readsGroupId && x * y * z <= 128;
    // A program that reads a group ID and has at most 128 threads a group gets two groups along x,
    // and along y and z where the group is wider than one thread: 8x8x1 runs 2x2x1 groups, while
    // 16x16x1 runs one.
    std::array<uint32_t, 3> groups{canRepeat ? 2u : 1u, canRepeat && y > 1 ? 2u : 1u, canRepeat && z > 1 ? 2u : 1u};
    trial.RunReference(groups);

    using namespace sc::scratch_ring_word;
    uint32_t waveBytes = trial.ProvideScratch(output, Trial::Ring::ComputeScratch, kScratchWaves);
    trial.core.Dispatch(
        {trial.UploadCode(output), ResourceWordOf(output), output.programWord,
         kWaves(kScratchWaves) | kUnitsPerWave(waveBytes / kUnitBytes), output.compute.groupSize, trial.userData},
        groups);
}

}  // namespace yub::test
