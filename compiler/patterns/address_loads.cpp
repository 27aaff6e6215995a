/*
 * Turns buffer and flat loads that are not divergent into scalar 64-bit loads. The apply functions
 * hand replacement instructions to FillScalarLoad64 by fixed index, so those indices must follow
 * the order of the replacement sequence. The two flat checks split on one layout flag, so at most
 * one of them accepts a given load.
 */
#include "compiler/patterns/address_loads.h"

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

bool CheckUniformAddr64Load(PatternMatch& match) {
    return !match.IsDivergentInst(*match.SrcInst(0));
}

// The buffer load's own offset is carried over here, while the flat variants pass 0.
void ApplyScalarLoadAddr64(PatternMatch& match) {
    FillScalarLoad64(*match.DstInst(3), match.DstInst(4), match.DstInst(9),
                     match.SrcInst(0)->As<McBufferInst>()->offset, *match.DstInst(10), *match.DstInst(11));
    // The base address: all of dword 0 of the resource, and the low half of dword 1.
    for (const auto& [node, bits] : {std::pair{0u, 32u}, std::pair{1u, 16u}}) {
        DescriptorBitField& field = match.DstInst(node)->As<McDescriptorBfeInst>()->field;
        field.firstBit = 0;
        field.bitCount = bits;
    }
}

namespace {

bool FlatAddressesZeroUpper(const PatternMatch& match) {
    return match.compiler->GetLayout().flatAddressesZeroUpper;
}

}  // namespace

bool CheckUniformFlatLoad64(PatternMatch& match) {
    return !FlatAddressesZeroUpper(match) && !match.IsDivergentInst(*match.SrcInst(0));
}

bool CheckUniformFlatLoad32(PatternMatch& match) {
    return FlatAddressesZeroUpper(match) && !match.IsDivergentInst(*match.SrcInst(0));
}

void ApplyScalarFlatLoad64(PatternMatch& match) {
    FillScalarLoad64(*match.DstInst(0), match.DstInst(1), nullptr, 0, *match.DstInst(3), *match.DstInst(4));
}

// This form has no instruction for the second argument, so it passes null and the later indices
// are one lower than in ApplyScalarFlatLoad64.
void ApplyScalarFlatLoad32(PatternMatch& match) {
    FillScalarLoad64(*match.DstInst(0), nullptr, nullptr, 0, *match.DstInst(2), *match.DstInst(3));
}

}  // namespace yub::sc
