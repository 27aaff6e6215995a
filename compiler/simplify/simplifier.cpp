#include "compiler/simplify/simplifier.h"

#include "support/not_built.h"

namespace yub::sc {

bool ScSimplifier::Run(ScVnKey&) {
    return NOT_BUILT("the simplifier");
}

ScInst* ScSimplifier::MoveLiteral(ScVnKey&, const LiteralVec4&) {
    return NOT_BUILT("replacing an instruction by a constant");
}

}  // namespace yub::sc
