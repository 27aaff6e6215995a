#pragma once

// Image loads and samples write a dword for each enabled channel and one for their status. The dwords that no
// instruction reads are dropped: the destination shrinks, the channels whose dwords are gone are disabled, and every
// reader's byte offset moves down by the dwords dropped below it. Before, values are in virtual registers and readers
// share the record of what they read; after, each image result holds just the dwords that are read.

#include <cstdint>

#include "compiler/mcanalysis/block_order.h"

namespace yub::sc {

class McFunc;
class ScCompiler;

// What the two steps share.
struct McNarrowingContext {
    explicit McNarrowingContext(ScCompiler& compiler);

    ScCompiler& compiler;
    McBlockList blocks;  // Each routine in post-order, the last routine first.
    uint32_t blockCount = 0;
    bool changed = false;  // A destination has shrunk.
};

// McFunc::MarkUsedResultDwords, then McFunc::NarrowImageResults, in the pass arena. Returns whether any result shrank.
bool NarrowImageResults(McFunc& func);

}  // namespace yub::sc
