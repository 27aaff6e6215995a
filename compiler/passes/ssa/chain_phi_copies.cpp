// After allocation on the VLIW road: neighbouring phi copies whose written channels follow one another are chained, so
// that they issue in one group. Chains only grow here.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::sc {

void ScCfg::ChainPhiCopies() {
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst = block->FirstInst(); inst && inst->next && inst->next != block->tailMarker;
             inst = inst->next) {
            const ScInst* next = inst->next;
            if (inst->IsLinked() && inst->HasFlag(InstFlag::PhiCopy) && !inst->HasFlag(InstFlag::ChainedToNext) &&
                next->HasFlag(InstFlag::PhiCopy) && CompareWriteMaskSpans(next->writeMask, inst->writeMask) == 1) {
                inst->SetFlag(InstFlag::ChainedToNext);
            }
        }
    }
}

}  // namespace yub::sc
