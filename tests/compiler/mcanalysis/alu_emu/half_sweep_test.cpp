/*
 * Two sweeps feed halves to the ALU model. The first looks up a reference function per operation
 * in a table, calls it with the host switched to the same rounding mode as the request, and
 * requires the result bits and the exception word to match exactly. The references widen a half to
 * a double, compute there, and round back through the shared half helpers, so they depend on the
 * mode in force. The second runs one case through both model and simulator and compares values
 * alone, with a small tolerance for approximated operations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#include "tests/compiler/mcanalysis/alu_emu/half_reference.h"
#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"

// Every f16 input of the one-source operations: against the simulated GPU, and against the host's double
// arithmetic with the exception word under the rules of the host test (denormals kept, IEEE mode, no clamp).

namespace yub::sc {
namespace {

using enum McOp;
using namespace alu_exception;

struct HalfReference {
    uint64_t value;
    uint32_t word;
};

// The quietened NaN and its word.
HalfReference NanOf(uint32_t h, uint32_t quiet, uint64_t pattern) {
    // Bit 0x200 of the input half decides the word whatever the result format is: 0x7C01 is
    // signalling and reports invalid, 0x7E01 is quiet and reports nothing.
    return {pattern | quiet, (h & 0x200) ? 0u : kInvalid};
}

// The reference takes the raw half and must be called with the host already in the rounding mode
// under test.
struct HalfCase {
    McOp op;
    std::function<HalfReference(uint32_t)> reference;
};

// Zeros are excluded: 0x0001 and 0x8001 give the bit, 0x0000 and 0x8000 do not.
uint32_t DenormalBit(uint32_t h) {
    return (h & 0x7C00) == 0 && (h & 0x3FF) ? kDenormalInput : 0;
}

// HalfOf only ORs into the word, so the bits passed in `extra` survive beside the rounding
// exceptions.
HalfReference RoundedHalf(double v, uint32_t extra) {
    uint32_t word = extra;
    uint32_t bits = HalfOf(v, word);
    return {bits, word};
}

HalfReference IntegerPart(uint32_t h, double (*f)(double)) {
    if (IsHalfNan(h)) {
        return NanOf(h, 0x200, h);
    }
    // An integer result is exact; only the denormal bit and invalid remain.
    uint32_t ignored = 0;
    return {HalfOf(f(HalfValue(h)), ignored), DenormalBit(h)};
}

HalfReference ToInteger(uint32_t h, bool isSigned) {
    // Unlike the float results, a quiet NaN is invalid here too.
    if (IsHalfNan(h)) {
        return {0, kInvalid};
    }
    const double v = HalfValue(h);
    const double t = std::trunc(v);
    const double low = isSigned ? -32768 : 0, high = isSigned ? 32767 : 65535;
    // The unsigned case tests `v` as well as `t`, because -0.5 truncates to -0, which is not below
    // 0; -0 itself stays valid.
    const bool invalid = t < low || t > high || (!isSigned && v < 0);
    const double clamped = std::isnan(t) ? 0 : std::clamp(t, low, high);
    // The conversion goes through int32_t because a negative double has no defined conversion to
    // an unsigned type: -32768 becomes 0x8000 after the mask.
    const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(!isSigned && v < 0 ? 0 : clamped)) & 0xFFFF;
    // Invalid replaces the denormal bit, so 0x8001 converted to unsigned reports invalid alone.
    return {value, invalid ? kInvalid : DenormalBit(h)};
}

const HalfCase kHalfCases[] = {
    {VCvtF32F16,
     [](uint32_t h) {
         if (IsHalfNan(h)) {
             // The sign moves up 16 bits and the payload 13, keeping the payload at the top of the
             // wider mantissa: 0x7C01 gives 0x7FC02000 once quietened.
             return NanOf(h, 0x400000, uint64_t{h & 0x8000} << 16 | 0x7F800000 | uint64_t{h & 0x3FF} << 13);
         }
         // A float holds each half exactly, denormals included, so the rounding mode has no effect
         // and nothing is inexact.
         return HalfReference{std::bit_cast<uint32_t>(static_cast<float>(HalfValue(h))), DenormalBit(h)};
     }},
    {VFloorF16, [](uint32_t h) { return IntegerPart(h, [](double v) { return HostFloor(v); }); }},
    {VCeilF16, [](uint32_t h) { return IntegerPart(h, [](double v) { return std::ceil(v); }); }},
    {VTruncF16, [](uint32_t h) { return IntegerPart(h, [](double v) { return std::trunc(v); }); }},
    {VRndneF16,
     [](uint32_t h) {
         // The remainder takes ties to the even integer in any rounding mode: 2.5 leaves 0.5 and
         // gives 2, 3.5 leaves -0.5 and gives 4. The copied sign keeps -0.25 at -0. An infinity is
         // passed through since its remainder would be a NaN.
         return IntegerPart(h,
                            [](double v) { return std::isinf(v) ? v : std::copysign(v - std::remainder(v, 1.0), v); });
     }},
    {VFractF16,
     [](uint32_t h) {
         if (IsHalfNan(h)) {
             return NanOf(h, 0x200, h);
         }
         const double v = HalfValue(h);
         if (std::isinf(v)) {
             return HalfReference{0xFE00, kInvalid};
         }
         HalfReference r = RoundedHalf(v - HostFloor(v), DenormalBit(h));
         // Rounding downward, a whole number minus itself is -0, which becomes +0. A tiny negative
         // input can round up to 1: 0x8001 gives 1 - 2^-24, 0x3C00 to nearest, and is held at
         // 0x3BFF. The word from the rounding is kept.
         r.value = r.value == 0x8000 ? 0 : r.value == 0x3C00 ? 0x3BFF : r.value;
         return r;
     }},
    {VCvtF16I16, [](uint32_t h) { return RoundedHalf(static_cast<int16_t>(h), 0); }},
    {VCvtF16U16, [](uint32_t h) { return RoundedHalf(static_cast<uint16_t>(h), 0); }},
    {VCvtI16F16, [](uint32_t h) { return ToInteger(h, true); }},
    {VCvtU16F16, [](uint32_t h) { return ToInteger(h, false); }},
    {VFrexpMantF16,
     [](uint32_t h) {
         if (IsHalfNan(h)) {
             return NanOf(h, 0x200, h);
         }
         const double v = HalfValue(h);
         if (std::isinf(v)) {
             return HalfReference{h, kInvalid};
         }
         int exponent;
         uint32_t ignored = 0;
         return HalfReference{HalfOf(std::frexp(v, &exponent), ignored), DenormalBit(h)};
     }},
    {VFrexpExpI16F16,
     [](uint32_t h) {
         const double v = HalfValue(h);
         if (IsHalfNan(h)) {
             return HalfReference{0, (h & 0x200) ? 0u : kInvalid};
         }
         if (std::isinf(v)) {
             return HalfReference{0, kInvalid};
         }
         int exponent = 0;
         std::frexp(v, &exponent);
         // The exponent is a 16-bit two's complement number: 0x0001 is 0.5 * 2^-23, so -23 is
         // returned as 0xFFE9.
         return HalfReference{static_cast<uint32_t>(exponent) & 0xFFFF, DenormalBit(h)};
     }},
};

// Every 16th input in CI, from an offset of each operation's own; every input in the long run.
uint32_t HalfInputStep() {
    return IsLongSweep() ? 1 : 16;
}

TEST(AluEmuHalfSweepTest, EveryInputAgreesWithTheHost) {
    McIsa isa(McGeneration::Gen15);
    AluEmu emu(isa);
    std::mt19937 random(16);
    const uint32_t step = HalfInputStep();
    for (const HalfCase& halfCase : kHalfCases) {
        uint32_t failures = 0;
        for (uint32_t h = random() % step; h < 0x10000 && failures < 5; h += step) {
            const uint32_t mode = random() % 4;
            AluRequest req;
            req.opcode = halfCase.op;
            req.src[0] = h;
            // This relies on AluRound values 1 to 4 following the order of kHostModes.
            req.f32Round = req.f16f64Round = static_cast<AluRound>(mode + 1);
            req.f32Denorm = req.f16f64Denorm = 3;
            req.ieee = true;
            AluResult result;
            ASSERT_TRUE(emu.Evaluate(req, result));
            const int saved = std::fegetround();
            std::fesetround(kHostModes[mode]);
            HalfReference expected = halfCase.reference(h);
            // The mode is restored before the comparison, so failure reporting and the next model
            // call run in the saved mode.
            std::fesetround(saved);
            const uint64_t mask = LowMask<uint64_t>(8 * OpInfo(halfCase.op).dstSize);
            if ((result.value & mask) != (expected.value & mask) || result.exceptions != expected.word) {
                ++failures;
                ADD_FAILURE() << OpInfo(halfCase.op).mnemonic << std::hex << " (" << h << ") mode " << mode
                              << ": model " << result.value << " word " << result.exceptions << ", host "
                              << expected.value << " word " << expected.word;
            }
        }
    }
}

// The approximated and the other one-source operations of halves, against the simulator, each input under a mode
// word of its own.
TEST(AluEmuHalfSweepTest, EveryInputAgreesWithTheSimulator) {
    constexpr McOp kOps[] = {VCvtF32F16, VFloorF16,  VCeilF16,      VTruncF16,       VRndneF16, VFractF16,
                             VCvtI16F16, VCvtU16F16, VFrexpMantF16, VFrexpExpI16F16, VRcpF16,   VRsqF16,
                             VSqrtF16,   VExpF16,    VLogF16,       VSinF16,         VCosF16};
    const McOp approximated[] = {VRcpF16, VRsqF16, VSqrtF16, VExpF16, VLogF16, VSinF16, VCosF16};
    std::mt19937 random(15);
    // Generation 14 has no mode of its own for halves; 16 has.
    for (McGeneration generation : {McGeneration::Gen14, McGeneration::Gen16}) {
        McIsa isa(generation);
        AluEmu emu(isa);
        for (McOp op : kOps) {
            const bool approximate = std::ranges::find(approximated, op) != std::end(approximated);
            uint32_t failures = 0;
            const uint32_t step = HalfInputStep();
            for (uint32_t h = random() % step; h < 0x10000 && failures < 5; h += step) {
                AluCase c;
                c.op = op;
                c.sources[0] = h;
                c.mode = random() & 0x3FF;
                auto model = RunModel(emu, isa, c);
                auto simulated = RunSimulator(isa, c);
                ASSERT_TRUE(model && simulated) << OpInfo(op).mnemonic;
                const uint64_t difference =
                    model->value > simulated->value ? model->value - simulated->value : simulated->value - model->value;
                // Zeros, infinities and NaNs must match exactly, so 0x0000 against 0x0001 or
                // 0x7BFF against 0x7C00 gets no tolerance.
                const bool finite = (model->value & 0x7C00) != 0x7C00 && (model->value & 0x7FFF) != 0 &&
                                    (simulated->value & 0x7FFF) != 0 && (simulated->value & 0x7C00) != 0x7C00;
                // With equal signs, neighbouring halves differ by one as integers even across an
                // exponent step, as 0x3BFF and 0x3C00 do.
                const bool close =
                    approximate && finite && difference <= 1 && ((model->value ^ simulated->value) & 0x8000) == 0;
                if (model->value != simulated->value && !close) {
                    ++failures;
                    ADD_FAILURE() << "generation " << int(ToUnderlying(generation)) << " " << OpInfo(op).mnemonic
                                  << std::hex << " (" << h << ") mode " << c.mode << ": model " << model->value
                                  << ", simulator " << simulated->value;
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
