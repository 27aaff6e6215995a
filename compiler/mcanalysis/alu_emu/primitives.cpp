// Arithmetic of the ALU model that needs more than one step to be exact: the fused multiply-add in three precisions
// (which also serves the plain multiply, add and output modifier), minimum, maximum and median with the hardware's
// NaN and signed-zero rules, exponent scaling and splitting, the fraction of a double and the 2/pi window.

#include <algorithm>
#include <bit>
#include <cstdint>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "support/bits.h"

namespace yub::sc {

using namespace alu_exception;

namespace {

// A binary format's fields.
struct Format {
    // Stored mantissa bits, without the implied leading one. BitWidth() tells the formats apart by
    // this number alone, so a format with a count other than 10 or 23 is taken to be 64 bits wide.
    unsigned mantBits;
    int bias;
    // The exponent field with its bits all set, which marks infinities and NaNs. ExpMask() is
    // built from it.
    int expLimit;

    uint64_t SignBit() const { return uint64_t{1} << (BitWidth() - 1); }
    unsigned BitWidth() const { return mantBits == 10 ? 16 : mantBits == 23 ? 32 : 64; }
    uint64_t ExpMask() const { return static_cast<uint64_t>(expLimit) << mantBits; }
    uint64_t MantMask() const { return (uint64_t{1} << mantBits) - 1; }
    uint64_t Quiet() const { return uint64_t{1} << (mantBits - 1); }
    // Sign, exponent and quiet bit set with the rest clear: 0xFE00 for half, 0xFFC00000 for single
    // and 0xFFF8000000000000 for double precision.
    uint64_t DefaultNan() const { return SignBit() | ExpMask() | Quiet(); }
    bool IsNan(uint64_t x) const { return (x & ExpMask()) == ExpMask() && (x & MantMask()) != 0; }
    // Clears just the sign bit before comparing, so x must carry nothing above the format's width.
    // A half with stray bits in its upper 16 would be neither infinite nor zero here, which is why
    // the F16 entry points mask with 0xFFFF first.
    bool IsInf(uint64_t x) const { return (x & ~SignBit()) == ExpMask(); }
    bool IsZero(uint64_t x) const { return (x & ~SignBit()) == 0; }
    bool Sign(uint64_t x) const { return (x & SignBit()) != 0; }
    int ExpField(uint64_t x) const { return static_cast<int>((x & ExpMask()) >> mantBits); }
    // The significand as an integer and the power of two of its lowest bit.
    uint64_t Sig(uint64_t x) const { return (x & MantMask()) | (ExpField(x) ? uint64_t{1} << mantBits : 0); }
    // A denormal has exponent field 0 but the same scale as field 1, hence the max. For 1.0 in
    // single precision, Sig is 2^23 and Scale is 127 - 127 - 23 = -23, whose product is 1.
    int Scale(uint64_t x) const { return std::max(ExpField(x), 1) - bias - static_cast<int>(mantBits); }
};

constexpr Format kF16{10, 15, 31};
constexpr Format kF32{23, 127, 255};
constexpr Format kF64{52, 1023, 2047};

constexpr uint32_t kF32DefaultNan = 0xFFC00000;
constexpr uint64_t kF64DefaultNan = 0xFFF8000000000000;

// Index of the highest set bit, 0 to 127, or -1 for zero. AddExact relies on the -1 to recognise
// zero operands and full cancellation.
int MsbOf(const Uint128& v) {
    return v.hi ? 127 - std::countl_zero(v.hi) : v.lo ? 63 - std::countl_zero(v.lo) : -1;
}

// An exact sum of a product and an addend, before rounding.
struct ExactSum {
    bool sign = false;
    // While this is true the other fields hold their defaults and carry no sign for the zero; the
    // callers work that out from the operands and the rounding mode.
    bool isZero = true;
    int64_t exp = 0;  // Biased, for a significand with its leading bit at bit 63.
    uint64_t sig = 0;
    // Set when nonzero bits lie below sig, so that rounding can tell an exact tie from a value
    // just above it.
    bool sticky = false;
};

// x = xs * 2^xScale, y = ys * 2^yScale, each below 2^106; the sum keeps 64 bits and a sticky bit.
ExactSum AddExact(bool xSign, Uint128 xs, int64_t xScale, bool ySign, Uint128 ys, int64_t yScale, int bias) {
    // Both operands are moved up until their leading bit is at 125. The sum of two such values
    // reaches bit 126 at most, so a carry is not lost. As inputs are below 2^106, the shift is at
    // least 20 and leaves that many zero bits at the bottom.
    constexpr int kTop = 125;
    ExactSum out;
    int xm = MsbOf(xs), ym = MsbOf(ys);
    // Two zeros leave out.isZero set.
    if (xm < 0 && ym < 0) {
        return out;
    }
    if (xm >= 0) {
        xs.ShiftLeft(static_cast<uint32_t>(kTop - xm));
        // Moving the significand up by some count lowers the scale by the same count, so the value
        // is unchanged.
        xScale -= kTop - xm;
    }
    if (ym >= 0) {
        ys.ShiftLeft(static_cast<uint32_t>(kTop - ym));
        yScale -= kTop - ym;
    }
    // A zero has no meaningful exponent, so it takes over the other operand's. The distance is
    // then 0, and the nonzero operand is not shifted or jammed.
    if (xm < 0) {
        xScale = yScale;
    } else if (ym < 0) {
        yScale = xScale;
    }
    // x is the operand of the larger exponent.
    if (yScale > xScale) {
        std::swap(xs, ys);
        std::swap(xScale, yScale);
        std::swap(xSign, ySign);
    }
    bool sticky = false;
    uint64_t distance = static_cast<uint64_t>(xScale - yScale);
    if (distance > 0) {
        Uint128 shifted;
        // The shift count is capped before it is narrowed to 32 bits. From a distance of 128 on,
        // every bit of ys is lost, and the sticky test below then asks just whether ys was
        // nonzero.
        ys.ShiftRightCopy(shifted, static_cast<uint32_t>(std::min<uint64_t>(distance, 200)));
        Uint128 back = shifted;
        back.ShiftLeft(static_cast<uint32_t>(std::min<uint64_t>(distance, 200)));
        sticky = distance >= 128 ? MsbOf(ys) >= 0 : !(back == ys);
        ys = shifted;
        // Jamming the lost bits into bit 0 keeps both the sum and the difference correctly rounded: the result
        // needs far fewer bits than are left above it.
        ys.lo |= sticky ? 1 : 0;
    }
    Uint128 r;
    bool sign = xSign;
    if (xSign == ySign) {
        xs.Add(r, ys);
    } else {
        // This can hold only when the scales are equal: at a distance of 1 or more ys has moved
        // below the leading bit of xs. The scales therefore need no swap here, just the values and
        // the sign.
        if (ys.Greater(xs)) {
            std::swap(xs, ys);
            sign = ySign;
        }
        // Subtraction as addition of the two's complement, ~ys + 1, modulo 2^128. xs is the larger
        // by now, so the result is not negative.
        Uint128 negated{~ys.hi, ~ys.lo};
        negated.AddU64(1);
        xs.Add(r, negated);
    }
    int m = MsbOf(r);
    // Equal magnitudes of opposite sign cancelled completely.
    if (m < 0) {
        return out;
    }
    out.isZero = false;
    out.sign = sign;
    // For 1.0 * 1.0 + 0 in single precision, the product 2^46 has scale -46. Moving it up by 79
    // gives scale -125 and m = 125, so exp is -125 + 125 + 127 = 127, the biased exponent of 1.0.
    out.exp = xScale + m + bias;
    if (m >= 63) {
        Uint128 top;
        r.ShiftRightCopy(top, static_cast<uint32_t>(m - 63));
        out.sig = top.lo;
        // The bits under the 64 kept ones, which include the jammed bit 0.
        out.sticky = (r.lo & LowMask<uint64_t>(static_cast<unsigned>(m - 63))) != 0;
    } else {
        // Reached after deep cancellation, which needs operands at most one exponent apart. Such a
        // shift drops just zeros from the bottom, so nothing was jammed and sticky stays false.
        out.sig = r.lo << (63 - m);
    }
    return out;
}

// Full 128-bit product from four 32-bit partial products. The middle column sums three values
// below 2^32, so it fits in 64 bits, and its upper half is the carry into the high word.
Uint128 Multiply64(uint64_t a, uint64_t b) {
    uint64_t aLo = Low32(a), aHi = High32(a), bLo = Low32(b), bHi = High32(b);
    uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    uint64_t middle = (ll >> 32) + Low32(lh) + Low32(hl);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | Low32(ll)};
}

}  // namespace

