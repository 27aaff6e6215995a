/*
 * Checks and completes rewrites that turn multiplies by constants into shifts or shift-adds, fold
 * constants together, or depend on a root that reads no vector register. The checks only read the
 * match; the apply functions write a constant or an opcode into target node 0. They compute it
 * again from the source constants and test nothing, so they rely on the conditions of the checks.
 */
#include "compiler/patterns/constant_multiplies.h"

#include <bit>

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The low 32 bits of the constant at pattern position k of source node i.
uint32_t Constant(PatternMatch& match, uint32_t i, uint32_t k) {
    return static_cast<uint32_t>(match.SrcInst(i)->SrcImm64(match.MapOperand(i, k)));
}

// Meant for a value with one set bit, which is a run of length one: 8 gives 3.
uint32_t TrailingZeros(uint32_t value) {
    uint32_t shift = 0, width = 0;
    IsContiguousMask64(value, 0, &shift, &width);
    return shift;
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

const McInst& Root(PatternMatch& match) {
    return *match.SrcInst(static_cast<uint32_t>(match.pattern->src.size() - 1));
}

}  // namespace

bool MulHiPowerOfTwoCheck(PatternMatch& match) {
    // A multiplier of 1 is refused because it would need a shift by 32, which is out of range.
    const uint32_t v = Constant(match, 0, 1);
    // The high half of a signed product by 2^31 is not a shift of the value.
    return v >= 2 && IsPowerOfTwo(v) && !(v == 0x80000000u && Root(match).Is(McOp::VMulHiI32));
}

void MulHiShiftApply(PatternMatch& match) {
    // The high word of a * 2^n is a >> (32 - n): for a multiplier of 8, n is 3 and the shift 29.
    match.DstInst(0)->SetSrcImm(1, 32 - TrailingZeros(Constant(match, 0, 1)));
}

bool ScalarShiftAddMultiplierCheck(PatternMatch& match) {
    const uint32_t v = Constant(match, 0, 1);
    return v == 3 || v == 5 || v == 9 || v == 17;
}

void ScalarShiftAddOpcodeApply(PatternMatch& match) {
    switch (Constant(match, 0, 1)) {
    case 5: match.DstInst(0)->SetOpcode(McOp::SLshl2AddU32); break;
    case 9: match.DstInst(0)->SetOpcode(McOp::SLshl3AddU32); break;
    case 17: match.DstInst(0)->SetOpcode(McOp::SLshl4AddU32); break;
    // A multiplier of 3 keeps the opcode the target already has.
    default: break;
    }
}

bool ShiftAddMultiplierCheck(PatternMatch& match) {
    const McOperand* a = match.SrcInst(0)->GetSrc(match.MapOperand(0, 0));
    const int32_t v = static_cast<int32_t>(Constant(match, 0, 1));
    // v - 1 must be a power of two, as a * 9 is (a << 3) + a. The signed comparison also refuses
    // constants with bit 31 set.
    return a && a->IsVectorKind() && v >= 3 && ((v - 1) & (v - 2)) == 0;
}

void ShiftAddAmountApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, TrailingZeros(Constant(match, 0, 1) - 1));
}

void MulShiftFoldApply(PatternMatch& match) {
    // (a * 3) << 4 becomes a * 48; bits pushed past bit 31 are lost in both forms.
    match.DstInst(0)->SetSrcImm(1, Constant(match, 0, 1) << (Constant(match, 1, 1) & 31));
}

bool Mad24ConstantCheck(PatternMatch& match) {
    return Constant(match, 0, 0) != 1 && Constant(match, 0, 1) != 1;
}

bool Mad16ConstantCheck(PatternMatch& match) {
    return Constant(match, 0, 1) != 1;
}

void Mul16ConstantFoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, (Constant(match, 0, 0) & 0xFFFF) * (Constant(match, 0, 1) & 0xFFFF));
}

bool ScalarizableCheck(PatternMatch& match) {
    return HasNoVectorRegSrc(Root(match));
}

bool ScalarizableAluCheck(PatternMatch& match) {
    const McInst& root = Root(match);
    if (!HasNoVectorRegSrc(root)) {
        return false;
    }
    // Where scalar sources can be read in parts, a shift by 16 or a mask of the low half is better left to the vector
    // unit, which reads the half directly.
    if (match.Isa().HasFeature(McFeature::SubDwordScalarSources)) {
        const bool immediate = root.SrcIsImm(1);
        if ((root.Is(McOp::VLshrB32) && immediate && root.SrcImm(1) == 16) ||
            (root.Is(McOp::VAndB32) && immediate && root.SrcImm(1) == 0xFFFF)) {
            return false;
        }
    }
    return true;
}

bool ScalarizableDivCheck(PatternMatch& match) {
    return match.Isa().IsOpcodeAvailable(McOp::SMulHiU32) && HasNoVectorRegSrc(Root(match));
}

bool ScalarizablePackCheck(PatternMatch& match) {
    const McInst& root = Root(match);
    return (root.GetSrcByteOffset(0) & 3) == 0 && (root.GetSrcByteOffset(1) & 3) == 0 && HasNoVectorRegSrc(root);
}

}  // namespace yub::sc
