// The block liveness of the current unit: a local scan gives each block its upward-exposed uses and its definitions,
// then passes over the blocks in post-order widen the live-out and live-in sets until none grows. After the first pass
// only blocks with a successor whose live-in grew are looked at again.
//
// The extended liveness, for the vector file around spill code and whole-quad blocks, follows the values that
// instructions writing inactive lanes touch along the auxiliary edges too, and through the regions that enclose them.

#include <algorithm>
#include <array>

#include "compiler/mcpasses/regalloc/liveness/liveness.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

bool IsRoutineHead(const McRegion& region) {
    return region.head && region.head->IsRoutineEntry() && region.head->region == &region;
}

}  // namespace

bool ReachedThroughSecondSuccessor(const McBlock& block, const McRegion& region) {
    const McBlock* head = region.head;
    const McBlock* previous = nullptr;
    const McBlock* current = &block;
    for (uint32_t steps = block.Func().BlockNumberLimit(); current != head; --steps) {
        if (!current || steps == 0) {
            return false;
        }
        previous = current;
        current =
            current->region != &region && current->region ? current->region->head->GetPred(0) : current->GetPred(0);
    }
    return head->NumSuccs() < 2 || !previous || previous == head->GetSucc(1);
}

void ForEachWaitingJoin(const McBlock& block, const std::function<void(const McBlock&)>& visit) {
    // Lanes come to it by a jump that the wave goes on past.
    const auto waited = [&](const McBlock* join) {
        return join && join != &block &&
               std::ranges::any_of(join->preds, [](const McBlock* pred) { return pred && !pred->auxSuccs.Empty(); });
    };
    for (McRegion* region = block.region; region && !region->IsRoutine(); region = region->parent) {
        if (const McLoopRegion* loop = region->TryAs<McLoopRegion>()) {
            for (const McBlock* join : {loop->end, loop->latch == loop->end ? nullptr : loop->latch}) {
                if (waited(join)) {
                    visit(*join);
                }
            }
            continue;
        }
        const McBlock* head = region->head;
        if (!region->IsTwoWay() || head == &block || region->end == &block || head->NumSuccs() < 2) {
            continue;
        }
        if (!ReachedThroughSecondSuccessor(block, *region)) {
            visit(*head->GetSucc(1));
        } else if (region->IsIf() && region->end) {
            visit(*region->end);
        }
    }
}

void ForEachLiveBesideDivergentCopies(const McBlock& block, const std::function<void(uint32_t)>& visit) {
    if (!block.Info()) {
        return;
    }
    const SparseBitSet& liveIn = *RaInfo(block).liveIn;
    for (const McBlock* pred : block.preds) {
        const SparseBitSet* liveOut = pred && pred->Info() ? RaInfo(*pred).liveOut : nullptr;
        if (!liveOut || pred->auxSuccs.Empty()) {
            continue;
        }
        for (uint32_t unit : *liveOut) {
            if (!liveIn.Contains(unit)) {
                visit(unit);
            }
        }
    }
}

namespace {

template <typename Visit>
void ForEachElseArmRegion(const McBlock& block, Visit visit) {
    for (const McRegion* region = block.region; region && !region->IsRoutine(); region = region->parent) {
        if (region->IsTwoWay() && region->head != &block && region->end != &block &&
            ReachedThroughSecondSuccessor(block, *region)) {
            visit(*region);
        }
    }
}

class Solver {
public:
    explicit Solver(McLiveness& liveness)
        : l_(liveness),
          ra_(liveness.ra),
          unit_(*liveness.ra.unit),
          extended_(liveness.restrictedValues != nullptr),
          arena_(liveness.ra.scratchArena),
          inRun_(arena_, liveness.ra.func.BlockNumberLimit()) {}

    void Run() {
        LocalScan();
        Iterate();
        if (extended_) {
            MergeExtendedSets();
        }
    }

private:
    // Only the blocks of the unit have sets of this run.
    bool InUnit(const McBlock* block) const { return block && inRun_.TestBit(block->Number()); }