// Single precision.

bool AluEmu::FmaSpecialsF32(uint32_t a, uint32_t b, uint32_t c, uint32_t& out, bool ieee) {
    // Settles products and sums with a NaN or an infinity. False means out holds the final result;
    // true means FmaF32 must still compute. The order of the tests sets the priority: NaN in a,
    // NaN in b, infinity times zero, NaN in c, then infinities.
    const Format& f = kF32;
    const bool aZero = f.IsZero(a), bZero = f.IsZero(b);
    auto nanResult = [&](uint32_t nan) {
        out = nan;
        // Drops the flags gathered so far except an invalid one already raised.
        exceptions &= kInvalid;
        return false;
    };
    // With ieee false, a zero factor beats a NaN: NaN * 0 passes this test and is later computed
    // as a zero product.
    if (f.IsNan(a) && (ieee || !bZero)) {
        return nanResult(a);
    }
    if (f.IsNan(b) && (ieee || !aZero)) {
        return nanResult(b);
    }
    bool productInfinite = false;
    const bool productSign = f.Sign(a) != f.Sign(b);
    if ((f.IsInf(a) && bZero) || (f.IsInf(b) && aZero)) {
        // Infinity times zero is invalid under the IEEE rules. Otherwise it falls through with
        // productInfinite false, and FmaF32 treats the product as zero.
        if (ieee) {
            out = kF32DefaultNan;
            exceptions = kInvalid;
            return false;
        }
    } else if ((f.IsInf(a) && !f.IsNan(b)) || (f.IsInf(b) && !f.IsNan(a))) {
        productInfinite = true;
    }
    if (f.IsNan(c)) {
        return nanResult(c);
    }
    if (productInfinite) {
        // Infinity minus infinity has no value, so the result is the default NaN. An infinity of
        // the same sign, or a finite c, gives the product's infinity.
        if (f.IsInf(c) && f.Sign(c) != productSign) {
            out = kF32DefaultNan;
            exceptions = kInvalid;
            return false;
        }
        out = (productSign ? 0x80000000 : 0) | 0x7F800000;
        return false;
    }
    if (f.IsInf(c)) {
        out = c;
        return false;
    }
    return true;
}

