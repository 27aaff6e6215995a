// The spill walk: blocks in reverse post-order, each entered with the registers its predecessors left, instructions in
// order, sources brought back before destinations are placed. Every destination of the file ends with a location in
// its record; every value that lost its register is stored after its definition and reloaded before its uses.

#include <algorithm>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/block_order.h"
#include "compiler/mcpasses/regalloc/liveness/liveness.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/prepare/phis.h"
#include "compiler/mcpasses/regalloc/queries.h"
#include "compiler/mcpasses/regalloc/run_tracker.h"
#include "compiler/mcpasses/regalloc/spill/spiller.h"

namespace yub::sc {

namespace {

// A result that is written in lanes whatever exec holds, as a lane of spilled scalars is.
bool WritesOtherLanes(const McInst* inst) {
    return inst->IsLive() && inst->Has(McFlag::WritesInactiveLanes);
}

}  // namespace

class RaSpillWalk {
public:
    explicit RaSpillWalk(McRaSpiller& spiller)
        : s_(spiller),
          arena_(spiller.ra.arena),
          busy_(*BitVector::Create(arena_, spiller.registerCount)),
          live_(*SparseBitSet::Create(arena_, spiller.numbers)),
          spillSet_(*BitVector::Create(arena_, spiller.numbers)),
          tied_(*BitVector::Create(arena_, spiller.numbers)),
          laneSets_(arena_),
          releases_(arena_),
          deadRegs_(arena_),
          deadNumbers_(arena_),
          newPhis_(arena_),
          handled_(arena_),
          wholeQuadBlocks_(arena_),
          entryRegisters_(arena_) {}

    void Run();

private:
    using Kind = McOperandKind;

    bool IsScalar() const { return s_.file == RegFile::Scalar; }
    SparseBitSet& EntrySet(const McBlock& block) { return *RaInfo(block).liveIn; }
    SparseBitSet& ExitSet(const McBlock& block) { return *RaInfo(block).liveOut; }

    const ArenaVector<McBlock*>& WalkOrder();
    void EnterBlock(McBlock& block);
    void EnterFromOne(McBlock& block, McBlock& pred, bool provisional);
    void EnterFunction(McBlock& block);
    void EnterJoin(McBlock& block);
    void PlaceEntryValues(McBlock& block);
    void FindJoinGuards(const McBlock& block);
    // Whether a dword of the value would start the block in a register that a whole-quad block wrote.
    bool GuardedAtEntry(uint32_t v, const McBlock& block) const;
    void AddWholeQuadWrites(const McBlock& block);
    void NoteEntryRegisters(const McBlock& block);
    void KeepClearOfWaitingLanes(const McBlock& block);
    // Marks busy, for the block's phis, the registers of the lanes that hold spilled scalars live out of a predecessor
    // that the wave leaves by a divergent jump; false when there is none.
    bool GuardHoldersOfPredecessors(const McBlock& block);
    void PlaceExistingPhis(McBlock& block);
    void DropPhi(McInst& phi);
    void PlaceNewPhis(McBlock& block);
    void ReleaseDeadDwords();

    void Walk(McBlock& block, McInst& inst);
    void BringBackSources(McBlock& block, McInst& inst, bool broken, bool grouped);
    // Takes out of registers the values that sources after `src` read and that only this instruction holds there;
    // they are brought back when their turn comes. False when there is none.
    bool EvictLaterSources(const McInst& inst, uint32_t src);
    // Takes out of registers the saved exec masks that split every aligned block which the value of `first` needs,
    // and that the instruction does not read: those of the block that needs the fewest. False when there is none.
    bool EvictExecSavesFor(uint32_t first);
    void WalkLoopBodiesFirst(ArenaVector<McBlock*>& postOrder);
    // Whether some aligned block of `n` registers holds no pinned value.
    bool AnyBlockTakeable(uint32_t n, uint32_t alignment, const BitVector& taken) const;
    bool OnlyPinnedHere(uint32_t v) const;
    bool IsMovableExecSave(uint32_t v) const;
    BitVector& TargetRegisters(McInst& inst);
    void PlaceDsts(McInst& inst, BitVector& target);
    void Occupy(uint32_t v, uint32_t reg, uint16_t lane, BitVector* target);

    BitVector& LaneSet(uint32_t reg);
    std::optional<std::pair<uint32_t, uint32_t>> FreeLane() const;
    void RemoveFromLive(uint32_t v) { live_.TestAndClear(v); }

