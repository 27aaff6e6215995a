// Placement after value numbering: an instruction that took over equal ones in blocks it does not dominate is
// hoisted to a block that dominates all its uses, and scalar descriptor loads sink towards their uses. Components of
// the block graph are handed over after every component they reach, so users are placed before their definitions;
// the block chosen lies on the dominator-tree path between the earliest block and the latest (the nearest common
// dominator of the uses), at the smallest loop depth.

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {
namespace {

bool TakesCode(const McBlock* block) {
    return !block->flags.Has(McBlockFlag::WholeQuad) && !block->Callee();
}

bool ReadsResultOf(const McInst& user, const McInst& def) {
    for (uint32_t i = 0; i < user.NumSrcs(); ++i) {
        if (user.GetSrc(i) && user.GetSrc(i)->def == &def && !user.GetSrc(i)->IsImmediateKind()) {
            return true;
        }
    }
    return false;
}

// A merge of interpolation results that nothing reads: the uses recorded so far miss readers that were moved out of
// their component, so every instruction is asked.
bool IsUnreadInterpolationMerge(const McFunc& func, const McInst& merge) {
    if (!merge.Is(McOp::Merge) || merge.NumSrcs() == 0) {
        return false;
    }
    for (uint32_t i = 0; i < merge.NumSrcs(); ++i) {
        const McOperand* src = merge.GetSrc(i);
        if (!src || !(src->Is(McOperandKind::VectorReg) || src->Is(McOperandKind::VirtualVector)) || !src->def ||
            !src->def->IsInterp()) {
            return false;
        }
    }
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            if (ReadsResultOf(*inst, merge)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

DomTree* McVnPlacementPass::BuildDominators(McFunc& func) {
    ComputeDominators(func);
    auto* tree = func.Compiler().GetPassArena().New<DomTree>(func);
    tree->Build();
    tree->BuildLcaTable();
    return tree;
}

void McVnPlacementPass::VisitAll() {
    for (McBlock* block : func_.Blocks()) {
        if (index_.At(block->Number()) == 0) {
            Visit(block);
        }
    }
}

void McVnPlacementPass::RecordUses(McInst& inst) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        if (!src || src->IsImmediateKind() || !src->def) {
            continue;
        }
        McVnPlaceInfo* place = engine_.Dominance().PlaceOf(*src->def);
        if (place) {
            place->users.PushBack(&inst);
        }
    }
}

McBlock* McVnPlacementPass::LatestBlock(McInst& inst) const {
    const DomTree& tree = *engine_.Dominance().tree;
    McVnPlaceInfo* place = engine_.Dominance().PlaceOf(inst);
    McBlock* late = place->target;
    // The k-th time a phi is in the list it stands for its k-th source that reads the instruction.
    ArenaVector<std::pair<McInst*, uint32_t>> phiSeen(engine_.arena);
    for (McInst* user : place->users) {
        if (!user->Block()) {
            continue;
        }
        McBlock* use = user->Block();
        if (user->IsPhi()) {
            uint32_t k = 0;
            for (auto& [phi, count] : phiSeen) {
                if (phi == user) {
                    k = ++count;
                }
            }
            if (k == 0) {
                phiSeen.PushBack({user, 0});
            }
            uint32_t seen = 0;
            use = nullptr;
            for (uint32_t i = 0; i < user->NumSrcs(); ++i) {
                if (user->GetSrc(i) && user->GetSrc(i)->def == &inst && !user->GetSrc(i)->IsImmediateKind()) {
                    if (seen++ == k) {
                        use = user->Block()->GetPred(i);
                        break;
                    }
                }
            }
            if (!use) {
                return nullptr;
            }
        }
        if (!McVnBlockReachable(use)) {
            return nullptr;  // Where the tree does not reach, nothing moves.
        }
        late = late ? tree.NearestCommonDominator(late, use) : use;
    }
    return late;
}

void McVnPlacementPass::PlaceBeforeUse(McInst& inst, McBlock* block) {
    for (McInst* other : block->Insts()) {
        if (!other->IsPhi() && ReadsResultOf(*other, inst)) {
            block->InsertBefore(other, &inst);
            return;
        }
    }
    block->InsertInstBeforeExitOps(&inst);
}

void McVnPlacementPass::Place(McInst& inst) {
    McVnPlaceInfo* place = engine_.Dominance().PlaceOf(inst);
    if (inst.IsKill()) {
        // A kill leaves the arm that it opens for the if's block, whose lanes it kills there.
        if (place && !place->moved && place->home && place->home != inst.Block() && McVnKillHome(inst) == place->home) {
            inst.Unlink();
            place->home->InsertInstBeforeExitOps(&inst);
            place->moved = true;
            ++moved_;
        }
        return;
    }
    if (!place || place->moved || !McVnIsMovable(inst)) {
        return;
    }
    const DomTree& tree = *engine_.Dominance().tree;
    McBlock* block = inst.Block();
    McBlock* late = LatestBlock(inst);
    if (!late) {
        return;
    }
    McBlock* home = place->home ? place->home : block;
    if (!tree.Dominates(home, late) || !tree.Dominates(home, block)) {
        return;
    }
    if (tree.Dominates(block, late) && !inst.Is(McOp::SLoadDwordx)) {
        return;  // Only descriptor loads sink.
    }
    // Of the blocks between the latest and the home, the one of fewest loops around it, the nearest to the uses among
    // those: a sunk descriptor load comes towards its readers but into no loop, where it would load on every trip.
    McBlock* best = nullptr;
    for (McBlock* b = late; b; b = b->dom.parent) {
        if (TakesCode(b) && (!best || b->LoopDepth() < best->LoopDepth())) {
            best = b;
        }
        if (b == home) {
            break;
        }
    }
    if (!best || best == block) {
        return;
    }
    // Sunk, it goes to the top of the block after its phis; hoisted, before the first user the block holds, or else
    // before the block's exit, so that it precedes every user.
    const bool sinks = tree.Dominates(block, best);
    inst.Unlink();
    if (sinks) {
        best->InsertInstAtTop(&inst);
    } else {
        PlaceBeforeUse(inst, best);
    }
    place->moved = true;
    ++moved_;
}

void McVnPlacementPass::OnScc() {
    if (members_.Size() > 1) {
        const int32_t id = index_[members_.Back()->Number()];
        members_.Clear();
        for (McBlock* block : func_.BlocksReversed()) {
            if (index_[block->Number()] == id) {
                members_.PushBack(block);
            }
        }
    }
    for (McBlock* block : members_) {
        for (McInst* inst : block->InstsReversed()) {
            const McVnPlaceInfo* place = engine_.Dominance().PlaceOf(*inst);
            if (!place || !place->moved) {
                RecordUses(*inst);
            }
        }
    }
    for (McBlock* block : members_) {
        if (!McVnBlockReachable(block)) {
            continue;
        }
        ArenaVector<McInst*> insts(engine_.arena);
        for (McInst* inst : block->InstsReversed()) {
            insts.PushBack(inst);
        }
        for (McInst* inst : insts) {
            const McVnPlaceInfo* place = engine_.Dominance().PlaceOf(*inst);
            if ((!place || place->users.Empty()) && IsUnreadInterpolationMerge(func_, *inst)) {
                inst->Unlink();
                engine_.CountRemoved();
                continue;
            }
            Place(*inst);
        }
    }
}

}  // namespace yub::sc
