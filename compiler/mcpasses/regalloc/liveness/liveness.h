#pragma once

#include <functional>
#include <span>

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// One run of the liveness solver over the current unit. Making one ends the sets of the run before.
//
// The solver fills the live sets of every block of the unit: backwards from the uses, until nothing grows. Three kinds
// of members are followed: the dwords of the values of a register file, the lanes of the vector registers that hold
// spilled scalars, and the spill slots in scratch memory.
struct McLiveness {
    enum class Variant : uint8_t { Registers, Lanes, SpillSlots };

    // Of the values of a register file.
    static McLiveness ForRegisters(McRegAllocator& ra, RegFile file, bool extended);
    // Of the lanes that hold spilled scalars. `ordinals` numbers the `registerCount` vector registers that have such.
    static McLiveness ForLanes(McRegAllocator& ra, std::span<const int16_t> ordinals, uint32_t registerCount);
    // Of the unit's spill slots in scratch memory.
    static McLiveness ForSpillSlots(McRegAllocator& ra, bool extended);

    // The member of the sets that stands for the lane in which a vector unit lies.
    uint32_t LaneUnit(uint32_t valueUnit) const;
    // The one that a v_readlane_b32 reads.
    uint32_t LaneUnit(const McInst& readLane) const;

    // Fills the sets of every block of the unit.
    void Solve();

    McRegAllocator& ra;
    RegFile file;
    uint32_t universe;
    // What instructions that write inactive lanes touch. Only the extended liveness has it.
    SparseBitSet* restrictedValues = nullptr;
    std::span<const int16_t> laneOrdinals = {};  // By vector register.
    uint32_t firstSlot = 0;
    Variant variant = Variant::Registers;
};

// Whether the way up from `block` to the head of the two-way region `region` enters the head through its second
// successor: up through first predecessors, past every region inside it at once.
bool ReachedThroughSecondSuccessor(const McBlock& block, const McRegion& region);

// The blocks at which lanes may wait while the whole-quad block `block` runs, which writes their registers too: the
// end and the latch of every loop around it that lanes come to by a jump the wave goes on past, the second arm of
// every two-way region whose first arm holds it, and the end of every if whose second arm holds it.
void ForEachWaitingJoin(const McBlock& block, const std::function<void(const McBlock&)>& visit);

// The members live out of a predecessor of `block` that the wave leaves by a divergent break, continue or arm, going on
// along its extra edge, that are not live into `block`. The copies into the block's phis run there with only the
// leaving lanes on, while such a member may still be read in others.
void ForEachLiveBesideDivergentCopies(const McBlock& block, const std::function<void(uint32_t)>& visit);

// Makes every physical register that an input of `block` defines live on entry, and its own register. Only the main
// program's entry is seeded, unless physical registers are defined elsewhere too.
void SeedFixedInputs(McRegAllocator& ra, McBlock& block);

}  // namespace yub::sc