    McRaSpiller& s_;
    Arena& arena_;
    BitVector& busy_;
    SparseBitSet& live_;
    BitVector& spillSet_;
    BitVector& tied_;
    BitVector* laneHolders_ = nullptr;
    ArenaVector<BitVector*> laneSets_;
    ArenaVector<RaRelease> releases_;
    ArenaVector<uint32_t> deadRegs_;
    ArenaVector<uint32_t> deadNumbers_;
    ArenaVector<uint32_t> newPhis_;
    ArenaVector<uint32_t> handled_;  // The values of the sources brought back so far.
    SparseBitSet* saveSet_ = nullptr;
    BitVector* saveRegs_ = nullptr;
    // Lanes wait at some blocks while whole-quad blocks write all lanes of their quads.
    ArenaVector<const McBlock*> wholeQuadBlocks_;
    ArenaVector<BitVector*> entryRegisters_;  // By block number: the registers that the block's values start in.
    BitVector* waitGuards_ = nullptr;         // What the values that start the block keep clear of.
    BitVector* heldByWaiting_ = nullptr;      // What lanes that wait elsewhere hold while a whole-quad block runs.
    BitVector* holderGuards_ = nullptr;       // The lane holders that the block's phis keep out of.
    bool guarded_ = false;
};

BitVector& RaSpillWalk::LaneSet(uint32_t reg) {
    if (laneSets_.Size() <= reg) {
        laneSets_.Resize(reg + 1, nullptr);
    }
    if (!laneSets_[reg]) {
        laneSets_[reg] = BitVector::Create(arena_, s_.compiler.GetHwInfo().WaveSize());
    }
    return *laneSets_[reg];
}

std::optional<std::pair<uint32_t, uint32_t>> RaSpillWalk::FreeLane() const {
    for (uint32_t reg : *laneHolders_) {
        const BitVector* lanes = laneSets_.ValueAt(reg);
        if (!lanes) {
            continue;
        }
        for (uint32_t lane = 0; lane < lanes->BitCount(); ++lane) {
            if (!lanes->TestBit(lane)) {
                return std::pair{reg, lane};
            }
        }
    }
    return std::nullopt;
}

void RaSpillWalk::Occupy(uint32_t v, uint32_t reg, uint16_t lane, BitVector* target) {
    busy_.SetBit(reg);
    if (target && target != &busy_) {
        target->SetBit(reg);
    }
    live_.Insert(v);
    s_.slots[v].location = {static_cast<int16_t>(reg), lane};
    if (reg < s_.allocatable) {
        s_.owners[reg] = static_cast<int32_t>(v);
    }
}

void RaSpillWalk::Run() {
    McRaSpiller& s = s_;
    const ArenaVector<McBlock*>& order = WalkOrder();
    YUB_ASSERT(!order.Empty());
    s.func.NextEpoch();
    if (s.file == RegFile::Vector && s.unit.spilled.scalar) {
        laneHolders_ = BitVector::Create(arena_, s.allocatable);
    }
    s.MarkRematerialisable();

    for (uint32_t i = order.Size(); i-- > 0;) {
        McBlock& block = *order[i];
        EnterBlock(block);
        for (McInst* inst : block.Insts()) {
            if (!inst->IsPhi() && inst->IsLive() && inst->Info()) {
                Walk(block, *inst);
            }
        }
        s.DrainPinSet(McRaSpiller::GroupPins);
        ExitSet(block).Assign(live_);
        block.Mark();
        s.ReconcileSuccessorEdges(block, spillSet_);
        s.heldByWaitingLanes = nullptr;
    }

    if (!spillSet_.IsEmpty()) {
        s.RepairReloadedValues(spillSet_);
    }
    for (McBlock* block : s.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (inst->Info()) {
                RaInfo(*inst).ClearDyingSrcs();
            }
        }
    }
    s.writer->Finish(*McRaSpiller::FunctionEntryBlock(*order[0]));
    // The phis made here read their values on the edges, like those that the preparation lowered.
    for (McInst* phi : s.madePhis) {
        if (phi->IsLive() && phi->Block()) {
            LowerPhi(s.ra, *phi, ValueNumbering::CurrentUnit);
        }
    }
}

// Where whole-quad blocks write the registers of lanes that wait, the jumps that the wave goes on past order the
// walk too: the second arm of a two-way region then comes after the first, like every other block at which lanes wait
// while the first arm runs, and what such a join takes keeps clear of what the arm's whole-quad blocks wrote.
const ArenaVector<McBlock*>& RaSpillWalk::WalkOrder() {
    McRaSpiller& s = s_;
    const ArenaVector<McBlock*>& order = s.unit.blocks[s.file];
    if (IsScalar()) {
        return order;
    }
    bool wholeQuad = false;
    for (const McBlock* block : order) {
        if (block->flags.Has(McBlockFlag::WholeQuad)) {
            wholeQuadBlocks_.PushBack(block);
            wholeQuad = true;
        } else if (std::ranges::any_of(block->Insts(), WritesOtherLanes)) {
            wholeQuadBlocks_.PushBack(block);
        }
    }
    if (wholeQuadBlocks_.Empty()) {
        return order;
    }
    entryRegisters_.Resize(s.func.BlockNumberLimit(), nullptr);
    if (!wholeQuad) {
        return order;
    }
    auto& withJumps = *arena_.New<ArenaVector<McBlock*>>(arena_);
    BlockPostOrder(s.unit.routine.head, s.unit.routine.end, withJumps, {.withAuxEdges = true});
    // Only the blocks of the file's own order have its sets.
    BitVector& inOrder = *BitVector::Create(arena_, s.func.BlockNumberLimit());
    for (const McBlock* block : order) {
        inOrder.SetBit(block->Number());
    }
    uint32_t kept = 0;
    for (McBlock* block : withJumps) {
        if (inOrder.TestBit(block->Number())) {
            withJumps[kept++] = block;
        }
    }
    withJumps.Resize(kept, nullptr);
    if (kept != order.Size()) {
        return order;
    }
    WalkLoopBodiesFirst(withJumps);
    return withJumps;
}

// Lanes that break out of a loop wait at its end while the rest of the body runs, so its end is walked after every
// block of the body, as the second arm of a two-way region is walked after the first; so is what follows the end
// there. Where the end came first, the whole-quad blocks of the body would have to keep clear of every register that
// the end took, and could find none left. Blocks that the body does not hold only move later, so each block still
// comes after its predecessors but for the back edges; the inner loops are made whole first.
void RaSpillWalk::WalkLoopBodiesFirst(ArenaVector<McBlock*>& postOrder) {
    ArenaVector<McBlock*> walk(arena_);
    for (uint32_t i = postOrder.Size(); i-- > 0;) {
        walk.PushBack(postOrder[i]);
    }
    ArenaVector<McLoopRegion*> loops(arena_);
    for (McBlock* block : walk) {
        if (block->IsLoopHead()) {
            loops.PushBack(block->region->As<McLoopRegion>());
        }
    }
    std::ranges::stable_sort(loops, [](McLoopRegion* a, McLoopRegion* b) { return a->LoopDepth() > b->LoopDepth(); });
    ArenaVector<McBlock*> after(arena_);
    for (McLoopRegion* loop : loops) {
        const auto inBody = [&](const McBlock* block) {
            return block != loop->end && block->region && block->region->IsEnclosedBy(loop);
        };
        uint32_t head = 0;
        while (head < walk.Size() && walk[head] != loop->head) {
            ++head;
        }
        uint32_t last = head;
        for (uint32_t i = head; i < walk.Size(); ++i) {
            if (inBody(walk[i])) {
                last = i;
            }
        }
        after.Clear();
        uint32_t kept = head;
        for (uint32_t i = head; i <= last && i < walk.Size(); ++i) {
            if (inBody(walk[i])) {
                walk[kept++] = walk[i];
            } else {
                after.PushBack(walk[i]);
            }
        }
        for (McBlock* block : after) {
            walk[kept++] = block;
        }
    }
    for (uint32_t i = 0; i < walk.Size(); ++i) {
        postOrder[walk.Size() - 1 - i] = walk[i];
    }
}

// The entry state.

