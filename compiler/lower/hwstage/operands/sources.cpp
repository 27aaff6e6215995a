#include "compiler/lower/hwstage/operands/sources.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerSrc(HwStageLowering&, ScInst&, int, McInst&, uint32_t, int) {
    NOT_BUILT("source lowering");
}

}  // namespace yub::sc
