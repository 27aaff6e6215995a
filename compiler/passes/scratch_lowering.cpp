#include "compiler/passes/scratch_lowering.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerScratchOps(ScCfg&) {
    NOT_BUILT("scratch lowering");
}

}  // namespace yub::sc