void RaSpillWalk::EnterBlock(McBlock& block) {
    McRaSpiller& s = s_;
    s.heldByWaitingLanes = nullptr;
    busy_.ClearAll();
    const bool subroutineEntry = block.IsRoutineEntry() && !block.Routine()->isMain;
    s.ReserveRegisters(busy_, !subroutineEntry);
    for (BitVector* lanes : laneSets_) {
        if (lanes) {
            lanes->ClearAll();
        }
    }
    if (laneHolders_) {
        laneHolders_->ClearAll();
    }
    live_.Clear();
    newPhis_.Clear();

    const uint32_t preds = s.NumPreds(block);
    uint32_t processed = 0;
    McBlock* only = nullptr;
    for (uint32_t j = 0; j < preds; ++j) {
        if (s.IsProcessed(*s.Pred(block, j))) {
            ++processed;
            only = s.Pred(block, j);
        }
    }
    if (preds == 1 && processed == 1) {
        EnterFromOne(block, *only, false);
    } else if (preds == 1) {
        // Nothing has left values in registers for it; they are reloaded where they are used.
    } else if (preds > 1 && processed == 1) {
        EnterFromOne(block, *only, true);
    } else if (preds == 0) {
        EnterFunction(block);
    } else {
        EnterJoin(block);
    }
    if (laneHolders_) {
        // A lane that the walk has not placed yet has no register to start in: only jumps of the whole wave bring it
        // here past its store, as they bring values read before their definitions to the function's entry, so it
        // starts out of registers.
        for (uint32_t v : EntrySet(block)) {
            const RaValueSlot& slot = s.slots[v];
            if (slot.pins != 0 && !live_.Contains(v) && slot.def && slot.def->Is(McOp::VWritelaneB32) &&
                DecodeLocation(RaInfo(*slot.def).Location(slot.dst)).IsAssigned()) {
                live_.Insert(v);
            }
        }
    }
    FindJoinGuards(block);
    PlaceEntryValues(block);
    if (guarded_) {
        // Only what the block starts with keeps clear of them; nothing holds them, so the block may use them.
        waitGuards_->AndNot(busy_);
        busy_.Or(*waitGuards_);
    }
    const bool holdersGuarded = GuardHoldersOfPredecessors(block);
    PlaceExistingPhis(block);
    PlaceNewPhis(block);
    if (guarded_) {
        busy_.AndNot(*waitGuards_);
    }
    if (holdersGuarded) {
        busy_.AndNot(*holderGuards_);
    }
    ReleaseDeadDwords();
    if (!wholeQuadBlocks_.Empty()) {
        NoteEntryRegisters(block);
        KeepClearOfWaitingLanes(block);
    }
}

// Lanes wait at the end of a loop that they left early, at its latch when they took a continue, at the second arm of
// a two-way region while the first runs, and at the end of an if while its second arm runs; a whole-quad block that
// runs meanwhile writes every lane of its quads, the waiting ones too. What those lanes hold is what the join takes in
// registers. Where the join is walked after the block, what it takes keeps clear of everything the block wrote;
// where it was walked before, the block keeps clear of what the join took.
void RaSpillWalk::FindJoinGuards(const McBlock& block) {
    guarded_ = false;
    for (const McBlock* wholeQuad : wholeQuadBlocks_) {
        if (wholeQuad == &block || !s_.IsProcessed(*wholeQuad)) {
            continue;
        }
        ForEachWaitingJoin(*wholeQuad, [&](const McBlock& join) {
            if (&join == &block) {
                AddWholeQuadWrites(*wholeQuad);
            }
        });
    }
}

void RaSpillWalk::NoteEntryRegisters(const McBlock& block) {
    BitVector*& entry = entryRegisters_[block.Number()];
    if (!entry) {
        entry = BitVector::Create(arena_, s_.registerCount);
    }
    entry->ClearAll();
    for (uint32_t v : live_) {
        if (const RegLocation at = s_.slots[v].location; at.IsAssigned()) {
            entry->SetBit(static_cast<uint32_t>(at.reg));
        }
    }
}

void RaSpillWalk::KeepClearOfWaitingLanes(const McBlock& block) {
    if (!block.flags.Has(McBlockFlag::WholeQuad)) {
        return;
    }
    if (!heldByWaiting_) {
        heldByWaiting_ = BitVector::Create(arena_, s_.registerCount);
    }
    heldByWaiting_->ClearAll();
    bool held = false;
    ForEachWaitingJoin(block, [&](const McBlock& join) {
        if (const BitVector* entry = entryRegisters_[join.Number()]; entry && s_.IsProcessed(join)) {
            heldByWaiting_->Or(*entry);
            held = true;
        }
    });
    s_.heldByWaitingLanes = held ? heldByWaiting_ : nullptr;
}

// As the assignment does: a scalar kept in a lane of a vector register belongs to the whole wave, so where it is live
// beside the copies into the block's phis that only some lanes make, the phis keep out of its register.
bool RaSpillWalk::GuardHoldersOfPredecessors(const McBlock& block) {
    McRaSpiller& s = s_;
    if (!laneHolders_ || !block.FirstInst() || !block.FirstInst()->IsPhi()) {
        return false;
    }
    bool guarded = false;
    ForEachLiveBesideDivergentCopies(block, [&](uint32_t v) {
        if (v >= s.numbers || !s.slots[v].def || !s.slots[v].def->Is(McOp::VWritelaneB32)) {
            return;
        }
        const RegLocation at = DecodeLocation(RaInfo(*s.slots[v].def).Location(s.slots[v].dst));
        if (!at.IsAssigned() || at.lane < 1 || busy_.TestBit(static_cast<uint32_t>(at.reg))) {
            return;
        }
        if (!holderGuards_) {
            holderGuards_ = BitVector::Create(arena_, s.registerCount);
        }
        if (!guarded) {
            holderGuards_->ClearAll();
            guarded = true;
        }
        holderGuards_->SetBit(static_cast<uint32_t>(at.reg));
        busy_.SetBit(static_cast<uint32_t>(at.reg));
    });
    return guarded;
}

bool RaSpillWalk::GuardedAtEntry(uint32_t v, const McBlock& block) const {
    const uint32_t first = s_.FirstOf(v);
    for (uint32_t k = 0; k < s_.DwordsOf(v); ++k) {
        if (!live_.Contains(first + k)) {
            continue;
        }
        const RegLocation at = s_.ExpectedEntryLocation(first + k, block);
        if (at.lane == 0 && waitGuards_->TestBit(static_cast<uint32_t>(at.reg))) {
            return true;
        }
    }
    return false;
}