    bool Scans(const McInst& inst) const {
        if (!inst.IsLive()) {
            return false;
        }
        const McRaInstInfo& info = RaInfo(inst);
        switch (l_.variant) {
        case McLiveness::Variant::Registers: return info.HasFileOperands(l_.file);
        case McLiveness::Variant::Lanes: return info.spill && inst.Is(McOp::VReadlaneB32, McOp::VWritelaneB32);
        case McLiveness::Variant::SpillSlots:
            return info.spill && inst.Is(McOp::BufferLoadDword, McOp::BufferStoreDword);
        }
        return false;
    }

    template <typename Visit>
    void ForEachUse(const McInst& inst, Visit visit) const {
        switch (l_.variant) {
        case McLiveness::Variant::Registers:
            for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
                if (const int32_t unit = TrackedSrcUnit(inst, i, l_.file); unit >= 0) {
                    for (uint32_t k = 0; k < SrcDwords(inst, i); ++k) {
                        Take(visit, int64_t{unit} + k);
                    }
                }
            }
            return;
        case McLiveness::Variant::Lanes:
            if (inst.Is(McOp::VReadlaneB32)) {
                Take(visit, l_.LaneUnit(inst));
            }
            return;
        case McLiveness::Variant::SpillSlots:
            if (inst.Is(McOp::BufferLoadDword)) {
                Take(visit, int64_t{RaInfo(inst).spill->slot} - l_.firstSlot);
            }
            return;
        }
    }

