// Lowers scalar pressure by loading wide scalar values again next to their readers, where keeping them would leave too
// many values live. A backward walk over each block chooses the loads whose results are live where the pressure is
// too high; each reader of a chosen load then reads a copy of it made right before it, one copy serving a run of
// readers up to the next scalar definition; last, each copy loads only the dwords that its readers take.
//
// The load itself stays; phis go on reading it. The file is numbered anew at the end.
//
// A kill that leaves no lane alive may jump to the exit from where it stands, past whatever the way through would
// have loaded into registers again; so where the function kills, the exit reads the loads themselves, whose spill
// code keeps them wherever the wave comes from.

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/prepare/constraints.h"
#include "compiler/mcpasses/regalloc/queries.h"
#include "compiler/mcpasses/regalloc/spill/spiller.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMinRematDwords = 4;
constexpr uint32_t kMaxRematDwords = 16;
// Registers left for what the loads' readers and addresses need besides.
constexpr uint32_t kRematHeadroom = 12;

// A read of a copy.
struct RaCopyUse {
    McInst* inst;
    uint32_t src;
};

// A copy of a chosen load and what reads it.
struct RaCopySlot {
    McInst* load = nullptr;
    McInst* copy = nullptr;
    ArenaVector<RaCopyUse> uses;  // Clearing the slot keeps its arena.
};

class ScalarLoadRemat {
public:
    ScalarLoadRemat(McRegAllocator& ra, uint32_t estimate)
        : ra_(ra),
          blocks_(ra.unit->blocks.scalar),
          count_(ra.unit->valueCount.scalar),
          live_(count_, false, ra.arena),
          removed_(count_, false, ra.arena),
          defs_(count_, RaDef{}, ra.arena),
          candidates_(ra.arena),
          useCounts_(ra.arena),
          chosen_(ra.arena) {
        // With fewer registers than the headroom no pressure passes the limit, unless the estimate sets it.
        const uint32_t allocatable = ra.budget.Limit(RegFile::Scalar);
        limit_ = allocatable >= kRematHeadroom ? allocatable - kRematHeadroom : std::numeric_limits<uint32_t>::max();
        if (ra.IsOn(Option::LimitRematerialisationByEstimate)) {
            limit_ = std::min(limit_, estimate);
        }
    }

    void Run() {
        RecordDefinitions();
        CollectCandidates();
        if (!candidates_.empty()) {
            Choose();
            if (!chosen_.empty()) {
                Rewrite();
            }
        }
        for (McBlock* block : blocks_) {
            for (McInst* inst : block->Insts()) {
                McRaInstInfo& info = RaInfo(*inst);
                info.ClearDyingSrcs();
                info.flags.Clear(RaFlag::Rematerialised);
            }
        }
    }

    bool Changed() const { return !chosen_.empty(); }

private:
    struct RaDef {
        McInst* inst = nullptr;
        uint32_t dst = 0;
    };

    bool IsCandidate(const McInst& inst) const {
        if (!inst.Is(McOp::SLoadDwordx, McOp::SBufferLoadDwordx) || inst.NumDsts() != 1 || !inst.GetDst()) {
            return false;
        }
        const McFunc& func = ra_.func;
        if (&inst == func.ScratchRsrcInst() || &inst == func.ScratchOffsetInst() || &inst == func.TerminalOperand() ||
            &inst == func.ReservedVgpr()) {
            return false;
        }
        // A coherent load may see a store in between; a physical register may hold something else at the reader.
        if (const auto* smem = inst.TryAs<McSmemInst>();
            !smem || smem->glc || inst.Has(McFlag::Volatile) || inst.Has(McFlag::NoRematerialize)) {
            return false;
        }
        for (uint32_t j = 0; j < inst.NumSrcs(); ++j) {
            const McOperandKind kind = inst.SrcKind(j);
            if ((kind != McOperandKind::VirtualScalar && kind != McOperandKind::Immediate) ||
                (inst.SrcDef(j) && inst.SrcDef(j) == func.ScratchRsrcInst())) {
                return false;
            }
        }
        const uint32_t dwords = inst.GetDst()->Dwords();
        return inst.GetDstKind() == McOperandKind::VirtualScalar && dwords >= kMinRematDwords &&
               dwords <= kMaxRematDwords;
    }

