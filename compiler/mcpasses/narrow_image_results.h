#pragma once

#include <cstdint>

#include "compiler/containers/arena_std.h"

namespace yub::sc {

class McFunc;
class McOperand;

// Which dwords of an image result are written, and which are read. Bit d stands for dword d.
struct McResultDwords {
    uint8_t defined = 0;
    uint8_t used = 0;
};

// What the two steps share, for one function.
struct McNarrowingContext {
    // The entries live in the pass arena.
    explicit McNarrowingContext(McFunc& func);

    McFunc& func;
    // Only image results have an entry; it is looked up by the operand that readers share with the definition.
    ArenaUnorderedMap<const McOperand*, McResultDwords> results;
    bool changed = false;
};

// Records the dwords that each image load and sample defines and that its readers read, phis included.
void MarkUsedResultDwords(McNarrowingContext& context);

// Drops the dwords that nobody reads from the results: the destination shrinks, the channels whose dwords are gone
// are no longer fetched, and every reader's byte offset moves down by the dwords dropped below it.
void NarrowImageResults(McNarrowingContext& context);

}  // namespace yub::sc