void RaSpillWalk::AddWholeQuadWrites(const McBlock& block) {
    McRaSpiller& s = s_;
    if (!waitGuards_) {
        waitGuards_ = BitVector::Create(arena_, s.registerCount);
    }
    if (!guarded_) {
        waitGuards_->ClearAll();
        guarded_ = true;
    }
    const bool wholeQuad = block.flags.Has(McBlockFlag::WholeQuad);
    for (const McInst* inst : block.Insts()) {
        if (!inst->IsLive() || !inst->Info() || (!wholeQuad && !WritesOtherLanes(inst))) {
            continue;
        }
        const McRaInstInfo& info = RaInfo(*inst);
        for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
            const McOperand* dst = inst->GetDst(d);
            if (!dst || !s.InFile(dst->kind)) {
                continue;
            }
            int32_t location = info.Location(d);
            if (location == McRaInstInfo::kSpillTemp || location == McRaInstInfo::kMergeReloadTemp) {
                location = s.ReservedTemp(location);
            }
            const RegLocation at = DecodeLocation(location);
            if (at.IsAssigned()) {
                waitGuards_->SetRange(static_cast<uint32_t>(at.reg),
                                      std::min(dst->Dwords(), s.registerCount - static_cast<uint32_t>(at.reg)));
            }
        }
    }
}

void RaSpillWalk::EnterFromOne(McBlock& block, McBlock& pred, bool provisional) {
    McRaSpiller& s = s_;
    live_.Assign(ExitSet(pred));
    const SparseBitSet& entry = EntrySet(block);
    ArenaVector<uint32_t> members(arena_);
    for (uint32_t v : live_) {
        members.PushBack(v);
    }
    for (uint32_t v : members) {
        if (!entry.Contains(v)) {
            RemoveFromLive(v);
        }
    }
    const bool single = s.file == RegFile::Vector || !provisional;
    for (uint32_t v : members) {
        if (!live_.Contains(v) || v >= s.numbers) {
            continue;
        }
        const uint32_t first = s.FirstOf(v);
        const uint32_t n = s.DwordsOf(v);
        const RaReplacement* replacement = s.CurrentDef(pred, first);
        bool flag = provisional;
        bool drop = false;
        if (provisional && n > 1) {
            for (uint32_t k = 0; k < n; ++k) {
                drop |= !live_.Contains(first + k);
            }
        }
        if (!provisional && !replacement) {
            flag = false;
        }
        if (!drop && replacement && !single) {
            drop = true;
        } else if (!drop && replacement) {
            s.SetEntryDef(block, first, replacement->inst, flag);
            s.SetCurrentDef(block, first, replacement->inst, flag);
        }
        // A scalar exec save that was loaded again on the way starts the loop out of registers like an unpinned value:
        // the header keeps no record of the reload, so it would expect the save in its definition's registers, which
        // another value may hold by now.
        if (drop) {
            if (s.slots[v].pins == 0 || (!single && IsMovableExecSave(v))) {
                RemoveFromLive(v);
            } else if (single && replacement) {
                s.SetEntryDef(block, first, replacement->inst, flag);
                s.SetCurrentDef(block, first, replacement->inst, flag);
            }
        }
    }
}

void RaSpillWalk::EnterFunction(McBlock& block) {
    McRaSpiller& s = s_;
    live_.Assign(EntrySet(block));
    // A value defined in the function that is live on entry is read on some path before any definition: the jumps of
    // the whole wave, which the scalar file follows, can reach a reader past the definition that dominates it on the
    // ordinary edges. No register holds it on entry, so it starts out of registers.
    ArenaVector<uint32_t> undefined(arena_);
    for (uint32_t v : live_) {
        if (v < s.numbers && s.FirstOf(v) >= s.unit.baseCount[s.file] && s.slots[s.FirstOf(v)].def) {
            undefined.PushBack(v);
        }
    }
    for (uint32_t v : undefined) {
        RemoveFromLive(v);
    }
    for (uint32_t v : live_) {
        if (v >= s.numbers) {
            continue;
        }
        const uint32_t first = s.FirstOf(v);
        if (s.slots[first].location.reg != static_cast<int16_t>(first)) {
            for (uint32_t k = 0; k < s.DwordsOf(v) && first + k < s.numbers; ++k) {
                s.slots[first + k].location = {static_cast<int16_t>(first + k), 0};
            }
        }
    }
}

// A value starts the join in registers when every predecessor left it there, all of it; the vector file joins
// different reloads of it in a new phi.
void RaSpillWalk::EnterJoin(McBlock& block) {
    McRaSpiller& s = s_;
    SparseBitSet& entry = EntrySet(block);
    ArenaVector<uint32_t> members(arena_);
    for (uint32_t v : entry) {
        members.PushBack(v);
    }
    for (uint32_t v : members) {
        if (live_.Contains(v) || !entry.Contains(v) || v >= s.numbers) {
            continue;
        }
        const uint32_t first = s.FirstOf(v);
        const uint32_t n = s.DwordsOf(v);
        uint32_t mask = 0;
        for (uint32_t k = 0; k < n && k < 32; ++k) {
            mask |= (entry.Contains(first + k) ? 1u : 0u) << k;
        }
        bool reloaded = false;
        bool same = true;
        bool flagged = false;
        bool givenUp = false;
        McInst* firstReplacement = nullptr;
        for (uint32_t j = 0; j < s.NumPreds(block) && !givenUp; ++j) {
            McBlock& pred = *s.Pred(block, j);
            if (!s.IsProcessed(pred)) {
                // It has not left anything in registers yet; its end is matched to this entry when it is walked.
                givenUp = true;
                break;
            }
            const RaReplacement* replacement = s.CurrentDef(pred, first);
            McInst* r = replacement ? replacement->inst : nullptr;
            if (j == 0) {
                firstReplacement = r;
            } else if (r != firstReplacement) {
                same = false;
            }
            flagged |= replacement && replacement->provisional;
            if (r) {
                if (IsScalar()) {
                    givenUp = true;
                    break;
                }
                reloaded = true;
            }
            const SparseBitSet& exit = ExitSet(pred);
            bool partial = false;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t u = first + k;
                if (u >= exit.Universe() || !exit.Contains(u)) {
                    mask &= ~(1u << k);
                    partial = true;
                }
            }
            givenUp |= n == 1 ? partial : mask == 0 || partial;
        }
        if (givenUp) {
            continue;
        }
        if (reloaded && same) {
            s.SetEntryDef(block, first, firstReplacement, flagged);
            s.SetCurrentDef(block, first, firstReplacement, flagged);
            live_.InsertRange(first, n);
        } else if (reloaded) {
            newPhis_.PushBack(first);
            for (uint32_t k = 0; k < n; ++k) {
                entry.TestAndClear(first + k);
            }
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                if (mask >> k & 1) {
                    live_.Insert(first + k);
                } else {
                    entry.TestAndClear(first + k);
                }
            }
        }
    }
}

