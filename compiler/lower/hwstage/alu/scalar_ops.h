#pragma once

#include <cstdint>

// Operations whose result is the same in all lanes.

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

void LowerTimerRead(HwStageLowering& lowering, const ScInst& inst);
// ReadFirstLane and ScalarPoisonMov.
void LowerScalarUnary(HwStageLowering& lowering, const ScInst& inst);
// One dword for each written channel, from an address and an offset that all lanes share.
void LowerScalarLoad(HwStageLowering& lowering, const ScInst& inst);
// Chooses a constant buffer at run time: its descriptor becomes the value that the reads of the buffer take.
void LowerResourceIndexRead(HwStageLowering& lowering, const ScInst& inst);

// Replaces source `i` of `inst`, which is in its block, by its first lane's value if it is in vector registers.
void MakeSrcUniform(HwStageLowering& lowering, McInst& inst, uint32_t i);

}  // namespace yub::sc
