/*
 * Writes the opposite of a matched compare onto target node 0; the two checks only read the match.
 */
#include "compiler/patterns/mask_negation.h"

#include "compiler/mc/block.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

void InvertCompare(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(0);
    McInst& target = *match.DstInst(0);
    // A float less-than becomes not-less-than, rather than greater-or-equal, so that a NaN operand
    // flips the result too.
    target.SetConditionCode(CondInvert(compare));
    target.AsVectorAlu()->denormMode = compare.AsVectorAlu()->denormMode;
}

bool BranchOnCompareMayFlip(PatternMatch& match) {
    // The test of a break-if keeps its polarity.
    const McRegion* region = match.SrcInst(1)->Block()->region;
    const McOperand* mask = match.SrcInst(0)->GetDst(0);
    // A second reader of the mask would still need the result before inversion.
    return region && !region->IsBreakIf() && match.UseCount(mask) <= 1;
}

bool SelectedConstantIsInline(PatternMatch& match) {
    return match.Isa().IsInlineConstant(match.SrcInst(1)->SrcImm(2));
}

}  // namespace yub::sc
