// Spill slots are coloured like registers, without an interference graph: a walk over the blocks in the order of the
// liveness, backwards through each, records the last reload of every slot and the blocks out of which it is live, and
// the walk in exactly the reverse order then takes each slot's colour at its first store and frees it at that last
// event. Slots of one colour share a place. A store whose slot no reload and no block's live-out set names goes.

#include "compiler/mcpasses/regalloc/spill/slot_packing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "compiler/containers/arena_std.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mcpasses/regalloc/liveness/liveness.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/spill/spill_writer.h"

namespace yub::sc {
namespace {

// Removes spill stores that nothing reads and packs spill slots in memory closer together.
// PackSpillSlots handles lanes of vector registers first and scratch memory second, each with a
// fresh SlotPacking that counts slots, solves their liveness, records events, colours and
// renumbers. The event stack and the arrays indexed by slot carry results from one step to the
// next, so the order of the steps is fixed. Lanes are coloured but keep their places. Reload
// weights go to the map of the mode once more than one colour was needed.
constexpr uint32_t kLanesPerRegister = 64;
constexpr uint32_t kReloadWeightBase = 5;
constexpr int32_t kNoColour = -1;
constexpr int32_t kStoreRemoved = -2;

using Mode = McLaneSpillService::Mode;

// The test compares a with the room left above b, because the sum itself would wrap: with b = 10,
// an a over 4294967285 gives the maximum.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max() : a + b;
}

// The position is one half of each weight key, so equal slot numbers in different units stay
// apart.
uint32_t UnitIndex(const McRegAllocator& ra) {
    const auto found = std::find(ra.units.begin(), ra.units.end(), ra.unit);
    return static_cast<uint32_t>(found - ra.units.begin());
}

// One instance serves one mode and one run: nothing resets highest_ or the event stack for a
// second.
class SlotPacking {
public:
    SlotPacking(McRegAllocator& ra, Mode mode, McLaneSpillService::WeightMap& weights)
        : ra_(ra),
          mode_(mode),
          weights_(weights),
          unitIndex_(UnitIndex(ra)),
          ordinals_(ra.arena),
          registers_(ra.arena),
          seen_(ra.arena),
          weight_(ra.arena),
          colour_(ra.arena),
          inUse_(ra.arena),
          events_(ra.arena) {}

    void Run() {
        const McSpillCounts& spills = ra_.unit->Signature().spills;
        first_ = spills.slotDwordsBase;
        // For lanes the count comes from a scan that also fills ordinals_ and registers_, which
        // the liveness below takes, so it has to come first. For memory, slots below the base are
        // left out: a base of 4 and a total of 10 give 6 slots, numbered from 0.
        count_ = mode_ == Mode::Lanes ? CountLanes() : spills.slotDwords - spills.slotDwordsBase;
        if (count_ == 0) {
            return;
        }
        // A store of a whole-quad block writes the slots of lanes that wait elsewhere in its quads, so the slots that
        // such blocks touch are live across the jumps that the wave goes on past, as their registers are.
        McLiveness liveness = mode_ == Mode::Lanes ? McLiveness::ForLanes(ra_, ordinals_, registers_.size())
                                                   : McLiveness::ForSpillSlots(ra_, true);
        liveness.Solve();
        blocks_ = &ra_.unit->blocks[liveness.file];
        seen_.assign(count_, false);
        weight_.assign(count_, 0);
        colour_.assign(count_, kNoColour);
        RecordLastUses();
        Colour();
        Renumber();
    }

private:
    // The pointer is the reload itself or the block at whose end the slot is live; it is only
    // compared, never followed.
    struct Event {
        bool isInst;
        uint32_t slot;
        const void* where;
    };

    bool IsAccess(const McInst& inst) const {
        // Lane moves and buffer accesses without a spill record are not spill code and are passed
        // over. SlotOf relies on this test when it reads the record in memory mode.
        if (!inst.Info() || !RaInfo(inst).spill) {
            return false;
        }
        return mode_ == Mode::Lanes ? inst.Is(McOp::VWritelaneB32, McOp::VReadlaneB32)
                                    : inst.Is(McOp::BufferStoreDword, McOp::BufferLoadDword);
    }
    bool IsStore(const McInst& inst) const {
        return inst.Is(mode_ == Mode::Lanes ? McOp::VWritelaneB32 : McOp::BufferStoreDword);
    }
    bool IsReload(const McInst& inst) const {
        return inst.Is(mode_ == Mode::Lanes ? McOp::VReadlaneB32 : McOp::BufferLoadDword);
    }

