#include "compiler/simplify/simplifier.h"

#include "support/not_built.h"

namespace yub::sc {

void RunSimplifier(ScVnKey&) {
    NOT_BUILT("the simplifier");
}

ScInst* ReplaceByConstant(ScVnKey&, const LiteralVec4&) {
    return NOT_BUILT("replacing an instruction by a constant");
}

}  // namespace yub::sc
