// An IF that tests exactly what an earlier IF above it in the dominator tree tested can do the earlier one's work: the
// earlier arms' instructions go to the ends of the later arms, the earlier footer's instructions to the top of the
// later footer, and what lies between the two and is read only after the later one sinks below it. The earlier IF stays
// behind empty, for the block cleanups.
//
// Only work that has no effect and reads no mutable state moves past the later IF's arms; an IF whose arms or footer
// hold anything else is not merged, nor is code in between that could not be sunk.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

bool KeptInPlace(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail);
}

bool EqualConditions(const ScInst* a, const ScInst* b) {
    if (!a || !b || a->Opcode() != b->Opcode() || a->Payload().condition != b->Payload().condition ||
        a->NumSrcs() != b->NumSrcs()) {
        return false;
    }
    for (int i : a->OwnSrcIndices()) {
        if (a->GetOperandDef(i) != b->GetOperandDef(i) || a->GetSrcSwizzle(i) != b->GetSrcSwizzle(i) ||
            a->SrcNegate(i) != b->SrcNegate(i) || a->SrcAbs(i) != b->SrcAbs(i)) {
            return false;
        }
    }
    return true;
}

bool HoldsOnlyMovableWork(const ScBlock& block) {
    for (const ScInst* inst : block.Insts()) {
        if (!KeptInPlace(*inst) && !inst->IsPhi() && !IsFreeToMove(*inst)) {
            return false;
        }
    }
    return true;
}

class EqualIfMerger {
public:
    explicit EqualIfMerger(ScCfg& cfg) : cfg_(cfg), epoch_(cfg.NewVisitEpoch()) {}

    int32_t Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            auto* later = block->As<ScIfHeader>();
            if (!later || later->visitMark == epoch_ || !later->ArmsAreSingleBlocks()) {
                continue;
            }
            if (!WalkUp(*later)) {
                break;
            }
        }
        return merged_;
    }

private:
    // False when the pass must end.
    bool WalkUp(ScIfHeader& later) {
        for (ScBlock* above = later.idom; above;) {
            if (above->IsCallBlock() || above->IsIfHeader() || above->IsLoopHeader()) {
                return true;
            }
            if (auto* footer = above->As<IfFooterBlock>()) {
                ScBlock* top = footer->idom;
                if (!top || top->visitMark == epoch_) {
                    above = top ? top->idom : nullptr;
                    continue;
                }
                ScIfHeader& earlier = *footer->header;
                if (earlier.ArmsAreSingleBlocks() && EqualConditions(earlier.cond, later.cond) &&
                    !Merge(earlier, later)) {
                    return false;
                }
                above = earlier.idom;
            } else if (above->IsLoopFooter() || above->IsPostLoopFooter()) {
                above = above->idom ? above->idom->idom : nullptr;
            } else {
                above = above->idom;
            }
        }
        return true;
    }

    // False when the pass must end.
    bool Merge(ScIfHeader& earlier, ScIfHeader& later) {
        IfFooterBlock& earlierFooter = *earlier.footer;
        IfFooterBlock& laterFooter = *later.footer;
        if (earlierFooter.NumPreds() != 2 || laterFooter.NumPreds() != 2 ||
            earlierFooter.PredIndex(earlier.thenArm) != laterFooter.PredIndex(later.thenArm) ||
            !HoldsOnlyMovableWork(*earlier.thenArm) || !HoldsOnlyMovableWork(*earlier.elseArm) ||
            !HoldsOnlyMovableWork(earlierFooter) || earlierFooter.NumSuccs() == 0 || laterFooter.NumSuccs() == 0) {
            return true;
        }
        // The last block first, so that what sinks keeps its order.
        ScBlock& below = *laterFooter.GetSucc(0);
        ArenaVector<ScBlock*> between(cfg_.compiler.GetPassArena());
        for (ScBlock* block = earlierFooter.GetSucc(0); block && block != &later; block = block->next) {
            between.PushBack(block);
        }
        while (!between.Empty()) {
            if (!SinkFrom(*between.PopBack(), laterFooter, below)) {
                return false;
            }
        }
        for (const ScInst* inst : earlierFooter.Insts()) {
            for (const ScInst* user : inst->users) {
                if (user->block == &laterFooter || !laterFooter.Dominates(user->block)) {
                    return true;
                }
            }
        }
        MoveFooter(earlierFooter, laterFooter);
        MoveToEnd(*earlier.thenArm, *later.thenArm);
        MoveToEnd(*earlier.elseArm, *later.elseArm);
        earlier.visitMark = epoch_;
        ++merged_;
        return true;
    }

    // Moves the block's instructions to the top of the block below the later IF, in their order; false when one is read
    // before that IF ends. Stops at an instruction that may not move.
    static bool SinkFrom(ScBlock& block, const IfFooterBlock& laterFooter, ScBlock& below) {
        for (ScInst* inst = block.LastInst(); inst;) {
            ScInst* prev = BackwardInstWalk::Next(inst);
            if (KeptInPlace(*inst) || inst->IsPhi()) {
                inst = prev;
                continue;
            }
            if (!IsFreeToMove(*inst)) {
                return true;
            }
            for (const ScInst* user : inst->users) {
                if (user->block == &laterFooter || !laterFooter.Dominates(user->block)) {
                    return false;
                }
            }
            inst->RemoveFromList();
            below.InsertInstAtTop(inst);
            inst = prev;
        }
        return true;
    }

    // The phis join the later footer's phis; the rest come after them, in their order.
    static void MoveFooter(IfFooterBlock& from, IfFooterBlock& to) {
        ScInst* lastPhi = nullptr;
        ScInst* lastOther = nullptr;
        for (ScInst* inst : from.Snapshot(from.compiler->GetPassArena())) {
            if (KeptInPlace(*inst)) {
                continue;
            }
            inst->RemoveFromList();
            if (inst->IsPhi()) {
                lastPhi ? to.InsertInstAfter(lastPhi, inst) : to.PrependInst(inst);
                lastPhi = inst;
            } else {
                lastOther ? to.InsertInstAfter(lastOther, inst) : to.InsertInstAtTop(inst);
                lastOther = inst;
            }
        }
    }

    static void MoveToEnd(ScBlock& from, ScBlock& to) {
        for (ScInst* inst : from.Snapshot(from.compiler->GetPassArena())) {
            if (!KeptInPlace(*inst)) {
                inst->RemoveFromList();
                to.AppendInst(inst);
            }
        }
    }

    ScCfg& cfg_;
    const uint32_t epoch_;
    int32_t merged_ = 0;
};

}  // namespace

int32_t MergeEqualIfs(ScCfg& cfg) {
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    return EqualIfMerger(cfg).Run();
}

}  // namespace yub::sc
