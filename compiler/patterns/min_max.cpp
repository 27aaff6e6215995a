#include "compiler/patterns/min_max.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

bool BoundPlusOneIsSelected(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(0);
    const uint32_t bound = compare.SrcImm(match.MapOperand(0, 1));
    // Nothing is greater than the largest value of the compare's type: there the select keeps a, which the minimum
    // with the wrapped bound would not.
    const uint32_t largest = compare.Is(McOp::VCmpI32) ? 0x7FFFFFFF : 0xFFFFFFFF;
    return bound != largest && bound + 1 == match.SrcInst(1)->SrcImm(2);
}

bool CompareIsGreater(PatternMatch& match) {
    const McCond cond = match.SrcInst(0)->ConditionCode();
    return cond == McCond::Greater || cond == McCond::GreaterEqual;
}

bool CompareIsLess(PatternMatch& match) {
    const McCond cond = match.SrcInst(0)->ConditionCode();
    return cond == McCond::Less || cond == McCond::LessEqual;
}

}  // namespace yub::sc
