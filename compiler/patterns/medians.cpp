#include "compiler/patterns/medians.h"

#include <bit>
#include <cmath>

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The bounds of a maximum and a minimum: the maximum's constant is the lower one.
struct Bounds {
    uint64_t lower;
    uint64_t upper;
};

Bounds BoundsOf(const PatternMatch& match, bool maximumFirst) {
    const uint64_t first = match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1));
    const uint64_t second = match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1));
    return maximumFirst ? Bounds{first, second} : Bounds{second, first};
}

double HalfValue(uint32_t h) {
    const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
    const double magnitude = exponent == 31  ? (mantissa ? NAN : INFINITY)
                             : exponent == 0 ? std::ldexp(mantissa, -24)
                                             : std::ldexp(1024 + mantissa, static_cast<int>(exponent) - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

enum class BoundType { I32, U32, F32, I16, U16, F16 };

// Whether the lower bound is below the upper one in the operation's type; NaNs are in no order.
bool Below(const Bounds& b, BoundType type) {
    switch (type) {
    case BoundType::I32: return static_cast<int32_t>(b.lower) < static_cast<int32_t>(b.upper);
    case BoundType::U32: return static_cast<uint32_t>(b.lower) < static_cast<uint32_t>(b.upper);
    case BoundType::F32:
        return std::bit_cast<float>(static_cast<uint32_t>(b.lower)) <
               std::bit_cast<float>(static_cast<uint32_t>(b.upper));
    case BoundType::I16: return static_cast<int16_t>(b.lower) < static_cast<int16_t>(b.upper);
    case BoundType::U16: return static_cast<uint16_t>(b.lower) < static_cast<uint16_t>(b.upper);
    case BoundType::F16: return HalfValue(b.lower & 0xFFFF) < HalfValue(b.upper & 0xFFFF);
    }
    return false;
}

bool Med3BoundsCheck(const PatternMatch& match, bool maximumFirst, BoundType type) {
    return Below(BoundsOf(match, maximumFirst), type);
}

bool SameHalfMode(const PatternMatch& match) {
    return match.SrcInst(0)->AsVectorAlu()->halfMode == match.SrcInst(1)->AsVectorAlu()->halfMode;
}

}  // namespace

bool Med3BoundsI32Check(PatternMatch& match) {
    return Med3BoundsCheck(match, true, BoundType::I32);
}

bool Med3BoundsU32Check(PatternMatch& match) {
    return Med3BoundsCheck(match, true, BoundType::U32);
}

bool Med3BoundsF32Check(PatternMatch& match) {
    return Med3BoundsCheck(match, true, BoundType::F32);
}

bool Med3BoundsI16Check(PatternMatch& match) {
    return Med3BoundsCheck(match, true, BoundType::I16);
}

bool Med3BoundsU16Check(PatternMatch& match) {
    return Med3BoundsCheck(match, true, BoundType::U16);
}

bool Med3BoundsF16Check(PatternMatch& match) {
    return Med3BoundsCheck(match, true, BoundType::F16) && SameHalfMode(match);
}

bool Med3BoundsMinFirstI32Check(PatternMatch& match) {
    return Med3BoundsCheck(match, false, BoundType::I32);
}

bool Med3BoundsMinFirstU32Check(PatternMatch& match) {
    return Med3BoundsCheck(match, false, BoundType::U32);
}

bool Med3BoundsMinFirstF32Check(PatternMatch& match) {
    return Med3BoundsCheck(match, false, BoundType::F32);
}

bool Med3BoundsMinFirstI16Check(PatternMatch& match) {
    return Med3BoundsCheck(match, false, BoundType::I16);
}

bool Med3BoundsMinFirstU16Check(PatternMatch& match) {
    return Med3BoundsCheck(match, false, BoundType::U16);
}

bool Med3BoundsMinFirstF16Check(PatternMatch& match) {
    return Med3BoundsCheck(match, false, BoundType::F16) && SameHalfMode(match);
}

bool SquareRootOfNonNegativeCheck(PatternMatch& match) {
    // The median reads a NaN otherwise than the minimum does, and the square root of a negative value is one.
    const McInst& root = *match.SrcInst(0);
    return root.SrcIsImm(0) && !root.SrcNegated(0) && (root.SrcImm(0) & 0x80000000) == 0;
}

void Med3HalfModeApply(PatternMatch& match) {
    match.DstInst(0)->AsVectorAlu()->halfMode = match.SrcInst(0)->AsVectorAlu()->halfMode;
}

bool InlineConst64Check(PatternMatch& match) {
    const McInst& merge = *match.SrcInst(0);
    if ((merge.GetDst(0)->size + 3) / 4 != 2) {
        return false;
    }
    const uint64_t value = uint64_t{merge.SrcImm(1)} << 32 | merge.SrcImm(0);
    return match.Isa().IsInlineConstant64(value);
}

void InlineConst64Apply(PatternMatch& match) {
    const McInst& merge = *match.SrcInst(0);
    match.DstInst(0)->SetSrcImm64(0, uint64_t{merge.SrcImm(1)} << 32 | merge.SrcImm(0));
}

}  // namespace yub::sc
