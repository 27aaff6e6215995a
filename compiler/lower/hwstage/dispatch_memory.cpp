// Hands each memory access to its lowering.

#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"

namespace yub::sc {

// These methods forward and keep no state of their own; EmitInsts passes on the source position
// once the lowering has returned.
void HwStageLowering::EmitFetch(ScInst& inst) {
    LowerImageInst(*this, inst);
}

void HwStageLowering::EmitFormatLoad(ScInst& inst) {
    LowerBufferLoadInst(*this, inst);
}

void HwStageLowering::EmitConstantLoad(ScInst& inst) {
    LowerConstantLoad(*this, inst);
}

void HwStageLowering::EmitIndexedLoad(ScInst& inst) {
    LowerIndexedLoad(*this, inst);
}

void HwStageLowering::EmitIndexedWrite(ScInst& inst) {
    LowerIndexedStore(*this, inst);
}

void HwStageLowering::EmitUavLoad(ScInst& inst) {
    LowerUavLoad(*this, inst);
}

void HwStageLowering::EmitUavWrite(ScInst& inst) {
    LowerUavStore(*this, inst);
}

// Has a lowering apart from that of EmitGds, which goes to LowerDataShareInst with the other data
// share instructions.
void HwStageLowering::EmitGlobalWaveSync(ScInst& inst) {
    LowerGwsInst(*this, inst);
}

}  // namespace yub::sc
