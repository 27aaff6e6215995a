#pragma once

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McBlock;
class McFunc;

using McBlockList = ArenaVector<McBlock*>;

struct BlockOrderOptions {
    bool withAuxEdges = false;
    // In the reversed order, the body of a loop comes before what follows the loop.
    bool regionAware = false;
};

// Appends the blocks that can be reached from `start` without going on from `stop`, in depth-first post-order.
// Returns how many there were. Uses the blocks' marks.
uint32_t BlockPostOrder(McBlock* start, const McBlock* stop, McBlockList& order, BlockOrderOptions options = {});

// The routines in their order, each in reverse post-order. In the pass arena.
McBlockList ReversePostOrder(McFunc& func, BlockOrderOptions options = {});

// By block number, in the pass arena. A loop's head is in its own frontier only with `allowSelf`.
ArenaVector<McBlockList> ComputeDominanceFrontiers(const McFunc& func, bool withAuxEdges, bool allowSelf);

}  // namespace yub::sc
