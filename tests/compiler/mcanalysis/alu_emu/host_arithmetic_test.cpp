#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "tests/compiler/mcanalysis/alu_emu/half_reference.h"
#include "tests/compiler/mcanalysis/alu_emu/host_flags.h"
#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"

// The model against the host's IEEE arithmetic, exception word included, under these rules:
// - every denormal is kept, IEEE mode is on, there is no clamp and no output modifier, so the word is exported;
// - the host raises the same five exceptions, detects tininess after rounding and gives the same default NaN;
// - the host has no input-denormal flag: the model's bit 2 is checked against the operands instead;
// - which NaN the host returns among several, and whether it quietens a signalling one, is its own choice: where
//   both results are NaNs, the model's must be the first NaN operand, quietened, or with none the default NaN
//   (positive for the IEEE square root); an infinite times a zero is invalid and gives the default NaN even beside
//   a NaN addend, where the host may return the addend.

namespace yub::sc {
namespace {

using enum McOp;
using namespace alu_exception;

uint32_t HostExceptions() {
    int raised = HostFlags();
    return (raised & FE_INVALID ? kInvalid : 0) | (raised & FE_DIVBYZERO ? kDivideByZero : 0) |
           (raised & FE_OVERFLOW ? kOverflow : 0) | (raised & FE_UNDERFLOW ? kUnderflow : 0) |
           (raised & FE_INEXACT ? kInexact : 0);
}

struct HostAnswer {
    uint64_t value;
    uint32_t exceptions;
};

// Runs `f` under the host rounding mode and reads what it raised.
HostAnswer OnHost(int mode, const std::function<uint64_t()>& f) {
    const int saved = std::fegetround();
    std::fesetround(mode);
    ClearHostFlags();
    uint64_t value = f();
    uint32_t raised = HostExceptions();
    std::fesetround(saved);
    return {value, raised};
}

// Always inlined: a 32-bit x86 function returns a float or a double in the x87 unit, which quietens a signalling NaN.
[[gnu::always_inline]] inline float F(uint64_t bits) {
    return std::bit_cast<float>(static_cast<uint32_t>(bits));
}
[[gnu::always_inline]] inline double D(uint64_t bits) {
    return std::bit_cast<double>(bits);
}
uint64_t Bits(float v) {
    return std::bit_cast<uint32_t>(v);
}
uint64_t Bits(double v) {
    return std::bit_cast<uint64_t>(v);
}

bool IsDenormal(uint64_t bits, uint32_t bytes) {
    const uint32_t mant = bytes == 2 ? 10 : bytes == 8 ? 52 : 23;
    const uint64_t exp = (bits >> mant) & LowMask<uint64_t>(bytes == 2 ? 5 : bytes == 8 ? 11 : 8);
    return exp == 0 && (bits & LowMask<uint64_t>(mant)) != 0;
}

bool IsNan(uint64_t bits, uint32_t bytes) {
    const uint32_t mant = bytes == 2 ? 10 : bytes == 8 ? 52 : 23;
    const uint64_t expMask = LowMask<uint64_t>(bytes == 2 ? 5 : bytes == 8 ? 11 : 8);
    return ((bits >> mant) & expMask) == expMask && (bits & LowMask<uint64_t>(mant)) != 0;
}

// The same for a double, whose fraction may need rounding when it is negative.
uint64_t HostFract64(double x) {
    if (std::isinf(x)) {
        volatile double zero = 0;
        return Bits(x * zero) | 0x8000000000000000;
    }
    const HostFlagState raised = SaveHostFlags();
    const double whole = HostFloor(x);
    RestoreHostFlags(raised);
    volatile double fraction = x - whole;
    return fraction == 1.0 ? 0x3FEFFFFFFFFFFFFF : fraction == 0 ? 0 : Bits(fraction);
}

struct HostCase {
    McOp op;
    uint32_t sources;
    std::function<uint64_t(uint64_t, uint64_t, uint64_t)> host;
    bool fused = false;       // May return another of its NaN operands.
    bool nearest = false;     // Rounds to nearest whatever the mode is.
    uint32_t wordMask = ~0u;  // The bits the operation reports at all.
    // A minimum or maximum: a NaN or an infinite operand leaves only invalid in the word, and of two NaNs a signalling
    // one is passed on before a quiet one.
    bool selection = false;
};

// IEEE 754 minNum and maxNum: a signalling NaN is invalid and gives a NaN, a quiet one gives the other operand, and
// of two zeros the minimum is -0 and the maximum +0. The operands and the result are bits, since a 32-bit x86 program
// may pass a float through the x87 unit, which quietens a signalling NaN.
template <typename T>
uint64_t HostMinMax(uint64_t aBits, uint64_t bBits, bool maximum) {
    const uint32_t bytes = sizeof(T);
    const uint64_t quiet = bytes == 4 ? uint64_t{0x400000} : uint64_t{1} << 51;
    auto signalling = [&](uint64_t x) { return IsNan(x, bytes) && !(x & quiet); };
    if (signalling(aBits) || signalling(bBits)) {
        RaiseHostFlags(FE_INVALID);
        return signalling(aBits) ? aBits : bBits;
    }
    if (IsNan(aBits, bytes) || IsNan(bBits, bytes)) {
        return IsNan(aBits, bytes) ? bBits : aBits;
    }
    const T a = bytes == 4 ? F(aBits) : D(aBits), b = bytes == 4 ? F(bBits) : D(bBits);
    if (a == b) {
        return std::signbit(a) == maximum ? bBits : aBits;
    }
    return (maximum ? a < b : b < a) ? bBits : aBits;
}

// IEEE 754 convertToInteger toward zero: a NaN or a value outside the type is invalid, here with the result 0 for a
// NaN and the nearest end of the type otherwise; a fraction alone raises nothing. Unlike IEEE 754, a value below the
// type is invalid even where its integer part is not: every negative value but -0 for an unsigned type, and a double
// between -2^31 - 1 and -2^31 for a signed one.
uint64_t HostToInteger(double v, bool isSigned) {
    const double low = isSigned ? -2147483648.0 : 0, high = isSigned ? 2147483647.0 : 4294967295.0;
    const HostFlagState raised = SaveHostFlags();
    const double t = std::trunc(v);
    RestoreHostFlags(raised);
    if (std::isnan(v) || v < low || t > high) {
        RaiseHostFlags(FE_INVALID);
    }
    if (std::isnan(v) || (!isSigned && v < 0)) {
        return 0;
    }
    const double clamped = std::clamp(t, low, high);
    return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(clamped)) : static_cast<uint32_t>(clamped);
}

// IEEE 754 logB and the significand in [0.5, 1) that goes with it: an infinity is invalid.
template <typename T>
uint64_t HostFrexp(T v, bool mantissa) {
    if (std::isinf(v)) {
        RaiseHostFlags(FE_INVALID);
        return mantissa ? Bits(std::numeric_limits<T>::quiet_NaN()) | (sizeof(T) == 4 ? 0x80000000 : uint64_t{1} << 63)
                        : ~uint64_t{0};
    }
    int exponent = 0;
    const T m = std::frexp(v, &exponent);
    if (std::isnan(v)) {
        return mantissa ? Bits(m) : ~uint64_t{0};
    }
    return mantissa ? Bits(m) : static_cast<uint32_t>(exponent);
}

// IEEE 754 scaleB: a signalling NaN is invalid and comes back quietened, as the host's addition gives it, where a run
// time's ldexp may return it unchanged (the MinGW run time's does); a zero is itself, where the 32-bit C library's
// scaling gives -0 for +0 rounding downward.
template <typename T>
T HostScale(T v, int32_t exponent) {
    if (std::isnan(v)) {
        volatile T nan = v;
        return nan + nan;
    }
    return v == 0 ? v : std::ldexp(v, exponent);
}

// The fraction of a single, rounded once; exactly 1.0 is kept below it and an infinity is invalid.
uint64_t HostFract(float x) {
    if (std::isinf(x)) {
        volatile float zero = 0;
        return Bits(x * zero) | 0x80000000;
    }
    // The host's floor may raise inexact; only the subtraction's exceptions count.
    const HostFlagState raised = SaveHostFlags();
    const float whole = HostFloor(x);
    RestoreHostFlags(raised);
    volatile float fraction = x - whole;
    return fraction == 1.0f ? 0x3F7FFFFF : fraction == 0 ? 0 : Bits(fraction);
}

const HostCase kHostCases[] = {
    {VAddF32, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         volatile float r = F(a) + F(b);
         return Bits(r);
     }},
    {VMulF32, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         volatile float r = F(a) * F(b);
         return Bits(r);
     }},
    {VFmaF32, 3, [](uint64_t a, uint64_t b, uint64_t c) { return Bits(std::fmaf(F(a), F(b), F(c))); }, true},
    {VSqrtIeeeF32, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(std::sqrt(F(a))); }, false, true},
    {VCvtF32F64, 1,
     [](uint64_t a, uint64_t, uint64_t) {
         volatile float r = static_cast<float>(D(a));
         return Bits(r);
     }},
    {VCvtF64F32, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(static_cast<double>(F(a))); }},
    {VCvtF32I32, 1,
     [](uint64_t a, uint64_t, uint64_t) {
         volatile float r = static_cast<float>(static_cast<int32_t>(a));
         return Bits(r);
     }},
    {VCvtF32U32, 1,
     [](uint64_t a, uint64_t, uint64_t) {
         volatile float r = static_cast<float>(static_cast<uint32_t>(a));
         return Bits(r);
     }},
    {VCvtF64I32, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(static_cast<double>(static_cast<int32_t>(a))); }},
    {VAddF64, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         volatile double r = D(a) + D(b);
         return Bits(r);
     }},
    {VMulF64, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         volatile double r = D(a) * D(b);
         return Bits(r);
     }},
    {VFmaF64, 3, [](uint64_t a, uint64_t b, uint64_t c) { return Bits(std::fma(D(a), D(b), D(c))); }, true},
    {VSqrtIeeeF64, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(std::sqrt(D(a))); }, false, true},
    {VLdexpF32, 2, [](uint64_t a, uint64_t b, uint64_t) { return Bits(HostScale(F(a), static_cast<int32_t>(b))); }},
    // Rounding to integers does not depend on the mode (the host's floor is run rounding to nearest, where it is
    // exact), reports no inexact, and the nearest-even one not even invalid.
    {VFloorF32, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(std::floor(F(a))); }, false, true,
     kInvalid | kDenormalInput},
    {VCeilF32, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(std::ceil(F(a))); }, false, true,
     kInvalid | kDenormalInput},
    {VTruncF32, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(std::trunc(F(a))); }, false, true,
     kInvalid | kDenormalInput},
    {VRndneF32, 1,
     [](uint64_t a, uint64_t, uint64_t) {
         float x = F(a);
         return Bits(std::isfinite(x) ? std::copysign(x - std::remainder(x, 1.0f), x) : x + 0.0f);
     },
     false, true, kDenormalInput},
    {VFractF32, 1, [](uint64_t a, uint64_t, uint64_t) { return HostFract(F(a)); }},
    {VLdexpF64, 2, [](uint64_t a, uint64_t b, uint64_t) { return Bits(HostScale(D(a), static_cast<int32_t>(b))); }},
    // A half scaled beyond 2^64 either way is infinite or zero, which is where the model stops the count.
    {VLdexpF16, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         RaiseForSignallingHalves({a});
         return HostHalf(HostScale(HalfValue(a), static_cast<int32_t>(b)));
     }},
    {VCvtF32Ubyte0, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(static_cast<float>(a & 0xFF)); }},
    {VCvtF32Ubyte1, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(static_cast<float>(a >> 8 & 0xFF)); }},
    {VCvtF32Ubyte2, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(static_cast<float>(a >> 16 & 0xFF)); }},
    {VCvtF32Ubyte3, 1, [](uint64_t a, uint64_t, uint64_t) { return Bits(static_cast<float>(a >> 24 & 0xFF)); }},
    {VMinF32, 2, [](uint64_t a, uint64_t b, uint64_t) { return HostMinMax<float>(a, b, false); }, false, false, ~0u,
     true},
    {VMaxF32, 2, [](uint64_t a, uint64_t b, uint64_t) { return HostMinMax<float>(a, b, true); }, false, false, ~0u,
     true},
    {VMinF64, 2, [](uint64_t a, uint64_t b, uint64_t) { return HostMinMax<double>(a, b, false); }, false, false, ~0u,
     true},
    {VMaxF64, 2, [](uint64_t a, uint64_t b, uint64_t) { return HostMinMax<double>(a, b, true); }, false, false, ~0u,
     true},
    {VCvtI32F32, 1, [](uint64_t a, uint64_t, uint64_t) { return HostToInteger(F(a), true); }},
    {VCvtU32F32, 1, [](uint64_t a, uint64_t, uint64_t) { return HostToInteger(F(a), false); }},
    {VCvtI32F64, 1, [](uint64_t a, uint64_t, uint64_t) { return HostToInteger(D(a), true); }},
    {VCvtU32F64, 1, [](uint64_t a, uint64_t, uint64_t) { return HostToInteger(D(a), false); }},
    // Through a signed 64-bit integer, which every value converts from exactly: a 32-bit x86 program converts an
    // unsigned one by a subtraction that gives -0 for 0 rounding downward.
    {VCvtF64U32, 1,
     [](uint64_t a, uint64_t, uint64_t) {
         return Bits(static_cast<double>(static_cast<int64_t>(static_cast<uint32_t>(a))));
     }},
    {VFrexpMantF32, 1, [](uint64_t a, uint64_t, uint64_t) { return HostFrexp(F(a), true); }},
    {VFrexpExpI32F32, 1, [](uint64_t a, uint64_t, uint64_t) { return HostFrexp(F(a), false); }},
    {VFrexpMantF64, 1, [](uint64_t a, uint64_t, uint64_t) { return HostFrexp(D(a), true); }},
    {VFrexpExpI32F64, 1, [](uint64_t a, uint64_t, uint64_t) { return HostFrexp(D(a), false); }},
    {VFractF64, 1, [](uint64_t a, uint64_t, uint64_t) { return HostFract64(D(a)); }},
    // The IEEE 754 conversion keeps the top of a NaN's payload and quietens it.
    {VCvtF16F32, 1,
     [](uint64_t a, uint64_t, uint64_t) {
         if (IsNan(a, 4)) {
             if (!(a & 0x400000)) {
                 RaiseHostFlags(FE_INVALID);
             }
             return (a >> 16 & 0x8000) | 0x7E00 | (a & 0x7FFFFF) >> 13;
         }
         return HostHalf(F(a));
     }},
    // Halves through doubles, which hold a sum or product of halves exactly and round a fused one so that the
    // rounding to a half that follows is still correct.
    {VAddF16, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         RaiseForSignallingHalves({a, b});
         return HostHalf(HalfValue(a) + HalfValue(b));
     }},
    {VMulF16, 2,
     [](uint64_t a, uint64_t b, uint64_t) {
         RaiseForSignallingHalves({a, b});
         return HostHalf(HalfValue(a) * HalfValue(b));
     }},
    {VFmaF16, 3,
     [](uint64_t a, uint64_t b, uint64_t c) {
         RaiseForSignallingHalves({a, b, c});
         return HostHalf(std::fma(HalfValue(a), HalfValue(b), HalfValue(c)));
     },
     true},
};

