#pragma once

// A machine function around the instructions of a test, taken through the late expansion and the exec-mask lowering,
// given registers by a plain interval scan and run on the simulated core. The tests' own registers are the first
// kFixedRegisters of each file.

#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {

// The back end's passes that a test wants besides the late expansion.
struct ExpandPasses {
    bool early = false;       // The early expansion, before the late one.
    bool legalise = false;    // The back end's legalisation in place of the plain operand rules here.
    bool floatModes = false;  // Mode writes where instructions ask for other float modes than the wave starts in.
};

class ExpandedProgram : public AllocatedProgram {
public:
    static constexpr uint32_t kFixedRegisters = 16;

    explicit ExpandedProgram(uint32_t generation, ExpandPasses passes = ExpandPasses())
        : AllocatedProgram(generation), passes(passes) {}

    // Into a fresh virtual register of the file and size that the opcode gives its result.
    McValue Op(McOp opcode, std::initializer_list<McValue> srcs);
    void StoreVector(const McValue& value, int32_t reg);
    void StoreScalar(const McValue& value, int32_t reg);

    // Expands, lowers, allocates and assembles. False, with the reason in a test failure, if any step fails.
    bool Build();
    sim::WaveResult RunWith(const sim::WaveStart& start);
    // Runs a wave for each 64 of the cases, whose dwords go to v0 on in their lane, and gives each case's `dwords`
    // dwords from v`result` on.
    // Lanes outside `exec` are idle.
    std::vector<std::vector<uint32_t>> RunLanes(const std::vector<std::vector<uint32_t>>& cases, int32_t result,
                                                uint32_t dwords, sim::LaneMask exec = sim::kAllLanes);

    ExpandPasses passes;
    // The clamp and IEEE bits of the mode that the wave starts in.
    uint32_t mode = sim::mode_field::kClampNanToZero(true);
};

}  // namespace yub::test