    RegLocation LaneOf(const McInst& inst) const {
        // A lane may be read from a part of a wider operand, so the byte offset picks the unit:
        // register 8 at byte offset 4 gives unit 9.
        const int32_t unit =
            inst.Is(McOp::VWritelaneB32) ? inst.GetDst()->number : inst.GetSrcReg(0) + inst.GetSrcByteOffset(0) / 4;
        const ArenaVector<RegLocation>& map = ra_.registerMap.vector;
        return unit >= 0 && static_cast<uint32_t>(unit) < map.Size() ? map[unit] : RegLocation{};
    }

    std::optional<uint32_t> SlotOf(const McInst& inst) const {
        if (mode_ == Mode::Lanes) {
            const RegLocation lane = LaneOf(inst);
            if (!lane.IsAssigned() || lane.lane == 0 || ordinals_[lane.reg] < 0) {
                return std::nullopt;
            }
            // Lanes count from 1, and 0 was turned away above. Ordinal 2 with lane 5 gives slot 2
            // * 64 + 5 - 1 = 132.
            return static_cast<uint32_t>(ordinals_[lane.reg]) * kLanesPerRegister + lane.lane - 1;
        }
        const int32_t slot = RaInfo(inst).spill->slot - static_cast<int32_t>(first_);
        return slot >= 0 && static_cast<uint32_t>(slot) < count_ ? std::optional<uint32_t>(slot) : std::nullopt;
    }

    // The registers that hold lanes get compact numbers; the slots run up to the last lane of the last of them.
    uint32_t CountLanes() {
        ordinals_.assign(ra_.budget.physical.vector, -1);
        uint64_t lastMask = 0;
        const ArenaVector<McBlock*>& blocks = ra_.unit->blocks.scalar;
        for (uint32_t b = blocks.Size(); b-- > 0;) {
            for (McInst* inst : blocks[b]->Insts()) {
                if (!IsAccess(*inst)) {
                    continue;
                }
                const RegLocation lane = LaneOf(*inst);
                if (!lane.IsAssigned() || lane.lane == 0 || static_cast<uint32_t>(lane.reg) >= ordinals_.size()) {
                    continue;
                }
                if (ordinals_[lane.reg] < 0) {
                    ordinals_[lane.reg] = static_cast<int16_t>(registers_.size());
                    registers_.push_back(lane.reg);
                    // Only the register numbered last needs a mask, since those before it are
                    // given all 64 slots. A newly numbered register therefore drops the lanes
                    // gathered for the one before.
                    lastMask = 0;
                }
                if (lane.reg == registers_.back()) {
                    lastMask |= uint64_t{1} << (lane.lane - 1);
                }
            }
        }
        if (registers_.empty()) {
            return 0;
        }
        // With three registers and bits 0 and 4 set in the mask, the highest lane is 63 - 59 = 4
        // and the count is 64 * 2 + 4 + 1 = 133.
        const uint32_t highest = lastMask ? 63 - static_cast<uint32_t>(std::countl_zero(lastMask)) : 0;
        return kLanesPerRegister * static_cast<uint32_t>(registers_.size() - 1) + highest + 1;
    }

    void Mark(uint32_t slot, bool isInst, const void* where) {
        // The walk runs backwards, so the first sight of a slot is its last use in the order that
        // Colour follows. Later sights add nothing, which leaves at most one event for a slot.
        if (!seen_[slot]) {
            seen_[slot] = true;
            events_.push_back({isInst, slot, where});
        }
    }

    void RecordLastUses() {
        for (McBlock* block : *blocks_) {
            // Live-out slots go onto the stack before the block's reloads, so Colour pops them
            // after the block's last instruction. A slot that is live out is thus not freed at a
            // reload inside the block.
            if (const SparseBitSet* out = RaInfo(*block).liveOut) {
                for (const uint32_t slot : *out) {
                    if (slot < count_) {
                        Mark(slot, false, block);
                    }
                }
            }
            for (McInst* inst = block->LastInst(); inst; inst = inst->Prev()) {
                if (!IsAccess(*inst) || !IsReload(*inst)) {
                    continue;
                }
                if (const std::optional<uint32_t> slot = SlotOf(*inst)) {
                    // Each reload counts here, not just the one that makes the event: reloads at
                    // loop depths 0 and 2 give 1 + 25 = 26.
                    weight_[*slot] = SaturatingAdd(weight_[*slot], ReloadWeight(block->LoopDepth()));
                    Mark(*slot, true, inst);
                }
            }
        }
    }

    void Free(uint32_t slot) {
        // A slot that is reloaded with no coloured store met before it holds no colour, so there
        // is nothing to give back.
        if (colour_[slot] >= 0) {
            inUse_[colour_[slot]] = false;
        }
    }

