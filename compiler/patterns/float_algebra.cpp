#include "compiler/patterns/float_algebra.h"

#include <bit>

#include "compiler/patterns/match.h"

namespace yub::sc {

void FoldExponentFactor(PatternMatch& match) {
    McInst& multiplyAdd = *match.SrcInst(0);
    McInst& multiply = *match.SrcInst(1);
    const float b = std::bit_cast<float>(multiplyAdd.SrcImm(match.MapOperand(0, 1)));
    const float d = std::bit_cast<float>(multiply.SrcImm(match.MapOperand(1, 1)));
    // The host multiplies in single precision, rounding to nearest even.
    match.DstInst(1)->SetSrcImmF32(1, b * d);
    // The new multiply scales the addend as the old one scaled the sum; the new multiply-add computes what the old
    // one did.
    match.DstInst(0)->AsVectorAlu()->CopyModifiersFrom(*multiply.AsVectorAlu());
    match.DstInst(1)->AsVectorAlu()->CopyModifiersFrom(*multiplyAdd.AsVectorAlu());
}

}  // namespace yub::sc
