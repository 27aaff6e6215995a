// Hands each block to its lowering.

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "support/not_built.h"

namespace yub::sc {

void HwStageLowering::EmitBlock(ScBlock&) {
    NOT_BUILT("block lowering");
}

void HwStageLowering::EmitLoopHeader(ScLoopHeader&) {
    NOT_BUILT("loop header lowering");
}

void HwStageLowering::EmitIfHeader(ScIfHeader&) {
    NOT_BUILT("IF header lowering");
}

void HwStageLowering::EmitIfHeaderS(ScIfHeader&) {
    NOT_BUILT("bit-test IF lowering");
}

void HwStageLowering::EmitJumpTable(ScJumpTable&) {
    NOT_BUILT("jump table lowering");
}

void HwStageLowering::EmitFenceOrTimer(ScInst&) {
    NOT_BUILT("fence lowering");
}

void HwStageLowering::EmitTableJump(ScInst&) {
    NOT_BUILT("table jump lowering");
}

void HwStageLowering::EmitSubrReturn(ScInst&) {
    NOT_BUILT("call result lowering");
}

}  // namespace yub::sc
