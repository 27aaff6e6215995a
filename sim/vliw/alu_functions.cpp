// What each ALU function computes on one lane, by the meanings that the opcode table gives them.

#include <bit>
#include <cmath>
#include <limits>

#include "sim/vliw/wave_runner.h"

namespace yub::sim::vliw {
namespace {

// Turns one opcode and three raw 32-bit sources into a lane's result. ComputeAluFunction makes a
// flushed float view of each source and keeps the raw dwords beside it, so float cases read a, b
// and c while integer, bitwise and select cases read s directly. Small wrappers then shape the
// result as a float, raw bits, a predicate, a kill or a predicate counter. The helpers before it
// settle the inputs for which a plain C++ cast, shift or comparison would be undefined or give
// another answer. Nothing is kept between calls.
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kMaxFloatBits = 0x7F7FFFFF;

// A zero exponent field with a nonzero mantissa; both zeros have an empty mantissa and so do not
// count.
bool IsDenormal(uint32_t bits) {
    return (bits & 0x7F800000) == 0 && (bits & 0x007FFFFF) != 0;
}

int32_t I(uint32_t v) {
    return static_cast<int32_t>(v);
}
uint32_t U(int32_t v) {
    return static_cast<uint32_t>(v);
}
// True is the bit pattern of 1.0f, for the Set and Kill functions; Mask gives all ones instead,
// for the Cmp functions.
uint32_t Bool(bool v) {
    return v ? kOne : 0;
}
uint32_t Mask(bool v) {
    return v ? 0xFFFFFFFFu : 0;
}

// MAX_DX10 and MIN_DX10: a NaN operand of either kind gives the other operand. The host's fmax and fmin
// give a NaN when one operand is a signalling NaN, so NaNs are settled here first.
float Extreme(float a, float b, bool maximum) {
    if (std::isnan(a)) {
        return b;
    }
    if (std::isnan(b)) {
        return a;
    }
    return maximum ? std::fmax(a, b) : std::fmin(a, b);
}

// Truncates toward zero and saturates. The range checks come first because casting a NaN or an
// out-of-range float to an integer is undefined in C++.
uint32_t CvtToI32(float f) {
    if (std::isnan(f)) {
        return 0;
    }
    // The literal rounds to 2^31 as a float, so the largest value that gets past this test is
    // 2147483520, which fits.
    if (f >= 2147483647.0f) {
        return 0x7FFFFFFF;
    }
    if (f <= -2147483648.0f) {
        return 0x80000000;
    }
    return U(static_cast<int32_t>(f));
}

uint32_t CvtToU32(float f) {
    if (std::isnan(f) || f <= 0.0f) {
        return 0;
    }
    // As a float this bound is 2^32, so whatever is below it fits the cast.
    if (f >= 4294967295.0f) {
        return 0xFFFFFFFF;
    }
    return static_cast<uint32_t>(f);
}

uint32_t ToHalf(float f) {
    // Toward zero, to a denormal half below the smallest normal one.
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint32_t sign = bits >> 16 & 0x8000;
    if (std::isnan(f)) {
        return sign | 0x7E00;
    }
    // Rebiases from 127 to 15: 1.0f has exponent field 127, which becomes 15, and the result is
    // 0x3C00.
    const int32_t exponent = static_cast<int32_t>(bits >> 23 & 0xFF) - 127 + 15;
    if (exponent >= 31) {
        // Rounding toward zero means that a finite value too large for a half stops at the largest
        // finite half, 0x7BFF; infinity alone becomes 0x7C00.
        return sign | (std::isinf(f) ? 0x7C00 : 0x7BFF);
    }
    if (exponent <= 0) {
        // The implicit leading one is made explicit and shifted into the denormal's place. For
        // 2^-24 the exponent is -9, the shift is 23, and 0x800000 >> 23 gives mantissa 1. Shifts
        // above 24 would leave no bits, and from 32 on would be undefined, so they give a signed
        // zero.
        const uint32_t shift = static_cast<uint32_t>(14 - exponent);
        return shift > 24 ? sign : sign | (0x800000 | (bits & 0x7FFFFF)) >> shift;
    }
    return sign | static_cast<uint32_t>(exponent) << 10 | (bits >> 13 & 0x3FF);
}

// The sum of the absolute differences of the bytes of a and b.
uint32_t ByteDifferences(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t x = a >> 8 * k & 0xFF;
        const uint32_t y = b >> 8 * k & 0xFF;
        // Subtracting the smaller from the larger keeps the unsigned difference from wrapping. The
        // total is at most 4 * 255 = 1020.
        sum += x > y ? x - y : y - x;
    }
    return sum;
}

// Widening is exact, so no rounding is needed. Bits above the low 16 do not affect the result.
float FromHalf(uint32_t half) {
    const uint32_t sign = (half & 0x8000) << 16;
    const uint32_t exponent = half >> 10 & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    if (exponent == 0) {
        // A denormal half is its mantissa times 2^-24, which a float holds exactly as a normal number.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return std::bit_cast<float>(sign | std::bit_cast<uint32_t>(magnitude));
    }
    if (exponent == 31) {
        // Infinity keeps its zero mantissa, and a NaN keeps its payload in the upper mantissa
        // bits.
        return std::bit_cast<float>(sign | 0x7F800000 | mantissa << 13);
    }
    // Rebiases the exponent from 15 to 127: 0x3C00 has exponent 15, which becomes 127, and so
    // gives 1.0f.
    return std::bit_cast<float>(sign | (exponent - 15 + 127) << 23 | mantissa << 13);
}

}  // namespace

