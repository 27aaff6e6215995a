/*
 * Merges two narrow results into one packed instruction. The merged instruction holds a single
 * copy of each mode, so the checks require the matched modes to agree and the applies can read
 * them from node 0.
 */
#include "compiler/patterns/packed_results.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

bool PairedInterpCheck(PatternMatch& match) {
    const McVopInst& low = *match.SrcInst(0)->AsVectorAlu();
    const McVopInst& high = *match.SrcInst(1)->AsVectorAlu();
    const McInst& join = *match.SrcInst(2);
    // PairedInterpApply carries no negate or absolute value over from the join, so one on either
    // input would be lost.
    return low.roundMode == high.roundMode && low.halfMode == high.halfMode && !join.SrcNegated(0) &&
           !join.SrcNegated(1) && !join.SrcAbs(0) && !join.SrcAbs(1);
}

void PairedInterpApply(PatternMatch& match) {
    const McInterpInst& low = *match.SrcInst(0)->As<McInterpInst>();
    const McInterpInst& high = *match.SrcInst(1)->As<McInterpInst>();
    McInterpInst& packed = *match.DstInst(0)->As<McInterpInst>();
    packed.highHalf = low.highHalf;
    packed.highHalfOfUpper = high.highHalf;
    packed.roundMode = low.roundMode;
    packed.halfMode = low.halfMode;
}

bool SameDenormCheck(PatternMatch& match) {
    return match.SrcInst(0)->AsVectorAlu()->denormMode == match.SrcInst(1)->AsVectorAlu()->denormMode;
}

void TruncatedMixApply(PatternMatch& match) {
    McVopInst& mix = *match.DstInst(0)->AsVectorAlu();
    mix.denormMode = match.SrcInst(0)->AsVectorAlu()->denormMode;
    // Rounding is set outright, whatever mode the matched instructions had.
    mix.roundMode = McRounding::TowardZero;
}

}  // namespace yub::sc
