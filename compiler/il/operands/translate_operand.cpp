#include "compiler/il/operands/translate_operand.h"

#include "support/not_built.h"

namespace yub::sc {

ScInst* TranslateDst(IlTranslator&, ScInst&, WriteMask) {
    return NOT_BUILT("the translation of an IL destination");
}

void TranslateSrc(IlTranslator&, ScInst&, int, IlToken, Swizzle) {
    NOT_BUILT("the translation of an IL source");
}

}  // namespace yub::sc