    void Colour() {
        for (uint32_t b = blocks_->Size(); b-- > 0;) {
            McBlock* block = (*blocks_)[b];
            for (McInst* inst = block->FirstInst(); inst;) {
                // Taken early, because RemoveStore may destroy the instruction.
                McInst* const next = inst->Next();
                const std::optional<uint32_t> slot = IsAccess(*inst) ? SlotOf(*inst) : std::nullopt;
                // Looking at the top of the stack is enough, as both walks meet the same reloads
                // in opposite orders. A reload that is not on top is not the slot's last, and the
                // slot keeps its colour.
                if (slot && !events_.empty() && events_.back().isInst && events_.back().where == inst) {
                    Free(*slot);
                    events_.pop_back();
                } else if (slot && IsStore(*inst)) {
                    if (!seen_[*slot]) {
                        colour_[*slot] = kStoreRemoved;
                        RemoveStore(*inst);
                    } else if (colour_[*slot] == kNoColour) {
                        // The lowest free colour is taken. If slots 0 and 1 are stored, slot 0 is
                        // reloaded for the last time and slot 2 is then stored, they get colours
                        // 0, 1 and 0: three slots in two places. Further stores to a coloured slot
                        // skip this.
                        const auto free = std::find(inUse_.begin(), inUse_.end(), false);
                        const auto colour = static_cast<int32_t>(free - inUse_.begin());
                        if (free == inUse_.end()) {
                            inUse_.push_back(true);
                        } else {
                            *free = true;
                        }
                        colour_[*slot] = colour;
                        highest_ = std::max(highest_, colour);
                    }
                }
                inst = next;
            }
            while (!events_.empty() && !events_.back().isInst && events_.back().where == block) {
                Free(events_.back().slot);
                events_.pop_back();
            }
        }
    }

    void RemoveStore(McInst& store) {
        // The move that makes the offset is found through the store's own operand, so it has to go
        // before the store does.
        if (mode_ == Mode::Memory && store.As<McBufferInst>()->offsetEnable) {
            DropOffsetDef(store);
        }
        store.RemoveAndDestroy();
    }

    uint32_t KeyOf(uint32_t slot) const {
        return mode_ == Mode::Lanes ? registers_[slot / kLanesPerRegister] + slot % kLanesPerRegister : first_ + slot;
    }

    void AddWeight(uint32_t key, uint32_t weight) {
        uint32_t& total = weights_[{unitIndex_, key}];
        total = SaturatingAdd(total, weight);
    }

    void Renumber() {
        // Slots that all share colour 0 stay where they are and are weighed nowhere, so none of them moves into LDS.
        if (highest_ <= 0) {
            return;
        }
        const std::optional<uint32_t> areaBase = mode_ == Mode::Memory ? MemoryAreaBase() : std::nullopt;
        // Lanes keep their places; memory slots move only where every access addresses its slot the plain way.
        if (mode_ == Mode::Lanes || !areaBase || static_cast<uint32_t>(highest_) + 1 >= count_) {
            for (uint32_t slot = 0; slot < count_; ++slot) {
                AddWeight(KeyOf(slot), weight_[slot]);
            }
            return;
        }
        ArenaStdVector<int32_t> renumbered(static_cast<uint32_t>(highest_) + 1, -1, ra_.arena);
        int32_t next = 0;
        for (uint32_t slot = 0; slot < count_; ++slot) {
            if (colour_[slot] >= 0 && renumbered[colour_[slot]] < 0) {
                // Colours are numbered by the first slot that has them: colours 1, 0, 1 for slots
                // 0, 1, 2 become places 0, 1, 0. A place is never above the slot it replaces, so
                // an access never moves to a higher offset and an immediate that fitted still
                // fits.
                renumbered[colour_[slot]] = next++;
            }
        }
        for (McBlock* block : *blocks_) {
            for (McInst* inst = block->FirstInst(); inst;) {
                McInst* const next = inst->Next();
                if (const std::optional<uint32_t> slot = IsAccess(*inst) ? SlotOf(*inst) : std::nullopt;
                    slot && colour_[*slot] >= 0) {
                    const uint32_t moved = first_ + static_cast<uint32_t>(renumbered[colour_[*slot]]);
                    Readdress(*inst->As<McBufferInst>(), (*areaBase + moved) * 4);
                    // Each access is visited once, so SlotOf above still reads the old number and
                    // never one written here.
                    RaInfo(*inst).spill->slot = static_cast<int32_t>(moved);
                }
                inst = next;
            }
        }
        ra_.unit->Signature().spills.slotDwords = first_ + static_cast<uint32_t>(next);
        for (uint32_t slot = 0; slot < count_; ++slot) {
            if (colour_[slot] >= 0) {
                AddWeight(first_ + static_cast<uint32_t>(renumbered[colour_[slot]]), weight_[slot]);
            }
        }
    }

