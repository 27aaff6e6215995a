#include "compiler/lower/hwstage/alu/indexed_registers.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerRegisterGather(HwStageLowering&, const ScInst&) {
    NOT_BUILT("register arrays");
}

void LowerIndexedWrite(HwStageLowering&, const ScInst&) {
    NOT_BUILT("indexed register writes");
}

void LowerLoopIndexedWrite(HwStageLowering&, const ScInst&) {
    NOT_BUILT("loop-indexed register writes");
}

void LowerLoopIndexedRead(HwStageLowering&, const ScInst&) {
    NOT_BUILT("loop-indexed reads");
}

}  // namespace yub::sc