void RaSpillWalk::PlaceEntryValues(McBlock& block) {
    McRaSpiller& s = s_;
    SparseBitSet& entry = EntrySet(block);
    entry.Clear();
    ArenaVector<uint32_t> members(arena_);
    for (uint32_t v : live_) {
        members.PushBack(v);
    }
    for (uint32_t v : members) {
        if (v >= s.bound || v >= entry.Universe()) {
            break;
        }
        if (!live_.Contains(v)) {
            continue;
        }
        const uint32_t first = s.FirstOf(v);
        if (IsScalar() && spillSet_.TestBit(first)) {
            for (uint32_t k = 0; k < s.DwordsOf(v); ++k) {
                RemoveFromLive(first + k);
            }
            continue;
        }
        const RegLocation at = s.ExpectedEntryLocation(v, block);
        const auto reg = static_cast<uint32_t>(at.reg);
        if (guarded_ && at.lane < 1 && GuardedAtEntry(v, block)) {
            // It is reloaded where it is read, from memory that the whole-quad block has not touched.
            for (uint32_t k = 0; k < s.DwordsOf(v); ++k) {
                RemoveFromLive(s.FirstOf(v) + k);
            }
            continue;
        }
        if (at.lane < 1) {
            if (busy_.TestBit(reg) && reg < s.allocatable && s.owners[reg] >= 0) {
                s.Pin(McRaSpiller::EntryConflicts, static_cast<uint32_t>(s.owners[reg]));
                s.Pin(McRaSpiller::EntryConflicts, v);
            }
            busy_.SetBit(reg);
            if (reg < s.allocatable) {
                s.owners[reg] = static_cast<int32_t>(v);
            }
            s.slots[v].location = {at.reg, 0};
        } else {
            laneHolders_->SetBit(reg);
            LaneSet(reg).SetBit(at.lane - 1u);
            busy_.SetBit(reg);
            if (reg < s.allocatable) {
                s.owners[reg] = static_cast<int32_t>(v);
            }
        }
        entry.Insert(v);
    }
    live_.Assign(entry);
    deadRegs_.Clear();
    deadNumbers_.Clear();
}

void RaSpillWalk::DropPhi(McInst& phi) {
    s_.writer->SpillIncoming(phi, [&](uint32_t src) { return s_.PhiSourceInRegisters(phi, src); });
    for (uint32_t i = 0; i < phi.NumSrcs(); ++i) {
        if (McInst* copy = phi.SrcDef(i); copy && s_.InFile(phi.SrcKind(i))) {
            copy->flags.Set(McFlag::Dead);
        }
    }
    phi.flags.Set(McFlag::Dead);
}

void RaSpillWalk::PlaceExistingPhis(McBlock& block) {
    McRaSpiller& s = s_;
    for (McInst* phi = block.FirstInst(); phi && phi->IsPhi();) {
        McInst* next = phi->Next();
        if (!phi->IsLive() || phi->GetDstKind() != s.NewValueKind() || !phi->Info()) {
            phi = next;
            continue;
        }
        bool inRegisters = true;
        for (uint32_t i = 0; i < phi->NumSrcs() && inRegisters; ++i) {
            if (!phi->SrcIsImm(i) && s.InFile(phi->SrcKind(i))) {
                inRegisters = s.PhiSourceInRegisters(*phi, i);
            }
        }
        const auto v = static_cast<uint32_t>(phi->GetDst()->number);
        const uint32_t n = phi->GetDst()->Dwords();
        const int32_t reg = inRegisters ? s.ChooseRegister(v, n, RaInfo(*phi).Constraint().alignment, &live_, &busy_,
                                                           IsScalar(), true, false)
                                        : -1;
        if (reg < 0) {
            DropPhi(*phi);
            phi = next;
            continue;
        }
        RaInfo(*phi).SetLocation(0, reg);
        for (uint32_t k = 0; k < n && v + k < s.numbers; ++k) {
            Occupy(v + k, static_cast<uint32_t>(reg) + k, 0, nullptr);
            if (IsScalar() && s.slots[v + k].pins == 0) {
                s.Pin(McRaSpiller::GroupPins, v + k);
            }
            if (RaInfo(*phi).IsDstDwordDead(0, k)) {
                deadRegs_.PushBack(static_cast<uint32_t>(reg) + k);
                deadNumbers_.PushBack(v + k);
            }
        }
        phi = next;
    }
    if (IsScalar()) {
        s.DrainPinSet(McRaSpiller::GroupPins);
    }
}

