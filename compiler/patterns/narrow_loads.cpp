#include "compiler/patterns/narrow_loads.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The mask of the and, and whether the load's value has no reader but the and.
uint32_t Mask(PatternMatch& match) {
    return static_cast<uint32_t>(match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1)));
}

bool LoadReadOnce(PatternMatch& match) {
    return match.UseCount(match.SrcInst(0)->GetDst(0)) <= 1;
}

}  // namespace

bool CheckSbyteMaskSingleUse(PatternMatch& match) {
    return Mask(match) == 0xFF && LoadReadOnce(match);
}

bool CheckUbyteMaskSingleUse(PatternMatch& match) {
    return (Mask(match) & 0xFF) == 0xFF && LoadReadOnce(match);
}

bool CheckSshortMaskSingleUse(PatternMatch& match) {
    return Mask(match) == 0xFFFF && LoadReadOnce(match);
}

bool CheckUshortMaskSingleUse(PatternMatch& match) {
    return (Mask(match) & 0xFFFF) == 0xFFFF && LoadReadOnce(match);
}

void ApplyUnsignedLoadFields(PatternMatch& match) {
    CopyBufferFields(*match.SrcInst(0), *match.DstInst(0));
}

}  // namespace yub::sc