    template <typename Visit>
    void ForEachDef(const McInst& inst, Visit visit) const {
        const McRaInstInfo& info = RaInfo(inst);
        switch (l_.variant) {
        case McLiveness::Variant::Registers:
            if (info.Has(RaFlag::NoRegisterDst)) {
                return;
            }
            for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
                const McOperand* dst = inst.Dsts()[d];
                if (dst && FileOf(dst->kind) == l_.file && dst->kind != McOperandKind::LiveMask &&
                    RaInfo(inst).Constraint(d).tracked) {
                    for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                        Take(visit, int64_t{dst->number} + k);
                    }
                }
            }
            return;
        case McLiveness::Variant::Lanes:
            if (inst.Is(McOp::VWritelaneB32)) {
                Take(visit, l_.LaneUnit(inst.GetDst()->number));
            }
            return;
        case McLiveness::Variant::SpillSlots:
            if (inst.Is(McOp::BufferStoreDword)) {
                Take(visit, int64_t{info.spill->slot} - l_.firstSlot);
            }
            return;
        }
    }

    // Members outside the universe belong to no unit of this run.
    template <typename F>
    void Take(F& visit, int64_t member) const {
        if (member >= 0 && member < l_.universe) {
            visit(static_cast<uint32_t>(member));
        }
    }

    void LocalScan() {
        for (McBlock* block : unit_.blocks.scalar) {
            McRaBlockInfo& info = RaInfo(*block);
            info.ResetLiveSets(l_.universe, extended_, arena_);
            inRun_.SetBit(block->Number());
            if (l_.variant == McLiveness::Variant::Registers) {
                SeedFixedInputs(ra_, *block);
            }
            blockLimit_ = std::max(blockLimit_, block->Number() + 1);
            const bool wholeQuad = block->flags.Has(McBlockFlag::WholeQuad);
            for (const McInst* inst : block->Insts()) {
                if (!Scans(*inst)) {
                    continue;
                }
                const bool restricted = extended_ && (inst->Has(McFlag::WritesInactiveLanes) || wholeQuad);
                ForEachUse(*inst, [&](uint32_t unit) {
                    if (!info.definitions->Contains(unit)) {
                        info.liveIn->Insert(unit);
                    }
                    if (restricted) {
                        l_.restrictedValues->Insert(unit);
                    }
                });
                ForEachDef(*inst, [&](uint32_t unit) {
                    info.definitions->Insert(unit);
                    if (restricted) {
                        l_.restrictedValues->Insert(unit);
                    }
                });
            }
            if (extended_) {
                info.extendedLiveIn->Assign(*info.liveIn);
            }
        }
    }

    // The successors that the file follows; the extended sets follow both lists.
    template <typename Visit>
    void ForEachSucc(const McBlock& block, bool withAux, Visit visit) const {
        for (McBlock* succ : block.succs) {
            if (InUnit(succ)) {
                visit(*succ);
            }
        }
        for (McBlock* succ : withAux ? std::span<McBlock* const>(block.auxSuccs) : std::span<McBlock* const>()) {
            if (InUnit(succ)) {
                visit(*succ);
            }
        }
    }

    void Iterate() {
        SparseBitSet& changedBlocks = *SparseBitSet::Create(arena_, blockLimit_);
        const bool extendsHere = extended_ && l_.file == RegFile::Vector;
        bool first = true;
        bool changed = true;
        while (changed) {
            changed = false;
            for (McBlock* block : unit_.blocks[l_.file]) {
                McRaBlockInfo& info = RaInfo(*block);
                if (block->IsRoutineExit()) {
                    changedBlocks.TestAndClear(block->Number());
                    continue;
                }
                bool unioned = false;
                ForEachSucc(*block, l_.file == RegFile::Scalar, [&](const McBlock& succ) {
                    if (first || changedBlocks.Contains(succ.Number())) {
                        info.liveOut->UnionSorted(*RaInfo(succ).liveIn);
                        unioned = true;
                    }
                });
                bool blockChanged = unioned && info.liveOut->OrAndNotInto(*info.liveIn, *info.definitions);
                // A whole-quad block takes its sets from the extended ones, so it needs them wherever it lies.
                if (extendsHere && (InMarkedRegion(*block) || block->flags.Has(McBlockFlag::WholeQuad))) {
                    blockChanged |= IterateExtended(*block, first, changedBlocks);
                } else if (extendsHere && blockChanged) {
                    info.extendedLiveIn->Assign(*info.liveIn);
                }
                if (blockChanged) {
                    changedBlocks.Insert(block->Number());
                } else {
                    changedBlocks.TestAndClear(block->Number());
                }
                changed |= blockChanged;
            }
            changed &= !changedBlocks.IsEmpty();
            first = false;
        }
    }

    bool IterateExtended(McBlock& block, bool first, const SparseBitSet& changedBlocks) {
        McRaBlockInfo& info = RaInfo(block);
        bool unioned = first;
        bool copied = false;
        ForEachSucc(block, true, [&](const McBlock& succ) {
            const SparseBitSet& succIn = *RaInfo(succ).extendedLiveIn;
            if (first && !copied) {
                info.extendedLiveOut->Assign(succIn);
                copied = true;
            } else if (first || changedBlocks.Contains(succ.Number())) {
                info.extendedLiveOut->UnionSorted(succIn);
                unioned = true;
            }
        });
        return unioned && info.extendedLiveOut->OrAndNotInto(*info.extendedLiveIn, *info.definitions);
    }

    // Whether the block lies in a region whose head is marked; marks the heads of the regions in between.
    bool InMarkedRegion(const McBlock& block) const {
        const McRegion* inner = block.region;
        if (!inner) {
            return false;
        }
        if (RaInfo(*inner->head).headerMark) {
            return true;
        }
        for (const McRegion* region = inner; region; region = region->parent) {
            if (IsRoutineHead(*region)) {
                return false;
            }
            if (RaInfo(*region->head).headerMark) {
                for (const McRegion* between = inner; between != region; between = between->parent) {
                    RaInfo(*between->head).headerMark = true;
                }
                return true;
            }
        }
        return false;
    }

    void MergeExtendedSets() {
        const ArenaVector<McBlock*>& blocks = unit_.blocks[l_.file];
        KeepLoopEndsLiveIn();
        // A whole-quad block writes the lanes of its quads that went elsewhere, so what those lanes hold where it
        // runs stays live on the way to it too, where other values could otherwise take its registers.
        SparseBitSet& restricted = *SparseBitSet::Create(arena_, l_.universe);
        restricted.Assign(*l_.restrictedValues);
        for (const McBlock* block : blocks) {
            if (block->flags.Has(McBlockFlag::WholeQuad)) {
                restricted.UnionWith(*RaInfo(*block).extendedLiveIn);
                restricted.UnionWith(*RaInfo(*block).extendedLiveOut);
            }
        }
        for (uint32_t at = 0; at < blocks.Size(); ++at) {
            McBlock* block = blocks[at];
            McRaBlockInfo& info = RaInfo(*block);
            if (!block->flags.Has(McBlockFlag::WholeQuad)) {
                info.extendedLiveIn->OrAndInto(*info.liveIn, restricted);
                info.extendedLiveOut->OrAndInto(*info.liveOut, restricted);
                if (info.hasSpillCode) {
                    PropagateToRegions(*block);
                    if (const SparseBitSet* writes = InactiveLaneWrites(*block)) {
                        KeepWaitingLanesApart(at, *writes, {info.extendedLiveIn, info.extendedLiveOut}, true);
                    }
                }
            } else {
                info.liveIn->Assign(*info.extendedLiveIn);
                info.liveOut->Assign(*info.extendedLiveOut);
                PropagateToRegions(*block);
                KeepWaitingLanesApart(at, *info.definitions, {info.liveIn, info.liveOut}, false);
            }
        }
    }

    // What such a block touches stays live through the end of every if whose else-arm holds it.
    void PropagateToRegions(const McBlock& block) {
        const McRaBlockInfo& info = RaInfo(block);
        const bool wholeQuad = block.flags.Has(McBlockFlag::WholeQuad);
        ForEachElseArmRegion(block, [&](const McRegion& region) {
            if (!InUnit(region.end)) {
                return;
            }
            McRaBlockInfo& target = RaInfo(*region.end);
            for (SparseBitSet* set : {target.liveIn, target.liveOut}) {
                if (wholeQuad) {
                    set->UnionSorted(*info.liveIn);
                    set->UnionSorted(*info.definitions);
                } else {
                    info.liveIn->OrAndInto(*set, *l_.restrictedValues);
                    info.definitions->OrAndInto(*set, *l_.restrictedValues);
                }
            }
            target.headerMark = true;
        });
    }

    // Lanes that leave a loop early wait at its end, and lanes that take a continue wait at its latch, while the
    // others go on; a whole-quad block on the way writes their registers too, and so does spill code that writes a
    // lane of a vector register whatever lanes are on. What the waiting lanes hold there keeps clear of those
    // `results`. The phis of the end and of the latch, which those lanes wrote before they went, see the results live
    // there. What the end reads as it stands is live `through` the block, which keeps clear of it where the assignment
    // has placed it before the block; what only blocks of the loop that the assignment comes to later define (ones
    // before this one in the post-order), those blocks keep clear of, with the results live through them. With
    // `withPhis`, the phis of the end and of the latch are live through the block too, for when the assignment has
    // placed them first. (What the block reads in the waiting lanes is stale whatever they hold, so unlike an
    // else-arm's, its inputs need no room there.)
    void KeepWaitingLanesApart(uint32_t at, const SparseBitSet& results, std::array<SparseBitSet*, 2> through,
                               bool withPhis) {
        const ArenaVector<McBlock*>& blocks = unit_.blocks[l_.file];
        const McBlock& block = *blocks[at];
        const auto holdPhis = [&](const McBlock& join) {
            for (SparseBitSet* set : through) {
                if (withPhis) {
                    AddPhiResults(join, *set);
                }
            }
        };
        for (McRegion* region = block.region; region && !region->IsRoutine(); region = region->parent) {
            const McLoopRegion* loop = region->TryAs<McLoopRegion>();
            if (!loop) {
                continue;
            }
            if (IsWaitedAt(*loop->end, block)) {
                McRaBlockInfo& exit = RaInfo(*loop->end);
                const SparseBitSet& held = *loopEndLiveIn_[loop->end->Number()];
                SparseBitSet& placedLater = *SparseBitSet::Create(arena_, l_.universe);
                placedLater.Assign(held);
                for (uint32_t i = at; i < blocks.Size(); ++i) {
                    placedLater.Subtract(*RaInfo(*blocks[i]).definitions);
                }
                for (uint32_t i = 0; i < at && !placedLater.IsEmpty(); ++i) {
                    const McBlock& later = *blocks[i];
                    McRaBlockInfo& laterInfo = RaInfo(later);
                    if (&later != loop->end && later.region && later.region->IsEnclosedBy(loop) &&
                        std::ranges::any_of(*laterInfo.definitions,
                                            [&](uint32_t unit) { return placedLater.Contains(unit); })) {
                        KeepResultsLiveIn(laterInfo, results);
                    }
                }
                KeepResultsLiveIn(exit, results);
                for (SparseBitSet* set : through) {
                    set->UnionSorted(held);
                }
                holdPhis(*loop->end);
            }
            if (IsWaitedAt(*loop->latch, block)) {
                KeepResultsLiveIn(RaInfo(*loop->latch), results);
                holdPhis(*loop->latch);
            }
        }
    }

    // What the lanes that leave each loop early hold at its end, before the merge adds to the end's sets.
    void KeepLoopEndsLiveIn() {
        loopEndLiveIn_.Resize(blockLimit_, nullptr);
        for (McBlock* block : unit_.blocks.scalar) {
            if (block->region && block->region->IsLoop() && block->region->end == block) {
                SparseBitSet* copy = SparseBitSet::Create(arena_, l_.universe);
                copy->Assign(*RaInfo(*block).liveIn);
                loopEndLiveIn_[block->Number()] = copy;
            }
        }
    }

    // Whether lanes may wait at the join while the block runs: they come to it by a jump that the wave goes on past.
    bool IsWaitedAt(const McBlock& join, const McBlock& block) const {
        return &join != &block && InUnit(&join) &&
               std::ranges::any_of(join.preds, [](const McBlock* pred) { return pred && !pred->auxSuccs.Empty(); });
    }

    // The results stay live through the other block.
    static void KeepResultsLiveIn(McRaBlockInfo& other, const SparseBitSet& results) {
        other.liveIn->UnionSorted(results);
        other.liveOut->UnionSorted(results);
    }

    // What the block's instructions that write inactive lanes define in the vector file, as the lane stores of
    // spilled scalars do. None when they define nothing.
    SparseBitSet* InactiveLaneWrites(const McBlock& block) const {
        if (l_.variant != McLiveness::Variant::Registers || l_.file != RegFile::Vector) {
            return nullptr;
        }
        SparseBitSet* writes = nullptr;
        for (const McInst* inst : block.Insts()) {
            if (!Scans(*inst) || !inst->Has(McFlag::WritesInactiveLanes)) {
                continue;
            }
            ForEachDef(*inst, [&](uint32_t unit) {
                if (!writes) {
                    writes = SparseBitSet::Create(arena_, l_.universe);
                }
                writes->Insert(unit);
            });
        }
        return writes;
    }

    void AddPhiResults(const McBlock& join, SparseBitSet& set) const {
        for (const McInst* inst = join.FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
            if (Scans(*inst)) {
                ForEachDef(*inst, [&](uint32_t unit) { set.Insert(unit); });
            }
        }
    }

    McLiveness& l_;
    McRegAllocator& ra_;
    McRaUnitInfo& unit_;
    bool extended_;
    Arena& arena_;
    BitVector inRun_;  // By block number.
    uint32_t blockLimit_ = 0;
    ArenaVector<const SparseBitSet*> loopEndLiveIn_{arena_};  // By block number, for the ends of loops.
};

}  // namespace

