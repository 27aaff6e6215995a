// Phi elimination on the VLIW road. Each edge into a block with phis becomes a parallel copy: the values that the
// phis take on that edge are copied into the phis' registers at the end of the edge's source block, and each phi reads
// the copy on that edge in place (the copy selected the channels it takes), so that it reads one register on every
// edge. A copy waits while another pending copy still reads the register it writes; a cycle of such waits is broken
// through a fresh register.
//
// Instructions are numbered locally, block by block, through their marks: a mark above the container's mark epoch is
// a local index, and raising the epoch past the indexes given forgets them all at once.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {

// The working vectors of one run, emptied for every block.
struct PhiCopyWork {
    explicit PhiCopyWork(Arena& arena)
        : readMarks(arena), pending(arena), location(arena), ready(arena), deferred(arena), numbered(arena) {}

    ArenaVector<uint8_t> readMarks;  // By local index: a pending copy reads the instruction's register.
    ArenaVector<uint32_t> pending;   // (source index << 16) + destination index.
    ArenaVector<uint32_t> location;  // By local index: the index of the instruction that holds its value now.
    ArenaVector<uint32_t> ready;
    ArenaVector<uint32_t> deferred;
    ArenaVector<ScInst*> numbered;  // By local index.
    uint32_t edgeIndex = 0;         // The phis' source of the edge being copied.
};