void RaSpillWalk::PlaceNewPhis(McBlock& block) {
    McRaSpiller& s = s_;
    const McBlock* header = block.region ? block.region->head : nullptr;
    for (uint32_t first : newPhis_) {
        const RaValueSlot& slot = s.slots[first];
        const McOperand& value = *slot.def->GetDst(slot.dst);
        const uint32_t n = value.Dwords();
        const uint32_t alignment = std::max<uint32_t>(RaInfo(*slot.def).Constraint(slot.dst).alignment, 1);
        const std::optional<size_t> run = AlignedRangeAlloc(busy_, 0, n, alignment);
        if (s.NewPhiBlocked(block, first) || (header && RaInfo(*header).headerMark) || !run) {
            break;
        }
        const auto reg = static_cast<uint32_t>(*run);
        for (uint32_t k = 0; k < n; ++k) {
            Occupy(first + k, reg + k, 0, nullptr);
            EntrySet(block).Insert(first + k);
        }
        McInst* phi = CreateMcInst(s.compiler, McOp::Phi);
        phi->SetDst(0, s.NewValueKind(), s.unit.NewValue(s.file, n, true), value.size);
        for (uint32_t j = 0; j < s.NumPreds(block); ++j) {
            McBlock& pred = *s.Pred(block, j);
            const RaReplacement* replacement = s.IsProcessed(pred) ? s.CurrentDef(pred, first) : nullptr;
            McOperand* source = replacement ? replacement->inst->GetDst() : slot.def->GetDst(slot.dst);
            phi->SetSrcSlice(j, source, 0, value.size);
        }
        phi->flags.Clear(McFlag::Dead);
        block.Prepend(phi);
        s.SetCurrentDef(block, first, phi, false);
        McRaInstInfo& info = NewInstInfo(s.compiler, *phi);
        info.SetLocation(0, static_cast<int32_t>(reg));
        info.spill = arena_.New<McRaSpillRecord>(McRaSpillRecord{static_cast<int32_t>(first), -1});
        s.madePhis.PushBack(phi);
    }
}

void RaSpillWalk::ReleaseDeadDwords() {
    for (uint32_t i = 0; i < deadRegs_.Size(); ++i) {
        busy_.ClearBit(deadRegs_[i]);
        RemoveFromLive(deadNumbers_[i]);
    }
}

// Instructions.

void RaSpillWalk::Walk(McBlock& block, McInst& inst) {
    McRaSpiller& s = s_;
    McRaInstInfo& info = RaInfo(inst);
    if (inst.Is(McOp::Call)) {
        s.EvictCallClobbered(inst, busy_, live_);
    }
    if (!info.HasFileOperands(s.file)) {
        return;
    }
    // The reserved temporaries are saved from here on no longer.
    if (inst.Is(McOp::CalleeRestore) && (!IsScalar() || ScalarSpillClausesOn(s.ra))) {
        if (const int32_t reg = s.ReservedTemp(McRaInstInfo::kSpillTemp); reg >= 0) {
            busy_.ClearBit(static_cast<uint32_t>(reg));
        }
        if (const int32_t reg = s.ReservedTemp(McRaInstInfo::kMergeReloadTemp); reg >= 0 && !IsScalar()) {
            busy_.ClearBit(static_cast<uint32_t>(reg));
        }
    }
    releases_.Clear();
    deadRegs_.Clear();
    deadNumbers_.Clear();
    const bool broken = !s.ReleaseBrokenTuples(inst, busy_, live_);
    const bool grouped = info.linkedPhi != nullptr;

    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const int32_t v = s.SrcNumber(inst, i);
        if (v < 0) {
            continue;
        }
        const uint32_t first = s.FirstOf(static_cast<uint32_t>(v));
        for (uint32_t k = 0; k < s.DwordsOf(static_cast<uint32_t>(v)); ++k) {
            s.Pin(McRaSpiller::InstructionPins, first + k);
            if (info.IsKeepThroughDef(i)) {
                s.Pin(McRaSpiller::KeptSources, first + k);
            }
        }
    }
    BringBackSources(block, inst, broken, grouped);

    const McOperandKind firstKind = inst.SrcKind(0);
    const bool scalarGroup =
        firstKind == Kind::ScalarReg || firstKind == Kind::VirtualScalar || firstKind == Kind::VirtualLaneMask;
    if (grouped && (!IsScalar() || scalarGroup)) {
        s.DeferInstructionPins();
    } else {
        s.DrainPinSet(McRaSpiller::InstructionPins);
    }

    tied_.ClearAll();
    for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
        const McOperand* dst = inst.GetDst(d);
        if (!dst || !s.InFile(dst->kind)) {
            continue;
        }
        const RaDecodedConstraint constraint = s.DestinationConstraint(inst, d, false);
        if (constraint.valid && constraint.binding && constraint.sourceUnit >= 0) {
            tied_.SetBit(static_cast<uint32_t>(constraint.sourceUnit));
        }
    }
    s.ReleasePending(releases_, busy_, tied_, false);
    if (inst.Is(McOp::CalleeSave)) {
        s.ReserveRegisters(busy_, true);
    }
    if (info.Has(RaFlag::NoRegisterDst)) {
        return;
    }
    BitVector& target = TargetRegisters(inst);
    if (info.Has(RaFlag::SpillCode) || info.Has(RaFlag::ScratchReload)) {
        return;
    }
    PlaceDsts(inst, target);
    s.DrainPinSet(McRaSpiller::InstructionPins);
    s.DrainPinSet(McRaSpiller::KeptSources);
    s.ReleasePending(releases_, busy_, tied_, true);
    ReleaseDeadDwords();
}

void RaSpillWalk::BringBackSources(McBlock& block, McInst& inst, bool broken, bool grouped) {
    McRaSpiller& s = s_;
    McRaInstInfo& info = RaInfo(inst);
    const bool mayFail = grouped && !IsScalar();
    handled_.Clear();
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const int32_t number = s.SrcNumber(inst, i);
        if (number < 0) {
            continue;
        }
        const auto v = static_cast<uint32_t>(number);
        RaValueSlot& slot = s.slots[v];
        const uint32_t first = s.FirstOf(v);
        handled_.PushBack(first);
        bool missing = false;
        for (uint32_t k = 0; k < SrcDwords(inst, i); ++k) {
            missing |= v + k >= s.numbers || !live_.Contains(v + k);
        }
        McInst* replacement = nullptr;
        if (!missing) {
            const RaReplacement* current = s.CurrentDef(block, first);
            replacement = current ? current->inst : nullptr;
        } else if (broken) {
            continue;
        } else {
            McInst* before = &inst;
            const auto* store = inst.TryAs<McBufferInst>();
            if (!IsScalar() && inst.Is(McOp::BufferStoreDword) && info.spill && store->offsetEnable && inst.SrcDef(0)) {
                before = inst.SrcDef(0);
            }
            const bool recomputable = RaInfo(*slot.def).Has(RaFlag::Rematerialised);
            auto bringBack = [&](bool fail) {
                return recomputable ? s.MaterialiseCopy(*slot.def, inst, &live_, &busy_, fail)
                                    : s.ReloadValue(*slot.def, slot.dst, before, nullptr, live_, busy_, -1, fail);
            };
            replacement = bringBack(true);
            // Where no aligned block is left, the sources still to come, and then the exec saves that the
            // instruction does not read, make room for this one.
            if (!replacement && !mayFail && EvictLaterSources(inst, i)) {
                replacement = bringBack(true);
            }
            if (!replacement && !mayFail && EvictExecSavesFor(first)) {
                replacement = bringBack(true);
            }
            if (!replacement && !mayFail) {
                replacement = bringBack(false);
            }
        }
        if (replacement) {
            inst.ReplaceSrcKeepSlice(i, replacement->GetDst());
        }
        const bool keep = info.IsKeepThroughDef(i);
        if (inst.Is(McOp::VReadlaneB32) && info.spill) {
            const RegLocation at = slot.location;
            if (info.IsSrcDwordDying(i, 0) && at.IsAssigned()) {
                const auto reg = static_cast<uint32_t>(at.reg);
                if (at.lane >= 1 && laneHolders_) {
                    BitVector& lanes = LaneSet(reg);
                    lanes.ClearBit(at.lane - 1u);
                    if (lanes.IsEmpty()) {
                        laneHolders_->ClearBit(reg);
                        releases_.PushBack({reg, keep});
                    }
                } else {
                    releases_.PushBack({reg, keep});
                }
                RemoveFromLive(v);
            }
        } else if (!grouped) {
            for (uint32_t k = 0; k < SrcDwords(inst, i); ++k) {
                if (info.IsSrcDwordDying(i, k) && v + k < s.numbers && s.slots[v + k].location.IsAssigned()) {
                    RemoveFromLive(v + k);
                    releases_.PushBack({static_cast<uint32_t>(s.slots[v + k].location.reg), keep});
                }
            }
        }
    }
}

