#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"

namespace yub::sc {
namespace {

using enum McOp;
using namespace alu_exception;

constexpr uint32_t F32(float v) {
    return std::bit_cast<uint32_t>(v);
}
constexpr uint64_t F64(double v) {
    return std::bit_cast<uint64_t>(v);
}

constexpr uint32_t kKeep = 3;  // Denormal inputs and results kept.

struct EdgeCase {
    McOp op;
    std::array<uint64_t, 3> src;
    uint64_t value;
    uint32_t word = 0;
    AluRound round = AluRound::NearestEven;
    uint32_t denorm = 0;
    bool ieee = false;
    bool clamp = false;
    bool laneMask = false;
    bool carry = false;
    int32_t omod = 0;
    bool f16Saturates = false;
};

// Values from IEEE 754 arithmetic worked by hand or the published constants, each with its reason.
const EdgeCase kEdgeCases[] = {
    // Integer arithmetic: carries, saturation and division by zero.
    {VAddCoU32, {0xFFFFFFFF, 1}, 0xFFFFFFFF, 0, AluRound::NearestEven, 0, false, true, false, true},
    {VAddU32, {0xFFFFFFFF, 1}, 0, 0, AluRound::NearestEven, 0, false, true},
    {VSubCoU32, {0, 1}, 0, 0, AluRound::NearestEven, 0, false, true, false, true},
    {VSubCoU32, {0, 1}, 0xFFFFFFFF, 0, AluRound::NearestEven, 0, false, false, false, true},
    {VDivI32, {static_cast<uint32_t>(-5), 0}, 0x80000000},
    {VDivI32, {0x80000000, 0xFFFFFFFF}, 0x7FFFFFFF},
    {VModI32, {7, 0}, 0x7FFFFFFF},
    {VModU32, {7, 0}, 0xFFFFFFFF},
    {VCndmaskB32, {0, 11, 22}, 22, 0, AluRound::NearestEven, 0, false, false, true},
    {VCndmaskB32, {0, 11, 22}, 11},
    {VBfeU32, {0xA0000000, 28, 8}, 0xA},
    {VBfeU32, {0xA0000000, 28, 0}, 0},
    {VPermB32, {0x80000000, 0, 0x040B0D0C}, 0x00FFFF00},
    {VCvtPkI16I32, {40000, static_cast<uint32_t>(-40000)}, 0x80007FFF},
    {VSatPkU8I16, {(uint32_t{static_cast<uint16_t>(-100)} << 16) | 400}, 0x00FF},
    // v/16 of a signed nibble.
    {VCvtOffF32I4, {8}, F32(-0.5f)},
    {VCvtOffF32I4, {1}, F32(0.0625f)},
    {VCvtOffF32I4, {0}, 0},
    // Rounding to integers.
    {VRndneF32, {F32(2.5f)}, F32(2.0f)},
    {VRndneF32, {F32(3.5f)}, F32(4.0f)},
    {VRndneF32, {F32(-2.5f)}, F32(-2.0f)},
    {VRndneF32, {0x3EFFFFFF}, 0},
    {VRndneF32, {F32(-0.25f)}, 0x80000000},
    {VTruncF32, {F32(-0.5f)}, 0x80000000},
    {VCeilF32, {F32(-0.5f)}, 0x80000000},
    {VFloorF32, {F32(-0.5f)}, F32(-1.0f)},
    {VFloorF32, {0x80000000}, 0x80000000},
    {VFloorF32, {F32(-1.5f)}, F32(-2.0f)},
    {VCvtRpiI32F32, {0x3EFFFFFF}, 0},
    {VCvtRpiI32F32, {0x7FC00000}, 0},
    {VCvtFlrI32F32, {0x7F800001}, 0},
    // -1e-30 - floor = 1 - 1e-30, which rounds to 1.0 and is kept below it.
    {VFractF32, {F32(-1.0e-30f)}, 0x3F7FFFFF, kInexact},
    {VFractF32, {F32(-0.25f)}, F32(0.75f)},
    // Conversions to integers saturate; only the exact minimum is no fault.
    {VCvtI32F32, {0xCF000000}, 0x80000000},
    {VCvtI32F32, {F32(-2147483904.0f)}, 0x80000000, kInvalid},
    {VCvtU32F32, {F32(-0.5f)}, 0, kInvalid},
    {VCvtU32F32, {0x80000000}, 0},
    {VCvtPknormU16F32, {F32(0.5f), F32(2.0f)}, 0xFFFF8000},
    // Roots and reciprocals at their poles.
    {VSqrtF32, {F32(-1.0f)}, 0xFFC00000, kInvalid},
    {VSqrtIeeeF32, {F32(-1.0f)}, 0x7FC00000, kInvalid},
    {VRcpClampF32, {0}, 0x7F7FFFFF, kDivideByZero},
    {VRcpLegacyF32, {0x80000000}, 0x80000000, kDivideByZero},
    {VRcpF32, {F32(1.0f)}, F32(1.0f)},
    {VRcpF32, {0x7F000000}, 0, kFlushedTiny},
    {VRsqF32, {F32(4.0f)}, F32(0.5f)},
    {VRsqF32, {F32(1.0f)}, F32(1.0f)},
    {VSqrtF32, {F32(4.0f)}, F32(2.0f)},
    {VSqrtF32, {F32(2.0f)}, 0x3FB504F3, kInexact},
    {VExpF32, {F32(128.0f)}, 0x7F800000, kOverflowInexact},
    {VExpF32, {F32(-130.0f)}, 0, kFlushedTiny},
    {VExpF32, {F32(0x1p-30f)}, F32(1.0f), kInexact},
    {VLogF32, {F32(1.0f)}, 0},
    {VLogF32, {F32(2.0f)}, F32(1.0f)},
    {VSinF32, {F32(300.0f)}, 0, kInvalid},
    {VCosF32, {F32(300.0f)}, F32(1.0f), kInvalid},
    {VSinF32, {F32(0.25f)}, F32(1.0f)},
    {VLogF16, {0}, 0xFC00, kDivideByZero},
    {VLogF16, {0}, 0xFBFF, kDivideByZero, AluRound::NearestEven, 0, false, false, false, false, 0, true},
    // A zero product keeps its sign: the addend is -0, or +0 rounding down.
    {VMulF16, {0x8000, 0x3C00}, 0x8000},
    {VMulF16, {0x0000, 0x3C00}, 0x0000},
    {VMulF16, {0x8000, 0x3C00}, 0x8000, 0, AluRound::Down},
    {VMulF16, {0x0000, 0x3C00}, 0x0000, 0, AluRound::Down},
    {VMulF32, {0x80000000, F32(1.0f)}, 0x80000000},
    {VFmaF32, {0x80000000, F32(1.0f), 0x80000000}, 0x80000000},
    // IEEE 754: an exact zero sum of opposite signs is +0, or -0 rounding down.
    {VAddF32, {0x80000000, 0}, 0},
    {VAddF32, {0x80000000, 0}, 0x80000000, 0, AluRound::Down},
    {VFmaF16, {0x3C00, 0x3C00, 0xBC00}, 0},
    {VFmaF16, {0x3C00, 0x3C00, 0xBC00}, 0x8000, 0, AluRound::Down},
    // An infinite times a zero is invalid, whatever the addend is.
    {VFmaF16, {0, 0x7C00, 0x7E00}, 0xFE00, kInvalid},
    {VFmaF32, {0, 0x7F800000, F32(5.0f)}, 0xFFC00000, kInvalid},
    {VMulLegacyF32, {0, 0x7F800000}, 0},
    {VMadLegacyF32, {0x7FC00000, 0, F32(5.0f)}, F32(5.0f)},
    {VMinF32, {0, 0x80000000}, 0x80000000},
    {VMinF32, {0x80000000, 0}, 0x80000000},
    {VMaxF32, {0, 0x80000000}, 0},
    {VMinF32, {0x7FC00000, F32(3.0f)}, F32(3.0f)},
    {VMinF32, {0x7F800001, F32(3.0f)}, 0x7FC00001, kInvalid, AluRound::NearestEven, 0, true},
    {VMed3F32, {F32(3.0f), 0x7FC00000, F32(2.0f)}, F32(2.0f)},
    // 1 + 2^-60 rounds up to the next single; 2^100 squared toward zero stays finite.
    {VAddF32, {F32(1.0f), F32(0x1p-60f)}, 0x3F800001, kInexact, AluRound::Up},
    {VMulF32, {F32(0x1p100f), F32(0x1p100f)}, 0x7F7FFFFF, kOverflowInexact, AluRound::TowardZero},
    {VMulF32, {F32(-0x1p100f), F32(0x1p100f)}, 0xFF7FFFFF, kOverflowInexact, AluRound::Up},
    {VAddF64, {F64(1.0), F64(-0x1p-80)}, F64(1.0) - 1, kInexact, AluRound::Down},
    // The largest denormal plus half a place: a tie that rounds to even, up into the smallest normal, although
    // it was tiny before rounding with an unbounded exponent. With denormal results flushed it is a zero.
    {VAddF32, {0x007FFFFF, 0x00000001, 0}, 0x00800000, kDenormalInput, AluRound::NearestEven, kKeep},
    {VFmaF32, {0x007FFFFF, F32(1.0f), 0}, 0x007FFFFF, kDenormalInput, AluRound::NearestEven, kKeep},
    {VFmaF32, {0x00FFFFFF, F32(0.5f), 0}, 0x00800000, kUnderflow | kInexact, AluRound::NearestEven, kKeep},
    {VFmaF32, {0x00FFFFFF, F32(0.5f), 0}, 0, kFlushedTiny, AluRound::NearestEven, 0},
    {VFmaF64, {0x001FFFFFFFFFFFFF, F64(0.5), 0}, 0, kFlushedTiny, AluRound::NearestEven, 0},
    {VFmaF64, {0x001FFFFFFFFFFFFF, F64(0.5), 0}, 0x0010000000000000, kUnderflow | kInexact, AluRound::NearestEven, 2},
    // The output modifier: a zero gives +0, halving the smallest normal a zero of its sign.
    {VMovB32, {0x00000001}, 0, 0, AluRound::NearestEven, kKeep, false, false, false, false, 1},
    {VMulF32, {0x80000000, F32(1.0f)}, 0, 0, AluRound::NearestEven, 0, false, false, false, false, 1},
    {VMulF32, {0x80800000, F32(1.0f)}, 0x80000000, 0, AluRound::NearestEven, 0, false, false, false, false, 3},
    {VDivScaleF32, {F32(1.0f), 0, F32(1.0f)}, 0xFFC00000},
    {VDivFixupF32, {F32(3.0f), 0, F32(1.0f)}, 0x7F800000, kDivideByZero},
    {VAddF32, {F32(-1.0f), F32(3.0f)}, F32(2.0f)},
    {VLshlB32, {1, 4}, 16},
    // 2/pi to 53 bits toward zero, 0x3FE45F306DC9C882 (the nearest double is ...883).
    {VTrigPreopF64, {F64(1.0), 0}, 0x3FE45F306DC9C882},
};

TEST(AluEmuEdgeTest, EdgeOperandsGiveTheirWorkedValues) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    for (const EdgeCase& e : kEdgeCases) {
        AluRequest req;
        req.opcode = e.op;
        req.src = e.src;
        req.f32Round = req.f16f64Round = e.round;
        req.f32Denorm = req.f16f64Denorm = e.denorm;
        req.ieee = e.ieee;
        req.clamp = e.clamp;
        req.laneMaskBit = e.laneMask;
        req.omod = e.omod;
        req.f16OverflowSaturates = e.f16Saturates;
        AluResult result;
        ASSERT_TRUE(emu.Evaluate(req, result)) << OpInfo(e.op).mnemonic;
        EXPECT_EQ(result.value, e.value) << OpInfo(e.op).mnemonic << std::hex << " " << e.src[0] << " " << e.src[1];
        if (!e.clamp && e.omod == 0) {
            EXPECT_EQ(result.exceptions, e.word) << OpInfo(e.op).mnemonic << std::hex << " " << e.src[0];
        }
        if (e.carry) {
            EXPECT_TRUE(result.carry) << OpInfo(e.op).mnemonic;
        }
    }
}

TEST(AluEmuEdgeTest, DestinationSelectWritesOnePart) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    AluRequest req;
    req.opcode = VOrB32;
    req.src = {0x80, 0, 0x11223344};
    req.dstSelectValid = true;
    req.dstSelect = 1 | 1 << 3;  // Byte 1, the bits above sign-extended.
    AluResult result;
    ASSERT_TRUE(emu.Evaluate(req, result));
    EXPECT_EQ(result.value, 0xFFFF8000);
    req.dstSelect = 1 | 2 << 3;  // Byte 1, the others kept from source 2.
    ASSERT_TRUE(emu.Evaluate(req, result));
    EXPECT_EQ(result.value, 0x11228044);
}

