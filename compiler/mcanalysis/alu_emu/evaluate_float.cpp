// The floating-point cases of the instruction evaluator.

#include <bit>
#include <cfenv>
#include <cmath>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "compiler/mcanalysis/alu_emu/host_rounding.h"
#include "support/bits.h"

namespace yub::sc {

using namespace alu_exception;
using enum McOp;

namespace {

// Masks and landmark values on raw bit patterns, so that the host's own handling of NaNs and
// denormals stays out of most cases. kF32Largest is the largest finite magnitude without a sign:
// OR-ing it into a signed zero gives the largest finite value of that sign. The default NaNs are
// quiet and have the sign bit set.
constexpr uint32_t kF32Sign = 0x80000000, kF32Exp = 0x7F800000, kF32Mant = 0x7FFFFF, kF32Largest = 0x7F7FFFFF;
constexpr uint32_t kF32One = 0x3F800000, kF32Half = 0x3F000000, kF32DefaultNan = 0xFFC00000;
constexpr uint32_t kF16Sign = 0x8000, kF16Exp = 0x7C00, kF16Mant = 0x3FF, kF16One = 0x3C00, kF16DefaultNan = 0xFE00;
constexpr uint64_t kF64Sign = uint64_t{1} << 63, kF64Exp = uint64_t{0x7FF} << 52, kF64Mant = (uint64_t{1} << 52) - 1;
constexpr uint64_t kF64One = 0x3FF0000000000000, kF64DefaultNan = 0xFFF8000000000000;

// Whether `root` times itself is exactly `square`, rounding to nearest, by Dekker's product: the rounded square and
// its error, which the root split into halves of 27 and 26 bits gives exactly (no operand here is near either end of
// the range). The host's fused multiply-add is not used: the MinGW run time's rounds twice.
bool SquaresExactly(double root, double square) {
    constexpr double kSplit = 0x1p27 + 1;
    // The volatile stores force each intermediate to a rounded double. Folding or regrouping these
    // expressions would cancel the terms and make the error look like zero.
    volatile double scaled = kSplit * root;
    const double high = scaled - (scaled - root);
    const double low = root - high;
    volatile double product = root * root;
    volatile double error = ((high * high - product) + 2 * high * low) + low * low;
    // Both tests are needed: the first says only that the rounded square matches, the second that
    // nothing was rounded off. For root 2 and square 4, high is 2, low is 0, product is 4 and
    // error is 0, so the root is exact.
    return product == square && error == 0;
}

bool IsNan32(uint32_t x) {
    return (x & kF32Exp) == kF32Exp && (x & kF32Mant) != 0;
}
bool IsNan16(uint32_t x) {
    return (x & kF16Exp) == kF16Exp && (x & kF16Mant) != 0;
}
bool IsNan64(uint64_t x) {
    return (x & kF64Exp) == kF64Exp && (x & kF64Mant) != 0;
}
bool IsZero32(uint32_t x) {
    return (x & ~kF32Sign) == 0;
}
bool IsInf32(uint32_t x) {
    return (x & ~kF32Sign) == kF32Exp;
}
int Exp32(uint32_t x) {
    return static_cast<int>((x & kF32Exp) >> 23);
}
int Exp16(uint32_t x) {
    return static_cast<int>((x & kF16Exp) >> 10);
}
int Exp64(uint64_t x) {
    return static_cast<int>((x & kF64Exp) >> 52);
}

// IEEE order on bit patterns of one format; NaNs are unordered, -0 equals +0.
bool Greater32(uint32_t a, uint32_t b) {
    return !IsNan32(a) && !IsNan32(b) && std::bit_cast<float>(a) > std::bit_cast<float>(b);
}
bool Greater64(uint64_t a, uint64_t b) {
    return !IsNan64(a) && !IsNan64(b) && std::bit_cast<double>(a) > std::bit_cast<double>(b);
}

}  // namespace

// Returns true once a case has stored result.value and kind, and false when no float case claims
// the opcode. Cases signal through members: helpers add to exceptions, and a case may then mask or
// replace them, so the order of helper calls and flag edits matters. Some cases also change the
// rounding or denormal fields and leave them changed on return.
bool AluEmu::EvaluateFloatCase(const AluRequest& req, AluKind& kind, bool& reportable) {
    const McOp op = req.opcode;
    const uint32_t s0 = Low32(req.src[0]), s1 = Low32(req.src[1]), s2 = Low32(req.src[2]);
    uint64_t& value = result.value;
    // Returns true so that a case can store its result and finish in one return statement. The
    // value goes in as 32 bits, which leaves the upper half of result.value zero.
    auto f32 = [&](uint32_t v) {
        value = v;
        kind = AluKind::F32;
        return true;
    };
    // Flushing comes before quieting, and comparisons and class tests in the cases rely on seeing
    // the operand in this form.
    auto prep = [&](uint32_t x) { return QuietNanF32(FlushDenormF32(x)); };
    auto fma = [&](uint32_t a, uint32_t b, uint32_t c) { return FmaF32(a, b, c, true, false); };
    auto negated = [](uint32_t x) { return x ^ kF32Sign; };

    // The reciprocal rows, shared by the divisions.
    enum class RcpForm { Plain, Clamp, Legacy };
    // Callers pass an operand that has already been through FlushDenormF32, so a flushed denormal
    // takes the zero row and raises divide-by-zero. NaN, zero and infinity are settled here;
    // RcpEntry sees just the finite non-zero operands.
    auto reciprocal = [&](uint32_t x, RcpForm form) {
        if (IsNan32(x)) {
            return QuietNanF32(x);
        }
        if (IsZero32(x)) {
            exceptions |= kDivideByZero;
            return form == RcpForm::Clamp ? x | kF32Largest : form == RcpForm::Legacy ? x : x | kF32Exp;
        }
        if (IsInf32(x)) {
            return x & kF32Sign;
        }
        uint32_t r;
        RcpEntry(r, x, false);
        return r;
    };
    // The zero row must come before the sign test: -0 is a pole with a signed result, not an
    // invalid operand. Negative infinity is not caught by the test for kF32Exp and so ends up as
    // invalid along with the finite negatives.
    auto rsq = [&](uint32_t x, RcpForm form) {
        if (IsNan32(x)) {
            return QuietNanF32(x);
        }
        if (IsZero32(x)) {
            exceptions |= kDivideByZero;
            return form == RcpForm::Clamp ? x | kF32Largest : form == RcpForm::Legacy ? x : x | kF32Exp;
        }
        if (x == kF32Exp) {
            return 0u;
        }
        if (x & kF32Sign) {
            // Assignment, not OR: the invalid flag replaces whatever flags were gathered before
            // it.
            exceptions = kInvalid;
            return kF32DefaultNan;
        }
        uint32_t r;
        RsqEntry(r, x, false);
        return r;
    };

    switch (op) {
    // Addition runs as s0 * 1 + s1, so it shares the rounding of the fused path. The case caught
    // by BothNegZeroF32 bypasses the arithmetic and yields -0.
    case VAddF32: return f32(BothNegZeroF32(s0, s1) ? kF32Sign : fma(s0, kF32One, s1));
    // The product is formed with a +0 addend, which can lose the sign of a zero: -1 * 0 is -0, but
    // -0 + 0 is +0 when rounding to nearest. MulZeroSignF32 therefore gets the original operands
    // as well as the result.
    case VMulF32: return f32(MulZeroSignF32(fma(s0, s1, 0), s0, s1));
    case VMulLegacyF32: return f32(FmaF32(s0, s1, 0, false, false));
    case VMadF32:
    case VMadLegacyF32: {
        reportable = false;
        // The product is rounded here and again after the addition below, unlike VFmaF32, which
        // rounds once. Merging the two steps would change results.
        uint32_t p = op == VMadF32 ? MulZeroSignF32(fma(s0, s1, 0), s0, s1) : FmaF32(s0, s1, 0, false, false);
        uint32_t r = BothNegZeroF32(p, s2) ? kF32Sign : fma(p, kF32One, s2);
        if (op == VMadLegacyF32) {
            // The legacy form reports no exceptions, so this has to follow both arithmetic steps.
            exceptions = 0;
        }
        return f32(r);
    }
    case VFmaF32: return f32(FmaZeroSignF32(fma(s0, s1, s2), s0, s1, s2));
    case VMinF32:
    case VMaxF32: {
        const uint32_t a = prep(s0), b = prep(s1);
        const bool flushed = isa_.MinMaxReturnsFlushed();
        // Comparison uses the flushed and quieted copies, but what is returned is the source
        // operand, flushed only if the target asks for it. An unflushed denormal can thus be
        // returned even though it compared as zero.
        const uint32_t first = flushed ? FlushDenormF32(s0) : s0, second = flushed ? FlushDenormF32(s1) : s1;
        // With a NaN or an infinity on either side only the invalid flag survives; a
        // denormal-input flag from the other operand is dropped.
        if (IsNan32(a) || IsNan32(b) || IsInf32(a) || IsInf32(b)) {
            exceptions &= kInvalid;
        }
        if (op == VMinF32) {
            return f32(MinResolveF32(Greater32(b, a) ? first : second, first, second));
        }
        const bool equal = !IsNan32(a) && !IsNan32(b) && std::bit_cast<float>(a) == std::bit_cast<float>(b);
        // A tie goes to the first operand outside IEEE mode and to the second inside it. For s0 =
        // -0 and s1 = +0 that picks -0 or +0 respectively, before MaxResolveF32 has its say. The
        // minimum above picks the second operand on a tie in both modes.
        const bool takesFirst = Greater32(a, b) || (equal && !ieeeMode);
        return f32(MaxResolveF32(takesFirst ? first : second, first, second));
    }
    case VMinLegacyF32:
    case VMaxLegacyF32: {
        const uint32_t a = prep(s0), b = prep(s1);
        if (IsNan32(a) || IsNan32(b) || IsInf32(a) || IsInf32(b)) {
            exceptions &= kInvalid;
        }
        // Greater32 is false for a NaN on either side, so s1 is then returned: the minimum of NaN
        // and 1 is 1, while that of 1 and NaN is the NaN. On a tie the minimum takes s1 and the
        // maximum s0. The operand is returned as it came, neither flushed nor quieted.
        const bool takesFirst =
            op == VMinLegacyF32
                ? Greater32(b, a)
                : Greater32(a, b) || (!IsNan32(a) && !IsNan32(b) && std::bit_cast<float>(a) == std::bit_cast<float>(b));
        return f32(takesFirst ? s0 : s1);
    }
    // The first argument is the rank counted from the largest: 0 for the maximum, 1 for the median
    // and 2 for the minimum.
    case VMin3F32: reportable = false; return f32(Select3F32(2, s0, s1, s2));
    case VMax3F32: reportable = false; return f32(Select3F32(0, s0, s1, s2));
    case VMed3F32: reportable = false; return f32(Select3F32(1, s0, s1, s2));
    case VLdexpF32: {
        uint32_t x = prep(s0);
        if (Exp32(x) == 255) {
            exceptions &= kInvalid;
        }
        // s1 is an integer exponent in two's complement, not a float, so it must not be flushed or
        // quieted.
        return f32(LdexpF32(x, s1));
    }
    case VFrexpMantF32:
    case VFrexpExpI32F32: {
        uint32_t x = prep(s0);
        if (Exp32(x) == 255) {
            exceptions &= kInvalid;
        }
        int32_t e = 0;
        // One call yields both the mantissa and the exponent, and the opcode picks which is
        // stored.
        uint32_t mant = FrexpF32(x, e);
        if (op == VFrexpMantF32) {
            return f32(mant);
        }
        // The cast to uint32_t keeps a negative exponent from sign-extending into the upper half:
        // -1 is stored as 0xFFFFFFFF.
        value = static_cast<uint32_t>(e);
        kind = AluKind::I32;
        return true;
    }
    case VFractF32: {
        if (isa_.FractRoundsTowardZero()) {
            // This has to be set before the subtraction below, which rounds by this field.
            f32Round = AluRound::TowardZero;
        }
        uint32_t x = prep(s0);
        if (IsInf32(x)) {
            exceptions = kInvalid;
            return f32(kF32DefaultNan);
        }
        if (IsNan32(x)) {
            return f32(x);
        }
        // The fraction is x - floor(x), so negative operands also give a non-negative result:
        // -0.25 - (-1) = 0.75.
        uint32_t r = fma(x, kF32One, negated(FloorF32(x)));
        // Subtracting equal values gives -0 when rounding down; the fraction of an integer is made
        // +0 in every mode.
        if (IsZero32(r)) {
            r = 0;
        }
        // A tiny negative operand can round up to one: for -2^-30 the exact 1 - 2^-30 becomes 1.0
        // to nearest. Unless the target allows that, the result is the float just below one.
        // Rounding toward zero cannot reach one from below, so it needs no correction.
        if (r == kF32One && !isa_.FractMayReturnOne() && !isa_.FractRoundsTowardZero()) {
            r = 0x3F7FFFFF;
        }
        return f32(r);
    }
    case VFloorF32: {
        uint32_t x = FlushDenormF32(s0);
        return f32(IsNan32(x) ? QuietNanF32(x) : FloorF32(x));
    }
    case VTruncF32:
    case VCeilF32: {
        uint32_t x = FlushDenormF32(s0);
        uint32_t r;
        if (IsNan32(x)) {
            r = QuietNanF32(x);
        } else {
            uint32_t f = FloorF32(x);
            if (op == VTruncF32) {
                // Truncation is built from the floor. Positive values take it directly, integers
                // and zeros are returned unchanged, and negative fractions add one: -2.5 has floor
                // -3 and gives -2. Setting the sign makes -0.5 give -0 instead of +0.
                r = !(x & kF32Sign) && !IsZero32(x) ? f : x == f ? x : fma(kF32One, kF32One, f) | kF32Sign;
            } else {
                // A non-integer float is below 2^23 in magnitude, so floor + 1 is exact and the
                // rounding mode has no effect: 2.5 gives 2 + 1 = 3, and -0.5 gives -0.
                r = x == f ? x : (x & kF32Sign) ? fma(kF32One, kF32One, f) | kF32Sign : fma(kF32One, kF32One, f);
            }
        }
        // The steps above are internal, so flags such as inexact that they may raise are not part
        // of the result.
        exceptions &= kInvalid | kDenormalInput;
        return f32(r);
    }
    case VRndneF32: {
        // The returned value is dropped; the call is made for what it records under the mode's own
        // denormal setting. It must precede the next line, which switches denormal inputs off so
        // that the second call flushes regardless of the mode.
        FlushDenormF32(s0);
        f32DenormIn = false;
        uint32_t x = FlushDenormF32(s0);
        uint32_t r;
        if (IsNan32(x)) {
            r = QuietNanF32(x);
        } else {
            // 0x3EFFFFFF is the float just below one half. Adding 0.5 gives 1 - 2^-25, a tie that
            // rounds to 1.0, and the floor would then be 1 instead of 0.
            uint32_t r0 = x == 0x3EFFFFFF ? 0 : FloorF32(fma(x, kF32One, kF32Half));
            uint32_t f = FloorF32(x);
            uint32_t h = fma(f, kF32Half, 0);
            // d is the fraction of floor(x) / 2, so it is zero exactly when the floor is even; g
            // below is the fraction of x itself.
            uint32_t d = fma(h, kF32One, negated(FloorF32(h)));
            if (BothNegZeroF32(h, d)) {
                d = kF32Sign;
            }
            uint32_t g = fma(x, kF32One, negated(f));
            if (BothNegZeroF32(x, g)) {
                g = kF32Sign;
            }
            // A tie above an even floor was rounded up by r0 and has to come back by one. For 2.5,
            // r0 is 3, f is 2, d is 0 and g is 0.5, giving 2. For 3.5, d is 0.5, so r0 = 4 stands.
            if (IsZero32(d) && g == kF32Half) {
                r = fma(r0, kF32One, kF32One | kF32Sign);
            } else if (IsZero32(g)) {
                r = x;
            } else {
                r = r0;
            }
            // The sign comes from the source, so that -0.5, whose r0 is zero, gives -0.
            r = (r & ~kF32Sign) | (s0 & kF32Sign);
        }
        exceptions &= kDenormalInput;
        return f32(r);
    }
    case VMullitF32: {
        reportable = false;
        uint32_t a = FlushDenormF32(s1), c = FlushDenormF32(s2);
        bool lessOrEqualZero = !IsNan32(c) && ((c & kF32Sign) || IsZero32(c));
        // The product is replaced by the negative largest finite value when s1 is that value,
        // negative infinity or NaN, or when s2 is zero, negative or NaN. s0 plays no part in the
        // choice.
        if (a == 0xFF7FFFFF || a == 0xFF800000 || IsNan32(a) || lessOrEqualZero || IsNan32(c)) {
            return f32(0xFF7FFFFF);
        }
        return f32(FmaF32(s0, s1, 0, false, false));
    }

    // Reciprocals, roots, exponential, logarithm, sine and cosine.
    case VRcpF32:
    case VRcpIflagF32: return f32(reciprocal(FlushDenormF32(s0), RcpForm::Plain));
    case VRcpClampF32: return f32(reciprocal(FlushDenormF32(s0), RcpForm::Clamp));
    case VRcpLegacyF32: return f32(reciprocal(FlushDenormF32(s0), RcpForm::Legacy));
    case VRsqF32: return f32(rsq(FlushDenormF32(s0), RcpForm::Plain));
    case VRsqClampF32: return f32(rsq(FlushDenormF32(s0), RcpForm::Clamp));
    case VRsqLegacyF32: return f32(rsq(FlushDenormF32(s0), RcpForm::Legacy));
    case VSqrtF32:
    case VSqrtIeeeF32: {
        uint32_t x = FlushDenormF32(s0);
        if (IsNan32(x)) {
            return f32(QuietNanF32(x));
        }
        // Both zeros and positive infinity are their own roots. Testing them before the sign keeps
        // -0 from being reported as invalid.
        if (IsZero32(x) || x == kF32Exp) {
            return f32(x);
        }
        if (x & kF32Sign) {
            exceptions = kInvalid;
            // The two opcodes differ in the sign of the NaN they produce: set for VSqrtF32, clear
            // for VSqrtIeeeF32.
            return f32(op == VSqrtF32 ? kF32DefaultNan : 0x7FC00000);
        }
        if (op == VSqrtF32) {
            uint32_t r;
            SqrtEntry(r, x, false);
            return f32(r);
        }
        // The double square root of a float rounds once more to the float correctly.
        const uint64_t root = std::bit_cast<uint64_t>(std::sqrt(static_cast<double>(std::bit_cast<float>(x))));
        // This root is rounded to nearest whatever the mode says, and the mode is put back
        // afterwards.
        const AluRound saved = f32Round;
        f32Round = AluRound::NearestEven;
        // The exponent is rebiased from 1023 to 127, and the 53-bit significand with its leading
        // one is moved from bit 52 to bit 63. For x = 4 the root 2.0 has exponent field 1024,
        // which becomes 128 with only the top bit set. Roots of floats lie between about 2^-75 and
        // 2^64, so the exponent stays in the normal range.
        uint32_t r =
            RoundWideToF32(false, Exp64(root) - 1023 + 127, ((root & kF64Mant) | uint64_t{1} << 52) << 11, false);
        f32Round = saved;
        return f32(r);
    }
    case VExpF32: {
        uint32_t x = FlushDenormF32(s0);
        if (IsNan32(x)) {
            return f32(QuietNanF32(x));
        }
        if (IsZero32(x)) {
            return f32(kF32One);
        }
        if (IsInf32(x)) {
            // Two to the minus infinity is zero and to the plus infinity is infinity; neither adds
            // a flag.
            return f32(x & kF32Sign ? 0 : kF32Exp);
        }
        uint32_t r;
        Exp2Entry(r, x, false);
        return f32(r);
    }
    case VLogF32:
    case VLogClampF32: {
        uint32_t x = FlushDenormF32(s0);
        if (IsNan32(x)) {
            return f32(QuietNanF32(x));
        }
        if (IsZero32(x)) {
            exceptions |= kDivideByZero;
            // The pole is negative for both signs of zero: negative infinity, or the negative
            // largest finite value in the clamped form.
            return f32(op == VLogF32 ? 0xFF800000 : 0xFF7FFFFF);
        }
        if (x == kF32Exp) {
            return f32(kF32Exp);
        }
        if (x & kF32Sign) {
            // The clamped form adds invalid to the flags already gathered, while the plain form
            // replaces them.
            exceptions = op == VLogF32 ? kInvalid : exceptions | kInvalid;
            return f32(kF32DefaultNan);
        }
        uint32_t r;
        Log2Entry(r, x, false);
        return f32(r);
    }
    case VSinF32:
    case VCosF32: {
        uint32_t x = FlushDenormF32(s0);
        if (IsNan32(x)) {
            return f32(QuietNanF32(x));
        }
        if (IsInf32(x)) {
            exceptions = kInvalid;
            return f32(kF32DefaultNan);
        }
        // The sine of a zero is that zero, sign included. A cosine has no such shortcut and goes
        // through CosEntry.
        if (op == VSinF32 && IsZero32(x)) {
            return f32(x);
        }
        uint32_t r;
        if (op == VSinF32) {
            SinEntry(r, x, false);
        } else {
            CosEntry(r, x, false);
        }
        return f32(r);
    }
    case VDivF32:
    case VDivFfF32:
    case VDivClampF32: {
        // Division is a multiplication by the reciprocal, so it rounds twice, and the reciprocal's
        // form decides division by zero. For 1 / 0, VDivF32 gives 1 * infinity, VDivClampF32 gives
        // the largest finite value, and VDivFfF32 gives 1 * 0 = 0.
        const uint32_t d = FlushDenormF32(s1);
        if (op == VDivClampF32) {
            return f32(FmaF32(s0, reciprocal(d, RcpForm::Clamp), 0, false, false));
        }
        const uint32_t r = reciprocal(d, op == VDivF32 ? RcpForm::Plain : RcpForm::Legacy);
        return f32(MulZeroSignF32(fma(s0, r, 0), s0, r));
    }

    // The scaled division.
    case VDivScaleF32: {
        reportable = false;
        // A signalling NaN that passes through is quietened in IEEE mode, as in every other operation.
        const uint32_t x = ieeeMode ? QuietNanF32(FlushDenormF32(s0)) : FlushDenormF32(s0);
        const uint32_t d = FlushDenormF32(s1), n = FlushDenormF32(s2);
        const int e = Exp32(n) - Exp32(d);
        // s0 is the operand to scale and is expected to repeat the denominator s1 or the numerator
        // s2. Equality with s1 on the raw bits means that the denominator is being scaled.
        const bool same = s0 == s1;
        int k = 0;
        // The carry is raised exactly where only one of the two operands gets scaled, which leaves
        // the quotient off by 2^64; where both are scaled the factor cancels. It is never cleared
        // here, so it has to be false on entry.
        bool& carry = result.carry;
        // For n = 2^100 and d = 1 the exponent fields are 227 and 127, so e is 100: the
        // denominator is scaled by 2^64, the numerator is left alone, and the carry is set. The
        // order of the tests matters, since a denominator with exponent field 0 can also satisfy
        // this one.
        if (e >= 96) {
            carry = true;
            k = same ? 64 : 0;
        } else if (Exp32(d) == 0) {
            k = 64;
        } else if (Exp32(d) >= 253) {
            if (e <= -96) {
                carry = true;
                k = same ? -64 : 0;
            } else {
                k = -64;
            }
        } else if (e <= -96) {
            carry = true;
            k = same ? 0 : 64;
        } else {
            k = Exp32(n) <= 24 ? 64 : 0;
        }
        // Tested last so that the carry is settled first: 1 / 0 has e = 127 and returns the NaN
        // with the carry set.
        if (IsZero32(d) || IsZero32(n)) {
            return f32(kF32DefaultNan);
        }
        return f32(LdexpF32(x, static_cast<uint32_t>(k)));
    }
    case VDivFmasF32: {
        // Denormal operands are kept whatever the mode says, so this must be set before the fused
        // step.
        f32DenormIn = true;
        uint32_t r = FmaZeroSignF32(FmaF32(s0, s1, s2, true, req.laneMaskBit), s0, s1, s2);
        exceptions &= kOverflow | kUnderflow | kInexact;
        return f32(r);
    }
    case VDivFixupF32: {
        const uint32_t q = s0, d = prep(s1), n = prep(s2);
        // The sign comes from the numerator and denominator alone; the sign of the quotient q is
        // ignored, and only its magnitude is used below.
        const bool sign = ((n ^ d) & kF32Sign) != 0;
        const uint32_t signBit = sign ? kF32Sign : 0;
        if (IsNan32(n) || IsNan32(d)) {
            exceptions &= kInvalid;
            return f32(IsNan32(n) ? n : d);
        }
        const bool dZero = IsZero32(d), dInf = IsInf32(d), nZero = IsZero32(n), nInf = IsInf32(n);
        // Equal magnitudes that are both zero or both infinite: 0/0 and infinity/infinity.
        // Removing them here lets the later tests look at one operand at a time.
        if ((d & ~kF32Sign) == (n & ~kF32Sign) && (dZero || dInf)) {
            exceptions = kInvalid;
            return f32(kF32DefaultNan);
        }
        if (dZero || nInf) {
            // Only a finite numerator over zero is a division by zero; infinity over zero gives
            // the same infinity without that flag.
            if (dZero && !nInf) {
                exceptions = kDivideByZero;
            }
            return f32(signBit | kF32Exp);
        }
        if (dInf || nZero) {
            return f32(signBit);
        }
        // With a field difference of -151 or less the quotient is below 2^-150, half the smallest
        // denormal, so nearest rounding gives zero. Only a directed mode pointing away from zero
        // gives the smallest denormal, and only if denormal results are enabled.
        if (Exp32(n) - Exp32(d) < -150) {
            exceptions |= kFlushedTiny;
            bool away = (f32Round == AluRound::Up && !sign) || (f32Round == AluRound::Down && sign);
            return f32(signBit | (away && f32DenormOut ? 1 : 0));
        }
        // The numerator and denominator are finite and non-zero by now, so a quotient with a full
        // exponent field is treated as overflow. The mode then chooses between infinity and the
        // largest finite value.
        if (Exp32(q) == 255) {
            exceptions |= kOverflowInexact;
            bool towardZero = f32Round == AluRound::TowardZero || (f32Round == AluRound::Down && !sign) ||
                              (f32Round == AluRound::Up && sign);
            return f32(signBit | (towardZero ? kF32Largest : kF32Exp));
        }
        // A denormal quotient is flushed as every other result is.
        uint32_t r = signBit | (q & ~kF32Sign);
        if (Exp32(r) == 0 && (r & kF32Mant) != 0 && !f32DenormOut) {
            exceptions |= kFlushedTiny;
            r = signBit;
        }
        return f32(r);
    }
    default: break;
    }
    // The opcodes of the three functions are tried in turn. The default above leaves the members
    // untouched, so the next function starts from the same flags and modes.
    if (EvaluateF16Case(req, kind, reportable)) {
        return true;
    }
    return EvaluateF64Case(req, kind, reportable);
}

namespace {

bool IsZero16(uint32_t x) {
    return (x & 0x7FFF) == 0;
}
bool IsInf16(uint32_t x) {
    return (x & 0x7FFF) == kF16Exp;
}
bool IsZero64(uint64_t x) {
    return (x & ~kF64Sign) == 0;
}
bool IsInf64(uint64_t x) {
    return (x & ~kF64Sign) == kF64Exp;
}

}  // namespace

bool AluEmu::EvaluateF16Case(const AluRequest& req, AluKind& kind, bool& reportable) {
    const McOp op = req.opcode;
    // Only the low 16 bits count as operands; whatever sits above them in the source is ignored.
    const uint32_t s0 = Low32(req.src[0]) & 0xFFFF, s1 = Low32(req.src[1]) & 0xFFFF, s2 = Low32(req.src[2]) & 0xFFFF;
    uint64_t& value = result.value;
    auto f16 = [&](uint32_t v) {
        value = v & 0xFFFF;
        kind = AluKind::F16;
        return true;
    };
    auto prep = [&](uint32_t x) { return QuietNanF16(FlushDenormF16(x)); };
    // A zero that leaves the sign of a zero product intact. To nearest, -0 + -0 is -0 and +0 + -0
    // is +0, so -0 works. Rounding down turns +0 + -0 into -0, so there the addend has to be +0.
    const uint32_t zeroAddend = f16Round == AluRound::Down ? 0 : kF16Sign;

    switch (op) {
    case VAddF16: return f16(FmaF16(s0, kF16One, s1));
    case VMulF16: return f16(FmaF16(s0, s1, zeroAddend));
    // Two fused steps, each rounding to f16, with the product's zero sign kept by zeroAddend.
    case VMadF16: reportable = false; return f16(FmaF16(FmaF16(s0, s1, zeroAddend), kF16One, s2));
    case VFmaF16: return f16(FmaF16(s0, s1, s2));
    case VMinF16: return f16(MinF16(s0, s1));
    case VMaxF16: return f16(MaxF16(s0, s1));
    case VMin3F16: return f16(MinF16(MinF16(s0, s1), s2));
    case VMax3F16: return f16(MaxF16(MaxF16(s0, s1), s2));
    case VMed3F16: return f16(Med3F16(s0, s1, s2));
    case VLdexpF16: {
        uint32_t x = prep(s0);
        if (Exp16(x) == 31) {
            exceptions &= kInvalid;
        }
        // The exponent is taken from the full 32-bit source, not from s1, which has been cut to 16
        // bits.
        return f16(LdexpF16(x, Low32(req.src[1])));
    }
    case VFrexpMantF16:
    case VFrexpExpI16F16: {
        uint32_t x = prep(s0);
        if (Exp16(x) == 31) {
            exceptions &= kInvalid;
        }
        int32_t e = 0;
        uint32_t mant = FrexpF16(x, e);
        if (op == VFrexpMantF16) {
            return f16(mant);
        }
        // The exponent is a 16-bit integer in two's complement: -1 is stored as 0xFFFF.
        value = static_cast<uint32_t>(e) & 0xFFFF;
        kind = AluKind::I16;
        return true;
    }
    case VFractF16: {
        uint32_t x = prep(s0);
        if (IsInf16(x)) {
            exceptions = kInvalid;
            return f16(kF16DefaultNan);
        }
        if (IsNan16(x)) {
            return f16(x);
        }
        uint32_t r = FmaF16(x, kF16One, FloorF16(x) ^ kF16Sign);
        if (r == kF16Sign) {
            r = 0;
        }
        // As for f32, a tiny negative operand can round up to one; here it becomes the value just
        // below one without asking the target.
        return f16(r == kF16One ? 0x3BFF : r);
    }
    case VCeilF16:
    case VFloorF16:
    case VRndneF16:
    case VTruncF16: {
        uint32_t x = prep(s0);
        uint32_t r = x;
        // 0x6400 is 1024. An f16 of at least that magnitude has no fraction bits, and infinities
        // and NaNs also fail this test, so they pass through as they are.
        if ((x & kF16Exp) < 0x6400) {
            f16Round = op == VCeilF16    ? AluRound::Up
                       : op == VFloorF16 ? AluRound::Down
                       : op == VRndneF16 ? AluRound::NearestEven
                                         : AluRound::TowardZero;
            // Adding 1024 with the operand's sign pushes the fraction out of the significand, so
            // the chosen rounding mode does the work, and subtracting it again is exact. For the
            // ceiling of 2.25, 1026.25 rounds up to 1027, which gives 3.
            const uint32_t m = (x & kF16Sign) | 0x6400;
            uint32_t t = FmaF16(x, kF16One, m);
            t = FmaF16(t, kF16One, m ^ kF16Sign);
            // A result of zero may come back with the wrong sign: the ceiling of -0.25 goes
            // through -1024 and ends as +0, which is turned into -0 here.
            if ((t ^ s0) & kF16Sign) {
                t ^= kF16Sign;
            }
            r = t;
        }
        exceptions &= kInvalid | kDenormalInput;
        return f16(r);
    }

    // The approximated operations work on the f32 conversion and round its result to f16.
    case VRcpF16:
    case VRsqF16:
    case VSqrtF16:
    case VExpF16:
    case VLogF16:
    case VSinF16:
    case VCosF16: {
        if (IsNan16(s0)) {
            return f16(QuietNanF16(s0));
        }
        const uint32_t y = CvtF16ToF32(FlushDenormF16(s0));
        const bool negative = (s0 & kF16Sign) != 0;
        // Tested on the flushed and converted operand, so a denormal that was flushed counts as
        // zero, while the infinity tests below can use s0 directly.
        const bool zero = (y & ~kF32Sign) == 0;
        auto invalid = [&] {
            exceptions = kInvalid;
            return f16(kF16DefaultNan);
        };
        auto signedPole = [&] {
            exceptions |= kDivideByZero;
            // With saturation the pole is the largest finite value of the operand's sign: 0x8000
            // gives 0xFBFF. Otherwise it is the signed infinity 0xFC00.
            return f16(f16OverflowSaturates ? (s0 & 0xFBFF) | 0x7BFF : (s0 & kF16Sign) | kF16Exp);
        };
        uint32_t r = 0;
        switch (op) {
        case VRcpF16:
            if (zero) {
                return signedPole();
            }
            if (IsInf16(s0)) {
                return f16(s0 & kF16Sign);
            }
            // The last argument is true for the f16 cases and false for the f32 ones; the entry's
            // result is still an f32 pattern, converted after the switch.
            RcpEntry(r, y, true);
            break;
        case VRsqF16:
            if (zero) {
                return signedPole();
            }
            if (s0 == kF16Exp) {
                return f16(0);
            }
            if (negative) {
                return invalid();
            }
            RsqEntry(r, y, true);
            break;
        case VSqrtF16:
            if (zero) {
                // Built from the sign bit alone, so a flushed denormal gives a clean signed zero.
                return f16(s0 & kF16Sign);
            }
            if (s0 == kF16Exp) {
                return f16(kF16Exp);
            }
            if (negative) {
                return invalid();
            }
            SqrtEntry(r, y, true);
            break;
        case VExpF16:
            if (zero) {
                return f16(kF16One);
            }
            if (IsInf16(s0)) {
                return f16(negative ? 0 : kF16Exp);
            }
            Exp2Entry(r, y, true);
            break;
        case VLogF16:
            if (zero) {
                exceptions |= kDivideByZero;
                return f16(f16OverflowSaturates ? 0xFBFF : 0xFC00);
            }
            if (s0 == kF16Exp) {
                return f16(kF16Exp);
            }
            if (negative) {
                return invalid();
            }
            Log2Entry(r, y, true);
            break;
        case VSinF16:
            if (zero) {
                return f16(FlushDenormF16(s0));
            }
            if (IsInf16(s0)) {
                return invalid();
            }
            SinEntry(r, y, true);
            break;
        // Only VCosF16 can arrive here, as the outer labels admit no other opcode.
        default:
            if (IsInf16(s0)) {
                return invalid();
            }
            CosEntry(r, y, true);
            break;
        }
        return f16(CvtF32ToF16(r));
    }
    case VDivFixupF16: {
        const uint32_t q = s0, d = prep(s1), n = prep(s2);
        const bool sign = ((n ^ d) & kF16Sign) != 0;
        const uint32_t signBit = sign ? kF16Sign : 0;
        if (IsNan16(n) || IsNan16(d)) {
            exceptions &= kInvalid;
            return f16(IsNan16(n) ? n : d);
        }
        const bool dZero = IsZero16(d), dInf = IsInf16(d), nZero = IsZero16(n), nInf = IsInf16(n);
        if ((d & 0x7FFF) == (n & 0x7FFF) && (dZero || dInf)) {
            exceptions = kInvalid;
            return f16(kF16DefaultNan);
        }
        if (dZero || nInf) {
            if (dZero && !nInf) {
                exceptions = kDivideByZero;
            }
            return f16(signBit | kF16Exp);
        }
        if (dInf || nZero) {
            return f16(signBit);
        }
        // The f16 counterpart of the f32 limit: the smallest denormal is 2^-24, and a field
        // difference of -26 or less puts the quotient below half of it.
        if (Exp16(n) - Exp16(d) < -25) {
            exceptions |= kFlushedTiny;
            bool away = (f16Round == AluRound::Up && !sign) || (f16Round == AluRound::Down && sign);
            bool keepsDenormal = f16DenormOut || !isa_.FlushF16Denormals();
            return f16(signBit | (away && keepsDenormal ? 1 : 0));
        }
        if (Exp16(q) == 31) {
            exceptions |= kOverflowInexact;
            // Saturation forces the largest finite value even in the modes that would otherwise
            // give infinity.
            bool towardZero = f16Round == AluRound::TowardZero || (f16Round == AluRound::Down && !sign) ||
                              (f16Round == AluRound::Up && sign) || f16OverflowSaturates;
            return f16(signBit | (towardZero ? 0x7BFF : kF16Exp));
        }
        uint32_t r = signBit | (q & 0x7FFF);
        // A denormal quotient is flushed only if the mode disables denormal results and the target
        // flushes f16 denormals at all.
        if (Exp16(r) == 0 && (r & kF16Mant) != 0 && !f16DenormOut && isa_.FlushF16Denormals()) {
            exceptions |= kFlushedTiny;
            r = signBit;
        }
        return f16(r);
    }
    default: return false;
    }
}

// The last function to be tried, so its false means that no float case took the opcode. Sources
// are used at their full 64 bits.
bool AluEmu::EvaluateF64Case(const AluRequest& req, AluKind& kind, bool& reportable) {
    const McOp op = req.opcode;
    const uint64_t s0 = req.src[0], s1 = req.src[1], s2 = req.src[2];
    uint64_t& value = result.value;
    auto f64 = [&](uint64_t v) {
        value = v;
        kind = AluKind::F64;
        return true;
    };
    auto flush = [&](uint64_t x) { return FlushDenormF64(x, 0); };
    auto prep = [&](uint64_t x) { return QuietNanF64(flush(x)); };
    // The same choice of zero as in the f16 cases: it keeps the sign of a zero product under each
    // rounding mode.
    const uint64_t zeroAddend = f64Round == AluRound::Down ? 0 : kF64Sign;

    switch (op) {
    case VAddF64: return f64(FmaF64(s0, kF64One, s1, op, false));
    case VMulF64: return f64(FmaF64(s0, s1, zeroAddend, op, false));
    case VFmaF64: return f64(FmaF64(s0, s1, s2, op, false));
    case VMinF64:
    case VMaxF64: {
        const uint64_t a = prep(s0), b = prep(s1);
        const bool flushed = isa_.MinMaxReturnsFlushed();
        // As in f32, the comparison sees flushed and quieted copies while the returned operand
        // stays unquieted at this point.
        const uint64_t first = flushed ? flush(s0) : s0, second = flushed ? flush(s1) : s1;
        if (IsNan64(a) || IsNan64(b) || IsInf64(a) || IsInf64(b)) {
            exceptions &= kInvalid;
        }
        if (op == VMinF64) {
            return f64(MinResolveF64(Greater64(b, a) ? first : second, first, second));
        }
        const bool equal = !IsNan64(a) && !IsNan64(b) && std::bit_cast<double>(a) == std::bit_cast<double>(b);
        return f64(MaxResolveF64(Greater64(a, b) || (equal && !ieeeMode) ? first : second, first, second));
    }
    case VLdexpF64: {
        uint64_t x = prep(s0);
        if (Exp64(x) == 2047) {
            exceptions &= kInvalid;
        }
        return f64(LdexpF64(x, Low32(s1)));
    }
    case VFrexpMantF64:
    case VFrexpExpI32F64: {
        uint64_t x = prep(s0);
        if (Exp64(x) == 2047) {
            exceptions &= kInvalid;
        }
        int32_t e = 0;
        uint64_t mant = FrexpF64(x, e);
        if (op == VFrexpMantF64) {
            return f64(mant);
        }
        value = static_cast<uint32_t>(e);
        kind = AluKind::I32;
        return true;
    }
    case VFractF64: {
        if (isa_.FractRoundsTowardZero()) {
            f64Round = AluRound::TowardZero;
        }
        uint64_t x = prep(s0);
        if (Exp64(x) == 2047) {
            exceptions &= kInvalid;
        }
        uint64_t r = FractF64(x);
        // A denormal fraction is flushed here, keeping its sign bit, before the test for one.
        if (Exp64(r) == 0 && (r & kF64Mant) != 0 && !f64DenormOut) {
            exceptions |= kFlushedTiny;
            r &= kF64Sign;
        }
        if (r == kF64One && !isa_.FractMayReturnOne() && !isa_.FractRoundsTowardZero()) {
            r = 0x3FEFFFFFFFFFFFFF;
        }
        return f64(r);
    }
    // Only the low five bits of s1 select the segment, so 33 acts as 1.
    case VTrigPreopF64: reportable = false; return f64(TrigPreopF64(prep(s0), Low32(s1) & 31));
    case VRcpF64:
    case VRcpClampF64:
    case VRsqF64:
    case VRsqClampF64:
    case VSqrtF64:
    case VSqrtIeeeF64: {
        const uint64_t x = flush(s0);
        if (IsNan64(x)) {
            return f64(QuietNanF64(x));
        }
        const bool isRcp = op == VRcpF64 || op == VRcpClampF64, isRsq = op == VRsqF64 || op == VRsqClampF64;
        const bool clamps = op == VRcpClampF64 || op == VRsqClampF64;
        // Turns an infinite result into the largest finite value of its sign for the two clamped
        // opcodes, and leaves the others alone. It also covers an infinity returned by RcpEntryF64
        // or RsqEntryF64.
        auto clamped = [&](uint64_t r) {
            if (clamps && IsInf64(r)) {
                r = (r & kF64Sign) | 0x7FEFFFFFFFFFFFFF;
            }
            return f64(r);
        };
        if (IsZero64(x)) {
            if (isRcp || isRsq) {
                exceptions |= kDivideByZero;
                return clamped(x | kF64Exp);
            }
            return f64(x);
        }
        if (x == kF64Exp) {
            return f64(isRcp || isRsq ? 0 : kF64Exp);
        }
        // NaN, zero and positive infinity are gone by now. A reciprocal is valid for negative
        // operands, with negative infinity giving -0, while either kind of root is invalid.
        if (x & kF64Sign) {
            if (isRcp) {
                return clamped(IsInf64(x) ? kF64Sign : RcpEntryF64(x));
            }
            exceptions = kInvalid;
            return f64(op == VSqrtIeeeF64 ? 0x7FF8000000000000 : kF64DefaultNan);
        }
        if (isRcp) {
            return clamped(RcpEntryF64(x));
        }
        if (isRsq) {
            return clamped(RsqEntryF64(x));
        }
        if (op == VSqrtF64) {
            return f64(SqrtEntryF64(x));
        }
        // The host's square root is correctly rounded; whether its square is the operand tells whether it is exact,
        // once a tiny operand is scaled up by an even power of two so that the square's error stays in range.
        // The operand and the root pass through memory inside the guard, so that the optimiser cannot take the
        // root out of it.
        NearestHostRounding nearest;
        volatile double inside = std::bit_cast<double>(x);
        const double operand = inside;
        // The root of x * 2^200 is the root of x times 2^100, undone at the end. For x = 2^-1000
        // the scaled operand is 2^-800, its root 2^-400, and the result 2^-500. Both scalings are
        // exact, even for a denormal operand, so they add no rounding.
        const bool tiny = operand < 0x1p-900;
        const double scaled = tiny ? operand * 0x1p200 : operand;
        inside = std::sqrt(scaled);
        const double root = inside;
        // The check must run while the guard still holds the host in nearest rounding, and must
        // compare with the scaled operand, not the original.
        if (!SquaresExactly(root, scaled)) {
            exceptions |= kInexact;
        }
        return f64(std::bit_cast<uint64_t>(tiny ? root * 0x1p-100 : root));
    }
    case VDivScaleF64: {
        reportable = false;
        const uint64_t x = ieeeMode ? QuietNanF64(flush(s0)) : flush(s0);
        const uint64_t d = flush(s1), n = flush(s2);
        const int e = Exp64(n) - Exp64(d);
        const bool same = s0 == s1;
        int k = 0;
        bool& carry = result.carry;
        // The scheme of VDivScaleF32 with f64 limits and a factor of 2^128; here too the carry
        // marks the branches that scale only one operand. For n = 1 and d = 2^1023, e is -1023 and
        // the denominator's field is 2046, so d alone is scaled by 2^-128.
        if (e >= 768) {
            carry = true;
            k = same ? 128 : 0;
        } else if (Exp64(d) == 0) {
            k = 128;
        } else if (Exp64(d) >= 2045) {
            if (e <= -768) {
                carry = true;
                k = same ? -128 : 0;
            } else {
                k = -128;
            }
        } else if (e <= -768) {
            carry = true;
            k = same ? 0 : 128;
        } else {
            k = Exp64(n) <= 53 ? 128 : 0;
        }
        if (IsZero64(d) || IsZero64(n)) {
            return f64(kF64DefaultNan);
        }
        return f64(LdexpF64(x, static_cast<uint32_t>(k)));
    }
    case VDivFmasF64: {
        // As in f32, denormal operands are kept for the fused step, whatever the mode says.
        f64DenormIn = true;
        uint64_t r = FmaF64(s0, s1, s2, op, req.laneMaskBit);
        exceptions &= kOverflow | kUnderflow | kInexact;
        return f64(r);
    }
    case VDivFixupF64: {
        const uint64_t q = s0, d = prep(s1), n = prep(s2);
        const bool sign = ((n ^ d) & kF64Sign) != 0;
        const uint64_t signBit = sign ? kF64Sign : 0;
        if (IsNan64(n) || IsNan64(d)) {
            exceptions &= kInvalid;
            return f64(IsNan64(n) ? n : d);
        }
        const bool dZero = IsZero64(d), dInf = IsInf64(d), nZero = IsZero64(n), nInf = IsInf64(n);
        if ((d & ~kF64Sign) == (n & ~kF64Sign) && (dZero || dInf)) {
            exceptions = kInvalid;
            return f64(kF64DefaultNan);
        }
        if (dZero || nInf) {
            if (dZero && !nInf) {
                exceptions = kDivideByZero;
            }
            return f64(signBit | kF64Exp);
        }
        if (dInf || nZero) {
            return f64(signBit);
        }
        uint64_t r;
        // Below this limit the quotient is under half the smallest denormal, 2^-1074. Unlike the
        // f32 and f16 cases, the choice between zero and a denormal is left to RoundPackF64.
        if (Exp64(n) - Exp64(d) < -1075) {
            int64_t exp = 1;
            // exp is both input and output, so it is read only after the call. It has to come back
            // within the 11-bit field, or the shift below would spill into the sign.
            uint64_t mant = RoundPackF64(0, false, false, true, sign, exp);
            r = signBit | static_cast<uint64_t>(exp) << 52 | (mant & kF64Mant);
        } else if (Exp64(q) == 2047) {
            // Well above the largest exponent field, 2047, so that RoundPackF64 handles the value
            // as out of range.
            int64_t exp = 4095;
            uint64_t mant = RoundPackF64(1, false, false, false, sign, exp);
            r = signBit | static_cast<uint64_t>(exp) << 52 | (mant & kF64Mant);
        } else {
            r = signBit | (q & ~kF64Sign);
        }
        // The second argument is 1 for a result and 0 in the flush of operands above.
        return f64(FlushDenormF64(r, 1));
    }
    default: return false;
    }
}

}  // namespace yub::sc