bool InvalidProduct(uint64_t a, uint64_t b, uint32_t bytes) {
    const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
    const uint64_t infinity = bytes == 8 ? 0x7FF0000000000000 : bytes == 2 ? 0x7C00 : 0x7F800000;
    auto isZero = [&](uint64_t x) { return (x & ~sign) == 0; };
    auto isInf = [&](uint64_t x) { return (x & ~sign) == infinity; };
    return (isZero(a) && isInf(b)) || (isInf(a) && isZero(b));
}

uint64_t ExpectedNan(const HostCase& hostCase, const AluRequest& req, uint32_t bytes, bool invalidProduct) {
    const uint64_t quiet = bytes == 8 ? uint64_t{1} << 51 : bytes == 2 ? 0x200 : 0x400000;
    const uint64_t defaultNan = bytes == 8 ? 0xFFF8000000000000 : bytes == 2 ? 0xFE00 : 0xFFC00000;
    for (uint32_t i = 0; i < hostCase.sources && hostCase.selection; ++i) {
        if (IsNan(req.src[i], bytes) && !(req.src[i] & quiet)) {
            return req.src[i] | quiet;
        }
    }
    for (uint32_t i = 0; i < hostCase.sources; ++i) {
        if (i == 2 && invalidProduct) {
            break;
        }
        if (IsNan(req.src[i], bytes)) {
            return req.src[i] | quiet;
        }
    }
    const bool positive = hostCase.op == VSqrtIeeeF32 || hostCase.op == VSqrtIeeeF64;
    return positive ? defaultNan & ~(uint64_t{1} << (8 * bytes - 1)) : defaultNan;
}

