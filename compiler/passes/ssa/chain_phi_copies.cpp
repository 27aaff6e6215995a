// The last pass of the VLIW road before emission: neighbouring phi copies whose written channels follow one another
// are chained, so that they issue in one group, and on the VLIW targets an IF whose then-arm is empty gets its arms
// exchanged, so that the arm with code is the one that the branch falls into. Chains only grow here.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/structure/block_cleanup.h"

namespace yub::sc {
namespace {

// The VLIW targets' last structural step: an IF whose then-arm is an empty block that only leads to the footer (and
// which is no conditional break or continue) gets its arms exchanged.
void SwapEmptyThenArms(ScCfg& cfg) {
    if (!cfg.Target().IsVliw()) {
        return;
    }
    for (ScBlock* block : cfg.Blocks()) {
        auto* header = block->As<ScIfHeader>();
        if (!header || !header->thenArm || !header->elseArm) {
            continue;
        }
        const ScBlock* arm = header->thenArm;
        bool viaContinue = false;
        if (arm->IsEmpty() && arm->NumSuccs() == 1 && arm->GetSucc(0) == header->footer &&
            !header->IsEmptyDiamond(viaContinue)) {
            SwapArms(header);
        }
    }
}

}  // namespace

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
    SwapEmptyThenArms(*this);
}

}  // namespace yub::sc