namespace {

uint32_t DstOf(uint32_t copy) {
    return copy & 0xffff;
}

uint32_t SrcOf(uint32_t copy) {
    return copy >> 16;
}

uint32_t LocalIndex(ScCfg& cfg, PhiCopyWork& work, ScInst* inst) {
    if (inst->mark > cfg.markEpoch) {
        return inst->mark - cfg.markEpoch - 1;
    }
    work.numbered.PushBack(inst);
    inst->mark = cfg.markEpoch + work.numbered.Size();
    const uint32_t index = work.numbered.Size() - 1;
    if (work.location.Size() <= index) {
        work.location.Resize(index + 1, index);
        work.readMarks.Resize(index + 1, 0);
    }
    work.location[index] = index;
    work.readMarks[index] = 0;
    return index;
}

// Takes the last entry of `from` whose destination index is `dst` out of it; false when there is none.
bool TakeCopyTo(ArenaVector<uint32_t>& from, uint32_t dst, uint32_t& copy) {
    for (uint32_t i = from.Size(); i-- > 0;) {
        if (DstOf(from[i]) == dst) {
            copy = from[i];
            from.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Whether the instruction's result can be copied: an ordinary register value that is allocated like any other, or a
// literal, which the copy reads as its operand (a folded copy of an immediate constant leaves the phi reading it).
bool HasCopyableDst(const ScInst& inst) {
    return inst.WritesPlainRegister() || inst.IsLiteralDef();
}

// The 1-based position of `pred` among the non-null predecessors of `block`; 0 when it is none of them.
uint32_t EdgeIndexAmongPreds(const ScBlock& block, const ScBlock* pred) {
    uint32_t position = 0;
    for (const ScBlock* at : block.preds) {
        if (!at) {
            continue;
        }
        ++position;
        if (at == pred) {
            return position;
        }
    }
    return 0;
}

// Where the copies of the edge from `block` go: a loop exit straight after the header copies into the header's
// predecessors; a break copies into its predecessor; any other edge into its source block.
//
// Never into the loop exit itself: every lane that entered the loop runs it after the loop ends, those that left
// through a break too, and its copies would overwrite the values that the break's copies gave them.
int PlacesOfCopies(const ScBlock& block, std::array<ScBlock*, 2>& places) {
    ScBlock* header = block.GetPred(0);
    ScBlock* after = block.GetSucc(0);
    if (header && header->IsLoopHeader() && after && after->IsPostLoopFooter()) {
        places[0] = header->GetPred(0);
        places[1] = header->GetPred(1);
        return header->NumPreds() > 1 ? 2 : 1;
    }
    places[0] = block.IsBreak() && header ? header : const_cast<ScBlock*>(&block);
    return 1;
}

// Whether the edge's copies go into the predecessors of a loop header.
bool CopiesBeforeLoop(const ScBlock& block) {
    std::array<ScBlock*, 2> places{};
    PlacesOfCopies(block, places);
    return places[0] != &block && block.GetPred(0) && block.GetPred(0)->IsLoopHeader() && places[0] != block.GetPred(0);
}

// A source swizzle that only picks each channel from itself.
bool SelectsOwnChannels(Swizzle swizzle) {
    for (int c = 0; c < kNumChannels; ++c) {
        if (swizzle[c] != kSelectNone && swizzle[c] != c) {
            return false;
        }
    }
    return true;
}

// A block of one predecessor holds phis where the simplification of SSA form took away every other edge into it, as
// the back edge of a loop whose first trip always breaks: the one edge left still copies into them.
bool HoldsPhi(const ScBlock& block) {
    return std::ranges::any_of(block.Insts(), [](const ScInst* inst) { return inst->IsPhi(); });
}

// Whether a copy that is still to be made reads the register of `src`.
bool StillRead(const PhiCopyWork& work, uint32_t src) {
    const auto reads = [&](uint32_t copy) { return SrcOf(copy) == src; };
    return std::ranges::any_of(work.pending, reads) || std::ranges::any_of(work.ready, reads) ||
           std::ranges::any_of(work.deferred, reads);
}

bool SameRegister(const ScInst* a, const ScInst* b) {
    return a && b && a->DstNumber() == b->DstNumber() && a->DstKind() == b->DstKind();
}

// Puts the partial copy `copy` at the end of `place`, in one group with the copies there whose channels come before
// it and after it, where their registers allow.
void PlaceInCopyGroup(ScBlock& place, ScInst* copy) {
    constexpr InstFlags kChained = InstFlag::ChainedToNext;
    const ScInst* copied = copy->GetOperandDef(1);
    bool skipping = false;
    ScInst* candidate = nullptr;
    for (ScInst* at = place.tailMarker->prev; at; at = at->prev) {
        const bool chained = at->HasFlag(InstFlag::ChainedToNext);
        if (skipping) {
            if (chained) {
                continue;
            }
            skipping = false;
        }
        if (candidate && !chained) {
            place.InsertInstBefore(candidate, copy);
            copy->SetFlag(kChained);
            return;
        }
        if (at == place.headMarker || !at->HasFlag(InstFlag::PhiCopy) || SameRegister(at, copied) ||
            SameRegister(at->GetOperandDef(1), copy)) {
            place.AppendInst(copy);
            return;
        }
        if (!SelectsOwnChannels(at->GetSrcSwizzle(1))) {
            skipping = true;
            candidate = nullptr;
            continue;
        }
        switch (CompareWriteMaskSpans(at->writeMask, copy->writeMask)) {
        case 0:
            skipping = true;
            candidate = nullptr;
            break;
        case -1:
            place.InsertInstAfter(at, copy);
            (chained ? copy : at)->SetFlag(kChained);
            return;
        default: candidate = at; break;
        }
    }
    place.AppendInst(copy);
}

}  // namespace

void ScCfg::EliminatePhis() {
    firstPhiCopyId = compiler.ir.nextInstId;
    const BlockOrder preorder = GetDfsPreorder();
    PhiCopyWork work(compiler.GetPassArena());
    // A loop exit's copies in a predecessor of the loop header read what the header's phis hold on the next trip, so
    // they follow the copies into those phis.
    for (ScBlock* block : preorder) {
        if (!CopiesBeforeLoop(*block)) {
            SequencePhiCopies(block, work);
        }
    }
    for (ScBlock* block : preorder) {
        if (CopiesBeforeLoop(*block)) {
            SequencePhiCopies(block, work);
        }
    }
    flags.Clear(CfgFlag::Ssa);
    flags.Set(CfgFlag::PhisEliminated);
}

void ScCfg::SequencePhiCopies(ScBlock* block, PhiCopyWork& work) {
    work.readMarks.Clear();
    work.pending.Clear();
    work.location.Clear();
    work.ready.Clear();
    work.deferred.Clear();
    work.numbered.Clear();
    if (block->IsExit() || block->IsSubrExit()) {
        return;
    }
    ScBlock* target = nullptr;
    if (auto* call = block->As<ScCallBlock>()) {
        target = call->subrEntry;
        const int position = call->subrEntry ? call->subrEntry->callers.IndexOf(call) : -1;
        if (position < 0) {
            return;
        }
        work.edgeIndex = static_cast<uint32_t>(position) + 1;
    } else {
        for (int i = block->NumSuccs(); i-- > 0 && !target;) {
            ScBlock* succ = block->GetSucc(i);
            target = succ && (succ->NumPreds() > 1 || HoldsPhi(*succ)) ? succ : nullptr;
        }
        if (!target) {
            return;
        }
        work.edgeIndex = EdgeIndexAmongPreds(*target, block);
    }

    for (ScInst* phi : target->Insts()) {
        if (!phi->IsPhi()) {
            continue;
        }
        ScInst* def = phi->GetOperandDef(static_cast<int>(work.edgeIndex));
        if (!def || def == phi || !HasCopyableDst(*def)) {
            continue;
        }
        const uint32_t source = LocalIndex(*this, work, def);
        const uint32_t dst = LocalIndex(*this, work, phi);
        work.pending.PushBack((source << 16) + dst);
        for (int channel : SwizzleChannelsRead(phi->GetSrcSwizzle(static_cast<int>(work.edgeIndex)))) {
            if (ScInst* origin = ScInst::FindDefThroughCopies(def, channel)) {
                work.readMarks[LocalIndex(*this, work, origin)] = 1;
            }
        }
    }
    for (uint32_t i = work.pending.Size(); i-- > 0;) {
        if (!work.readMarks[DstOf(work.pending[i])]) {
            work.ready.PushBack(work.pending[i]);
            work.pending.RemoveAt(i);
        }
    }

    std::array<ScBlock*, 2> places{};
    const int placeCount = PlacesOfCopies(*block, places);
    while (true) {
        while (!work.ready.Empty()) {
            const uint32_t copy = work.ready.PopBack();
            const uint32_t dst = DstOf(copy);
            const uint32_t src = SrcOf(copy);
            ScInst* phi = work.numbered[dst];
            const bool fixed = phi->HasFlag(InstFlag::FixedRegister);
            const int edge = static_cast<int>(work.edgeIndex);
            const bool inPlace = SelectsOwnChannels(phi->GetSrcSwizzle(edge));
            for (int p = 0; p < placeCount; ++p) {
                EmitPhiCopy(work, phi->DstNumber(), phi->writeMask, fixed, work.location[src], places[p], block, false,
                            dst);
            }
            // The copy selected the channels the phi takes on this edge, so from now on the phi holds it in place.
            phi->SetSrcSwizzle(edge, IdentitySwizzleForMask(phi->writeMask));
            ++phiCopyCount;
            // Only a copy in place holds the source's value for the other copies that read it.
            const bool moved = phi->writeMask.Written() == kAllChannels && inPlace;
            if (moved) {
                work.location[src] = dst;
            }
            uint32_t freed = 0;
            if ((moved || !StillRead(work, src)) && TakeCopyTo(work.pending, src, freed)) {
                work.deferred.PushBack(freed);
            }
        }
        if (!work.deferred.Empty()) {
            for (uint32_t copy : work.deferred) {
                work.ready.PushBack(copy);
            }
            work.deferred.Clear();
            continue;
        }
        if (work.pending.Empty()) {
            markEpoch += work.numbered.Size();
            return;
        }
        // A cycle: the register of the last pending copy is saved, in the blocks that take the edge's other copies
        // and before them, and the copy that reads it reads the saved value instead.
        const uint32_t copy = work.pending.PopBack();
        // The saving copy is the next instruction made, and its register is named by its id, as every temporary of
        // SSA form is.
        // Only the channels that the phi holds are saved: the others were never written.
        const auto saved = static_cast<int32_t>(compiler.ir.nextInstId);
        const WriteMask held = work.numbered[DstOf(copy)]->writeMask;
        for (int p = 0; p < placeCount; ++p) {
            EmitPhiCopy(work, saved, held, false, DstOf(copy), places[p], block, p == 0, DstOf(copy));
        }
        work.ready.PushBack(copy);
        ++phiCycleCopies;
        ++phiCopyCount;
    }
}

ScInst* ScCfg::EmitPhiCopy(PhiCopyWork& work, int32_t reg, WriteMask mask, bool fixedRegister, uint32_t location,
                           ScBlock* place, ScBlock* edgeSource, bool save, uint32_t dstIndex) {
    (void)edgeSource;
    ScInst* phi = work.numbered[dstIndex];
    const int edge = static_cast<int>(work.edgeIndex);
    // A saving copy writes a register of its own, in each place that takes the edge's copies.
    const bool saving = reg != phi->DstNumber();
    ScInst* copy = ScInst::Create(IrOp::Mov, &compiler);
    copy->SetOperandNumKind(0, reg, OperandKind::Temp);
    copy->SetSrc1FromDef(work.numbered[location]);
    // A saving copy keeps the phi's register as it is; the others read what the phi reads on the edge.
    copy->SetSrcSwizzle(1, saving ? kIdentitySwizzle : phi->GetSrcSwizzle(edge));
    copy->SetFlag(InstFlag::FixedRegister, fixedRegister);
    copy->SetFlag(InstFlag::PhiCopy);
    copy->srcPos = kSyntheticPos;
    if (mask.Written() != kAllChannels) {
        copy->writeMask = mask;
        for (int c : ~mask.Written() & kAllChannels) {
            copy->SetSrcSwizzleComp(1, c, kSelectNone);
        }
    }
    // A saving copy goes after the copies made so far, whatever it holds.
    if (mask.Written() == kAllChannels || saving) {
        place->AppendInst(copy);
    } else {
        if (compiler.IsFlagOn(Option::SplitOffLastChannel)) {
            ScInst* before = place->tailMarker->prev;
            place->AppendInst(copy);
            if (mask.Written() == ChannelFlags::Only(kChannelW) && before != place->headMarker &&
                before->HasFlag(InstFlag::PhiCopy) && !before->writeMask.Writes(kChannelW)) {
                before->SetFlag(InstFlag::ChainedToNext);
            }
        } else {
            PlaceInCopyGroup(*place, copy);
        }
    }
    if (save) {
        work.location[dstIndex] = LocalIndex(*this, work, copy);
    }
    ScInst* previous = phi->GetOperandDef(edge);
    phi->ReplaceOperandDef(edge, copy);
    if (!KeepsUseLists()) {
        copy->AddUse();
        if (previous) {
            previous->DropUse();
        }
    }
    return copy;
}

}  // namespace yub::sc