    void RecordDefinitions() {
        for (McBlock* block : blocks_) {
            for (McInst* inst : block->Insts()) {
                for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                    const McOperand* value = inst->GetDst(d);
                    if (!value || FileOf(value->kind) != RegFile::Scalar || value->number < 0) {
                        continue;
                    }
                    for (uint32_t k = 0; k < value->Dwords(); ++k) {
                        if (const uint32_t unit = value->number + k; unit < count_) {
                            defs_[unit] = {inst, d};
                        }
                    }
                }
            }
        }
    }

    // The unit a source reads, when it is one of this file's values.
    int32_t UnitOf(const McInst& inst, uint32_t src) const {
        const int32_t unit = SrcUnit(inst, src, RegFile::Scalar);
        return unit >= 0 && static_cast<uint32_t>(unit) < count_ ? unit : -1;
    }

    bool ReadsUndefined(uint32_t unit) const { return defs_[unit].inst && defs_[unit].inst->Is(McOp::Undefined); }

    void CollectCandidates() {
        for (uint32_t b = blocks_.Size(); b-- > 0;) {
            for (McInst* inst : blocks_[b]->Insts()) {
                if (IsCandidate(*inst)) {
                    candidates_.push_back(inst);
                    useCounts_[inst->Id()] = 0;
                    RaInfo(*inst).flags.Set(RaFlag::Rematerialised);
                }
                // An instruction counts once as a reader of each load, however many of its dwords it reads.
                std::array<const McInst*, 2> recent{};
                for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
                    if (UnitOf(*inst, j) < 0) {
                        continue;
                    }
                    const McInst* def = inst->SrcDef(j);
                    if (def == recent[0]) {
                        continue;
                    }
                    if (def == recent[1]) {
                        std::swap(recent[0], recent[1]);
                        continue;
                    }
                    if (const auto found = useCounts_.find(def->Id()); found != useCounts_.end()) {
                        ++found->second;
                    }
                    recent = {def, recent[0]};
                }
            }
        }
        std::ranges::sort(candidates_, [&](const McInst* a, const McInst* b) {
            const uint32_t countA = useCounts_.at(a->Id());
            const uint32_t countB = useCounts_.at(b->Id());
            if (countA != countB) {
                return countA < countB;
            }
            if (a->GetDst()->Dwords() != b->GetDst()->Dwords()) {
                return a->GetDst()->Dwords() > b->GetDst()->Dwords();
            }
            return a->Id() < b->Id();
        });
    }

    void MakeLive(uint32_t unit) {
        if (!live_[unit]) {
            live_[unit] = true;
            ++pressure_;
        }
    }

    void MakeDead(uint32_t unit) {
        if (live_[unit]) {
            live_[unit] = false;
            --pressure_;
        }
    }

    void Choose() {
        for (McBlock* block : blocks_) {
            std::fill(live_.begin(), live_.end(), false);
            pressure_ = 0;
            if (const SparseBitSet* out = RaInfo(*block).liveOut) {
                for (const uint32_t unit : *out) {
                    if (unit < count_ && !removed_[unit]) {
                        MakeLive(unit);
                    }
                }
            }
            for (McInst* inst = block->LastInst(); inst && !inst->IsPhi(); inst = inst->Prev()) {
                for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                    const McOperand* value = inst->GetDst(d);
                    if (value && FileOf(value->kind) == RegFile::Scalar && value->number >= 0) {
                        for (uint32_t k = 0; k < value->Dwords(); ++k) {
                            if (const uint32_t unit = value->number + k; unit < count_) {
                                MakeDead(unit);
                            }
                        }
                    }
                }
                for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
                    const int32_t unit = UnitOf(*inst, j);
                    if (unit < 0 || ReadsUndefined(unit)) {
                        continue;
                    }
                    for (uint32_t k = 0; k < SrcDwords(*inst, j) && unit + k < count_; ++k) {
                        if (!removed_[unit + k]) {
                            MakeLive(unit + k);
                        }
                    }
                }
                ChooseWhileTooHigh();
            }
        }
    }

    void ChooseWhileTooHigh() {
        for (size_t position = 0; pressure_ > limit_ && position < candidates_.size();) {
            McInst* candidate = candidates_[position];
            const auto first = static_cast<uint32_t>(candidate->GetDst()->number);
            const uint32_t dwords = candidate->GetDst()->Dwords();
            bool isLive = false;
            for (uint32_t k = 0; k < dwords && first + k < count_; ++k) {
                isLive = isLive || live_[first + k];
            }
            if (!isLive) {
                ++position;
                continue;
            }
            candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(position));
            chosen_.insert(candidate);
            for (uint32_t k = 0; k < dwords && first + k < count_; ++k) {
                MakeDead(first + k);
                removed_[first + k] = true;
            }
            // Its copies read what it reads, unless that is a load copied along with it.
            ArenaStdVector<McInst*> work({candidate}, ra_.arena);
            while (!work.empty()) {
                McInst* inst = work.back();
                work.pop_back();
                for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
                    const int32_t unit = UnitOf(*inst, j);
                    if (unit < 0) {
                        continue;
                    }
                    McInst* def = inst->SrcDef(j);
                    if (RaInfo(*def).Has(RaFlag::Rematerialised)) {
                        work.push_back(def);
                        continue;
                    }
                    for (uint32_t k = 0; k < SrcDwords(*inst, j) && unit + k < count_; ++k) {
                        MakeLive(unit + k);
                    }
                }
            }
        }
    }

    // A clone of the load in front of `position`, with clones of the loads that it reads that may be loaded again.
    McInst* CloneBefore(const McInst& load, McInst* position) {
        McInst* clone = load.CloneWithFreshRegs(ra_.compiler);
        NewInstInfo(ra_.compiler, *clone);
        clone->flags.Clear(McFlag::Dead);
        position->Block()->InsertBefore(position, clone);
        MarkMemorySources(ra_, *clone);
        for (uint32_t j = 0; j < clone->NumSrcs(); ++j) {
            const McInst* def = clone->SrcDef(j);
            if (clone->SrcKind(j) == McOperandKind::VirtualScalar && def && def->Info() &&
                RaInfo(*def).Has(RaFlag::Rematerialised)) {
                McInst* feeder = CloneBefore(*def, clone);
                clone->ReplaceSrcKeepSlice(j, feeder->GetDst(SrcDefIndex(*clone, j)));
            }
        }
        RaInfo(*clone).BuildSrcMarks(*clone);
        RaInfo(*clone).flags.Set(RaFlag::Rematerialised);
        return clone;
    }

    static bool KillsMayJumpToExit(const McFunc& func) {
        return std::ranges::any_of(func.Blocks(), [](const McBlock* block) {
            return std::ranges::any_of(block->Insts(), [](const McInst* inst) { return inst->Is(McOp::Killnz); });
        });
    }

    void Rewrite() {
        const McBlock* keptExit = KillsMayJumpToExit(ra_.func) ? ra_.func.ExitBlock() : nullptr;
        for (uint32_t b = blocks_.Size(); b-- > 0;) {
            McBlock& block = *blocks_[b];
            if (&block == keptExit) {
                continue;
            }
            std::array<RaCopySlot, 2> slots;  // The most recent first.
            for (RaCopySlot& slot : slots) {
                slot.uses.Init(ra_.arena);
            }
            for (McInst* inst = block.FirstInst(); inst; inst = inst->Next()) {
                if (inst->IsPhi() || !RaInfo(*inst).Has(RaFlag::ScalarOperands) || inst->Is(McOp::Undefined)) {
                    continue;
                }
                RewriteReads(*inst, slots);
                for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                    const McOperandKind kind = inst->GetDstKind(d);
                    if (inst->GetDst(d) && (kind == McOperandKind::ScalarReg || kind == McOperandKind::VirtualScalar ||
                                            kind == McOperandKind::LiveMask)) {
                        Narrow(slots[0]);
                        Narrow(slots[1]);
                        slots = {};
                        break;
                    }
                }
            }
            Narrow(slots[0]);
            Narrow(slots[1]);
        }
    }

    void RewriteReads(McInst& use, std::array<RaCopySlot, 2>& slots) {
        for (uint32_t j = 0; j < use.NumSrcs(); ++j) {
            const int32_t unit = UnitOf(use, j);
            if (unit < 0) {
                continue;
            }
            const RaDef def = defs_[unit];
            // The copies themselves read loads that they were cloned from only through their own clones.
            if (!def.inst || def.inst != use.SrcDef(j) || !chosen_.contains(def.inst)) {
                continue;
            }
            if (slots[1].load == def.inst) {
                std::swap(slots[0], slots[1]);
            } else if (slots[0].load != def.inst) {
                Narrow(slots[1]);
                slots[1] = std::move(slots[0]);
                slots[0] = {def.inst, CloneBefore(*def.inst, CopyInsertPoint(*use.Block(), use)), {}};
            }
            use.ReplaceSrcKeepSlice(j, slots[0].copy->GetDst(def.dst));
            slots[0].uses.PushBack({&use, j});
        }
        RaInfo(use).BuildSrcMarks(use);
    }

    // Loads only the dwords that the readers of a copy take, in a width that the hardware has.
    static void Narrow(RaCopySlot& slot) {
        if (!slot.copy || slot.uses.Empty()) {
            slot = {};
            return;
        }
        McInst& copy = *slot.copy;
        uint32_t mask = 0;
        for (const RaCopyUse& use : slot.uses) {
            const uint32_t first = use.inst->GetSrcByteOffset(use.src) / 4;
            const uint32_t count = SrcDwords(*use.inst, use.src);
            mask |= (count >= 32 ? ~0u : (1u << count) - 1) << first;
        }
        const uint32_t total = copy.GetDst()->Dwords();
        mask &= total >= 32 ? ~0u : (1u << total) - 1;
        if (mask == 0) {
            slot = {};
            return;
        }
        uint32_t first = static_cast<uint32_t>(std::countr_zero(mask));
        uint32_t end = 32 - static_cast<uint32_t>(std::countl_zero(mask));
        if (!copy.SrcIsImm(1)) {
            first = 0;
        }
        const uint32_t need = end - first;
        const uint32_t size = std::bit_ceil(need);
        if (size > need) {
            const uint32_t extra = size - need;
            if (extra < first) {
                first -= extra;
            } else {
                end += extra - first;
                first = 0;
            }
        }
        if ((first == 0 && end == total) || end > total) {
            slot = {};
            return;
        }
        if (first > 0) {
            copy.SetSrcImm(1, copy.SrcImm(1) + 4 * first);
        }
        const McOperand& value = *copy.GetDst();
        copy.SetDst(0, value.kind, value.number, 4 * (end - first));
        RaInfo(copy).BuildDstConstraints(copy);
        if (first > 0) {
            for (const RaCopyUse& use : slot.uses) {
                use.inst->SetSrcByteOffset(use.src, use.inst->GetSrcByteOffset(use.src) - 4 * first);
                RaInfo(*use.inst).BuildSrcMarks(*use.inst);
            }
        }
        slot = {};
    }

    McRegAllocator& ra_;
    const ArenaVector<McBlock*>& blocks_;
    uint32_t count_;
    uint32_t limit_;
    ArenaStdVector<bool> live_;
    ArenaStdVector<bool> removed_;
    ArenaStdVector<RaDef> defs_;
    uint32_t pressure_ = 0;
    ArenaStdVector<McInst*> candidates_;
    ArenaUnorderedMap<uint32_t, uint32_t> useCounts_;
    ArenaSet<const McInst*> chosen_;
};

}  // namespace

void ReduceScalarLoadPressure(McRegAllocator& ra, uint32_t pressure) {
    ScalarLoadRemat remat(ra, pressure);
    remat.Run();
    if (remat.Changed()) {
        ResetFileState(ra);
    }
}

}  // namespace yub::sc
