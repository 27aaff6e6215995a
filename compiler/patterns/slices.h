#pragma once

// The constants of a matched node, as the Checks and Applies of the shift, mask and byte patterns read them.

#include <cstdint>

#include "compiler/mc/inst.h"

namespace yub::sc {

// The low 32 bits of the constant at source k of a matched node, through the node's commutation.
class PatternMatch;
uint32_t PatternConst(const PatternMatch& match, uint32_t node, uint32_t k);
uint64_t PatternConst64(const PatternMatch& match, uint32_t node, uint32_t k);

}  // namespace yub::sc
