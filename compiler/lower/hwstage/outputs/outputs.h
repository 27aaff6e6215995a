#pragma once

#include <array>

#include "compiler/include/stage_outputs.h"
#include "compiler/ir/inst_payload.h"
#include "compiler/mc/operand.h"

// The writes of a stage's outputs.

namespace yub::sc {

class HwStageLowering;

using OutputComponents = std::array<McValue, kNumChannels>;

// How the client's tables name what an output carries.
InterfaceUsage UsageOfOutput(Semantic semantic);

// An export to the rasteriser or the render targets, or the stores that stand for one.
void LowerStageOutput(HwStageLowering& lowering, const ScInst& inst);
// The stores into the ring before or after a geometry shader.
void LowerOutputToMemory(HwStageLowering& lowering, const ScInst& inst);
// The stores of an output into the stream-out buffers whose declarations name it.
void LowerStreamOutput(HwStageLowering& lowering, const ScInst& inst, const OutputComponents& components);

}  // namespace yub::sc
