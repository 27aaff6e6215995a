/*
 * Moves a compare from a computed value back to its input. The checks accept only conditions or
 * constants for which the result stays the same; the apply functions then write the condition and
 * the new constant, at source 1, into the replacement.
 */
#include "compiler/patterns/compare_constants.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

// ~a < c holds exactly when a > ~c, signed or unsigned, so the condition is mirrored: ~a < 5
// becomes a > 0xFFFFFFFA.
void CompareComplement(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(1);
    McInst& target = *match.DstInst(0);
    target.SetConditionCode(MirroredCond(compare.ConditionCode()));
    target.SetSrcImm(1, ~compare.SrcImm(match.MapOperand(1, 1)));
}

// Ordering does not survive a wrapping add: with a = 0xFFFFFFFF, a + 1 < 5 is true unsigned, but a
// < 4 is false.
bool CompareIsEquality(PatternMatch& match) {
    const McCond cond = match.SrcInst(1)->ConditionCode();
    return cond == McCond::Equal || cond == McCond::NotEqual;
}

void CompareBeforeAdd(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(1);
    McInst& target = *match.DstInst(0);
    target.SetConditionCode(compare.ConditionCode());
    // The difference may wrap and still be right: a + 7 == 3 becomes a == 0xFFFFFFFC.
    target.SetSrcImm(1, compare.SrcImm(match.MapOperand(1, 1)) - match.SrcInst(0)->SrcImm(match.MapOperand(0, 1)));
}

bool UpperHalvesEqual(PatternMatch& match) {
    const uint64_t c = match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1));
    return static_cast<uint32_t>(c >> 32) == match.SrcInst(0)->SrcImm(match.MapOperand(0, 1));
}

void CompareLowerHalves(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(1);
    McInst& target = *match.DstInst(0);
    target.SetConditionCode(compare.ConditionCode());
    target.SetSrcImm(1, compare.SrcImm(match.MapOperand(1, 1)));
}

// With equal lower halves the upper halves decide every condition: against 0x300000009, a lower
// half of 9 leaves a compare with 3.
bool LowerHalvesEqual(PatternMatch& match) {
    return match.SrcInst(0)->SrcImm(0) == match.SrcInst(1)->SrcImm(match.MapOperand(1, 1));
}

void CompareUpperHalves(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(1);
    McInst& target = *match.DstInst(0);
    target.SetConditionCode(compare.ConditionCode());
    target.SetSrcImm(1, static_cast<uint32_t>(compare.SrcImm64(match.MapOperand(1, 1)) >> 32));
}

}  // namespace yub::sc