TEST(AluEmuEdgeTest, UnfoldableOpcodesAnswerFalse) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    for (McOp op : {VDivU64, VMadU64U32, VReadlaneB32, VCeilF64, VCmpF32, SAddU32}) {
        AluRequest req;
        req.opcode = op;
        AluResult result;
        result.value = 1;
        EXPECT_FALSE(emu.Evaluate(req, result)) << OpInfo(op).mnemonic;
        EXPECT_EQ(result.value, 0u);
    }
}

TEST(AluEmuEdgeTest, RoundingCoreAndFormatHelpers) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    // The largest denormal with the guard bit, outputs flushed: a zero with underflow and inexact.
    int64_t exp = 1;
    emu.f32Round = AluRound::NearestEven;
    emu.f32DenormOut = false;
    emu.exceptions = 0;
    EXPECT_EQ(emu.RoundPackF32(0x7FFFFF, true, false, false, false, exp), 0u);
    EXPECT_EQ(exp, 0);
    EXPECT_EQ(emu.exceptions, kFlushedTiny);
    exp = 1;
    emu.f32DenormOut = true;
    emu.exceptions = 0;
    EXPECT_EQ(emu.RoundPackF32(0x7FFFFF, true, false, false, false, exp), 0x800000u);
    EXPECT_EQ(exp, 1);
    EXPECT_EQ(emu.exceptions, kFlushedTiny);
    // A half denormal with half denormal results off is kept where the chip has no half float mode to flush it.
    for (McGeneration generation : {McGeneration::Gen14, McGeneration::Gen15}) {
        McIsa chip(generation);
        AluEmu half(chip);
        half.f16Round = AluRound::NearestEven;
        half.f16DenormOut = false;
        half.exceptions = 0;
        exp = 1;
        const uint32_t kept = half.RoundPackF16(0x155, false, false, false, false, exp);
        EXPECT_EQ(exp, 0);
        if (chip.FlushF16Denormals()) {
            EXPECT_EQ(kept, 0u);
            EXPECT_EQ(half.exceptions, kFlushedTiny);
        } else {
            EXPECT_EQ(kept, 0x155u);
            EXPECT_EQ(half.exceptions, 0u);
        }
    }
    // Half overflow: infinity to nearest, the largest finite value toward zero or when half overflow saturates.
    for (AluRound mode : {AluRound::NearestEven, AluRound::Up, AluRound::Down, AluRound::TowardZero}) {
        for (bool saturates : {false, true}) {
            emu.f16Round = mode;
            emu.f16OverflowSaturates = saturates;
            emu.exceptions = 0;
            exp = 31;
            const uint32_t sig = emu.RoundPackF16(0x400, false, false, false, false, exp);
            const bool finite = saturates || mode == AluRound::Down || mode == AluRound::TowardZero;
            EXPECT_EQ((static_cast<uint32_t>(exp) << 10) | (sig & 0x3FF), finite ? 0x7BFFu : 0x7C00u)
                << ToUnderlying(mode) << saturates;
            EXPECT_EQ(emu.exceptions, kOverflowInexact);
        }
    }
    emu.f16OverflowSaturates = false;
    emu.f16Round = AluRound::NearestEven;
    // A signalling NaN outside IEEE mode keeps its bits and the word becomes exactly invalid.
    emu.ieeeMode = false;
    emu.exceptions = kDenormalInput;
    EXPECT_EQ(emu.QuietNanF32(0x7F800001), 0x7F800001u);
    EXPECT_EQ(emu.exceptions, kInvalid);
    // A signalling double NaN converts to a quiet single in either mode.
    EXPECT_EQ(emu.CvtF64ToF32(0x7FF0000000000001), 0x7FC00000u);
    EXPECT_EQ(AluEmu::ClampF16(0x7C00, false, false, true), 0x7BFFu);
    EXPECT_EQ(AluEmu::CvtF32ToNorm16(F32(0.5f), false), 32768u);
    EXPECT_EQ(AluEmu::StickyBits64(0x10, 3), 0u);
    EXPECT_EQ(AluEmu::StickyBits64(0x10, 4), 1u);
    int32_t e = 0;
    emu.exceptions = 0;
    EXPECT_EQ(emu.FrexpF16(0x7C00, e), 0x7C00u);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(emu.exceptions, kInvalid);
    // A single infinity has no mantissa to give: the default NaN, and -1 for the exponent.
    emu.exceptions = kInexact;
    EXPECT_EQ(emu.FrexpF32(0x7F800000, e), 0xFFC00000u);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(emu.exceptions, kInvalid);
    EXPECT_EQ(emu.Select3F32(3, F32(1.0f), F32(2.0f), F32(3.0f)), 0xFFC00000u);
    EXPECT_EQ(emu.LdexpF16(0x3C00, 0x10000 + 5), 0x5000u);  // The count is read as 16 bits.
    EXPECT_EQ(emu.LdexpF16(0x3C00, 1000), 0x7C00u);         // 2^64 overflows a half.
    EXPECT_EQ(emu.FractF64(F64(-0.25)), F64(0.75));
    EXPECT_EQ(emu.FractF64(0x8000000000000000), 0u);
}

