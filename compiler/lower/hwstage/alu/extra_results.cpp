#include "compiler/lower/hwstage/alu/extra_results.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerExtraResult(HwStageLowering&, const ScInst&) {
    NOT_BUILT("extra results");
}

void LowerAccessStatus(HwStageLowering&, const ScInst&) {
    NOT_BUILT("the status of an access");
}

}  // namespace yub::sc