TEST(AluEmuHostTest, AgreesWithHostArithmeticAndExceptions) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    std::mt19937_64 random(7);
    const uint32_t kOperands = SweepOperands(4000);
    for (const HostCase& hostCase : kHostCases) {
        const McOpInfo& info = OpInfo(hostCase.op);
        uint32_t failures = 0;
        for (uint32_t n = 0; n < kOperands && failures < 5; ++n) {
            AluRequest req;
            req.opcode = hostCase.op;
            const bool floatSources = info.srcType == McDataType::Float;
            for (uint32_t i = 0; i < hostCase.sources; ++i) {
                req.src[i] = RandomOperand(random, info.SrcWidth(i), floatSources);
            }
            const bool scales = hostCase.op == VLdexpF16 || hostCase.op == VLdexpF32 || hostCase.op == VLdexpF64;
            if (scales) {
                req.src[1] = static_cast<uint32_t>(static_cast<int32_t>(random() % 601) - 300);
            }
            const uint32_t mode = random() % 4;
            req.f32Round = req.f16f64Round = static_cast<AluRound>(mode + 1);
            req.f32Denorm = req.f16f64Denorm = 3;
            req.ieee = true;
            AluResult result;
            ASSERT_TRUE(emu.Evaluate(req, result)) << info.mnemonic;
            HostAnswer host = OnHost(hostCase.nearest ? FE_TONEAREST : kHostModes[mode],
                                     [&] { return hostCase.host(req.src[0], req.src[1], req.src[2]); });
            const uint32_t bytes = info.DstElementSize();
            const uint64_t mask = LowMask<uint64_t>(8 * bytes);
            bool denormalIn = false;
            const uint32_t floatOperands = scales ? 1 : hostCase.sources;
            for (uint32_t i = 0; i < floatOperands; ++i) {
                denormalIn |= floatSources && IsDenormal(req.src[i], info.SrcWidth(i));
            }
            const bool invalidProduct = hostCase.fused && InvalidProduct(req.src[0], req.src[1], bytes);
            uint64_t expectedValue = host.value & mask;
            uint32_t hostWord = host.exceptions;
            const bool sameFormat = info.FloatSrcSize() == bytes;
            const bool floatResult = info.dstType == McDataType::Float;
            if (floatResult && IsNan(result.value, bytes) && IsNan(host.value, bytes) && sameFormat) {
                expectedValue = ExpectedNan(hostCase, req, bytes, invalidProduct);
            }
            if (invalidProduct) {
                hostWord |= kInvalid;
            }
            // Invalid overwrites the word; a NaN operand passed on clears the rest; everything else gathers the
            // denormal bit.
            const bool nanPassedOn = floatResult && IsNan(result.value, bytes) && !(hostWord & kInvalid);
            bool extremeIn = false;
            for (uint32_t i = 0; i < floatOperands && hostCase.selection; ++i) {
                const uint64_t magnitude = req.src[i] & (LowMask<uint64_t>(8 * bytes - 1));
                extremeIn |= magnitude >= (bytes == 8 ? 0x7FF0000000000000 : 0x7F800000);
            }
            const uint32_t expectedWord = hostWord & kInvalid        ? kInvalid
                                          : nanPassedOn || extremeIn ? 0
                                                                     : hostWord | (denormalIn ? kDenormalInput : 0);
            const bool valueAgrees = (result.value & mask) == expectedValue;
            const bool wordAgrees = result.exceptions == (expectedWord & hostCase.wordMask);
            if (!valueAgrees || !wordAgrees) {
                ++failures;
                ADD_FAILURE() << info.mnemonic << std::hex << " (" << req.src[0] << ", " << req.src[1] << ", "
                              << req.src[2] << ") mode " << mode << ": model " << result.value << " word "
                              << result.exceptions << ", host " << host.value << " word " << host.exceptions;
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
