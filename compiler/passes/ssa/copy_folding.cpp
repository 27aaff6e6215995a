#include "compiler/passes/ssa/copy_folding.h"

#include "support/not_built.h"

namespace yub::sc {

bool FoldCopy(ScInst&) {
    return NOT_BUILT("copy folding");
}

void PropagateCopies(ScVnKey&) {
    NOT_BUILT("copy propagation");
}

}  // namespace yub::sc