void McLiveness::Solve() {
    Solver(*this).Run();
}

void SeedFixedInputs(McRegAllocator& ra, McBlock& block) {
    if (!ra.hasPhysicalDefsOutsideEntry && !block.IsMainEntry()) {
        return;
    }
    McRaBlockInfo& info = RaInfo(block);
    for (const McInst* inst : block.Insts()) {
        if (inst->NumSrcs() != 0 || !IsPhysicalReg(inst->GetDstKind())) {
            continue;
        }
        for (const McOperand* dst : inst->Dsts()) {
            if (!dst || !IsPhysicalReg(dst->kind) || FileOf(dst->kind) != ra.file) {
                continue;
            }
            ra.GrowRegisterMap(ra.file, dst->number + dst->Dwords());
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                const uint32_t unit = dst->number + k;
                if (unit < info.liveIn->Universe()) {
                    info.liveIn->Insert(unit);
                }
                ra.registerMap[ra.file][unit] = {static_cast<int16_t>(unit)};
            }
        }
    }
}

void ComputeLiveness(McRegAllocator& ra) {
    McLiveness liveness = McLiveness::ForRegisters(ra, ra.file, ra.file == RegFile::Vector && ra.hasMarkedBlocks);
    liveness.Solve();
    ra.GrowRegisterMap(ra.file, ra.unit->valueCount[ra.file]);
    ra.restrictedValues = liveness.restrictedValues;
}

}  // namespace yub::sc