    static std::optional<uint32_t> ByteOffsetOf(const McBufferInst& access) {
        if (!access.offsetEnable) {
            return access.offset;
        }
        const McInst* def = access.SrcDef(0);
        // An offset in a register is known only when a plain move of a constant makes it and the
        // access adds no offset of its own.
        if (def && def->Is(McOp::VMovB32) && def->SrcIsImm(0) && access.offset == 0) {
            return def->SrcImm(0);
        }
        return std::nullopt;
    }

    // Where the spill area starts, in dwords, when every access lies at that start plus its slot; a spill area that
    // was started again further on, for want of immediate offsets, gives none.
    std::optional<uint32_t> MemoryAreaBase() const {
        std::optional<uint32_t> base;
        for (McBlock* block : *blocks_) {
            for (McInst* inst : block->Insts()) {
                if (!IsAccess(*inst)) {
                    continue;
                }
                const std::optional<uint32_t> bytes = ByteOffsetOf(*inst->As<McBufferInst>());
                // An access at byte 80 to slot 4 gives 20 - 4 = 16, and one at byte 96 to slot 8
                // agrees with 24 - 8 = 16. The sum is signed and 64 bits wide, so a slot beyond
                // its offset comes out negative instead of wrapping.
                const int64_t start = bytes ? int64_t{*bytes / 4} - RaInfo(*inst).spill->slot : -1;
                if (!bytes || *bytes % 4 != 0 || start < 0 || (base && *base != start)) {
                    return std::nullopt;
                }
                base = static_cast<uint32_t>(start);
            }
        }
        return base;
    }

    static void Readdress(McBufferInst& access, uint32_t byteOffset) {
        if (!access.offsetEnable) {
            access.offset = byteOffset;
        } else if (byteOffset >= McRaScratchSpillWriter::kImmediateOffsetLimit) {
            // The new place is still out of reach of an immediate, so the move stays and only its
            // constant changes.
            access.SrcDef(0)->SetSrcImm(0, byteOffset);
        } else {
            DropOffsetDef(access);
            access.offset = byteOffset;
            access.offsetEnable = false;
        }
    }

    McRegAllocator& ra_;
    Mode mode_;
    McLaneSpillService::WeightMap& weights_;
    uint32_t unitIndex_;
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    const ArenaVector<McBlock*>* blocks_ = nullptr;
    ArenaStdVector<int16_t> ordinals_;  // By vector register.
    ArenaStdVector<int16_t> registers_;
    ArenaStdVector<bool> seen_;
    ArenaStdVector<uint32_t> weight_;
    ArenaStdVector<int32_t> colour_;
    ArenaStdVector<bool> inUse_;
    ArenaStdVector<Event> events_;
    int32_t highest_ = -1;
};

}  // namespace

// Takes away the move that makes a register offset, and what kept it alive for a clause.
void DropOffsetDef(McInst& access) {
    McInst* def = access.SrcDef(0);
    if (!def) {
        return;
    }
    const McOperand* value = def->GetDst();
    // Notes later in the block may still read the offset. They get a constant instead, so that
    // none refers to the move once it is destroyed.
    for (McInst* inst = access.Next(); inst; inst = inst->Next()) {
        if (!inst->Is(McOp::Note)) {
            continue;
        }
        for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
            if (inst->GetSrc(s) == value) {
                inst->SetSrcImm(s, 0);
            }
        }
    }
    access.SetSrcImm(0, 0);
    def->RemoveAndDestroy();
}

uint32_t ReloadWeight(uint32_t loopDepth) {
    // The weight is 5 to the power of the depth: 1 outside loops, 25 at depth 2. Depth 13 gives
    // 1220703125, while depth 14 no longer fits 32 bits and gives the maximum; the double allows
    // that test before the cast.
    const double weight = std::pow(double{kReloadWeightBase}, loopDepth);
    return weight > double{std::numeric_limits<uint32_t>::max()} ? std::numeric_limits<uint32_t>::max()
                                                                 : static_cast<uint32_t>(weight);
}

void McLaneSpillService::Run(Mode mode) {
    SlotPacking(ra, mode, mode == Mode::Lanes ? laneWeights : memoryWeights).Run();
}

void PackSpillSlots(McRegAllocator& ra) {
    // A service that is already there is used again, so weights of several units can gather in its
    // maps.
    if (!ra.spillSlots) {
        ra.spillSlots = ra.arena.New<McLaneSpillService>(ra);
    }
    ra.spillSlots->Run(McLaneSpillService::Mode::Lanes);
    ra.spillSlots->Run(McLaneSpillService::Mode::Memory);
}

}  // namespace yub::sc
