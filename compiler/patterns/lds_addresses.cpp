/*
 * Decides when a multiply and add that form an LDS address may become a 24-bit multiply-add, which
 * needs factors and addend within 24 bits and a sum used just as an LDS address, and carries the
 * access's offsets over.
 */
#include "compiler/patterns/lds_addresses.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

bool Mad24AddressCheck(PatternMatch& match) {
    const McInst& multiply = *match.SrcInst(0);
    const McInst& add = *match.SrcInst(1);
    // The add's own first source, whichever way the match read it: the multiply's result, where the match swapped
    // it, never fits.
    return OperandFitsSigned(multiply.GetSrc(0), 24) && OperandFitsSigned(multiply.GetSrc(1), 24) &&
           OperandFitsSigned(add.GetSrc(0), 24) && match.AllUsesAreLdsAddress(add.GetDst(0));
}

bool FactorsFitMad24Address(PatternMatch& match) {
    const McInst& multiply = *match.SrcInst(0);
    return OperandFitsUnsigned(multiply.GetSrc(0), 24) && OperandFitsUnsigned(multiply.GetSrc(1), 24) &&
           match.AllUsesAreLdsAddress(match.SrcInst(1)->GetDst(0));
}

bool AddendFitsMad24Address(PatternMatch& match) {
    const McInst& add = *match.SrcInst(0);
    return OperandFitsUnsigned(add.GetSrc(match.MapOperand(0, 0)), 24) && match.AllUsesAreLdsAddress(add.GetDst(0));
}

void ApplyCopyDsOffsets(PatternMatch& match) {
    // The matched access is the last source node and the new one is the second target, so a
    // pattern that uses this step must list its nodes in that order.
    const McDsInst& matched = *match.SrcInst(match.pattern->src.size() - 1)->As<McDsInst>();
    McDsInst& read = *match.DstInst(1)->As<McDsInst>();
    read.offset0 = matched.offset0;
    if (matched.IsLdsPairOp()) {
        read.offset1 = matched.offset1;
    }
    read.gds = matched.gds;
}

}  // namespace yub::sc
