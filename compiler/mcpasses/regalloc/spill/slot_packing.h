#pragma once

// Spill slots that are never live at once share one; stores that nothing reads back go; and each slot is weighed by
// how often it is read back, more inside loops. The heaviest memory slots then move into LDS.

#include <utility>

#include "compiler/containers/arena_std.h"
#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

class McLaneSpillService {
public:
    // The lanes of vector registers that hold spilled scalars, or the slots in scratch memory.
    enum class Mode : uint8_t { Lanes = 0, Memory = 1 };

    // By routine (its unit's place in the allocation) and slot: a lane's key is its register and lane, a memory
    // slot's its number. In the allocator's arena, which never runs destructors.
    using SlotKey = std::pair<uint32_t, uint32_t>;
    using WeightMap = ArenaMap<SlotKey, uint32_t>;

    explicit McLaneSpillService(McRegAllocator& ra) : ra(ra), laneWeights(ra.arena), memoryWeights(ra.arena) {}

    // For the current unit, once its vector file fits.
    void Run(Mode mode);
    // After all units: gives the heaviest memory slots of all routines a dword of LDS for each thread.
    void MoveSpillsToLds();

    McRegAllocator& ra;
    WeightMap laneWeights;
    WeightMap memoryWeights;
};

// Takes away the move that makes the register offset of a spill access, and what kept it alive for a clause; the
// access reads offset 0 from its source.
void DropOffsetDef(McInst& access);

// The weight of a reload at a loop depth: 5 to that power, saturating.
uint32_t ReloadWeight(uint32_t loopDepth);

}  // namespace yub::sc
