#pragma once

// Rewrites that make an instruction fit a group without moving it: an operand that cannot be read where it stands is
// copied by a move inserted before its reader, and an instruction of several channels is split into one a channel.

#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class Arena;
class ScBlock;
class ScCompiler;
class ScInst;

// The recent moves of each block, so that one move of a value serves the readers that want the same one.
class VliwMoveCache {
public:
    static constexpr uint32_t kMovesPerBlock = 32;

    explicit VliwMoveCache(Arena& arena) : blocks_(arena) {}

    // An equal move that is still in the block, or `move`, which is then recorded.
    ScInst* FindOrRecord(ScBlock& block, ScInst* move);
    // The moves that the source rewrites have inserted into the shader.
    uint32_t InsertedMoves() const { return insertedMoves_; }
    void CountInsertedMove() { ++insertedMoves_; }

private:
    struct Recent {
        std::array<ScInst*, kMovesPerBlock> moves{};
        uint32_t next = 0;
    };
    ArenaVector<Recent*> blocks_;
    uint32_t insertedMoves_ = 0;
};

// Makes source `src` read a move of its value; the move takes over the source's modifiers. Without `inPlace`, an
// equal move of the block serves. Returns the move that the source reads.
ScInst* VliwInsertSourceMove(ScInst& inst, int src, VliwMoveCache& cache, bool inPlace);
// The same, with the move applying the source's swizzle, so that the instruction reads the move in place.
ScInst* VliwInsertSourceMoveKeepChannels(ScInst& inst, int src, VliwMoveCache& cache);
// Splits an instruction into one for each channel it writes, each before the next, the last of them the instruction
// itself. Returns the first copy made, or null when there was none.
ScInst* VliwSplitByChannel(ScInst& inst, bool resolvePartialWrites);

}  // namespace yub::sc
