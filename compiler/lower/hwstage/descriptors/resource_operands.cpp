#include "compiler/lower/hwstage/descriptors/resource_operands.h"

#include "support/not_built.h"

namespace yub::sc {

void SetResourceFromIrValue(HwStageLowering&, const ScInst&, McInst&) {
    NOT_BUILT("the descriptor of an unordered-access view");
}

void LowerConstantBufferRef(HwStageLowering&, const ScInst&) {
    NOT_BUILT("constant-buffer references");
}

}  // namespace yub::sc
