#pragma once

namespace yub::sc {

class HwStageLowering;
class ScInst;

// A geometry shader's emits and cuts, and the sleep, wake-up and trap of a wave.
void LowerScalarMessage(HwStageLowering& lowering, const ScInst& inst);
// The message that ends a geometry shader, after the last write of its outputs.
void LowerGeometryDone(HwStageLowering& lowering, const ScInst& finalRead);
void LowerKill(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
