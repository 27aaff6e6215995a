#include "compiler/patterns/multiply_simplification.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

uint64_t Const64(const PatternMatch& match, uint32_t k) {
    return match.SrcInst(0)->SrcImm64(match.MapOperand(0, k));
}

uint32_t Const(const PatternMatch& match, uint32_t k) {
    return static_cast<uint32_t>(Const64(match, k));
}

bool IsPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// The base-2 logarithm of a power of two.
uint32_t Log2(uint64_t v) {
    uint32_t shift = 0, width = 0;
    IsContiguousMask64(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), &shift, &width);
    return shift;
}

}  // namespace

bool PowerOfTwoAtLeast256Check(PatternMatch& match) {
    // The 24-bit multiplies read 24 bits of the constant, the signed one with bit 23 as its sign.
    const uint32_t v = Const(match, 1);
    return v >= 0x100 && v < 0x800000 && IsPowerOfTwo(v);
}

void ShiftFromPowerOfTwoApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, Log2(Const(match, 1)));
}

void Mul24ConstantFoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, (Const(match, 0) & 0xFFFFFF) * (Const(match, 1) & 0xFFFFFF));
}

bool PowerOfTwo64Check(PatternMatch& match) {
    return IsPowerOfTwo(Const64(match, 1));
}

void ShiftFromPowerOfTwo64Apply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, Log2(Const64(match, 1)));
}

bool HighHalfMultiplierCheck(PatternMatch& match) {
    const uint64_t v = Const64(match, 1);
    return static_cast<uint32_t>(v) == 0 && v != 0 && !IsPowerOfTwo(v);
}

void HighHalfMultiplierApply(PatternMatch& match) {
    match.DstInst(1)->SetSrcImm(1, static_cast<uint32_t>(Const64(match, 1) >> 32));
}

bool PowerOfTwoCheck(PatternMatch& match) {
    return IsPowerOfTwo(Const(match, 1));
}

}  // namespace yub::sc
