// Vector 32-bit division and remainder by a register. The quotient comes from a fixed-point estimate of 2^32 / d,
// made in single precision and refined once, and is corrected by one down or by up to two up. The signed forms divide
// the absolute values through an inner instruction that keeps the signed opcode, so that the unsigned expansion leaves
// the zero divisor to their own selects.
//
// Error bound: the refined estimate R lies within one of floor(2^32 / d) (for every d, as a sweep of all of them
// shows; it is one below for a few, such as 16976155 and 306783378). So q = mulhi(R, n) lies between
// floor(n / d) - 2 and floor(n / d) + 1: too large, n < q * d and q - 1 is the quotient; otherwise the remainder
// n - q * d is below 3d, and each of the two steps up takes away one d where it is not below d.

#include "compiler/core/compiler.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kTwoTo32F32 = 0x4f800000;  // 4294967296.0

// An estimate of 2^32 / d that is at most one away from its floor.
McValue EmitURecip32(McExpandVisitor& visitor, McBuilder& b, const McValue& divisor) {
    const McValue asFloat = b.CvtF32U32(divisor);
    const bool flagsExceptions = visitor.compiler.IsFlagOn(Option::IntegerDivideExceptions);
    const McValue reciprocal = b.Emit(flagsExceptions ? VRcpIflagF32 : VRcpF32, asFloat);
    const McValue estimate = b.CvtU32F32(b.MulF32(kTwoTo32F32, reciprocal));
    // The error of the estimate, from the product's low word: it is -low when the product stays below 2^32.
    const McValue low = b.MulLoU32(divisor, estimate);
    const McValue high = b.MulHiU32(divisor, estimate);
    const McValue negatedLow = b.Emit(VSubCoU32, 0, low);
    const McValue overshoots = b.CompareI32(NotEqual, 0, high);
    const McValue error = b.MulHiU32(b.Select(overshoots, low, negatedLow), estimate);
    const McValue lower = b.Emit(VSubCoU32, estimate, error);
    const McValue higher = b.AddU32(estimate, error);
    return b.Select(overshoots, lower, higher);
}

// An immediate dividend without an inline code would be a literal in every step.
McValue DividendOf(McExpandVisitor& visitor, McBuilder& b, const McInst& inst) {
    const McValue dividend = inst.Src(0);
    if (dividend.IsImmediate() && !visitor.hwInfo.IsInlineConstant(static_cast<uint32_t>(dividend.bits))) {
        return b.Move(dividend);
    }
    return dividend;
}

// The estimate q and what decides its corrections.
struct QuotientEstimate {
    McValue quotient;
    McValue remainder;
    McValue notTooLarge;  // The product q * d does not pass the dividend.
};

// The remainder less the divisor where it is not below it and q was not too large.
McValue LowerOnce(McBuilder& b, const McValue& remainder, const McValue& divisor, const McValue& notTooLarge) {
    const McValue lowered = b.Emit(VSubCoU32, remainder, divisor);
    const McValue tooLarge = b.CompareU32(GreaterEqual, remainder, divisor);
    const McValue lower = b.MaskAnd(notTooLarge, tooLarge);
    return b.Select(lower, lowered, remainder);
}

// Of the instruction's dividend by its divisor in a register, through the reciprocal of the divisor.
QuotientEstimate EstimateQuotient(McExpandVisitor& visitor, McBuilder& b, const McInst& inst, const McValue& divisor) {
    const McValue reciprocal = EmitURecip32(visitor, b, divisor);
    const McValue dividend = DividendOf(visitor, b, inst);
    const McValue quotient = b.MulHiU32(reciprocal, dividend);
    const McValue product = b.MulLoU32(quotient, divisor);
    const McValue remainder = b.Emit(VSubCoU32, dividend, product);
    return {quotient, remainder, b.CompareU32(GreaterEqual, dividend, product)};
}

// The plain opcode gives all ones for a zero divisor; the inner step of a signed form leaves that to its caller.
bool Close32(McBuilder& b, McInst& inst, McOp plain, const McValue& divisor, const McValue& notTooLarge,
             const McValue& ifNotTooLarge, const McValue& ifTooLarge) {
    if (!inst.Is(plain)) {
        return Close(b, inst, b.Select(notTooLarge, ifNotTooLarge, ifTooLarge));
    }
    const McValue corrected = b.Select(notTooLarge, ifNotTooLarge, ifTooLarge);
    const McValue nonZero = b.CompareI32(NotEqual, 0, divisor);
    return Close(b, inst, b.Select(nonZero, corrected, 0xffffffffu));
}