// Flushes and quiets the operands, lets FmaSpecialsF32 settle the exceptional ones, then forms the
// exact sum and rounds it once. That the flush comes first matters: a denormal that becomes zero
// must count as zero in the infinity and NaN rules.
uint32_t AluEmu::FmaF32(uint32_t a, uint32_t b, uint32_t c, bool ieee, bool divScale) {
    a = QuietNanF32(FlushDenormF32(a));
    b = QuietNanF32(FlushDenormF32(b));
    c = QuietNanF32(FlushDenormF32(c));
    uint32_t out = 0;
    if (!FmaSpecialsF32(a, b, c, out, ieee)) {
        return out;
    }
    const Format& f = kF32;
    // What reaches here under the legacy rules with a NaN or an infinity in the product has a zero beside it.
    const bool productZero = f.IsZero(a) || f.IsZero(b) || f.IsNan(a) || f.IsNan(b) || f.IsInf(a) || f.IsInf(b);
    // A zero product keeps the sign of a XOR b under the IEEE rules, so that -0 + +0 rounded toward minus infinity is
    // -0 as IEEE 754 has it; under the legacy rules zero times anything is +0.
    const bool productSign = productZero && !ieee ? false : f.Sign(a) != f.Sign(b);
    // Two 24-bit significands give at most 48 bits, so an ordinary 64-bit multiply is exact.
    Uint128 product = productZero ? Uint128{} : Uint128{0, f.Sig(a) * f.Sig(b)};
    ExactSum sum =
        AddExact(productSign, product, f.Scale(a) + f.Scale(b), f.Sign(c), Uint128{0, f.Sig(c)}, f.Scale(c), f.bias);
    if (sum.isZero) {
        // An exact zero keeps the sign when both parts share it. When they differ, as in 1 * 1 +
        // -1, it is +0, or -0 when rounding down.
        bool negative = productSign == f.Sign(c) ? productSign : f32Round == AluRound::Down;
        return negative ? 0x80000000 : 0;
    }
    if (divScale) {
        // Scales the result by 2^64 when c's exponent field is 128 or more, that is |c| >= 2, and
        // by 2^-64 otherwise. Changing the exponent ahead of the rounding means the scaled result
        // is rounded once.
        sum.exp += f.ExpField(c) >= 128 ? 64 : -64;
    }
    return RoundWideToF32(sum.sign, sum.exp, sum.sig, sum.sticky);
}

// Restores the sign of a zero product. It acts on a candidate of exactly +0 with a zero factor and
// differing signs: -1.0 times +0 turns 0 into 0x80000000. A denormal counts as zero while
// f32DenormIn is off.
uint32_t AluEmu::MulZeroSignF32(uint32_t candidate, uint32_t a, uint32_t b) const {
    auto zeroish = [&](uint32_t x) { return (x & 0x7FFFFFFF) == 0 || ((x & 0x7F800000) == 0 && !f32DenormIn); };
    if (((a ^ b) & 0x80000000) && candidate == 0 && (zeroish(a) || zeroish(b))) {
        return 0x80000000;
    }
    return candidate;
}

// Corrects a candidate computed elsewhere for a * b + c. NaNs in a and then b come first, then
// zero times infinity; after that just a product of -0 with c also zero and negative is changed,
// to -0. Other cases keep the candidate.
uint32_t AluEmu::FmaZeroSignF32(uint32_t candidate, uint32_t a, uint32_t b, uint32_t c) {
    const Format& f = kF32;
    auto zeroish = [&](uint32_t x) { return (x & 0x7FFFFFFF) == 0 || ((x & 0x7F800000) == 0 && !f32DenormIn); };
    if (f.IsNan(a)) {
        return QuietNanF32(a);
    }
    if (f.IsNan(b)) {
        return QuietNanF32(b);
    }
    if ((zeroish(a) && f.IsInf(b)) || (zeroish(b) && f.IsInf(a))) {
        return kF32DefaultNan;
    }
    if ((zeroish(a) || zeroish(b)) && ((a ^ b) & 0x80000000)) {
        bool cNegZero = (c & 0x80000000) && zeroish(c);
        if (cNegZero) {
            return 0x80000000;
        }
    }
    return candidate;
}

// The fused operations of half and double precision decide their special cases by class.

namespace {

using enum AluClass;

// Class of a * b, with a's class as row and b's as column, both by underlying value. The denormal
// rows and columns repeat those of zero, so a denormal that is to keep its value must first pass
// through Adjusted().
constexpr AluClass kProductClass[9][9] = {
    {PosInfinity, PosInfinity, Nan, Nan, Nan, Nan, NegInfinity, NegInfinity, Nan},
    {PosInfinity, PosNormal, PosZero, PosZero, NegZero, NegZero, NegNormal, NegInfinity, Nan},
    {Nan, PosZero, PosZero, PosZero, NegZero, NegZero, NegZero, Nan, Nan},
    {Nan, PosZero, PosZero, PosZero, NegZero, NegZero, NegZero, Nan, Nan},
    {Nan, NegZero, NegZero, NegZero, PosZero, PosZero, PosZero, Nan, Nan},
    {Nan, NegZero, NegZero, NegZero, PosZero, PosZero, PosZero, Nan, Nan},
    {NegInfinity, NegNormal, NegZero, NegZero, PosZero, PosZero, PosNormal, PosInfinity, Nan},
    {NegInfinity, NegInfinity, Nan, Nan, Nan, Nan, PosInfinity, PosInfinity, Nan},
    {Nan, Nan, Nan, Nan, Nan, Nan, Nan, Nan, Nan},
};

// Class of product + c. The two Normal entries just mean that the sum must be computed, and their
// sign is not used: a positive normal added to zero reads NegNormal here.
constexpr AluClass kSumClass[9][9] = {
    {NegInfinity, NegInfinity, NegInfinity, NegInfinity, NegInfinity, NegInfinity, NegInfinity, Nan, Nan},
    {NegInfinity, NegNormal, NegNormal, NegNormal, NegNormal, NegNormal, PosNormal, PosInfinity, Nan},
    {NegInfinity, NegNormal, NegZero, NegZero, PosZero, PosZero, NegNormal, PosInfinity, Nan},
    {NegInfinity, NegNormal, NegZero, NegZero, PosZero, PosZero, NegNormal, PosInfinity, Nan},
    {NegInfinity, NegNormal, PosZero, PosZero, PosZero, PosZero, NegNormal, PosInfinity, Nan},
    {NegInfinity, NegNormal, PosZero, PosZero, PosZero, PosZero, NegNormal, PosInfinity, Nan},
    {NegInfinity, NegNormal, NegNormal, NegNormal, NegNormal, NegNormal, PosNormal, PosInfinity, Nan},
    {Nan, PosInfinity, PosInfinity, PosInfinity, PosInfinity, PosInfinity, PosInfinity, PosInfinity, Nan},
    {Nan, Nan, Nan, Nan, Nan, Nan, Nan, Nan, Nan},
};

// Turns denormals into normals when they are kept as inputs. Without it the tables would treat
// them as zeros.
AluClass Adjusted(AluClass c, bool denormIn) {
    if (denormIn && c == NegDenormal) {
        return NegNormal;
    }
    if (denormIn && c == PosDenormal) {
        return PosNormal;
    }
    return c;
}

// Counts denormals as zeros, which holds just for classes that have been through Adjusted() or
// come out of the tables.
bool IsZeroClass(AluClass c) {
    return c == NegDenormal || c == NegZero || c == PosZero || c == PosDenormal;
}

}  // namespace

