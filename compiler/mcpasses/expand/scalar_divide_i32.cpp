// Scalar 32-bit signed division and remainder: an inner unsigned step on the absolute values, which keeps the signed
// opcode so that a zero divisor gives the largest signed value, and compare-selects for the sign. Immediate divisors
// are folded where they can be, and otherwise divided by the constant forms.

#include <bit>

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

// 1 where x is not negative.
McValue NotNegative(McBuilder& b, const McValue& x) {
    return b.ScalarSelect(SCmpselI32, Less, x, 0, 0, 1);
}

McValue Abs(McBuilder& b, const McValue& x) {
    return b.ScalarMaxI32(x, b.ScalarSubI32(0, x));
}

uint32_t Magnitude(int32_t c) {
    return c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
}

// What both forms give for a zero divisor, by the sign of the dividend.
McValue ByZero(McBuilder& b, const McValue& dividend) {
    return b.ScalarSelect(SCmpselI32, Less, dividend, 0, kIntMin, kIntMax);
}

}  // namespace

bool ExpandScalarDivI32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandScalarDivI32Const(visitor, inst, static_cast<int32_t>(inst.SrcImm(1)));
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    const McValue divisor = inst.Src(1);
    const McValue dividendSign = NotNegative(b, dividend);
    const McValue dividendAbs = Abs(b, dividend);
    const McValue divisorSign = NotNegative(b, divisor);
    const McValue divisorAbs = Abs(b, divisor);
    McInst* inner = b.Emit(SDivI32, dividendAbs, divisorAbs).Def();
    const McValue negated = b.ScalarSubI32(0, inner);
    const McValue negative = b.ScalarSelect(SCmpselI32, Equal, divisor, 0, kIntMin, negated);
    const McValue positive = b.ScalarSelect(SCmpselI32, Equal, kIntMin, inner, kIntMax, inner);
    Close(b, inst, b.ScalarSelect(SCmpselU32, Equal, dividendSign, divisorSign, positive, negative));
    return ExpandScalarDivU32(visitor, *inner);
}

bool ExpandScalarDivI32Const(McExpandVisitor& visitor, McInst& inst, int32_t c) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    if (inst.SrcIsImm(0)) {
        return Close(b, inst, b.ScalarMove(FoldDivI32(static_cast<int32_t>(inst.SrcImm(0)), c)));
    }
    if (c > 0 && std::has_single_bit(static_cast<uint32_t>(c))) {
        // A negative dividend is biased by c - 1 so that the arithmetic shift rounds toward zero.
        const McValue biased = b.ScalarAddI32(static_cast<uint32_t>(c - 1), dividend);
        const McValue rounded = b.ScalarSelect(SCmpselI32, Less, dividend, 0, biased, dividend);
        RewriteInPlace(inst, SAshrI32, {rounded, static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(c)))});
        return false;
    }
    if (c == 0) {
        return Close(b, inst, ByZero(b, dividend));
    }
    if (c == -1) {
        const McValue negated = b.ScalarSubI32(0, dividend);
        return Close(b, inst, b.ScalarSelect(SCmpselI32, Equal, dividend, kIntMin, kIntMax, negated));
    }
    const McValue sign = NotNegative(b, dividend);
    const McValue magnitude = Abs(b, dividend);
    McInst* inner = b.Emit(SDivI32, magnitude, Magnitude(c)).Def();
    const McValue negated = b.ScalarSubI32(0, inner);
    // Negative where the signs differ: with a negative divisor, where the dividend is not negative.
    Close(b, inst, b.ScalarSelect(SCmpselU32, Equal, c < 0 ? 1u : 0u, sign, negated, inner));
    return ExpandScalarDivU32(visitor, *inner);
}

bool ExpandScalarModI32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandScalarModI32Const(visitor, inst, static_cast<int32_t>(inst.SrcImm(1)));
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    const McValue dividendAbs = Abs(b, dividend);
    const McValue divisor = inst.Src(1);
    const McValue divisorAbs = Abs(b, divisor);
    McInst* inner = b.Emit(SModI32, dividendAbs, divisorAbs).Def();
    const McValue negated = b.ScalarSubI32(0, inner);
    // The inner step gives INT_MAX for a zero divisor, whose negation would be one above INT_MIN.
    const McValue negative = b.ScalarSelect(SCmpselI32, Equal, divisor, 0, kIntMin, negated);
    // The remainder takes the sign of the dividend.
    Close(b, inst, b.ScalarSelect(SCmpselI32, Less, dividend, 0, negative, inner));
    return ExpandScalarModU32(visitor, *inner);
}

bool ExpandScalarModI32Const(McExpandVisitor& visitor, McInst& inst, int32_t c) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    if (inst.SrcIsImm(0)) {
        return Close(b, inst, b.ScalarMove(FoldModI32(static_cast<int32_t>(inst.SrcImm(0)), c)));
    }
    if (c == 0) {
        return Close(b, inst, ByZero(b, dividend));
    }
    const McValue magnitude = Abs(b, dividend);
    McInst* inner = b.Emit(SModI32, magnitude, Magnitude(c)).Def();
    const McValue negated = b.ScalarSubI32(0, inner);
    Close(b, inst, b.ScalarSelect(SCmpselI32, Less, dividend, 0, negated, inner));
    return ExpandScalarModU32(visitor, *inner);
}

}  // namespace yub::sc