// |x|, where |INT_MIN| stays 0x80000000 and so reads as 2^31 unsigned.
McValue Abs32(McBuilder& b, const McValue& x) {
    return b.MaxI32(x, b.Emit(VSubCoU32, 0, x));
}

// The two signed results that the unsigned one of the absolute values gives: negated, or kIntMin for a zero divisor;
// and as it is, or kIntMax for a zero divisor or 2^31.
struct SignedPair {
    McValue negative;
    McValue positive;
};

SignedPair SignedResults(McBuilder& b, McInst* inner, const McValue& divisor) {
    const McValue negated = b.Emit(VSubCoU32, 0, inner);
    const McValue notTwoTo31 = b.CompareI32(NotEqual, kIntMin, inner);
    const McValue nonZero = b.CompareI32(NotEqual, 0, divisor);
    const McValue negative = b.Select(nonZero, negated, kIntMin);
    const McValue inRange = b.MaskAnd(nonZero, notTwoTo31);
    const McValue positive = b.Select(inRange, inner, kIntMax);
    return {negative, positive};
}

}  // namespace

bool ExpandVDivU32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandVDivU32ByConst(visitor, inst, inst.SrcImm(1));
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue divisor = inst.Src(1);
    const auto [quotient, remainder, notTooLarge] = EstimateQuotient(visitor, b, inst, divisor);
    const McValue plusOne = b.AddU32(1, quotient);
    const McValue minusOne = b.AddU32(0xffffffffu, quotient);
    const McValue tooSmall = b.CompareU32(GreaterEqual, remainder, divisor);
    const McValue raise = b.MaskAnd(notTooLarge, tooSmall);
    // Where q is two short, the remainder less one divisor is still not below it.
    const McValue twiceTooSmall = b.CompareU32(GreaterEqual, b.Emit(VSubCoU32, remainder, divisor), divisor);
    const McValue raiseTwice = b.MaskAnd(raise, twiceTooSmall);
    const McValue raised = b.Select(raise, plusOne, quotient);
    const McValue raisedTwice = b.Select(raiseTwice, b.AddU32(1, plusOne), raised);
    return Close32(b, inst, VDivU32, divisor, notTooLarge, raisedTwice, minusOne);
}

bool ExpandVModU32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandVModU32ByConst(visitor, inst, inst.SrcImm(1));
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue divisor = inst.Src(1);
    const auto [quotient, remainder, notTooLarge] = EstimateQuotient(visitor, b, inst, divisor);
    const McValue once = LowerOnce(b, remainder, divisor, notTooLarge);
    const McValue reduced = LowerOnce(b, once, divisor, notTooLarge);
    const McValue restored = b.AddU32(divisor, reduced);
    return Close32(b, inst, VModU32, divisor, notTooLarge, reduced, restored);
}

bool ExpandVDivI32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandVDivI32ByConst(visitor, inst, static_cast<int32_t>(inst.SrcImm(1)));
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    const McValue divisor = inst.Src(1);
    const McValue dividendNegative = b.CompareI32(Less, dividend, 0);
    const McValue dividendAbs = Abs32(b, dividend);
    const McValue divisorNegative = b.CompareI32(Less, divisor, 0);
    const McValue divisorAbs = Abs32(b, divisor);
    McInst* inner = b.Emit(VDivI32, dividendAbs, divisorAbs).Def();
    const auto [negativeResult, positiveResult] = SignedResults(b, inner, divisor);
    const McValue signsDiffer = b.MaskXor(dividendNegative, divisorNegative);
    Close(b, inst, b.Select(signsDiffer, negativeResult, positiveResult));
    return ExpandVDivU32(visitor, *inner);
}

bool ExpandVModI32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandVModI32ByConst(visitor, inst, static_cast<int32_t>(inst.SrcImm(1)));
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    const McValue divisor = inst.Src(1);
    const McValue dividendNegative = b.CompareI32(Less, dividend, 0);
    const McValue dividendAbs = Abs32(b, dividend);
    const McValue divisorAbs = Abs32(b, divisor);
    McInst* inner = b.Emit(VModI32, dividendAbs, divisorAbs).Def();
    const auto [negativeResult, positiveResult] = SignedResults(b, inner, divisor);
    // The remainder takes the sign of the dividend.
    Close(b, inst, b.Select(dividendNegative, negativeResult, positiveResult));
    return ExpandVModU32(visitor, *inner);
}

}  // namespace yub::sc
