/*
 * Decides when a constant added before a left shift can move past it, and computes the shifted
 * constant.
 */
#include "compiler/patterns/address_adds.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

bool CheckShiftedAddFits(PatternMatch& match) {
    const uint32_t amount = static_cast<uint32_t>(match.SrcInst(2)->SrcImm64(match.MapOperand(2, 1)));
    // The limit for the sum is 31 - amount, 27 for a shift of 4; testing amount first keeps the
    // subtraction from wrapping.
    return amount <= 31 && OperandFitsUnsigned(match.SrcInst(0)->GetDst(0), 31 - amount);
}

void ApplyShiftedAddConstant(PatternMatch& match) {
    // Widening to 64 bits before the shift keeps the high bits: 0x10000000 shifted by 4 stores
    // 0x100000000.
    const uint64_t k1 = static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)));
    const uint32_t k2 = static_cast<uint32_t>(match.SrcInst(2)->SrcImm64(match.MapOperand(2, 1)));
    match.DstInst(3)->SetSrcImm64(1, k1 << (k2 & 63));
}

bool CheckConstantBeyondOffset(PatternMatch& match) {
    return match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)) >= 4096;
}

}  // namespace yub::sc
