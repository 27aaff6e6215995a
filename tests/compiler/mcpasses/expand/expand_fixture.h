#pragma once

// A machine function around the instructions of a test, taken through the late expansion and the exec-mask lowering,
// given registers by a plain interval scan and run on the simulated core. The tests' own registers are the first
// kFixedRegisters of each file.

#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {

class ExpandedProgram : public AllocatedProgram {
public:
    static constexpr uint32_t kFixedRegisters = 16;

    explicit ExpandedProgram(uint32_t generation) : AllocatedProgram(generation) {}

    // Into a fresh virtual register of the file and size that the opcode gives its result.
    McValue Op(McOp opcode, std::initializer_list<McValue> srcs);
    void StoreVector(const McValue& value, int32_t reg);
    void StoreScalar(const McValue& value, int32_t reg);

    // Expands, lowers, allocates and assembles. False, with the reason in a test failure, if any step fails.
    bool Build();
    sim::WaveResult RunWith(const sim::WaveStart& start);
};

}  // namespace yub::test
