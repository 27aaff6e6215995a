#include "compiler/passes/structure/sweep_unreachable.h"

#include <algorithm>

#include "compiler/ir/cfg.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/structure/builders.h"

namespace yub::sc {
namespace {

// For a block with one way in and one way out. The successor keeps the order of its predecessors.
void Bypass(ScBlock* block) {
    if (block->NumPreds() > 0 && block->NumSuccs() > 0) {
        block->BypassBlock(block->GetPred(0), block->GetSucc(0));
    }
    DiscardBlock(block);
}

void RecountBreaks(const LoopFooterBlock& postFooter) {
    const auto breaks = static_cast<int32_t>(std::ranges::count_if(postFooter.preds, &ScBlock::IsBreak));
    postFooter.header->breakCount = breaks > 0 ? breaks : -1;
}

void Detach(ScBlock* block) {
    while (ScBlock* pred = block->GetPred(0)) {
        ScBlock::RemoveEdge(pred, block);
        if (auto* header = pred->As<ScIfHeader>(); header && header->reachable) {
            header->footer->header = nullptr;
            Bypass(header);
        }
    }
    while (ScBlock* succ = block->GetSucc(0)) {
        RemoveEdgeAndPhiSources(block, succ);
    }
}

void Sweep(ScBlock* block) {
    Detach(block);
    const ScBlock* header = block->IsIfFooter() || block->IsLoopFooter() ? block->StructureHeader() : nullptr;
    if (block->IsExit() || (header && header->reachable)) {
        for (ScInst* inst : block->Insts()) {
            DiscardInst(inst);
        }
        return;
    }
    if (auto* jump = block->As<ScBreakBlock>()) {
        jump->loop->nestedBreaks.Remove(jump);
    }
    if (block->IsSubrEntry()) {
        block->cfg->subroutines.Remove(block);
    }
    const auto* call = block->As<ScCallBlock>();
    DiscardBlock(block);
    if (call && call->subrEntry->callers.Empty()) {
        call->subrEntry->reachable = false;
    }
}

}  // namespace

bool SweepUnreachableBlocks(ScCfg& cfg) {
    bool swept = false;
    for (ScBlock* block : cfg.Blocks()) {
        if (!block->reachable) {
            swept = true;
            Sweep(block);
        } else if (block->IsPostLoopFooter()) {
            RecountBreaks(*block->As<LoopFooterBlock>());
        } else if (block->IsIfFooter() && !block->StructureHeader()) {
            // The footer of a folded IF goes once its header has gone with the dead arm. While the header stays (an
            // IF without an else whose then arm is taken) its edge into the footer stays too, and so does the footer.
            Bypass(block);
        } else if (block->IsSubrEntry() && block->NumPreds() == 0) {
            // Each function follows on the one before it.
            ScBlock::AddEdge(block->prev, block);
        }
    }
    return swept;
}

}  // namespace yub::sc
