#pragma once

// The dense numbering of the registers of one class over the blocks of a routine, for per-block liveness sets.
// Physical registers keep their numbers; the virtual registers that some block reads before defining them (the only
// ones that can be live across blocks) come next, a number for each dword in the order of their definitions; the
// others come last. Per-block sets cover only the first two ranges, so values local to a block never enter one.

#include <cstdint>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/sparse_bit_set.h"
#include "compiler/mcanalysis/block_order.h"

namespace yub::sc {

class McBlock;
class McInst;
class McOperand;
class ScCompiler;

enum class RegLiveClass : uint8_t { Vector = 0, Scalar = 1 };

// The liveness sets of a block; what each holds is its solver's business.
struct RegLiveBlockSets {
    SparseBitSet* sets[5] = {};
    uint32_t count = 0;
};

struct RegLiveIndex {
    int32_t index = -1;
    bool liveIn = false;
};

class RegLiveNumbering {
public:
    RegLiveNumbering(Arena& arena, McBlock& root, RegLiveClass cls);

    // Numbers the registers of the routine of the root block.
    void Build();
    RegLiveBlockSets& MakeBlockSets(McBlock& block);
    // Null for a block that has no sets.
    RegLiveBlockSets* BlockSets(const McBlock& block);
    // Positions the cursor at phi `position` of the only successor of `block`; without one the cursor is cleared.
    void SetPhiCursor(McBlock* block, uint32_t position);

    bool Tracks(const McOperand& operand) const;
    // The first index of an operand, -1 for one of the other class or none.
    int32_t IndexOf(const McOperand* operand) const;

    ScCompiler& compiler;
    RegLiveClass cls;
    bool hasBarrier = false;
    SparseBitSet* barrierSet = nullptr;
    // The routine's blocks in post-order from its entry, with and without the auxiliary edges; the exit block is
    // listed but not gone on from.
    McBlockList blocks;
    McBlockList blocksB;
    int32_t highestPhysical = 0;
    int32_t liveInDwords = 0;
    int32_t universe = 0;

    // The phi cursor.
    McBlock* cursorBlock = nullptr;
    uint32_t phiCount = 0;
    int32_t predPosition = -1;
    uint32_t cursorPosition = 0;
    McInst* cursorPhi = nullptr;

    uint32_t LiveInUniverse() const { return static_cast<uint32_t>(highestPhysical + 1 + liveInDwords); }

private:
    void CountRegisters();
    void AssignIndices();

    Arena& arena_;
    McBlock& root_;
    ArenaUnorderedMap<uint32_t, RegLiveBlockSets*> blockSets_;
    ArenaUnorderedMap<const McOperand*, RegLiveIndex> operands_;
};

}  // namespace yub::sc
