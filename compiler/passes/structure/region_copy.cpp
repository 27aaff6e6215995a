/*
 * Duplicates a run of blocks in two passes over the originals. The first clones the blocks and
 * instructions, numbers each original by its slot and records which instruction became which; the
 * second adds the inner edges and turns the cloned links towards the copies. The passes cannot be
 * merged, since a header points forward to blocks that have no copy yet. CopyOf does the
 * translation and hands back what lies outside the region unchanged, null included.
 */
#include "compiler/passes/structure/region_copy.h"

#include "compiler/core/compiler.h"
#include "compiler/il/ir_builder.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {

RegionCopy::RegionCopy(std::span<ScBlock* const> originals, ScBlock* after)
    : cfg_(*after->cfg),
      originals_(cfg_.compiler.GetPassArena()),
      copies_(originals_.GetArena()),
      instCopies_(originals_.GetArena()) {
    originals_.Append(originals);
    for (ScBlock* original : originals_) {
        original->regionIndex = static_cast<int32_t>(copies_.Size());
        ScBlock* copy = original->Clone();
        copies_.PushBack(copy);
        cfg_.InsertBlockAfter(std::exchange(after, copy), copy);
        CopyBlockInsts(original, copy);
    }
    for (ScBlock* original : originals_) {
        for (ScBlock* pred : original->preds) {
            if (Contains(pred) && original != originals_.Front()) {
                ScBlock::AddEdge(CopyOf(pred), CopyOf(original));
            }
        }
        RemapClonedLinks(original);
    }
}

bool RegionCopy::Contains(const ScBlock* block) const {
    // The index alone proves nothing, since it is not reset and may stem from an earlier copy; the
    // slot must hold this very block.
    return block && originals_.ValueAt(block->regionIndex) == block;
}

ScInst* RegionCopy::CopyOf(ScInst* inst) const {
    const auto found = inst ? instCopies_.find(inst->id) : instCopies_.end();
    return found == instCopies_.end() ? inst : found->second;
}

void RegionCopy::CopyBlockInsts(const ScBlock* from, ScBlock* to) {
    to->headMarker->srcPos = from->headMarker->srcPos;
    for (const ScInst* inst : from->Insts()) {
        ScInst* copy = inst->Clone();
        instCopies_[inst->id] = copy;
        to->AppendInst(copy);
        if (!cfg_.IsDefLinked()) {
            copy->BindOperands();
        } else if (copy->WritesPlainRegister() && !copy->HasFlag(InstFlag::FixedRegister)) {
            // In the def-linked form the destination takes the number of the instruction that
            // writes it: if an instruction's copy gets id 95, it writes register 95. Without this
            // the copy would write the same register as its original.
            copy->Dst().number = static_cast<int32_t>(copy->id);
        }
        if (copy->Is(IrOp::ReturnPoint, IrOp::NestedReturn)) {
            cfg_.returnPoints.PushBack(copy);
        }
    }
}

void RegionCopy::RemapClonedLinks(ScBlock* original) {
    ScBlock* copy = CopyOf(original);
    copy->idom = CopyOf(original->idom);
    if (auto* header = original->As<ScIfHeader>()) {
        RemapIf(*header, *CopyOf(header));
    } else if (auto* loop = original->As<ScLoopHeader>()) {
        RemapLoop(*loop, *CopyOf(loop));
    } else if (auto* table = original->As<ScJumpTable>()) {
        CopyOf(table)->switchInst = CopyOf(table->switchInst);
        CopyOf(table)->footer = CopyOf(table->footer);
        CopyOf(table->footer)->header = CopyOf(table);
    } else if (auto* jump = copy->As<ScLoopJumpBlock>()) {
        jump->loop = CopyOf(jump->loop);
        if (jump->IsContinue() && cfg_.compiler.IsFlagOn(Option::EliminateContinues)) {
            cfg_.continueBlocks.PushBack(jump);
        }
    } else if (auto* call = copy->As<ScCallBlock>()) {
        // The copied call is one more caller. CallGraph::TryInline needs this list complete, as it
        // moves the body away when it finds a single caller.
        call->subrEntry->callers.PushBack(call);
    } else if (auto* barrier = copy->As<BarrierBlock>()) {
        barrier->barrierInst = CopyOf(barrier->barrierInst);
        ++cfg_.barrierBlockCount;
    }
}

void RegionCopy::RemapIf(const ScIfHeader& from, ScIfHeader& to) {
    to.cond = CopyOf(from.cond);
    to.thenArm = CopyOf(from.thenArm);
    to.elseArm = CopyOf(from.elseArm);
    to.footer = CopyOf(from.footer);
    // The region must hold the structure whole. For a footer outside it, CopyOf would return the
    // original footer, and this line would tie that to the copied header. The same goes for loops
    // and jump tables.
    to.footer->header = &to;
    to.outerIf = CopyOf(from.outerIf);
    to.isCase = from.isCase;
    to.previousCase = CopyOf(from.previousCase);
    to.prefersBranch = from.prefersBranch;
    to.prefersFlatten = from.prefersFlatten;
}

void RegionCopy::RemapLoop(const ScLoopHeader& from, ScLoopHeader& to) {
    to.control = CopyOf(from.control);
    to.footer = CopyOf(from.footer);
    to.postFooter = CopyOf(from.postFooter);
    to.footer->header = to.postFooter->header = &to;
    to.outerLoop = CopyOf(from.outerLoop);
    to.requestedUnroll = from.requestedUnroll;
    to.hasTopLevelBreak = from.hasTopLevelBreak;
    for (ScBreakBlock* jump : from.nestedBreaks) {
        if (Contains(jump)) {
            to.nestedBreaks.PushBack(CopyOf(jump));
        }
    }
    // If the loop already has a break check, its copy gets one of its own, so a flag that
    // InsertBreakCheck is given later joins that check instead of adding a second.
    to.checkBreak = CopyOf(from.checkBreak);
    to.mergedFlagInit = CopyOf(from.mergedFlagInit);
    to.mergedFlag = from.mergedFlag;
}

RegionCopy CloneRegion(ScBlock* first, const ScBlock* stop, ScBlock* after) {
    RegionCopy copy(BlocksBetween(first, stop->prev), after);
    for (ScBlock* block : copy.Blocks()) {
        // This fits originals whose levels count from zero, as in a subroutine's body: a block of
        // level 1 copied behind a call of level 2 ends up at 3.
        block->nestLevel += after->nestLevel;
    }
    return copy;
}

}  // namespace yub::sc
