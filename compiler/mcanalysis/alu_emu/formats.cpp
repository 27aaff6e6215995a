// Number formats of the ALU model: flushing, quieting, classes, the round-and-pack routines that every rounded result
// goes through, conversions and the output stage. No host float arithmetic decides a rounded result here.

#include <bit>
#include <cmath>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "support/bits.h"

namespace yub::sc {

using namespace alu_exception;

namespace {

// Bit masks shared by the whole file. Values travel as raw patterns, an F16 in the low 16 bits of
// a uint32_t, and the quiet mask is the top mantissa bit, which tells a quiet NaN from a signaling
// one.
constexpr uint32_t kF16Sign = 0x8000, kF16Exp = 0x7C00, kF16Mant = 0x3FF, kF16Quiet = 0x200;
constexpr uint32_t kF32Sign = 0x80000000, kF32Exp = 0x7F800000, kF32Mant = 0x7FFFFF, kF32Quiet = 0x400000;
constexpr uint64_t kF64Sign = uint64_t{1} << 63, kF64Exp = uint64_t{0x7FF} << 52, kF64Mant = (uint64_t{1} << 52) - 1,
                   kF64Quiet = uint64_t{1} << 51;

bool IsNanF16(uint32_t x) {
    return (x & kF16Exp) == kF16Exp && (x & kF16Mant) != 0;
}
bool IsNanF32(uint32_t x) {
    return (x & kF32Exp) == kF32Exp && (x & kF32Mant) != 0;
}
bool IsNanF64(uint64_t x) {
    return (x & kF64Exp) == kF64Exp && (x & kF64Mant) != 0;
}

// Whether the round mode moves an inexact magnitude up for this sign.
bool RoundsUp(AluRound mode, bool sign, bool guard, bool round, bool sticky, bool lowBit) {
    switch (mode) {
    // Guard is worth half a unit in the last place, with round and sticky below it. Guard alone is
    // therefore an exact tie, which goes up only from an odd significand.
    case AluRound::NearestEven: return guard && (lowBit || round || sticky);
    case AluRound::Up: return !sign && (guard || round || sticky);
    case AluRound::Down: return sign && (guard || round || sticky);
    case AluRound::TowardZero: return false;
    }
    return false;
}

// Whether an overflow gives the largest finite value rather than infinity.
bool OverflowsToFinite(AluRound mode, bool sign) {
    // Rounding toward zero on the side of the overflow stops at the largest finite value: Down
    // does so for positive results and Up for negative ones.
    return mode == AluRound::TowardZero || (mode == AluRound::Down && !sign) || (mode == AluRound::Up && sign);
}

// The value would round up into the smallest normal only because the exponent is bounded.
bool BoundaryUnderflow(AluRound mode, bool sign, bool guard, bool round, bool sticky) {
    switch (mode) {
    // With an unbounded exponent the significand would hold one more bit, so guard becomes the
    // last bit and round becomes the new guard. From all ones, nearest-even then reaches the
    // normal only if both are set. Guard without round means that only the bounded format carries,
    // so the result still counts as tiny.
    case AluRound::NearestEven: return guard && !round;
    case AluRound::Up: return !sign && !(guard && (round || sticky));
    case AluRound::Down: return sign && !(guard && (round || sticky));
    default: return false;
    }
}

// The per-format numbers that RoundPack needs: 11 and 31 for F16, 24 and 255 for F32, 53 and 2047
// for F64.
struct PackLimits {
    uint32_t width;    // Of the significand, hidden bit included.
    int64_t expLimit;  // The all-ones exponent.
};

}  // namespace

// One routine for the three formats: the significand has its hidden bit at bit width - 1.
template <typename Sig>
static Sig RoundPack(AluEmu& emu, AluRound mode, bool denormOut, bool isF16, const PackLimits& limits, Sig sig,
                     bool guard, bool round, bool sticky, bool sign, int64_t& exp) {
    // `exp` is the biased exponent, read and written back: the caller must pack the value left in
    // it after the call, not the one it passed. The returned significand may still carry the
    // hidden bit, so callers mask it off. Exponent 1 without the hidden bit stands for a denormal
    // and comes back as exponent 0.
    const Sig hidden = Sig{1} << (limits.width - 1);
    const Sig largest = (hidden << 1) - 1;
    const bool inexact = guard || round || sticky;
    // Must run before the increment, because afterwards the significand equals `hidden` and looks
    // like an ordinary smallest normal.
    if (exp == 1 && sig == hidden - 1 && inexact && BoundaryUnderflow(mode, sign, guard, round, sticky)) {
        emu.exceptions |= kUnderflow;
        if (!isF16 && !denormOut) {
            // Clearing the significand keeps the increment below from carrying into the hidden
            // bit. The value then reaches the denormal branch with exponent 1 and is flushed to
            // zero there.
            sig = 0;
            emu.exceptions |= kInexact;
        }
    }
    if (RoundsUp(mode, sign, guard, round, sticky, sig & 1)) {
        ++sig;
        // A carry out of the top leaves a power of two, so the shift loses nothing. In F16, 0x7FF
        // + 1 = 0x800 becomes 0x400 with the exponent one higher.
        if (sig > largest) {
            sig >>= 1;
            ++exp;
        }
    }
    if (inexact) {
        emu.exceptions |= kInexact;
    }
    // Tested after rounding so that a carry into the all-ones exponent counts as overflow. F16
    // 0x7FF with guard set at exponent 30 becomes 0x400 at exponent 31 and ends up here under
    // nearest-even.
    if (exp >= limits.expLimit && (sig != 0 || inexact)) {
        emu.exceptions |= kOverflowInexact;
        if (OverflowsToFinite(mode, sign) || (isF16 && emu.f16OverflowSaturates)) {
            // Largest finite value: an all-ones significand under the highest ordinary exponent.
            exp = limits.expLimit - 1;
            return largest;
        }
        exp = limits.expLimit;
        // Only the hidden bit is set, so the caller's mask leaves a zero mantissa, which under the
        // all-ones exponent encodes infinity.
        return hidden;
    }
    // Reached only if a caller passes an exponent below 1 without shifting the significand first.
    // The result is zero whatever the denormal mode; the conversions in this file bring the
    // exponent up to at least 1 beforehand.
    if (exp <= 0) {
        exp = 0;
        if (sig != 0 || inexact) {
            emu.exceptions |= kFlushedTiny;
        }
        return 0;
    }
    // Still no hidden bit after rounding, so this is a denormal or zero. A denormal that rounded
    // up to `hidden` skips this branch and keeps exponent 1, the smallest normal.
    if (exp == 1 && sig < hidden) {
        exp = 0;
        // F16 has a second condition: even with denormal output off, it is flushed only if the ISA
        // flushes F16 denormals.
        bool flushes = !denormOut && (!isF16 || emu.Isa().FlushF16Denormals());
        if (flushes) {
            if (sig != 0 || inexact) {
                emu.exceptions |= kFlushedTiny;
            }
            return 0;
        }
        // An exact denormal raises nothing; underflow needs lost bits as well.
        if (inexact) {
            emu.exceptions |= kUnderflow;
        }
    }
    return sig;
}

uint32_t AluEmu::RoundPackF16(uint32_t sig, bool guard, bool round, bool sticky, bool sign, int64_t& exp) {
    return RoundPack<uint32_t>(*this, f16Round, f16DenormOut, true, {11, 31}, sig, guard, round, sticky, sign, exp);
}

uint32_t AluEmu::RoundPackF32(uint32_t sig, bool guard, bool round, bool sticky, bool sign, int64_t& exp) {
    return RoundPack<uint32_t>(*this, f32Round, f32DenormOut, false, {24, 255}, sig, guard, round, sticky, sign, exp);
}

uint64_t AluEmu::RoundPackF64(uint64_t sig, bool guard, bool round, bool sticky, bool sign, int64_t& exp) {
    return RoundPack<uint64_t>(*this, f64Round, f64DenormOut, false, {53, 2047}, sig, guard, round, sticky, sign, exp);
}

// Normalises a significand whose leading bit belongs at bit 63 without going below exponent 1; returns the
// significand and the sticky part of what falls below `keep` + 2 bits.
static uint64_t NormaliseWide(int64_t& exp, uint64_t sig, bool& sticky) {
    // Below exponent 1 the significand moves right to the denormal position, and the bits pushed
    // out survive only in sticky. Exponent -2 gives a shift of 3, so the low three bits are
    // collected.
    if (exp < 1) {
        uint64_t shift = static_cast<uint64_t>(1 - exp);
        // A shift by 64 or more is undefined in C++, so a value this small is reduced to its
        // sticky bit by hand.
        if (shift >= 64) {
            sticky = sticky || sig != 0;
            sig = 0;
        } else {
            sticky = sticky || (sig & LowMask<uint64_t>(static_cast<unsigned>(shift))) != 0;
            sig >>= shift;
        }
        exp = 1;
    }
    // Zero has no leading bit to move, and its count of 64 could become an undefined shift. A zero
    // significand thus keeps an exponent above 1 unchanged.
    if (sig != 0) {
        // The left shift stops at exponent 1, so a value too small for a normal keeps its leading
        // zeros and is recognised as denormal by RoundPack.
        int64_t shift = std::min<int64_t>(std::countl_zero(sig), exp - 1);
        sig <<= shift;
        exp -= shift;
    }
    return sig;
}

uint32_t AluEmu::RoundWideToF32(bool sign, int64_t exp, uint64_t sig, bool extraSticky) {
    bool sticky = extraSticky;
    sig = NormaliseWide(exp, sig, sticky);
    // The 64 bits split into 24 for the significand (63 to 40), guard at 39, round at 38 and the
    // lower 38 bits for sticky. `extraSticky` brings in bits the caller had already dropped.
    uint32_t top = static_cast<uint32_t>(sig >> 40);
    sticky = sticky || (sig & LowMask<uint64_t>(38)) != 0;
    uint32_t mant = RoundPackF32(top, TestBit(sig, 39), TestBit(sig, 38), sticky, sign, exp);
    // Uses `exp` as updated by the rounding call, so the two statements cannot be merged or
    // swapped.
    return (sign ? kF32Sign : 0) | static_cast<uint32_t>(exp) << 23 | (mant & kF32Mant);
}

uint32_t AluEmu::RoundWideToF16(bool sign, int64_t exp, uint64_t sig, bool extraSticky) {
    bool sticky = extraSticky;
    sig = NormaliseWide(exp, sig, sticky);
    // Same split as for F32 with 11 significand bits: 63 to 53, guard at 52, round at 51, the rest
    // sticky.
    uint32_t top = static_cast<uint32_t>(sig >> 53);
    sticky = sticky || (sig & LowMask<uint64_t>(51)) != 0;
    uint32_t mant = RoundPackF16(top, TestBit(sig, 52), TestBit(sig, 51), sticky, sign, exp);
    return (sign ? kF16Sign : 0) | static_cast<uint32_t>(exp) << 10 | (mant & kF16Mant);
}

uint64_t AluEmu::RoundWideToF64(bool sign, int64_t exp, uint64_t sig, bool extraSticky) {
    bool sticky = extraSticky;
    sig = NormaliseWide(exp, sig, sticky);
    // Same split with 53 significand bits: 63 to 11, guard at 10, round at 9, and only nine bits
    // left for sticky.
    uint64_t top = sig >> 11;
    sticky = sticky || (sig & LowMask<uint64_t>(9)) != 0;
    uint64_t mant = RoundPackF64(top, TestBit(sig, 10), TestBit(sig, 9), sticky, sign, exp);
    return (sign ? kF64Sign : 0) | static_cast<uint64_t>(exp) << 52 | (mant & kF64Mant);
}

// With denormal inputs off, a denormal becomes a zero of the same sign and no flag is raised; with
// them on, it passes unchanged and raises kDenormalInput. Normals, zeros, infinities and NaNs are
// untouched.
uint32_t AluEmu::FlushDenormF16(uint32_t x) {
    if ((x & kF16Exp) == 0 && (x & kF16Mant) != 0) {
        if (!f16DenormIn) {
            return x & kF16Sign;
        }
        exceptions |= kDenormalInput;
    }
    return x;
}

uint32_t AluEmu::FlushDenormF32(uint32_t x) {
    if ((x & kF32Exp) == 0 && (x & kF32Mant) != 0) {
        if (!f32DenormIn) {
            return x & kF32Sign;
        }
        exceptions |= kDenormalInput;
    }
    return x;
}

// `side` selects the rule: 0 treats x as an input under f64DenormIn, 1 as a result under
// f64DenormOut, and other values leave it alone. The flags are opposite in sense: an input is
// flagged when it is kept, a result when it is flushed.
uint64_t AluEmu::FlushDenormF64(uint64_t x, uint32_t side) {
    if ((x & kF64Exp) != 0 || (x & kF64Mant) == 0) {
        return x;
    }
    if (side == 0) {
        if (!f64DenormIn) {
            return x & kF64Sign;
        }
        exceptions |= kDenormalInput;
    } else if (side == 1 && !f64DenormOut) {
        exceptions |= kFlushedTiny;
        return x & kF64Sign;
    }
    return x;
}

uint32_t AluEmu::QuietNanF16(uint32_t x) {
    if (IsNanF16(x) && !(x & kF16Quiet)) {
        // Assigned, not ORed, so flags gathered earlier are replaced. The float-to-float
        // conversions below call the quieting routine before any step that adds flags.
        exceptions = kInvalid;
        // Outside IEEE mode the NaN is reported but its pattern stays signaling, so later code
        // cannot assume the quiet bit is set.
        return ieeeMode ? x | kF16Quiet : x;
    }
    return x;
}

uint32_t AluEmu::QuietNanF32(uint32_t x) {
    if (IsNanF32(x) && !(x & kF32Quiet)) {
        exceptions = kInvalid;
        return ieeeMode ? x | kF32Quiet : x;
    }
    return x;
}

uint64_t AluEmu::QuietNanF64(uint64_t x) {
    if (IsNanF64(x) && !(x & kF64Quiet)) {
        exceptions = kInvalid;
        return ieeeMode ? x | kF64Quiet : x;
    }
    return x;
}

// Works on the pattern alone, without regard to the denormal modes: a denormal is classed as one
// even where arithmetic would flush it.
template <typename T>
static AluClass Classify(T x, T sign, T expMask, T mantMask) {
    bool negative = (x & sign) != 0;
    T exp = x & expMask, mant = x & mantMask;
    if (exp == expMask) {
        return mant ? AluClass::Nan : negative ? AluClass::NegInfinity : AluClass::PosInfinity;
    }
    if (exp != 0) {
        return negative ? AluClass::NegNormal : AluClass::PosNormal;
    }
    if (mant != 0) {
        return negative ? AluClass::NegDenormal : AluClass::PosDenormal;
    }
    return negative ? AluClass::NegZero : AluClass::PosZero;
}

AluClass AluEmu::ClassifyF16(uint32_t x) {
    return Classify<uint32_t>(x & 0xFFFF, kF16Sign, kF16Exp, kF16Mant);
}
AluClass AluEmu::ClassifyF32(uint32_t x) {
    return Classify<uint32_t>(x, kF32Sign, kF32Exp, kF32Mant);
}
AluClass AluEmu::ClassifyF64(uint64_t x) {
    return Classify<uint64_t>(x, kF64Sign, kF64Exp, kF64Mant);
}

// Looks only at the mantissa, so the caller must already know that the exponent is all ones;
// 0x3C01, an ordinary number, also gives true.
bool AluEmu::IsSignalingNanMantF16(uint32_t x) {
    uint32_t mant = x & kF16Mant;
    return mant != 0 && mant < kF16Quiet;
}

bool AluEmu::MantNonZeroF64(uint32_t lo, uint32_t hi) {
    // The high word holds the top 20 of the 52 mantissa bits, below the sign and the 11 exponent
    // bits.
    return lo != 0 || (hi & 0xFFFFF) != 0;
}

bool AluEmu::LowMantNonZeroF64(uint32_t lo, uint32_t hi) {
    // One bit fewer than above: the quiet bit, bit 19 of the high word, is left out, so a quiet
    // NaN with no other payload gives false.
    return lo != 0 || (hi & 0x7FFFF) != 0;
}

bool AluEmu::BothNegZeroF32(uint32_t a, uint32_t b) const {
    bool bothNegative = (a & b & kF32Sign) != 0;
    bool bothExpZero = ((a | b) & kF32Exp) == 0;
    // With denormal inputs off, negative denormals count as negative zeros; with them on, both
    // mantissas must really be zero.
    return bothNegative && bothExpZero && (!f32DenormIn || ((a | b) & kF32Mant) == 0);
}

uint64_t AluEmu::StickyBits64(uint64_t v, int32_t n) {
    // Tests bits n down to 0 inclusive and gives 1 or 0: n = 2 looks at v & 7. A negative n means
    // that nothing was shifted out.
    return n < 0 ? 0 : (v & LowMask<uint64_t>(static_cast<unsigned>(n) + 1)) != 0;
}

// Unlike FlushDenormF16, the Bits variants ignore the modes and raise no flags. The mantissa needs
// no test, since a zero comes out as itself.
uint32_t AluEmu::FlushDenormF16Bits(uint32_t x) {
    return (x & kF16Exp) == 0 ? x & kF16Sign : x;
}
uint32_t AluEmu::FlushDenormF32Bits(uint32_t x) {
    return (x & kF32Exp) == 0 ? x & kF32Sign : x;
}
uint64_t AluEmu::FlushDenormF64Bits(uint64_t x) {
    return (x & kF64Exp) == 0 ? x & kF64Sign : x;
}
// Sets the quiet bit on every NaN, without the IEEE mode check or the flag of QuietNanF16.
uint32_t AluEmu::QuietNanF16Bits(uint32_t x) {
    return IsNanF16(x) ? x | kF16Quiet : x;
}
uint64_t AluEmu::QuietNanF64Bits(uint64_t x) {
    return IsNanF64(x) ? x | kF64Quiet : x;
}

// Conversions between float formats.

uint32_t AluEmu::F16ToF32(uint32_t x, uint32_t xq, bool& denormSeen) {
    uint32_t sign = (x & kF16Sign) << 16;
    uint32_t exp = (x & kF16Exp) >> 10;
    uint32_t mant = xq & kF16Mant;
    if (exp == 31) {
        // Whether this is a NaN is decided from x, while the payload comes from the quieted copy
        // `xq`. Infinity must keep a zero mantissa.
        return sign | kF32Exp | ((x & kF16Mant) ? mant << 13 : 0);
    }
    if (exp != 0) {
        // 112 is the difference of the biases, 127 - 15. Every finite F16 value fits in F32
        // exactly, so nothing is rounded.
        return sign | (exp + 112) << 23 | (x & kF16Mant) << 13;
    }
    mant = x & kF16Mant;
    if (mant == 0) {
        return sign;
    }
    // 113 is the rebiased exponent 1, the scale of an F16 denormal. Each shift toward bit 10
    // lowers it by one: x = 1 takes ten shifts and gives 103, which is 2^-24.
    uint32_t e = 113;
    while (!(mant & 0x400)) {
        mant <<= 1;
        --e;
    }
    // Only ever set, never cleared, so the caller initialises it.
    denormSeen = true;
    return sign | e << 23 | (mant & kF16Mant) << 13;
}

uint32_t AluEmu::CvtF16ToF32(uint32_t x) {
    x &= 0xFFFF;
    uint32_t q = QuietNanF16(x);
    bool denormSeen = false;
    uint32_t r = F16ToF32(x, q, denormSeen);
    if (denormSeen) {
        exceptions |= kDenormalInput;
    }
    return r;
}

uint32_t AluEmu::CvtF32ToF16(uint32_t x) {
    x = QuietNanF32(x);
    const bool sign = (x & kF32Sign) != 0;
    const uint32_t signBits = sign ? kF16Sign : 0;
    const uint32_t expField = (x & kF32Exp) >> 23, mant = x & kF32Mant;
    if (expField == 255) {
        // The forced quiet bit also keeps the mantissa nonzero. For 0x7F800001 the shift by 13
        // drops the whole payload, and without that bit the NaN would turn into infinity.
        return mant ? signBits | kF16Exp | kF16Quiet | mant >> 13 : signBits | kF16Exp;
    }
    if (expField == 0 && mant == 0) {
        return signBits;
    }
    // Rebias by 127 - 15 = 112. The result may be zero or negative, which the shift below handles.
    int64_t exp = static_cast<int64_t>(expField) - 112;
    uint32_t sig = expField ? mant | 0x800000 : mant;
    if (expField == 0) {
        exp += 1;  // A denormal's scale is that of exponent field 1.
    }
    // Keeps 13 bits: 11 for the significand, then guard and round. The 11 bits below go to sticky.
    uint32_t bits13 = sig >> 11;
    bool sticky = (sig & 0x7FF) != 0;
    if (exp < 1) {
        // The cap at 31 keeps the shift defined and still clears all 13 bits. For 2^-24, exponent
        // field 103 gives exp -9 and a shift of 10, so 0x1000 becomes 4, a significand of 1 with
        // guard and round clear: the smallest F16 denormal.
        uint32_t shift = static_cast<uint32_t>(std::min<int64_t>(1 - exp, 31));
        sticky = sticky || (bits13 & LowMask(shift)) != 0;
        bits13 >>= shift;
        exp = 1;
    }
    uint32_t out = RoundPackF16(bits13 >> 2, TestBit(bits13, 1), TestBit(bits13, 0), sticky, sign, exp);
    return signBits | static_cast<uint32_t>(exp) << 10 | (out & kF16Mant);
}

uint64_t AluEmu::CvtF32ToF64(uint32_t x) {
    x = QuietNanF32(x);
    const uint64_t sign = static_cast<uint64_t>(x & kF32Sign) << 32;
    const uint32_t expField = (x & kF32Exp) >> 23;
    uint64_t mant = x & kF32Mant;
    if (expField == 255) {
        return sign | kF64Exp | mant << 29;
    }
    if (expField != 0) {
        // 896 is 1023 - 127. The conversion is exact for every finite input, so no rounding
        // routine is needed.
        return sign | static_cast<uint64_t>(expField + 896) << 52 | mant << 29;
    }
    if (mant == 0) {
        return sign;
    }
    // An F32 denormal is a normal F64. Starting at 896 + 1, each shift lowers the exponent:
    // mantissa 1 takes 23 shifts and gives 874, which is 2^-149.
    uint64_t e = 897;
    while (!(mant & 0x800000)) {
        mant <<= 1;
        --e;
    }
    return sign | e << 52 | (mant & kF32Mant) << 29;
}

uint32_t AluEmu::CvtF64ToF32(uint64_t x) {
    x = QuietNanF64(x);
    const bool sign = (x & kF64Sign) != 0;
    const uint32_t expField = static_cast<uint32_t>((x & kF64Exp) >> 52);
    const uint64_t mant = x & kF64Mant;
    if (expField == 2047) {
        // The quiet bit inside 0x7FC00000 keeps the result a NaN even if the 23 payload bits that
        // are kept are all zero.
        return (sign ? kF32Sign : 0) | (mant ? 0x7FC00000 | static_cast<uint32_t>(mant >> 29) : kF32Exp);
    }
    if (expField == 0 && mant == 0) {
        return sign ? kF32Sign : 0;
    }
    int64_t exp = static_cast<int64_t>(expField) - 896;
    // The shift by 11 moves the hidden bit from 52 to 63, where RoundWideToF32 expects it.
    uint64_t sig = (expField ? mant | uint64_t{1} << 52 : mant) << 11;
    if (expField == 0) {
        // An F64 denormal has the scale of exponent field 1. It lies so far below the F32 range
        // that only its sticky bit survives, yet that still makes the result inexact and lets a
        // directed mode round away from zero.
        exp += 1;
    }
    return RoundWideToF32(sign, exp, sig, false);
}

// Conversions to integers, by truncation.

namespace {

struct IntLimits {
    int bias;
    uint32_t mantBits;
    uint32_t signedMax, unsignedMax, signedMin;
    uint64_t exactMin;  // The bit pattern of the most negative value, which converts without a fault.
    uint32_t width;
};

}  // namespace

template <typename T>
static uint32_t ToInteger(uint32_t& exceptions, T x, bool isSigned, const IntLimits& limits) {
    // An F16 arrives in a 32-bit type, so its sign position comes from the integer width rather
    // than from sizeof(T).
    const uint32_t totalBits = sizeof(T) == 8 ? 64 : limits.width == 16 ? 16 : 32;
    const T signBit = T{1} << (totalBits - 1);
    const T mantMask = (T{1} << limits.mantBits) - 1;
    const bool negative = (x & signBit) != 0;
    const int expField = static_cast<int>((x & ~signBit) >> limits.mantBits);
    const int e = expField - limits.bias;
    const bool isZero = (x & ~signBit) == 0;
    // The magnitude is below one, denormals and zeros included, so the result is 0. For an
    // unsigned target -0.5 is invalid, but -0 is not. Fractions dropped by truncation raise no
    // flag, here or below.
    if (e < 0) {
        if (!isSigned && negative && !isZero) {
            exceptions = kInvalid;
        }
        return 0;
    }
    if (!isSigned && negative) {
        exceptions = kInvalid;
        return 0;
    }
    // A signed target has one magnitude bit fewer: for 32 bits, e = 31 is already out of range
    // when signed but fits when unsigned. Infinities have the largest exponent and saturate here
    // too.
    if (e >= static_cast<int>(limits.width) - (isSigned ? 1 : 0)) {
        if (!negative) {
            exceptions = kInvalid;
            return isSigned ? limits.signedMax : limits.unsignedMax;
        }
        // Only signed targets get this far with a negative input. -2^31 itself has e = 31 and
        // lands here, but it is representable and so raises no flag.
        if (x != static_cast<T>(limits.exactMin)) {
            exceptions = kInvalid;
        }
        return limits.signedMin;
    }
    T sig = (x & mantMask) | (T{1} << limits.mantBits);
    // The significand is an integer scaled by 2^mantBits, so the shift either widens it or
    // truncates the fraction. F32 5.75 has e = 2 and significand 0xB80000, and shifting right by
    // 21 gives 5.
    uint64_t magnitude = e >= static_cast<int>(limits.mantBits) ? static_cast<uint64_t>(sig) << (e - limits.mantBits)
                                                                : static_cast<uint64_t>(sig >> (limits.mantBits - e));
    uint32_t value = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    // Negation wraps in 32 bits, so a 16-bit result drops the upper half: -5 is returned as
    // 0xFFFB.
    return limits.width == 16 ? value & 0xFFFF : value;
}

uint32_t AluEmu::CvtF16ToInt16(uint32_t x, bool isSigned) {
    return ToInteger<uint32_t>(exceptions, x & 0xFFFF, isSigned, {15, 10, 0x7FFF, 0xFFFF, 0x8000, 0xF800, 16});
}

uint32_t AluEmu::CvtF32ToInt32(uint32_t x, bool isSigned) {
    return ToInteger<uint32_t>(exceptions, x, isSigned, {127, 23, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xCF000000, 32});
}

uint32_t AluEmu::CvtF64ToInt32(uint64_t x, bool isSigned) {
    return ToInteger<uint64_t>(exceptions, x, isSigned,
                               {1023, 52, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xC1E0000000000000, 32});
}

// Conversions from integers.

uint32_t AluEmu::CvtInt32ToF32(uint32_t v, bool isSigned) {
    // Zero has no leading bit; its count of 32 would make the shift below undefined.
    if (v == 0) {
        return 0;
    }
    bool sign = isSigned && (v & kF32Sign);
    // Unsigned negation also covers the most negative value: 0x80000000 maps to itself, which is
    // its correct magnitude.
    uint32_t magnitude = sign ? 0 - v : v;
    int shift = std::countl_zero(magnitude);
    magnitude <<= shift;
    // With the leading bit at 31 the exponent is 127 + 31 = 158, less one for each shift. v = 1
    // shifts by 31 and gives 127, hence 1.0.
    int64_t exp = 158 - shift;
    uint32_t mant =
        RoundPackF32(magnitude >> 8, TestBit(magnitude, 7), TestBit(magnitude, 6), (magnitude & 0x3F) != 0, sign, exp);
    return (sign ? kF32Sign : 0) | static_cast<uint32_t>(exp) << 23 | (mant & kF32Mant);
}

uint32_t AluEmu::CvtInt16ToF16(uint32_t v, bool isSigned) {
    v &= 0xFFFF;
    if (v == 0) {
        return 0;
    }
    bool sign = isSigned && (v & 0x8000);
    uint32_t magnitude = (sign ? 0x10000 - v : v) & 0xFFFF;
    if (magnitude == 0) {
        magnitude = 0x8000;
    }
    // The count is taken on 32 bits, so 16 is subtracted to bring the leading bit to bit 15.
    int shift = std::countl_zero(magnitude) - 16;
    magnitude <<= shift;
    // 15 + 15 = 30 for a leading bit at 15. Unsigned input can overflow: 65535 gives significand
    // 0x7FF with guard set, so under nearest-even it carries to exponent 31 and RoundPack picks
    // infinity or the largest finite value.
    int64_t exp = 30 - shift;
    uint32_t mant =
        RoundPackF16(magnitude >> 5, TestBit(magnitude, 4), TestBit(magnitude, 3), (magnitude & 7) != 0, sign, exp);
    return (sign ? kF16Sign : 0) | static_cast<uint32_t>(exp) << 10 | (mant & kF16Mant);
}

uint64_t AluEmu::CvtInt32ToF64(uint32_t v, bool isSigned) {
    if (v == 0) {
        return 0;
    }
    bool sign = isSigned && (v & kF32Sign);
    // Sign extension to 64 bits comes before the negation, so the result is the true magnitude
    // even for -2^31.
    uint64_t magnitude = sign ? 0 - static_cast<uint64_t>(static_cast<int32_t>(v)) : v;
    int shift = std::countl_zero(magnitude) - 11;
    magnitude <<= shift;
    // The leading bit now sits at 52, and 1075 - shift is its biased exponent: v = 1 shifts by 52
    // and gives 1023. 32 bits always fit in the 53-bit significand, so there is no rounding.
    uint64_t exp = static_cast<uint64_t>(1054 + 21 - shift);
    return (sign ? kF64Sign : 0) | exp << 52 | (magnitude & kF64Mant);
}

uint32_t AluEmu::CvtUbyteToF32(uint32_t b) {
    b &= 0xFF;
    // 134 is 127 + 7, the exponent when bit 7 leads. For b = 3 six shifts give 0xC0 and exponent
    // 128, so the result is 0x40400000, or 3.0.
    uint32_t exp = 134;
    while (!(b & 0x80)) {
        b <<= 1;
        --exp;
    }
    return exp << 23 | (b & 0x7F) << 16;
}

uint32_t AluEmu::CvtF32ToNorm16(uint32_t x, bool isSigned) {
    // NaN has to leave first: both range comparisons would be false for it, and converting it to
    // an integer is undefined.
    if (IsNanF32(x)) {
        return 0;
    }
    float value = std::bit_cast<float>(x);
    if (value > 1.0f) {
        value = 1.0f;
    } else if (value < (isSigned ? -1.0f : 0.0f)) {
        value = isSigned ? -1.0f : 0.0f;
    }
    // The product is exact in double, since 24 and 16 significant bits need at most 40. Signed
    // scaling uses 32767, so -1.0 gives 0x8001 and never 0x8000; 0.5 gives 16383.5, which becomes
    // 16384.
    double scaled = std::fabs(static_cast<double>(value) * (isSigned ? 32767.0 : 65535.0));
    // Half away from zero; a magnitude below one half gives 0.
    uint32_t magnitude = static_cast<uint32_t>(scaled + 0.5);
    uint32_t result = value < 0 ? 0 - magnitude : magnitude;
    return result & 0xFFFF;
}

template <typename T>
static T Floor(T x, int bias, unsigned mantBits, T signBit, T one) {
    const T expMask = ((signBit - 1) >> mantBits) << mantBits;
    const T mantMask = (T{1} << mantBits) - 1;
    // Infinities and NaNs pass through unchanged; a signaling NaN is neither quieted nor flagged.
    if ((x & expMask) == expMask) {
        return x;
    }
    const bool negative = (x & signBit) != 0;
    const int e = static_cast<int>((x & expMask) >> mantBits) - bias;
    if (e < 0) {
        // For magnitudes below one the floor is +0, or -1.0 for any negative nonzero value,
        // denormals included. Negative zero keeps its sign.
        return !negative ? T{0} : (x & ~signBit) == 0 ? x : static_cast<T>(signBit | one);
    }
    // With this exponent no mantissa bit lies below the binary point, so the value is already an
    // integer.
    if (e >= static_cast<int>(mantBits)) {
        return x;
    }
    const T fraction = mantMask >> e;
    const T mask = static_cast<T>(~fraction);
    T truncated = x & mask;
    if (negative && (x & fraction) != 0) {
        // Minus one at the binary point, on the bit pattern: a carry runs into the exponent.
        T m = static_cast<T>(mask | (signBit | expMask));
        // Subtracting m adds one unit at the binary point to the truncated magnitude. For F32
        // -2.5, 0xC0200000, m is 0xFFC00000, so 0xC0000000 becomes 0xC0400000, or -3.0. From -3.5
        // the carry enters the exponent and gives 0xC0800000, or -4.0.
        return static_cast<T>((x & m) - m);
    }
    return truncated;
}

uint32_t AluEmu::FloorF16(uint32_t x) {
    return Floor<uint16_t>(static_cast<uint16_t>(x), 15, 10, 0x8000, 0x3C00);
}

uint32_t AluEmu::FloorF32(uint32_t x) {
    return Floor<uint32_t>(x, 127, 23, kF32Sign, 0x3F800000);
}

// The output stage.

uint32_t AluEmu::ApplyOmodF32(uint32_t x, int32_t omod) {
    // The modifier acts only while denormal output is off, and IEEE mode can disable it as well.
    if (omod == 0 || f32DenormOut || (ieeeMode && omodIgnoredInIeee)) {
        return x;
    }
    // A zero or denormal result becomes +0 here, dropping the sign.
    if ((x & kF32Exp) == 0) {
        return 0;
    }
    switch (omod) {
    case 1: return FmaF32(x, 0x40000000, 0, true, false);
    case 2: return FmaF32(x, 0x40800000, 0, true, false);
    // 1, 2 and 3 mean times 2, times 4 and times one half. Halving a value with exponent field 1
    // would give a denormal, so it goes straight to a signed zero without the multiply.
    case 3: return (x & kF32Exp) == 0x00800000 ? x & kF32Sign : FmaF32(x, 0x3F000000, 0, true, false);
    default: return x;
    }
}

uint64_t AluEmu::ApplyOmodF64(uint64_t x, int32_t omod) {
    if (omod == 0 || f64DenormOut || (ieeeMode && omodIgnoredInIeee)) {
        return x;
    }
    if ((x & kF64Exp) == 0) {
        return 0;
    }
    constexpr uint64_t kTwo = 0x4000000000000000, kFour = 0x4010000000000000, kHalf = 0x3FE0000000000000;
    switch (omod) {
    case 1: return FmaF64(x, kTwo, 0, McOp::VMulF64, false);
    case 2: return FmaF64(x, kFour, 0, McOp::VMulF64, false);
    // As in F32, halving a value of the lowest normal exponent gives a signed zero directly.
    case 3: return (x & kF64Exp) == uint64_t{1} << 52 ? x & kF64Sign : FmaF64(x, kHalf, 0, McOp::VMulF64, false);
    default: return x;
    }
}

uint32_t AluEmu::ClampF16(uint32_t x, bool clamp, bool nanToZero, bool noInfinity) {
    x &= 0xFFFF;
    if (IsNanF16(x)) {
        x = clamp && nanToZero ? 0 : x;
    } else if (clamp) {
        // Positive patterns order like unsigned integers, so comparing with 0x3C00, the pattern of
        // 1.0, is enough and takes +infinity to 1.0. Any set sign bit, including that of -0, gives
        // +0.
        x = (x & kF16Sign) || x == 0 ? 0 : x > 0x3C00 ? 0x3C00 : x;
    }
    // The exact match leaves NaNs alone. Infinity becomes 0x7BFF, the largest finite value, with
    // its sign kept; after a clamp no infinity is left to replace.
    if (noInfinity && (x & 0x7FFF) == kF16Exp) {
        x = (x & kF16Sign) | 0x7BFF;
    }
    return x;
}

uint32_t AluEmu::ClampF32(uint32_t x, bool clamp, bool nanToZero) {
    if (IsNanF32(x)) {
        // A NaN never reaches the range comparison: it becomes 0 only if both flags are set and is
        // otherwise returned with its payload.
        return clamp && nanToZero ? 0 : x;
    }
    if (!clamp) {
        return x;
    }
    return (x & kF32Sign) || x == 0 ? 0 : x > 0x3F800000 ? 0x3F800000 : x;
}

uint64_t AluEmu::ClampF64(uint64_t x, bool clamp, bool nanToZero) {
    if (IsNanF64(x)) {
        return clamp && nanToZero ? 0 : x;
    }
    if (!clamp) {
        return x;
    }
    return (x & kF64Sign) || x == 0 ? 0 : x > 0x3FF0000000000000 ? 0x3FF0000000000000 : x;
}

// `direction` says on which side of the range the exact result fell, as the wrapped `v` cannot
// show it. Without integerClamp, without an overflow, or for a type of another width, `v` is
// returned as it is.
uint32_t AluEmu::SaturateInt16(uint32_t v, AluKind type, AluOverflow direction) const {
    if (!integerClamp || direction == AluOverflow::None) {
        return v;
    }
    bool above = direction == AluOverflow::Above;
    if (type == AluKind::U16) {
        return above ? 0xFFFF : 0;
    }
    if (type == AluKind::I16) {
        return above ? 0x7FFF : 0x8000;
    }
    return v;
}

uint32_t AluEmu::SaturateInt32(uint32_t v, AluKind type, AluOverflow direction) const {
    if (!integerClamp || direction == AluOverflow::None) {
        return v;
    }
    bool above = direction == AluOverflow::Above;
    if (type == AluKind::U32) {
        return above ? 0xFFFFFFFF : 0;
    }
    if (type == AluKind::I32) {
        // Signed limits are returned as two's complement patterns: 0x7FFFFFFF above the range and
        // 0x80000000 below it.
        return above ? 0x7FFFFFFF : 0x80000000;
    }
    return v;
}

uint64_t AluEmu::SaturateInt64(uint64_t v, AluKind type, AluOverflow direction) const {
    if (!integerClamp || direction == AluOverflow::None) {
        return v;
    }
    bool above = direction == AluOverflow::Above;
    if (type == AluKind::U64) {
        return above ? ~uint64_t{0} : 0;
    }
    if (type == AluKind::I64) {
        return above ? 0x7FFFFFFFFFFFFFFF : 0x8000000000000000;
    }
    return v;
}

}  // namespace yub::sc
