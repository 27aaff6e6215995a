/*
 * Checks and rewrites the constants of shift and bit-merge patterns, reading them from the matched
 * nodes by their position in the pattern.
 */
#include "compiler/patterns/shift_logic.h"

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

uint64_t Const64(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm64(match.MapOperand(node, k));
}

uint32_t Const(const PatternMatch& match, uint32_t node, uint32_t k) {
    return static_cast<uint32_t>(Const64(match, node, k));
}

}  // namespace

// With right 8 and left 24, the mask must be 0xFF000000, the bits that the left shift supplies.
bool FunnelShiftCheck(PatternMatch& match) {
    const uint64_t right = Const64(match, 0, 1);
    const uint32_t left = Const(match, 1, 1) % 32;
    // The 64-bit shift takes the right amount as it is: from 32 on it would take bits of the high word.
    if (right >= 32 || right + left != 32) {
        return false;
    }
    const uint32_t fromLeft = static_cast<uint32_t>(((uint64_t{1} << right) - 1) << left);
    return Const(match, 2, 0) == fromLeft;
}

// Once inverted, the new mask is an inline constant and fails this check, so the rewrite cannot
// undo itself.
bool BfiMaskInvertCheck(PatternMatch& match) {
    const uint32_t mask = Const(match, 0, 0);
    return !match.Isa().IsInlineConstant(mask) && match.Isa().IsInlineConstant(~mask);
}

void BfiMaskInvertApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, ~Const(match, 0, 0));
}

// A sum of 32 or more is refused because one shift would wrap it: 20 and 12 would shift by 0
// instead of clearing the value.
bool ShiftAmountSumCheck(PatternMatch& match) {
    return Const(match, 0, 1) % 32 + Const(match, 1, 1) % 32 < 32;
}

void ShiftAmountSumApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, Const(match, 0, 1) % 32 + Const(match, 1, 1) % 32);
}

}  // namespace yub::sc
