#include "compiler/il/operands/source_operands.h"

#include "support/not_built.h"

namespace yub::sc {

OperandKind ResolveSrcOperand(IlTranslator&, IlToken, int) {
    NOT_BUILT("the resolution of IL sources");
    return OperandKind::None;
}

}  // namespace yub::sc
