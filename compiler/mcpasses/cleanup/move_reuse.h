#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;

// Points the readers of a move that the lowering made for one reader at an earlier move of the same constant or
// scalar register in the same block, and lets a buffer access reach a constant address through a nearby constant
// and its immediate offset. Returns the number of sources rewritten.
uint32_t ReuseMoves(McFunc& func);

}  // namespace yub::sc
