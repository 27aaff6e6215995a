#pragma once

#include "compiler/ir/block.h"
#include "compiler/mc/block.h"

// The index of either sort of block in the tables of a graph algorithm.

namespace yub::sc {

inline uint32_t BlockId(const ScBlock* block) {
    return block->id;
}

inline uint32_t BlockId(const McBlock* block) {
    return block->Number();
}

}  // namespace yub::sc