// One routine for both: `Flush` and `Quiet` are the format's helpers, `Round` rounds a wide significand.
template <typename T, typename Classify, typename Flush, typename Quiet, typename Round>
static T FusedByClass(AluEmu& emu, const Format& f, bool denormIn, AluRound mode, T a, T b, T c, Classify classify,
                      Flush flush, Quiet quiet, Round round) {
    // Classes are taken from the raw operands, before quieting and flushing change the bits. The
    // tables then decide NaNs, infinities and zeros, and AddExact is reached just for sums that
    // need arithmetic.
    const AluClass ca = Adjusted(classify(a), denormIn), cb = Adjusted(classify(b), denormIn),
                   cc = Adjusted(classify(c), denormIn);
    a = quiet(a);
    b = quiet(b);
    c = quiet(c);
    if (ca == Nan) {
        return a;
    }
    if (cb == Nan) {
        return b;
    }
    const AluClass product = kProductClass[ToUnderlying(ca)][ToUnderlying(cb)];
    // Both inputs are known not to be NaN here, so this is infinity times zero. It is tested
    // before c's NaN, so it takes priority over it.
    if (product == Nan) {
        emu.exceptions = kInvalid;
        return static_cast<T>(f.DefaultNan());
    }
    if (cc == Nan) {
        return c;
    }
    AluClass sumClass = kSumClass[ToUnderlying(product)][ToUnderlying(cc)];
    // With NaN operands already gone, this leaves infinities of opposite sign.
    if (sumClass == Nan) {
        emu.exceptions = kInvalid;
        return static_cast<T>(f.DefaultNan());
    }
    a = flush(a);
    b = flush(b);
    c = flush(c);
    const bool productSign = f.Sign(a) != f.Sign(b);
    const bool signsDiffer = productSign != f.Sign(c);
    T computed = 0;
    if (sumClass == NegNormal || sumClass == PosNormal) {
        const bool productZero = IsZeroClass(product);
        // The product of two 53-bit significands needs up to 106 bits, more than 64, hence the
        // wide multiply. This is also the limit AddExact is built for.
        Uint128 p = productZero ? Uint128{} : Multiply64(f.Sig(a), f.Sig(b));
        const bool cZero = IsZeroClass(cc);
        Uint128 addend = cZero ? Uint128{} : Uint128{0, f.Sig(c)};
        ExactSum sum = AddExact(productSign, p, f.Scale(a) + f.Scale(b), f.Sign(c), addend, f.Scale(c), f.bias);
        if (sum.isZero) {
            bool sign = !productZero && cZero ? productSign : productSign && f.Sign(c);
            // An exact cancellation such as 2 * 3 + -6 gives +0, but -0 when rounding down.
            if (mode == AluRound::Down && signsDiffer) {
                sign = true;
            }
            return sign ? static_cast<T>(f.SignBit()) : T{0};
        }
        computed = round(sum);
    } else if (IsZeroClass(sumClass) && mode == AluRound::Down && signsDiffer) {
        // +0 and -0 added while rounding down give -0, where the table says +0.
        sumClass = NegZero;
    }
    switch (sumClass) {
    // Results decided by class are exact, so every flag but the one for a denormal input is
    // cleared. A computed result takes the default branch and keeps the flags it has.
    case NegInfinity: emu.exceptions &= kDenormalInput; return static_cast<T>(f.SignBit() | f.ExpMask());
    case NegDenormal:
    case NegZero: emu.exceptions &= kDenormalInput; return static_cast<T>(f.SignBit());
    case PosZero:
    case PosDenormal: emu.exceptions &= kDenormalInput; return T{0};
    case PosInfinity: emu.exceptions &= kDenormalInput; return static_cast<T>(f.ExpMask());
    default: return computed;
    }
}

// Masks the operands to 16 bits, as the Format predicates need, and supplies the half-precision
// helpers to FusedByClass.
uint32_t AluEmu::FmaF16(uint32_t a, uint32_t b, uint32_t c) {
    return FusedByClass<uint32_t>(
        *this, kF16, f16DenormIn, f16Round, a & 0xFFFF, b & 0xFFFF, c & 0xFFFF, ClassifyF16,
        [this](uint32_t x) { return FlushDenormF16(x); }, [this](uint32_t x) { return QuietNanF16(x); },
        [this](const ExactSum& s) { return RoundWideToF16(s.sign, s.exp, s.sig, s.sticky); });
}