// A denormal input becomes a zero of the same sign; all other patterns pass unchanged.
float FlushedFloat(uint32_t bits) {
    return std::bit_cast<float>(IsDenormal(bits) ? bits & 0x80000000 : bits);
}

// The counterpart of FlushedFloat for results, so a denormal produced by the arithmetic does not
// reach the output.
uint32_t FlushedBits(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return IsDenormal(bits) ? bits & 0x80000000 : bits;
}

// s must point to at least three readable dwords, even for functions of one operand, because all
// three are viewed as floats up front. An opcode without a case clears *known and returns an empty
// result, so the caller has to look at *known before using it.
AluLaneResult ComputeAluFunction(VliwAluFunction function, VliwGeneration generation, const uint32_t* s, bool* known) {
    *known = true;
    const float a = FlushedFloat(s[0]);
    const float b = FlushedFloat(s[1]);
    const float c = FlushedFloat(s[2]);
    const auto f = [](float v) { return AluLaneResult{FlushedBits(v)}; };
    const auto u = [](uint32_t v) { return AluLaneResult{v}; };
    // A zero factor wins over infinity and NaN: 0 * inf gives 0 here, where the plain product
    // gives NaN.
    const auto legacyMul = [](float x, float y) { return x == 0.0f || y == 0.0f ? 0.0f : x * y; };
    // The value is inverted against the flag: a lane that passes gets 0 and a lane that fails gets
    // 1.0f. This matches the counter functions, where 0 means that the lane runs.
    const auto pred = [](bool p) { return AluLaneResult{p ? 0u : kOne, p}; };
    const auto kill = [](bool k) { return AluLaneResult{Bool(k), false, k}; };
    // The predicate is true just when the counter is zero; a nonzero value counts the levels for
    // which the lane stays off.
    const auto counter = [](float v) { return AluLaneResult{FlushedBits(v), v == 0.0f}; };
    // For the Second generation the operand is in turns, so 0.25 becomes about 1.5708 radians;
    // otherwise it is taken as radians already.
    const auto trig = [&](float x) { return generation == VliwGeneration::Second ? x * 6.2831855f : x; };
    using enum VliwAluFunction;
    switch (function) {
    case Nothing: return {};
    case Move: return u(s[0]);
    case AddF32: return f(a + b);
    case MulLegacyF32: return f(legacyMul(a, b));
    case MulF32: return f(a * b);
    // A NaN on either side makes the comparison false and so selects b, in this case and in
    // MinLegacyF32. MaxF32 and MinF32 select the operand that is a number.
    case MaxLegacyF32: return f(a >= b ? a : b);
    case MinLegacyF32: return f(a < b ? a : b);
    case MaxF32: return f(Extreme(a, b, true));
    case MinF32: return f(Extreme(a, b, false));
    case SetEqF32: return u(Bool(a == b));
    case SetGtF32: return u(Bool(a > b));
    case SetGeF32: return u(Bool(a >= b));
    case SetNeF32: return u(Bool(a != b));
    case CmpEqF32: return u(Mask(a == b));
    case CmpGtF32: return u(Mask(a > b));
    case CmpGeF32: return u(Mask(a >= b));
    case CmpNeF32: return u(Mask(a != b));
    // Measured from the floor, so a negative input gives a positive fraction: -0.25 gives 0.75.
    case FractF32: return f(a - std::floor(a));
    case TruncF32: return f(std::trunc(a));
    case CeilF32: return f(std::ceil(a));
    // Follows the host's rounding mode, which by default takes ties to even: 2.5 gives 2 and 3.5
    // gives 4.
    case RoundEvenF32: return f(std::nearbyint(a));
    case FloorF32: return f(std::floor(a));
    case PredSetEqF32: return pred(a == b);
    case PredSetGtF32: return pred(a > b);
    case PredSetGeF32: return pred(a >= b);
    case PredSetNeF32: return pred(a != b);
    case PredSetEqI32: return pred(s[0] == s[1]);
    case PredSetGtI32: return pred(I(s[0]) > I(s[1]));
    case PredSetGeI32: return pred(I(s[0]) >= I(s[1]));
    case PredSetNeI32: return pred(s[0] != s[1]);
    // Swaps 0 and 1 and leaves deeper counters alone, so an else does not wake lanes that an outer
    // level turned off.
    case PredSetInvert: return counter(a == 0.0f ? 1.0f : a == 1.0f ? 0.0f : a);
    // Takes b levels off the counter and stops at zero: 3 less 1 leaves 2, and 1 less 2 gives 0,
    // which turns the lane on.
    case PopPredicate: return counter(a > b ? a - b : 0.0f);
    case RestorePredicate: return {s[0], a == 0.0f};
    // A running lane (a is 0) that passes stays at 0, and one that fails goes to 1. A lane already
    // off goes one deeper whatever b is, for example from 2 to 3.
    case PredPushEqF32: return counter(a == 0.0f && b == 0.0f ? 0.0f : a + 1.0f);
    case PredPushNeF32: return counter(a == 0.0f && b != 0.0f ? 0.0f : a + 1.0f);
    case PredPushNeI32: return counter(a == 0.0f && s[1] != 0 ? 0.0f : a + 1.0f);
    case KillEqF32: return kill(a == b);
    case KillGtF32: return kill(a > b);
    case KillGeF32: return kill(a >= b);
    case KillNeF32: return kill(a != b);
    case KillEqI32: return kill(s[0] == s[1]);
    case KillNeI32: return kill(s[0] != s[1]);
    case KillGtI32: return kill(I(s[0]) > I(s[1]));
    case KillGeI32: return kill(I(s[0]) >= I(s[1]));
    case KillGtU32: return kill(s[0] > s[1]);
    case KillGeU32: return kill(s[0] >= s[1]);
    case And: return u(s[0] & s[1]);
    case Or: return u(s[0] | s[1]);
    case Xor: return u(s[0] ^ s[1]);
    case Not: return u(~s[0]);
    // Unsigned arithmetic gives two's complement wrap-around, where signed overflow would be
    // undefined.
    case AddI32: return u(s[0] + s[1]);
    case SubI32: return u(s[0] - s[1]);
    case MaxI32: return u(U(std::max(I(s[0]), I(s[1]))));
    case MinI32: return u(U(std::min(I(s[0]), I(s[1]))));
    case MaxU32: return u(std::max(s[0], s[1]));
    case MinU32: return u(std::min(s[0], s[1]));
    case CmpEqI32: return u(Mask(s[0] == s[1]));
    case CmpGtI32: return u(Mask(I(s[0]) > I(s[1])));
    case CmpGeI32: return u(Mask(I(s[0]) >= I(s[1])));
    case CmpNeI32: return u(Mask(s[0] != s[1]));
    case CmpGtU32: return u(Mask(s[0] > s[1]));
    case CmpGeU32: return u(Mask(s[0] >= s[1]));
    // The count is masked to five bits, as C++ leaves shifts by 32 or more undefined; a count of
    // 33 shifts by 1.
    case ShrI32: return u(U(I(s[0]) >> (s[1] & 31)));
    case ShrU32: return u(s[0] >> (s[1] & 31));
    case Shl: return u(s[0] << (s[1] & 31));
    case Exp2F32: return f(std::exp2(a));
    case Log2ClampF32: {
        const float r = std::log2(a);
        // log2 of zero is negative infinity, which is clamped to the lowest finite float; positive
        // infinity passes through.
        return f(std::isinf(r) && r < 0 ? -std::numeric_limits<float>::max() : r);
    }
    case Log2F32: return f(std::log2(a));
    case RcpClampF32: {
        const float r = 1.0f / a;
        // The clamp keeps the sign, so 1 / -0 gives the most negative finite float.
        return f(std::isinf(r) ? std::copysign(std::numeric_limits<float>::max(), r) : r);
    }
    // An infinity of either sign gives +0. The sign for a zero input comes from the raw source, so
    // a negative denormal, flushed to -0, gives the negative maximum.
    case RcpLegacyF32: return std::isinf(a) ? u(0) : a == 0.0f ? u(kMaxFloatBits | (s[0] & 0x80000000)) : f(1.0f / a);
    case RcpF32: return f(1.0f / a);
    case RsqClampF32: {
        const float r = 1.0f / std::sqrt(a);
        return f(std::isinf(r) ? std::numeric_limits<float>::max() : r);
    }
    case RsqLegacyF32: return std::isinf(a) ? u(0) : a == 0.0f ? u(kMaxFloatBits) : f(1.0f / std::sqrt(a));
    case RsqF32: return f(1.0f / std::sqrt(a));
    case SqrtF32: return f(std::sqrt(a));
    case SinF32: return f(std::sin(trig(a)));
    case CosF32: return f(std::cos(trig(a)));
    case CvtF32ToI32: return u(CvtToI32(a));
    case CvtF32ToU32: return u(CvtToU32(a));
    case CvtI32ToF32: return f(static_cast<float>(I(s[0])));
    case CvtU32ToF32: return f(static_cast<float>(s[0]));
    case CvtF32ToF16: return u(ToHalf(a));
    case CvtF16ToF32: return f(FromHalf(s[0] & 0xFFFF));
    // The low 32 bits of a product are the same for signed and unsigned operands, so both share
    // one case.
    case MulLoI32:
    case MulLoU32: return u(s[0] * s[1]);
    // Both operands are widened before the multiplication; a 32-bit product would have lost the
    // upper half.
    case MulHiI32: return u(static_cast<uint32_t>(int64_t{I(s[0])} * int64_t{I(s[1])} >> 32));
    case MulHiU32: return u(static_cast<uint32_t>(uint64_t{s[0]} * uint64_t{s[1]} >> 32));
    // 2^32 / s0 saturates: 0 and 1 both give all ones, which the division expansion relies on for a divisor of 1.
    case RcpU32: return u(s[0] <= 1 ? 0xFFFFFFFF : static_cast<uint32_t>((uint64_t{1} << 32) / s[0]));
    case CountBits: return u(std::popcount(s[0]));
    // Counts from the top bit down: 0x80000000 gives 0 and 1 gives 31. Zero has no set bit and
    // gives all ones.
    case FirstBitHighU32: return u(s[0] == 0 ? 0xFFFFFFFF : std::countl_zero(s[0]));
    case FirstBitHighI32: {
        // Inverting a negative value turns the search into one for the first bit that differs from
        // the sign. Both 0 and -1 have none and give all ones.
        const uint32_t v = I(s[0]) < 0 ? ~s[0] : s[0];
        return u(v == 0 ? 0xFFFFFFFF : std::countl_zero(v));
    }
    case FirstBitLow: return u(s[0] == 0 ? 0xFFFFFFFF : std::countr_zero(s[0]));
    case ReverseBits: {
        uint32_t r = 0;
        for (int i = 0; i < 32; ++i) {
            r |= (s[0] >> i & 1) << (31 - i);
        }
        return u(r);
    }
    case MulU24: return u((s[0] & 0xFFFFFF) * (s[1] & 0xFFFFFF));
    case MadLegacyF32: return f(legacyMul(a, b) + c);
    // The product is rounded and flushed before c is added; FmaF32 rounds once, after the sum.
    case MadF32: return f(FlushedFloat(FlushedBits(a * b)) + c);
    case FmaF32: return f(std::fma(a, b, c));
    // The chosen source is returned as raw bits, so denormals and NaN payloads survive. A NaN in a
    // fails the comparison and selects s[2], here and in the other two float selects.
    case SelectEqF32: return u(a == 0.0f ? s[1] : s[2]);
    case SelectGtF32: return u(a > 0.0f ? s[1] : s[2]);
    case SelectGeF32: return u(a >= 0.0f ? s[1] : s[2]);
    case SelectEqI32: return u(s[0] == 0 ? s[1] : s[2]);
    case SelectGtI32: return u(I(s[0]) > 0 ? s[1] : s[2]);
    case SelectGeI32: return u(I(s[0]) >= 0 ? s[1] : s[2]);
    case BitExtractU32:
    case BitExtractI32: {
        const uint32_t offset = s[1] & 31;
        const uint32_t width = s[2] & 31;
        // A zero width has to leave here, since width - 1 below would wrap.
        if (width == 0) {
            return u(0);
        }
        const bool sign = function == BitExtractI32;
        const uint32_t shifted = sign ? static_cast<uint32_t>(I(s[0]) >> offset) : s[0] >> offset;
        if (offset + width >= 32) {
            // A field that reaches past bit 31 is the source shifted right: the signed extract keeps its sign bit.
            return u(shifted);
        }
        const uint32_t mask = (1u << width) - 1;
        uint32_t r = shifted & mask;
        // Extends the field's top bit. With s0 = 0xABCD, offset 4 and width 8 the field is 0xBC;
        // its bit 7 is set, so the signed result is 0xFFFFFFBC and the unsigned one stays 0xBC.
        if (sign && (r >> (width - 1) & 1) != 0) {
            r |= ~mask;
        }
        return u(r);
    }
    // Bits set in s[0] take s[1], and clear bits take s[2].
    case BitSelect: return u((s[0] & s[1]) | (~s[0] & s[2]));
    // s[0] forms the upper half of a 64-bit value and s[1] the lower. A count of 0 returns s[1];
    // with s0 = 1, s1 = 0 and a count of 4 the result is 0x10000000.
    case AlignBit: return u(static_cast<uint32_t>((uint64_t{s[0]} << 32 | s[1]) >> (s[2] & 31)));
    case AlignByte: return u(static_cast<uint32_t>((uint64_t{s[0]} << 32 | s[1]) >> (8 * (s[2] & 3))));
    case MadU24: return u((s[0] & 0xFFFFFF) * (s[1] & 0xFFFFFF) + s[2]);
    case LerpU8: {
        // Each byte the rounded mean of the two sources' bytes, bit 0 of the third's byte rounding up.
        uint32_t r = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            // The largest sum is 255 + 255 + 1 = 511, which halves to 255, so nothing carries into
            // the next byte. Bytes 1 and 2 give 1, or 2 with the rounding bit set.
            r |= (((s[0] >> 8 * k & 0xFF) + (s[1] >> 8 * k & 0xFF) + (s[2] >> 8 * k & 1)) >> 1) << 8 * k;
        }
        return u(r);
    }
    case SadU8: return u(ByteDifferences(s[0], s[1]) + s[2]);
    // The sum is at most 1020, so moving it up 16 bits loses nothing; adding s[2] may still wrap.
    case SadHiU8: return u((ByteDifferences(s[0], s[1]) << 16) + s[2]);
    default: *known = false; return {};
    }
}

}  // namespace yub::sim::vliw
