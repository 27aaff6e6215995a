#include "compiler/lower/hwstage/memory/stage_memory.h"

#include "support/not_built.h"

namespace yub::sc {

void LowerTessFactorStore(HwStageLowering&, const ScInst&) {
    NOT_BUILT("tessellation-factor stores");
}

}  // namespace yub::sc