uint64_t AluEmu::FmaF64(uint64_t a, uint64_t b, uint64_t c, McOp opcode, bool divScale) {
    (void)opcode;  // The multiply and the add are exact special cases of the fused operation.
    return FusedByClass<uint64_t>(
        *this, kF64, f64DenormIn, f64Round, a, b, c, ClassifyF64, [this](uint64_t x) { return FlushDenormF64(x, 0); },
        [this](uint64_t x) { return QuietNanF64(x); },
        [this, divScale, c](ExactSum s) {
            if (divScale) {
                // The double's form of the division scaling: 2^128 when c's exponent field is 1024
                // or more, that is |c| >= 2, otherwise 2^-128. The lambda takes the sum by value
                // so that it can change the exponent.
                s.exp += kF64.ExpField(c) >= 1024 ? 128 : -128;
            }
            return RoundWideToF64(s.sign, s.exp, s.sig, s.sticky);
        });
}

// Minimum and maximum. The caller has picked a candidate by an ordinary comparison; the resolvers settle NaNs and
// the signs of zeros, so that min(+0, -0) is -0 and max(+0, -0) is +0.

template <typename T, typename Quiet>
static bool ResolveNans(AluEmu& emu, const Format& f, T a, T b, T& out, Quiet quiet) {
    auto signalling = [&](T x) { return f.IsNan(x) && !(x & f.Quiet()); };
    // In IEEE mode a signalling NaN wins over a number, and one in a wins over one in b. Outside
    // it, signalling NaNs follow the rules for quiet ones below.
    if (emu.ieeeMode && signalling(a)) {
        emu.exceptions = kInvalid;
        out = static_cast<T>(a | f.Quiet());
        return true;
    }
    if (emu.ieeeMode && signalling(b)) {
        out = quiet(b);
        return true;
    }
    // A NaN loses to the other operand, so NaN and 3 give 3. If both are NaN, a is returned.
    if (f.IsNan(b)) {
        out = a;
        return true;
    }
    if (f.IsNan(a)) {
        out = b;
        return true;
    }
    return false;
}

template <typename T, typename Quiet>
static T MinResolve(AluEmu& emu, const Format& f, T candidate, T a, T b, Quiet quiet) {
    T out;
    if (ResolveNans(emu, f, a, b, out, quiet)) {
        return out;
    }
    // Just one mixed-sign case is handled here. For min(+0, -0) the result depends on the
    // candidate, so callers must pick b when the operands compare equal, as Less(a, b) ? a : b
    // does.
    return f.Sign(a) && !f.Sign(b) ? a : candidate;
}

template <typename T, typename Quiet>
static T MaxResolve(AluEmu& emu, const Format& f, T candidate, T a, T b, Quiet quiet) {
    T out;
    if (ResolveNans(emu, f, a, b, out, quiet)) {
        return out;
    }
    // Both mixed-sign cases are settled here, so the sign of zero in a maximum does not depend on
    // how the caller breaks ties.
    if (!f.Sign(a) && f.Sign(b)) {
        return a;
    }
    if (f.Sign(a) && !f.Sign(b)) {
        return b;
    }
    return candidate;
}

uint32_t AluEmu::MinResolveF16(uint32_t candidate, uint32_t a, uint32_t b) {
    return MinResolve<uint32_t>(*this, kF16, candidate, a, b, [this](uint32_t x) { return QuietNanF16(x); });
}
uint32_t AluEmu::MinResolveF32(uint32_t candidate, uint32_t a, uint32_t b) {
    return MinResolve<uint32_t>(*this, kF32, candidate, a, b, [this](uint32_t x) { return QuietNanF32(x); });
}
uint64_t AluEmu::MinResolveF64(uint64_t candidate, uint64_t a, uint64_t b) {
    return MinResolve<uint64_t>(*this, kF64, candidate, a, b, [this](uint64_t x) { return QuietNanF64(x); });
}
uint32_t AluEmu::MaxResolveF16(uint32_t candidate, uint32_t a, uint32_t b) {
    return MaxResolve<uint32_t>(*this, kF16, candidate, a, b, [this](uint32_t x) { return QuietNanF16(x); });
}
uint32_t AluEmu::MaxResolveF32(uint32_t candidate, uint32_t a, uint32_t b) {
    return MaxResolve<uint32_t>(*this, kF32, candidate, a, b, [this](uint32_t x) { return QuietNanF32(x); });
}
uint64_t AluEmu::MaxResolveF64(uint64_t candidate, uint64_t a, uint64_t b) {
    return MaxResolve<uint64_t>(*this, kF64, candidate, a, b, [this](uint64_t x) { return QuietNanF64(x); });
}

namespace {

// The order of two floats of one format, on their bit patterns: NaNs are unordered.
template <typename T>
bool Less(const Format& f, T a, T b) {
    if (f.IsNan(a) || f.IsNan(b)) {
        return false;
    }
    T sign = static_cast<T>(f.SignBit());
    // Must come before the sign test, which would otherwise put -0 below +0.
    if (f.IsZero(a) && f.IsZero(b)) {
        return false;
    }
    bool sa = (a & sign) != 0, sb = (b & sign) != 0;
    if (sa != sb) {
        return sa;
    }
    T ma = a & ~sign, mb = b & ~sign;
    // Bit patterns without the sign grow with the magnitude, so the order reverses for negatives:
    // -2.0 (0xC0000000) is less than -1.0 (0xBF800000) because its magnitude is larger.
    return sa ? ma > mb : ma < mb;
}

}  // namespace

