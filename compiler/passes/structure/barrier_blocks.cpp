// The barrier that a shader needs at its end goes right after the last block, seen from the exit, that reads or
// writes the LDS; whole IFs and loops that do not are stepped over.

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"

namespace yub::sc {
namespace {

ScBlock* FirstPred(const ScBlock* block) {
    return block->NumPreds() > 0 ? block->GetPred(0) : nullptr;
}

// The nearest IF or loop header around the block, or the entry of its program or subroutine; null when the walk
// runs out of predecessors.
ScBlock* EnclosingHeader(const ScBlock& block) {
    ScBlock* at = FirstPred(&block);
    while (at) {
        if (at->IsIfHeader() || at->IsLoopHeader() || at->IsEntry() || at->IsSubrEntry()) {
            return at;
        }
        if (auto* footer = at->As<IfFooterBlock>()) {
            at = FirstPred(footer->header);
        } else if (at->IsPostLoopFooter()) {
            at = static_cast<LoopFooterBlock*>(at)->header->FirstSimplePred();
        } else {
            at = FirstPred(at);
        }
    }
    return nullptr;
}

// The block that the barrier follows, or null.
ScBlock* LastBlockBeforeBarrier(const ScCfg& cfg) {
    ScBlock* at = FirstPred(cfg.exitBlock);
    while (at && !at->IsBarrier()) {
        if (at->HasFlag(BlockFlag::HasLds)) {
            return at;
        }
        if (at->IsPostLoopFooter()) {
            ScBlock* loop = static_cast<LoopFooterBlock*>(at)->header;
            if (loop->HasFlag(BlockFlag::HasLds)) {
                return at;
            }
            at = loop->FirstSimplePred();
        } else if (auto* footer = at->As<IfFooterBlock>()) {
            if (footer->header->HasFlag(BlockFlag::HasLds)) {
                return at;
            }
            at = FirstPred(footer->header);
        } else {
            at = FirstPred(at);
        }
    }
    return nullptr;
}

}  // namespace

void ScCfg::InsertBarrierBlocks() {
    if (!barrierTemplate) {
        return;
    }
    for (ScBlock* block : Blocks()) {
        if (!block->HasFlag(BlockFlag::HasLds)) {
            continue;
        }
        for (ScBlock* header = EnclosingHeader(*block); header && !header->HasFlag(BlockFlag::HasLds);
             header = EnclosingHeader(*header)) {
            header->SetFlag(BlockFlag::HasLds);
        }
    }
    if (ScBlock* last = LastBlockBeforeBarrier(*this)) {
        ScBlock* follower = last->next;
        auto* barrier = ScBlock::Create<BarrierBlock>(&compiler, barrierTemplate->Clone());
        InsertBlockAfter(last, barrier);
        ++barrierBlockCount;
        InvalidateBlockOrders();
        // The block that followed in the list is the one on the edge; without such an edge the barrier leads there.
        if (follower && last->SuccIndex(follower) >= 0) {
            ScBlock::SplitEdge(last, follower, barrier);
        } else if (last->NumSuccs() > 0) {
            ScBlock::SplitEdge(last, last->GetSucc(0), barrier);
        }
    }
    barrierTemplate->SetFlag(InstFlag::Linked, false);
}

}  // namespace yub::sc
