#include "compiler/lower/hwstage/alu/scalar_ops.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerBallot(HwStageLowering&, const ScInst&) {
    NOT_BUILT("ballots");
}

void LowerTimerRead(HwStageLowering&, const ScInst&) {
    NOT_BUILT("timer reads");
}

void LowerScalarUnary(HwStageLowering&, const ScInst&) {
    NOT_BUILT("scalar moves");
}

void LowerScalarLoad(HwStageLowering&, const ScInst&) {
    NOT_BUILT("scalar loads");
}

void LowerResourceIndexRead(HwStageLowering&, const ScInst&) {
    NOT_BUILT("indexed constant buffers");
}

}  // namespace yub::sc