// Compares flushed, quieted copies widened to single precision, but selects between a and b
// themselves. A denormal can thus compare as zero and still be returned with its bits intact,
// unless the block on MinMaxReturnsFlushed() replaces it.
uint32_t AluEmu::MinMaxF16(uint32_t a, uint32_t b, bool maximum) {
    a &= 0xFFFF;
    b &= 0xFFFF;
    uint32_t fa = QuietNanF16(FlushDenormF16(a)), fb = QuietNanF16(FlushDenormF16(b));
    uint32_t xa = CvtF16ToF32(fa), xb = CvtF16ToF32(fb);
    // An infinity or NaN on either side clears the flags other than invalid.
    if ((xa & 0x7F800000) == 0x7F800000 || (xb & 0x7F800000) == 0x7F800000) {
        exceptions &= kInvalid;
    }
    if (isa_.MinMaxReturnsFlushed() && !f16DenormIn) {
        a = FlushDenormF16Bits(a);
        b = FlushDenormF16Bits(b);
    }
    if (maximum) {
        uint32_t candidate = Less(kF32, xb, xa) ? a : b;
        return MaxResolveF16(candidate, a, b);
    }
    // A tie picks b, which MinResolve needs in order to return -0 for min(+0, -0).
    uint32_t candidate = Less(kF32, xa, xb) ? a : b;
    return MinResolveF16(candidate, a, b);
}

uint32_t AluEmu::MinF16(uint32_t a, uint32_t b) {
    return MinMaxF16(a, b, false);
}

uint32_t AluEmu::MaxF16(uint32_t a, uint32_t b) {
    return MinMaxF16(a, b, true);
}

uint32_t AluEmu::Med3F16(uint32_t a, uint32_t b, uint32_t c) {
    a &= 0xFFFF;
    b &= 0xFFFF;
    c &= 0xFFFF;
    // Counts the operands that are infinite or NaN; two or more of them clear the flags other than
    // invalid at the end.
    int allOnes = ((a & 0x7C00) == 0x7C00) + ((b & 0x7C00) == 0x7C00) + ((c & 0x7C00) == 0x7C00);
    bool anyNan = kF16.IsNan(a) || kF16.IsNan(b) || kF16.IsNan(c);
    uint32_t max3 = MaxF16(MaxF16(a, b), c);
    uint32_t min3 = MinF16(MinF16(a, b), c);
    uint32_t result;
    if (anyNan) {
        // With a NaN present the median becomes the minimum, where quiet NaNs lose to numbers:
        // (NaN, 3, 2) gives 2.
        result = min3;
    } else if ((max3 == a && min3 == b) || (max3 == b && min3 == a)) {
        result = c;
    } else if ((max3 == a && min3 == c) || (max3 == c && min3 == a)) {
        result = b;
    } else {
        result = a;
    }
    if (allOnes >= 2 || (exceptions & kInvalid)) {
        exceptions &= kInvalid;
    }
    return result;
}

// op 0 is the maximum, 1 the median and 2 the minimum; a larger op yields the default NaN. Maximum
// and minimum are built from pairs, and the median is the operand that is neither.
uint32_t AluEmu::Select3F32(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
    if (op > 2) {
        return kF32DefaultNan;
    }
    int allOnes =
        ((a & 0x7F800000) == 0x7F800000) + ((b & 0x7F800000) == 0x7F800000) + ((c & 0x7F800000) == 0x7F800000);
    uint32_t fa = QuietNanF32(FlushDenormF32(a)), fb = QuietNanF32(FlushDenormF32(b)),
             fc = QuietNanF32(FlushDenormF32(c));
    // The operands themselves are replaced, so the equality tests for the median compare max3 and
    // min3 with the same bits they were chosen from.
    if (isa_.MinMaxReturnsFlushed()) {
        a = fa;
        b = fb;
        c = fc;
    }
    auto flushed = [&](uint32_t x) { return f32DenormIn ? x : FlushDenormF32Bits(x); };
    // Compares flushed values but returns the originals. Two different denormals that flush to the
    // same zero compare equal; max2 then proposes x and min2 proposes y.
    auto max2 = [&](uint32_t x, uint32_t y) {
        return MaxResolveF32(!Less(kF32, flushed(x), flushed(y)) && !kF32.IsNan(x) && !kF32.IsNan(y) ? x : y, x, y);
    };
    auto min2 = [&](uint32_t x, uint32_t y) { return MinResolveF32(Less(kF32, flushed(x), flushed(y)) ? x : y, x, y); };
    uint32_t max3 = max2(max2(a, b), c);
    uint32_t min3 = min2(min2(a, b), c);
    uint32_t result;
    if (op == 0) {
        result = max3;
    } else if (op == 2) {
        result = min3;
    } else if (kF32.IsNan(a) || kF32.IsNan(b) || kF32.IsNan(c)) {
        result = min3;
    } else if ((max3 == a && min3 == b) || (max3 == b && min3 == a)) {
        // For (1, 3, 2), max3 is b and min3 is a, so c = 2 is the median. With duplicates, (2, 2,
        // 5) has its maximum in c and its minimum equal to a, which leaves b = 2.
        result = c;
    } else if ((max3 == a && min3 == c) || (max3 == c && min3 == a)) {
        result = b;
    } else {
        result = a;
    }
    if (allOnes >= 2 || (exceptions & kInvalid)) {
        exceptions &= kInvalid;
    }
    return result;
}

// Scaling by powers of two.