bool RaSpillWalk::OnlyPinnedHere(uint32_t v) const {
    const uint32_t here =
        (s_.InPinSet(McRaSpiller::InstructionPins, v) ? 1u : 0u) + (s_.InPinSet(McRaSpiller::KeptSources, v) ? 1u : 0u);
    return s_.slots[v].pins == here;
}

bool RaSpillWalk::EvictLaterSources(const McInst& inst, uint32_t src) {
    McRaSpiller& s = s_;
    bool evicted = false;
    for (uint32_t j = src + 1; j < inst.NumSrcs(); ++j) {
        const int32_t number = s.SrcNumber(inst, j);
        if (number < 0) {
            continue;
        }
        const uint32_t first = s.FirstOf(static_cast<uint32_t>(number));
        const uint32_t width = s.DwordsOf(static_cast<uint32_t>(number));
        if (std::find(handled_.begin(), handled_.end(), first) != handled_.end()) {
            continue;
        }
        bool movable = true;
        for (uint32_t k = 0; k < width && movable; ++k) {
            const uint32_t u = first + k;
            movable = u < s.numbers && live_.Contains(u) && s.slots[u].location.IsAssigned() &&
                      s.slots[u].location.lane == 0 && OnlyPinnedHere(u);
        }
        if (!movable) {
            continue;
        }
        for (uint32_t k = 0; k < width; ++k) {
            s.EvictRange(s.slots[first + k].location.reg, 1, busy_, live_);
        }
        evicted = true;
    }
    return evicted;
}

bool RaSpillWalk::IsMovableExecSave(uint32_t v) const {
    McRaSpiller& s = s_;
    const RaValueSlot& slot = s.slots[v];
    if (!IsScalar() || !slot.def || slot.pins != 1 || !RaInfo(*slot.def).IsPinnedIn(s.file) ||
        s.InPinSet(McRaSpiller::InstructionPins, v) || !live_.Contains(v) || slot.location.lane != 0) {
        return false;
    }
    const McInst& def = *slot.def;
    for (uint32_t i = 0; i < def.NumSrcs(); ++i) {
        if (def.SrcKind(i) == McOperandKind::Exec) {
            return true;
        }
    }
    for (uint32_t d = 0; d < def.NumDsts(); ++d) {
        if (def.GetDst(d) && def.GetDst(d)->kind == McOperandKind::Exec) {
            return true;
        }
    }
    return false;
}

bool RaSpillWalk::AnyBlockTakeable(uint32_t n, uint32_t alignment, const BitVector& taken) const {
    const uint32_t align = std::max(alignment, 1u);
    for (uint32_t r = 0; r + n <= s_.allocatable; r += align) {
        if (s_.CanTakeRange(static_cast<int32_t>(r), n, taken)) {
            return true;
        }
    }
    return false;
}

bool RaSpillWalk::EvictExecSavesFor(uint32_t first) {
    McRaSpiller& s = s_;
    if (!IsScalar()) {
        return false;
    }
    // The save that holds a register, with the value it holds there.
    const auto saveAt = [&](uint32_t q) -> int32_t {
        const int32_t owner = busy_.TestBit(q) ? s.owners[q] : -1;
        return owner >= 0 && s.slots[owner].location == RegLocation{static_cast<int16_t>(q), 0} &&
                       IsMovableExecSave(static_cast<uint32_t>(owner))
                   ? owner
                   : -1;
    };
    const RaValueSlot& slot = s.slots[first];
    const uint32_t n = s.DwordsOf(first);
    const uint32_t align = std::max<uint32_t>(RaInfo(*slot.def).Constraint(slot.dst).alignment, 1);
    int32_t best = -1;
    uint32_t fewest = n + 1;
    for (uint32_t r = 0; r + n <= s.allocatable; r += align) {
        uint32_t saves = 0;
        bool usable = true;
        for (uint32_t q = r; q < r + n && usable; ++q) {
            if (!busy_.TestBit(q) || s.owners[q] < 0) {
                continue;
            }
            const auto owner = static_cast<uint32_t>(s.owners[q]);
            if (saveAt(q) >= 0) {
                ++saves;
            } else if (s.slots[owner].pins != 0) {
                usable = false;
            }
        }
        // Evicting the saves must leave a block that the choice of registers can then take.
        if (usable && saves > 0 && saves < fewest) {
            BitVector& trial = *s.unavailable;
            trial.Assign(busy_);
            for (uint32_t q = r; q < r + n; ++q) {
                if (saveAt(q) >= 0) {
                    trial.ClearBit(q);
                }
            }
            if (s.CanTakeRange(static_cast<int32_t>(r), n, trial)) {
                best = static_cast<int32_t>(r);
                fewest = saves;
            }
        }
    }
    if (best < 0) {
        return false;
    }
    for (auto q = static_cast<uint32_t>(best); q < static_cast<uint32_t>(best) + n; ++q) {
        if (const int32_t save = saveAt(q); save >= 0) {
            // All of it goes, so that no part of a mask is left behind in registers.
            const uint32_t base = s.FirstOf(static_cast<uint32_t>(save));
            for (uint32_t k = 0; k < s.DwordsOf(static_cast<uint32_t>(save)); ++k) {
                if (const RegLocation at = s.slots[base + k].location; at.IsAssigned() && live_.Contains(base + k)) {
                    s.EvictRange(at.reg, 1, busy_, live_);
                }
            }
        }
    }
    return true;
}

