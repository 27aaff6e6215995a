#include "compiler/lower/hwstage/inputs/hardware_values.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerHardwareValue(HwStageLowering&, const ScInst&) {
    NOT_BUILT("hardware-id reads");
}

void LowerSpecialRegisterRead(HwStageLowering&, const ScInst&) {
    NOT_BUILT("special-register reads");
}

void StoreImmediateConstants(HwStageLowering&, const ScInst&) {
    NOT_BUILT("the immediate constant buffer");
}

void LowerDebugNop(HwStageLowering&) {
    NOT_BUILT("debugger markers");
}

}  // namespace yub::sc