template <typename T, typename Round>
static T Ldexp(const Format& f, T x, int64_t n, int maxShift, Round round) {
    // Infinities, NaNs and zeros are unchanged by scaling. Letting a zero through would also make
    // the normalising loop below run for ever.
    if ((x & f.ExpMask()) == f.ExpMask() || f.IsZero(x)) {
        return x;
    }
    const bool sign = f.Sign(x);
    uint64_t sig = f.Sig(x);
    int64_t exp = f.ExpField(x);
    if (exp == 0) {
        // A denormal is shifted until its leading bit is in the implied position, and the exponent
        // goes below 1 to match. The smallest single, 2^-149, takes 23 steps and ends at exp =
        // -22.
        exp = 1;
        while (!(sig >> f.mantBits)) {
            sig <<= 1;
            --exp;
        }
    }
    exp += n;
    bool guard = false, roundBit = false, sticky = false;
    if (exp < 1) {
        // A result under the normal range is shifted to the scale of exponent field 1. The cap
        // exceeds the significand's width by enough that all its bits land in sticky, so longer
        // shifts would round alike.
        int64_t shift = std::min<int64_t>(1 - exp, maxShift);
        // The last two bits shifted out are guard and round; the rest are sticky.
        uint64_t lost = sig & LowMask<uint64_t>(static_cast<unsigned>(shift));
        // For exp = -1 the shift is 2: bit 1 of sig becomes the guard, bit 0 the round bit, and
        // nothing is left for sticky.
        guard = shift >= 1 && TestBit(lost, static_cast<unsigned>(shift - 1));
        roundBit = shift >= 2 && TestBit(lost, static_cast<unsigned>(shift - 2));
        sticky = shift >= 3 && (lost & LowMask<uint64_t>(static_cast<unsigned>(shift - 2))) != 0;
        sig = shift >= 64 ? 0 : sig >> shift;
        exp = 1;
    }
    // exp goes in by reference and is packed on the next line, so a change that round makes to it,
    // such as a carry into the next exponent, reaches the result.
    T mant = static_cast<T>(round(sig, guard, roundBit, sticky, sign, exp));
    return static_cast<T>((sign ? f.SignBit() : 0) | static_cast<uint64_t>(exp) << f.mantBits | (mant & f.MantMask()));
}

uint32_t AluEmu::LdexpF16(uint32_t x, uint32_t n) {
    // The count is the low 16 bits of n as a signed number, so 0xFFFF means -1. Half-precision
    // values span 2^-24 to just under 2^16, so the clamp at 64 does not change where a result ends
    // up.
    int64_t count = std::clamp<int64_t>(static_cast<int16_t>(n), -64, 64);
    return Ldexp<uint32_t>(kF16, x & 0xFFFF, count, 15,
                           [this](uint64_t s, bool g, bool r, bool st, bool sign, int64_t& e) {
                               return RoundPackF16(static_cast<uint32_t>(s), g, r, st, sign, e);
                           });
}

uint32_t AluEmu::LdexpF32(uint32_t x, uint32_t n) {
    // The clamp keeps the exponent arithmetic small; 1024 is well beyond the distance between the
    // smallest denormal and the largest single.
    int64_t count = std::clamp<int64_t>(static_cast<int32_t>(n), -1024, 1024);
    return Ldexp<uint32_t>(kF32, x, count, 31, [this](uint64_t s, bool g, bool r, bool st, bool sign, int64_t& e) {
        return RoundPackF32(static_cast<uint32_t>(s), g, r, st, sign, e);
    });
}

uint64_t AluEmu::LdexpF64(uint64_t x, uint32_t n) {
    // Wider than for single precision, since doubles span about 2100 powers of two.
    int64_t count = std::clamp<int64_t>(static_cast<int32_t>(n), -4096, 4096);
    return Ldexp<uint64_t>(kF64, x, count, 63, [this](uint64_t s, bool g, bool r, bool st, bool sign, int64_t& e) {
        return RoundPackF64(s, g, r, st, sign, e);
    });
}

// Splits x into a fraction of magnitude in [0.5, 1) and a power of two. offset is the exponent
// field of 0.5 in the format. The single 8.0 has field 130, so exp is 130 - 126 = 4 and the
// fraction is 0.5. x must be finite and nonzero, or the loop for denormals would not end.
template <typename T>
static T Frexp(const Format& f, T x, int32_t& exp, int offset) {
    uint64_t sig = f.Sig(x);
    int64_t e = f.ExpField(x);
    if (e == 0) {
        e = 1;
        while (!(sig >> f.mantBits)) {
            sig <<= 1;
            --e;
        }
    }
    exp = static_cast<int32_t>(e - offset);
    return static_cast<T>((x & f.SignBit()) | static_cast<uint64_t>(offset) << f.mantBits | (sig & f.MantMask()));
}

uint32_t AluEmu::FrexpF16(uint32_t x, int32_t& exp) {
    x &= 0xFFFF;
    // Zero, infinity and NaN come back unchanged with this exponent of 0.
    exp = 0;
    if (kF16.IsZero(x)) {
        return x;
    }
    if ((x & 0x7C00) == 0x7C00) {
        if (kF16.IsInf(x)) {
            exceptions = kInvalid;
        }
        return x;
    }
    return Frexp<uint32_t>(kF16, x, exp, 14);
}

uint32_t AluEmu::FrexpF32(uint32_t x, int32_t& exp) {
    exp = 0;
    if (kF32.IsZero(x)) {
        return x;
    }
    if ((x & 0x7F800000) == 0x7F800000) {
        // Set for infinities and NaNs, but not unique to them: 0.25 is 0.5 * 2^-1 and gives -1
        // too.
        exp = -1;
        if (kF32.IsInf(x)) {
            exceptions = kInvalid;
            return kF32DefaultNan;
        }
        return x;
    }
    return Frexp<uint32_t>(kF32, x, exp, 126);
}

