#pragma once

#include <cstdint>

namespace yub::sc {

class McInst;

// Follows source `i` back through moves, merges and phis of one value, and makes it read the operand that holds the
// value. The modifiers of vector moves come along where `inst` can take them. Returns whether the source changed.
bool PropagateCopiesIntoSrc(McInst& inst, uint32_t i);

}  // namespace yub::sc