// An instruction that writes inactive lanes must leave alone every register that holds a live value in any lane.
BitVector& RaSpillWalk::TargetRegisters(McInst& inst) {
    McRaSpiller& s = s_;
    if (IsScalar() || !inst.Has(McFlag::WritesInactiveLanes)) {
        return busy_;
    }
    if (!saveSet_) {
        saveSet_ = SparseBitSet::Create(arena_, s.numbers);
        saveRegs_ = BitVector::Create(arena_, s.registerCount);
    }
    saveSet_->Assign(live_);
    if (const SparseBitSet* through = RaInfo(inst).liveThrough) {
        for (uint32_t v : *through) {
            if (v < s.numbers) {
                saveSet_->Insert(v);
            }
        }
    }
    saveRegs_->ClearAll();
    s.ReserveRegisters(*saveRegs_, true);
    ArenaVector<uint32_t> members(arena_);
    for (uint32_t v : *saveSet_) {
        members.PushBack(v);
    }
    for (uint32_t v : members) {
        if (!live_.Contains(v)) {
            s.Pin(McRaSpiller::InstructionPins, v);
        }
        const RegLocation at = s.slots[v].location;
        if (!at.IsAssigned() ||
            (at.lane == 0 && (static_cast<uint32_t>(at.reg) >= s.allocatable || s.owners[at.reg] < 0))) {
            saveSet_->TestAndClear(v);
            continue;
        }
        const auto reg = static_cast<uint32_t>(at.reg);
        saveRegs_->SetBit(reg);
        if (s.slots[v].def && s.slots[v].def->Is(McOp::VWritelaneB32) && laneHolders_ && at.lane >= 1) {
            laneHolders_->SetBit(reg);
            LaneSet(reg).SetBit(at.lane - 1u);
        }
    }
    // What lanes that left by a divergent jump wait with at a join walked already holds no register here, and the
    // live-through set no longer names it in one; the result keeps clear of the registers the join took.
    if (!entryRegisters_.Empty() && inst.Block()) {
        ForEachWaitingJoin(*inst.Block(), [&](const McBlock& join) {
            if (const BitVector* entry = entryRegisters_[join.Number()]; entry && s.IsProcessed(join)) {
                saveRegs_->Or(*entry);
            }
        });
    }
    return *saveRegs_;
}

void RaSpillWalk::PlaceDsts(McInst& inst, BitVector& target) {
    McRaSpiller& s = s_;
    McRaInstInfo& info = RaInfo(inst);
    for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
        const McOperand* dst = inst.GetDst(d);
        if (!dst) {
            continue;
        }
        if (dst->kind == s.FixedKind()) {
            info.SetLocation(d, dst->number);
            continue;
        }
        if (dst->kind != s.NewValueKind() || dst->number < 0) {
            continue;
        }
        const auto v = static_cast<uint32_t>(dst->number);
        const uint32_t n = dst->Dwords();
        const RaDecodedConstraint constraint = s.DestinationConstraint(inst, d, false);
        int32_t reg;
        uint16_t lane = 0;
        const bool mayEvictPinned = !info.IsPinnedIn(s.file);
        if (!constraint.valid || !constraint.binding) {
            if (inst.Is(McOp::VWritelaneB32) && laneHolders_) {
                if (const auto free = FreeLane()) {
                    reg = static_cast<int32_t>(free->first);
                    lane = static_cast<uint16_t>(free->second + 1);
                } else {
                    reg = s.ChooseRegister(v, 1, 1, &live_, &target, true, mayEvictPinned, false);
                    laneHolders_->SetBit(static_cast<uint32_t>(reg));
                    LaneSet(static_cast<uint32_t>(reg)).ClearAll();
                    lane = 1;
                }
                LaneSet(static_cast<uint32_t>(reg)).SetBit(lane - 1u);
            } else {
                // A wide scalar result that every aligned block splits with a pinned value has the exec saves there
                // make room, as a wide source does.
                if (IsScalar() && n > 1 && !AnyBlockTakeable(n, info.Constraint(d).alignment, target)) {
                    EvictExecSavesFor(v);
                }
                reg =
                    s.ChooseRegister(v, n, info.Constraint(d).alignment, &live_, &target, true, mayEvictPinned, false);
            }
        } else {
            const RaDecodedConstraint located = s.DestinationConstraint(inst, d, true);
            reg = located.reg;
            if (reg < 0 || s.HeldByWaitingLanes(reg, n)) {
                // The tied source is in no register, so the destination would be; or it is where lanes that wait
                // elsewhere hold their values.
                s.ra.FailOutOfRegisters();
            }
            if (info.Constraint(d).kind == McRaDstConstraint::Kind::FixedRegister) {
                s.EvictRange(reg, n, busy_, live_);
            }
        }
        for (uint32_t k = 0; k < n && v + k < s.numbers; ++k) {
            const auto r = static_cast<uint32_t>(reg) + k;
            Occupy(v + k, r, lane, &target);
            if (saveSet_ && &target == saveRegs_) {
                saveSet_->Insert(v + k);
            }
            if (info.IsDstDwordDead(d, k)) {
                deadRegs_.PushBack(r);
                deadNumbers_.PushBack(v + k);
            }
        }
        info.SetLocation(d, EncodeLocation(s.slots[v].location));
    }
}

void InsertSpillCode(McRegAllocator& ra) {
    auto* spiller = ra.arena.New<McRaSpiller>(ra, ra.file);
    spiller->SpillAndAssign();
}

void McRaSpiller::SpillAndAssign() {
    RaSpillWalk(*this).Run();
}

}  // namespace yub::sc
