// The control flow that value numbering leaves behind: arms that no lane can reach, blocks that nothing reaches, and
// the edge from a loop's head to its exit that a loop left by a single break has no use for.

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// The phis of `block` forget what came from its predecessor `k`.
void RemovePhiEntries(McBlock& block, int k) {
    if (k < 0) {
        return;
    }
    for (McInst* inst : block.Insts()) {
        if (inst->IsPhi() && inst->NumSrcs() > static_cast<uint32_t>(k)) {
            inst->RemoveSrc(static_cast<uint32_t>(k));
        }
    }
}

// A region that a block still needs: the end of a two-way region or the latch of a loop whose header runs.
bool IsNeededByLiveRegion(const McBlock& block, const BitVector& reachable) {
    const McRegion* region = block.region;
    if (!region || !region->head || !reachable.TestBit(region->head->Number())) {
        return false;
    }
    if (region->IsTwoWay()) {
        return region->end == &block;
    }
    const auto* loop = region->IsLoop() ? static_cast<const McLoopRegion*>(region) : nullptr;
    return loop && loop->latch == &block;
}

}  // namespace

bool McFunc::RemoveUnreachableBlocks(const BitVector& reachable) {
    bool changed = false;
    // A region whose header lost its branch counts as gone while this block is unreachable.
    ArenaUnorderedMap<const McRegion*, const McBlock*> dissolvedBy(Compiler().GetPassArena());
    const auto isReachable = [&](const McBlock* block) { return reachable.TestBit(block->Number()); };
    for (McBlock* block : Blocks()) {
        McRegion* region = block->region;
        if (region && region->IsTwoWay() && region->head == block && isReachable(block)) {
            McBlock* dead = nullptr;
            for (McBlock* succ : block->succs) {
                if (succ && !isReachable(succ)) {
                    dead = succ;
                    break;
                }
            }
            if (dead) {
                if (McInst* last = block->LastInst(); last && last->IsTerminator()) {
                    UnmarkInst(last);
                    last->RemoveAndDestroy();
                    changed = true;
                }
                dissolvedBy[region] = dead;
            }
        }
        while (region) {
            const auto found = dissolvedBy.find(region);
            if (found == dissolvedBy.end() || isReachable(found->second) || !region->parent) {
                break;
            }
            region = region->parent;
        }
        block->region = region;
        if (isReachable(block)) {
            continue;
        }
        while (block->NumPreds() > 0) {
            block->GetPred(0)->RemoveEdge(block);
            changed = true;
        }
        while (block->NumSuccs() > 0) {
            McBlock* succ = block->GetSucc(0);
            if (succ->NumPreds() > 1) {
                RemovePhiEntries(*succ, succ->IndexOfPred(block));
            }
            block->RemoveEdge(succ);
            changed = true;
        }
        for (McInst* inst : block->Insts()) {
            UnmarkInst(inst);
        }
        if (!IsNeededByLiveRegion(*block, reachable)) {
            block->UnlinkCallSite();
            for (McInst* inst : block->Insts()) {
                inst->RemoveAndDestroy();
            }
            block->SetDomParent(nullptr);
            RemoveBlock(block);
            changed = true;
        }
    }
    if (changed) {
        PruneRegionTree();
    }
    return changed;
}

bool McFunc::PruneRegionTree() {
    ArenaUnorderedSet<McRegion*> named(Compiler().GetPassArena());
    for (const McBlock* block : Blocks()) {
        if (block->region) {
            named.insert(block->region);
        }
    }
    bool changed = false;
    for (McRegion* region : named) {
        if (!region->parent || named.contains(region->parent)) {
            continue;
        }
        McRegion* parent = region->parent;
        while (parent->parent && !named.contains(parent)) {
            parent = parent->parent;
        }
        region->parent = parent;
        changed = true;
    }
    return changed;
}

bool McFunc::RemoveLoopSkipEdges() {
    bool changed = false;
    for (McBlock* head : Blocks()) {
        auto* loop = head->region ? head->region->TryAs<McLoopRegion>() : nullptr;
        if (!loop || loop->head != head || loop->CountExits() != 1 || head->NumSuccs() < 2) {
            continue;
        }
        if (const McInst* last = head->LastInst(); last && last->IsTerminator() && last->Kind() == McKind::Control) {
            continue;
        }
        McBlock* exit = loop->end;
        McBlock* skip = head->GetSucc(1);
        if (exit->NumPreds() == 1) {
            continue;
        }
        const bool straight = skip != exit && skip->NumPreds() == 1 && skip->NumSuccs() == 1 &&
                              skip->GetSucc(0) == exit && skip->auxPreds.Empty() && skip->auxSuccs.Empty();
        if (skip != exit && !straight) {
            continue;
        }
        // Where the head leads to the exit itself, its own entry goes.
        RemovePhiEntries(*exit, exit->IndexOfPred(skip == exit ? head : skip));
        if (skip != exit) {
            head->RemoveEdge(skip);
            skip->RemoveEdge(exit);
            skip->SetDomParent(nullptr);
            for (McInst* inst : skip->Insts()) {
                UnmarkInst(inst);
                inst->RemoveAndDestroy();
            }
            RemoveBlock(skip);
        } else {
            head->RemoveEdge(exit);
        }
        if (exit->NumPreds() == 1) {
            exit->SetDomParent(exit->GetPred(0));
        }
        changed = true;
    }
    return changed;
}

}  // namespace yub::sc
