#include "compiler/il/udiv_expansion.h"

#include "support/not_built.h"

namespace yub::sc {

void IlEmitUDivRuntime(ScCfg&, ScOperand*, WriteMask, ScOperand*, Swizzle, ScOperand*, Swizzle, bool, ScBlock*) {
    NOT_BUILT("the expansion of an unsigned division");
}

}  // namespace yub::sc
