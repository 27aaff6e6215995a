// Hands each memory access to its lowering.

#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "support/not_built.h"

namespace yub::sc {

void HwStageLowering::EmitFetch(ScInst& inst) {
    if (inst.Is(IrOp::DerivX, IrOp::DerivY)) {
        return LowerQuadDerivative(*this, inst);
    }
    NOT_BUILT("image lowering");
}

void HwStageLowering::EmitFormatLoad(ScInst&) {
    NOT_BUILT("buffer load lowering");
}

void HwStageLowering::EmitConstantLoad(ScInst&) {
    NOT_BUILT("constant load lowering");
}

void HwStageLowering::EmitIndexedLoad(ScInst&) {
    NOT_BUILT("array load lowering");
}

void HwStageLowering::EmitIndexedWrite(ScInst&) {
    NOT_BUILT("array store lowering");
}

void HwStageLowering::EmitUavLoad(ScInst&) {
    NOT_BUILT("UAV load lowering");
}

void HwStageLowering::EmitUavWrite(ScInst&) {
    NOT_BUILT("UAV store lowering");
}

void HwStageLowering::EmitGlobalWaveSync(ScInst&) {
    NOT_BUILT("global wave sync lowering");
}

}  // namespace yub::sc
