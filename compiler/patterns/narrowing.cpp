#include "compiler/patterns/narrowing.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

uint32_t Amount(PatternMatch& match) {
    return PatternConst(match, match.pattern->src.size() - 1, 1) & 63;
}

bool HighHalfUnread(PatternMatch& match) {
    return match.NoUseInByteRange(match.SrcInst(match.pattern->src.size() - 1)->GetDst(0), 4, 8);
}

}  // namespace

bool CheckShl64LowShift(PatternMatch& match) {
    return Amount(match) < 32 && HighHalfUnread(match);
}

void ApplyShl64ToShl32(PatternMatch& match) {
    McInst& shift = *match.DstInst(0);
    shift.GetDst(0)->size = 4;
    shift.AdvanceSrcBytes(0, 0);
    shift.SetSrcImm(1, Amount(match));
}

bool CheckHighHalfUnused(PatternMatch& match) {
    return HighHalfUnread(match);
}

void ApplyNarrowToLowHalves(PatternMatch& match) {
    McInst& narrow = *match.DstInst(0);
    narrow.GetDst(0)->size = 4;
    narrow.AdvanceSrcBytes(0, 0);
    narrow.AdvanceSrcBytes(1, 0);
}

bool CheckShift64HighHalf(PatternMatch& match) {
    return Amount(match) >= 32;
}

void ApplyShl64HighShift(PatternMatch& match) {
    McInst& shift = *match.DstInst(0);
    shift.AdvanceSrcBytes(0, 0);
    shift.SetSrcImm(1, Amount(match) - 32);
}

void ApplyLshr64HighShift(PatternMatch& match) {
    McInst& shift = *match.DstInst(0);
    shift.AdvanceSrcBytes(0, 4);
    shift.SetSrcImm(1, Amount(match) - 32);
}

bool CheckShl64NoCarryOut(PatternMatch& match) {
    const uint32_t k = Amount(match);
    if (k >= 32) {
        return false;
    }
    const McInst& merge = *match.SrcInst(0);
    if (merge.SrcIsImm(0)) {
        const uint32_t v = merge.SrcImm(0);
        return (v << k) >> k == v;
    }
    return OperandFitsUnsigned(merge.GetSrc(0), 32 - k);
}

void ApplyAshr64By32(PatternMatch& match) {
    match.DstInst(0)->AdvanceSrcBytes(0, 4);
    match.DstInst(1)->AdvanceSrcBytes(0, 4);
}

void ApplyAshr64By63(PatternMatch& match) {
    match.DstInst(0)->AdvanceSrcBytes(0, 4);
}

}  // namespace yub::sc