// Each 53-bit segment of 2/pi, worked out from pi with integer arithmetic alone: pi = 16 atan(1/5) - 4 atan(1/239)
// by Machin's formula, in fixed point with 1312 fraction bits.
class BigFixed {
public:
    static constexpr int kWords = 42;  // 32-bit words, the top one the integer part.

    static BigFixed Of(uint32_t integer) {
        BigFixed r;
        r.w_[kWords - 1] = integer;
        return r;
    }
    BigFixed& DivideBy(uint64_t d) {
        uint64_t rest = 0;
        for (int i = kWords - 1; i >= 0; --i) {
            uint64_t cur = rest << 32 | w_[i];
            w_[i] = static_cast<uint32_t>(cur / d);
            rest = cur % d;
        }
        return *this;
    }
    BigFixed& Add(const BigFixed& o, bool subtract) {
        int64_t carry = 0;
        for (int i = 0; i < kWords; ++i) {
            int64_t v = int64_t{w_[i]} + (subtract ? -int64_t{o.w_[i]} : int64_t{o.w_[i]}) + carry;
            w_[i] = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
        return *this;
    }
    bool IsZero() const {
        return std::ranges::all_of(w_, [](uint32_t x) { return x == 0; });
    }
    // atan(1/x) by its series.
    static BigFixed Atan(uint32_t x) {
        BigFixed sum, power = Of(1);
        power.DivideBy(x);
        for (uint32_t k = 0; !power.IsZero(); ++k) {
            BigFixed term = power;
            term.DivideBy(2 * k + 1);
            sum.Add(term, k % 2 == 1);
            power.DivideBy(uint64_t{x} * x);
        }
        return sum;
    }
    // 2 / this, by long division on bits.
    BigFixed TwoOver() const {
        BigFixed q, rest = Of(2);
        for (int bit = kWords * 32 - 1; bit >= 0; --bit) {
            BigFixed shifted = *this;
            shifted.ShiftLeft(bit - (kWords - 1) * 32);
            if (!shifted.IsZero() && !rest.Less(shifted)) {
                rest.Add(shifted, true);
                q.w_[bit / 32] |= 1u << (bit % 32);
            }
        }
        return q;
    }
    uint32_t FractionWord(int i) const { return w_[kWords - 2 - i]; }

private:
    void ShiftLeft(int n) {
        std::array<uint32_t, kWords> out{};
        for (int i = 0; i < kWords * 32; ++i) {
            int from = i - n;
            if (from >= 0 && from < kWords * 32 && (w_[from / 32] >> (from % 32) & 1)) {
                out[i / 32] |= 1u << (i % 32);
            }
        }
        w_ = out;
    }
    bool Less(const BigFixed& o) const {
        for (int i = kWords - 1; i >= 0; --i) {
            if (w_[i] != o.w_[i]) {
                return w_[i] < o.w_[i];
            }
        }
        return false;
    }
    std::array<uint32_t, kWords> w_{};
};

TEST(AluEmuEdgeTest, TrigPreopGivesTheSegmentsOfTwoOverPi) {
    BigFixed atan5 = BigFixed::Atan(5);
    BigFixed atan239 = BigFixed::Atan(239);
    // 16 atan(1/5) - 4 atan(1/239).
    BigFixed sixteen, four;
    for (int i = 0; i < 16; ++i) {
        sixteen.Add(atan5, false);
    }
    for (int i = 0; i < 4; ++i) {
        four.Add(atan239, false);
    }
    sixteen.Add(four, true);
    BigFixed twoOverPi = sixteen.TwoOver();
    // The reciprocal's integer part is 0; its fraction bits start at the top fraction word, less guard words.
    std::vector<uint32_t> bits;
    for (int i = 0; i < 38; ++i) {
        bits.push_back(twoOverPi.FractionWord(i));
    }
    ASSERT_EQ(bits[0], 0xA2F9836Eu);
    auto fractionBit = [&](int i) { return (bits[i / 32] >> (31 - i % 32)) & 1; };
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    // The segments of a small x, while they are normal; then those of an x of exponent field 1968, whose window
    // starts 891 bits on and whose result is scaled up by 2^128, to the end of the model's 1184 bits.
    auto segmentBits = [&](int first) {
        uint64_t m = 0;
        for (int i = 0; i < 53; ++i) {
            m = m << 1 | fractionBit(first + i);
        }
        return static_cast<double>(m);
    };
    for (int segment = 0; segment < 20; ++segment) {
        double expected = std::ldexp(segmentBits(53 * segment), -53 * (segment + 1));
        EXPECT_EQ(emu.TrigPreopF64(F64(1.0), segment), F64(expected)) << segment;
    }
    const uint64_t large = uint64_t{1968} << 52;
    for (int segment = 0; segment < 5; ++segment) {
        double expected = std::ldexp(segmentBits(891 + 53 * segment), -53 * (segment + 1) - 891 + 128);
        EXPECT_EQ(emu.TrigPreopF64(large, segment), F64(expected)) << segment;
    }
}

// The parameter records of the approximations, from the precision, segment bits and width adjustments of each kind,
// against the shifts, widths, segment counts, masks and shifts that the hardware's description gives for them.
TEST(AluEmuEdgeTest, ApproximationRecordsFollowTheirKindsFormulas) {
    struct Expected {
        int32_t kind, p2, p3, p4, p5;
        std::array<int32_t, 3> shifts;
        std::array<int32_t, 4> widths;
        std::array<int32_t, 3> segmentCounts;
        uint32_t mask;
        int32_t shift;
    };
    const Expected kRecords[] = {
        {18, 26, 5, 0, 0, {-3, 2, 7}, {26, 21, 16, 11}, {5, 5, 5}, 0x7C0000, 18},
        {17, 26, 6, 0, 0, {-2, 3, 8}, {26, 20, 15, 10}, {6, 5, 5}, 0x7E0000, 17},
        {19, 26, 5, -1, 0, {-2, 3, 9}, {26, 20, 15, 9}, {5, 6, 6}, 0x7C0000, 18},
        {21, 29, 5, 0, 0, {0, 1, 8}, {29, 24, 17, 10}, {5, 7, 7}, 0x7C0000, 18},
        {22, 26, 5, 1, 1, {-3, 3, 9}, {26, 22, 16, 10}, {5, 6, 5}, 0x7C0000, 18},
        {24, 25, 4, -1, 0, {0, 4, 10}, {25, 20, 16, 10}, {4, 5, 6}, 0x780000, 19},
        {23, 25, 4, -1, 0, {0, 4, 10}, {25, 20, 16, 10}, {4, 5, 6}, 0x780000, 19},
        {25, 26, 5, 0, 0, {-3, 2, 7}, {26, 21, 16, 11}, {5, 5, 5}, 0x7C0000, 18},
        {26, 26, 6, 0, 0, {-2, 3, 8}, {26, 20, 15, 10}, {6, 5, 5}, 0x7E0000, 17},
        {27, 26, 5, 1, 1, {-3, 3, 9}, {26, 22, 16, 10}, {5, 6, 5}, 0x7C0000, 18},
    };
    for (const Expected& e : kRecords) {
        AluEmu::ApproxTable table;
        table.Init(e.kind, e.p2, e.p3, e.p4, e.p5);
        EXPECT_EQ(table.kind, e.kind);
        EXPECT_EQ(table.segmentBits, e.p3) << e.kind;
        EXPECT_EQ(table.shifts, e.shifts) << e.kind;
        EXPECT_EQ(table.widths, e.widths) << e.kind;
        EXPECT_EQ(table.segmentCounts, e.segmentCounts) << e.kind;
        EXPECT_EQ(table.segmentMask, e.mask) << e.kind;
        EXPECT_EQ(table.segmentShift, e.shift) << e.kind;
    }
}

TEST(AluEmuEdgeTest, WideIntegerHelpers) {
    Uint128 v{1, 0};
    v.ShiftRight(64);
    EXPECT_EQ(v, (Uint128{0, 1}));
    v = {0x8000000000000000, 0};
    v.ShiftRight(127);
    EXPECT_EQ(v, (Uint128{0, 1}));
    v = {5, 5};
    v.ShiftRight(200);
    EXPECT_EQ(v, (Uint128{}));
    v = {0, 0x8000000000000000};
    v.ShiftLeft(1);
    EXPECT_EQ(v, (Uint128{1, 0}));
    v.ShiftLeft(128);
    EXPECT_EQ(v, (Uint128{}));
    Uint128 out;
    EXPECT_EQ((Uint128{0, ~uint64_t{0}}).Add(out, {0, 1}), (Uint128{1, 0}));
    EXPECT_EQ((Uint128{~uint64_t{0}, ~uint64_t{0}}).Add(out, {0, 1}), (Uint128{}));
    EXPECT_TRUE((Uint128{1, 0}).Greater({0, ~uint64_t{0}}));
    EXPECT_FALSE((Uint128{3, 4}).Greater({3, 4}));
    Uint128 copy;
    (Uint128{0xF0, 0}).ShiftRightCopy(copy, 68);
    EXPECT_EQ(copy, (Uint128{0, 0xF}));
}

}  // namespace
}  // namespace yub::sc