uint64_t AluEmu::FrexpF64(uint64_t x, int32_t& exp) {
    exp = 0;
    if (kF64.IsZero(x)) {
        return x;
    }
    if ((x & kF64.ExpMask()) == kF64.ExpMask()) {
        exp = -1;
        if (kF64.IsInf(x)) {
            exceptions = kInvalid;
            return kF64DefaultNan;
        }
        return x;
    }
    return Frexp<uint64_t>(kF64, x, exp, 1022);
}

// Computes x - floor(x), so negative inputs give a non-negative fraction: -2.75 gives 0.25. The
// work is done in 64-bit fixed point and rounded once at the end.
uint64_t AluEmu::FractF64(uint64_t x) {
    const Format& f = kF64;
    if (f.IsNan(x)) {
        return x;
    }
    if (f.IsInf(x)) {
        exceptions = kInvalid;
        return kF64DefaultNan;
    }
    // From 2^52 on a double has no fraction bits, so the result is +0, as it is for zeros of
    // either sign.
    if (f.IsZero(x) || f.ExpField(x) >= 1023 + 52) {
        return 0;
    }
    const bool negative = f.Sign(x);
    // A positive value below 1 is its own fraction.
    if (!negative && f.ExpField(x) < 1023) {
        return x;
    }
    // The fraction of |x| as a 64-bit fixed-point number with the binary point above bit 63 (x below 2^52 has no
    // fraction bits below 2^-1074, and 2^-11 of it may be lost only for tiny x).
    uint64_t sig = f.Sig(x);
    int scale = f.Scale(x);  // x = sig * 2^scale, scale from -1074 to -1.
    uint64_t fraction;
    bool sticky = false;
    // Starts at 12 for |x| in [1, 2) and drops below zero for very small negative x, where bits of
    // sig fall off the bottom.
    int shift = 64 + scale;  // The position of sig's bit 0 in the fixed-point fraction.
    if (shift >= 0) {
        fraction = sig << shift;
        if (scale + 52 >= 0) {
            // From |x| = 1 up, the bits of weight 1 and more are masked off first. For 2.75 the
            // scale is -51, so the low 51 bits hold 0.75 * 2^51, and the shift by 13 makes that
            // 0.75 * 2^64.
            fraction = (sig & LowMask<uint64_t>(static_cast<unsigned>(-scale))) << shift;
        }
    } else {
        int down = -shift;
        sticky = down >= 64 ? sig != 0 : (sig & LowMask<uint64_t>(static_cast<unsigned>(down))) != 0;
        fraction = down >= 64 ? 0 : sig >> down;
    }
    if (negative) {
        // A negative integer has fraction +0. The sticky test keeps a tiny negative x, whose kept
        // bits are all zero, from being mistaken for one.
        if (fraction == 0 && !sticky) {
            return 0;
        }
        // 1 - fraction, with the lost bits borrowing one from the kept ones.
        fraction = 0 - fraction - (sticky ? 1 : 0);
    }
    if (fraction == 0) {
        return 0;
    }
    // fraction * 2^-64 is the result; its leading bit is at 63 - countl_zero.
    return RoundWideToF64(false, 1023 - 1 - std::countl_zero(fraction), fraction << std::countl_zero(fraction), sticky);
}

namespace {

// The fraction bits of 2/pi, 32 to an entry.
constexpr uint32_t kTwoOverPi[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046,
};

// Positions outside the table read as zero bits. The 64-bit return type lets the caller shift a
// word up by 32 without losing it.
uint64_t TwoOverPiWord(int64_t index) {
    return index >= 0 && index < static_cast<int64_t>(std::size(kTwoOverPi)) ? kTwoOverPi[index] : 0;
}

}  // namespace

// Returns 53 bits of 2/pi as a double, starting 53 * segment bits into the fraction and further in
// for large x. f64Round is a member and still holds TowardZero on return.
uint64_t AluEmu::TrigPreopF64(uint64_t x, uint32_t segment) {
    f64Round = AluRound::TowardZero;
    const int expField = kF64.ExpField(x);
    // Each exponent step above 1077 skips one more leading bit. With field 1080 and segment 1,
    // position is 53 + 3 = 56, which is word 1, bit 24.
    const int64_t shift = expField > 1077 ? expField - 1077 : 0;
    const int64_t position = static_cast<int64_t>(segment) * 53 + shift;
    const int64_t word = position / 32;
    const uint32_t bit = static_cast<uint32_t>(position % 32);
    // Three words are enough: the start lies at most 31 bits into the first, and 31 + 53 = 84 is
    // below 96.
    Uint128 window{TwoOverPiWord(word) << 32 | TwoOverPiWord(word + 1), TwoOverPiWord(word + 2) << 32};
    window.ShiftLeft(bit);
    const uint64_t m = window.hi >> 11;
    // The lowest bit of m has weight 2^-(position + 53) in the fraction. Very large x, with field
    // 1968 or more, gets a further factor of 2^128.
    int64_t scale = -53 - position + (expField >= 1968 ? 128 : 0);
    // Must precede the search for the leading bit, which a zero does not have.
    if (m == 0) {
        return 0;
    }
    // m is below 2^53, so it converts exactly.
    int lead = 63 - std::countl_zero(m);
    // Packs m by hand with no host conversion: m = 1 has lead 0 and gives field 1023 with an empty
    // mantissa, which is 1.0.
    uint64_t asDouble = static_cast<uint64_t>(1023 + lead) << 52 | ((m << (52 - lead)) & kF64.MantMask());
    return LdexpF64(asDouble, static_cast<uint32_t>(static_cast<int32_t>(scale)));
}

}  // namespace yub::sc
