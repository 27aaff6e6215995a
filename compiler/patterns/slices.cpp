/*
 * Reads a matched node's constant by mapping its position in the pattern to the instruction's own
 * source index, then optionally truncating it.
 */
#include "compiler/patterns/slices.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

uint64_t PatternConst64(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm64(match.MapOperand(node, k));
}

uint32_t PatternConst(const PatternMatch& match, uint32_t node, uint32_t k) {
    return static_cast<uint32_t>(PatternConst64(match, node, k));
}

}  // namespace yub::sc
