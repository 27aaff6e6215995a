// Hands each instruction of a block to its lowering.

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "support/not_built.h"

namespace yub::sc {

void HwStageLowering::EmitInsts(ScBlock&) {
    NOT_BUILT("lowering the instructions of a block");
}

void HwStageLowering::EmitAlu(ScInst&) {
    NOT_BUILT("ALU lowering");
}

void HwStageLowering::EmitGds(ScInst&) {
    NOT_BUILT("global data share lowering");
}

void HwStageLowering::EmitExport(ScInst&) {
    NOT_BUILT("export lowering");
}

void HwStageLowering::EmitGeometryOutput(ScInst&) {
    NOT_BUILT("ring output lowering");
}

}  // namespace yub::sc
