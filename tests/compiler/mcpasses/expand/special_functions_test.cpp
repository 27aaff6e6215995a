// The clamped and legacy reciprocals, reciprocal square roots and logarithm, and the multiply of the lighting
// function, against host arithmetic where the generation has no encoding for them. Denormals count as zeros, as the
// mode that the waves start in asks.

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/compiler/mcpasses/expand/float_cases.h"

namespace yub::test {
namespace {

// Runs the special functions as compiled programs and compares their results with small host
// models. The tables pair an opcode with its model, so one loop serves all unary functions. One
// suite checks plain values on generations 15 and 16, the other adds the output scale and clamp
// and also covers 13 and 14. In each test a case fills the registers from v0 on, the program
// stores its result from v4 on, and results[i] belongs to case i.
constexpr float kMax = std::numeric_limits<float>::max();

float Clamped(float x) {
    return std::clamp(x, -kMax, kMax);
}

// Flushes on both sides: a denormal input counts as zero and gives an infinity, and a large input
// can give a denormal result. 1 / kMax is about 2^-128, below the smallest normal 2^-126, so it
// becomes zero.
float Reciprocal(float x) {
    return Flushed(float(1.0 / double(Flushed(x))));
}

// A negative input gives NaN. std::sqrt keeps the sign of a zero, so a -0 that reaches it gives
// -infinity, which RsqClamp turns into -kMax.
float ReciprocalRoot(float x) {
    return Flushed(float(1.0 / std::sqrt(double(Flushed(x)))));
}

float RcpClamp(float x) {
    return Clamped(Reciprocal(x));
}
float RsqClamp(float x) {
    return Clamped(ReciprocalRoot(x));
}
// The comparison takes both zeros and flushed denormals alike, and they give +0 instead of an
// infinity.
float RcpLegacy(float x) {
    return Flushed(x) == 0 ? 0.0f : Reciprocal(x);
}
float RsqLegacy(float x) {
    return Flushed(x) == 0 ? 0.0f : ReciprocalRoot(x);
}
// Only the lower end is held: +infinity still gives +infinity, and a negative input gives NaN.
float LogClamp(float x) {
    return Flushed(x) == 0 ? -kMax : float(std::log2(double(Flushed(x))));
}

struct Unary {
    McOp opcode;
    float (*reference)(float);
    // Where false, EqualHostArithmetic skips the inputs whose reference result is NaN.
    bool nanIsDefined;  // A NaN through the median of a clamp comes out as one of the bounds.
};

constexpr Unary kUnaries[] = {{VRcpClampF32, RcpClamp, false},
                              {VRsqClampF32, RsqClamp, false},
                              {VRcpLegacyF32, RcpLegacy, true},
                              {VRsqLegacyF32, RsqLegacy, true},
                              {VLogClampF32, LogClamp, true}};

// The f64 reciprocal square root gives the f32 extremes, widened below by ones, at the zeros.
uint64_t RsqClampF64(uint64_t bits) {
    const double x = Flushed(AsDouble(bits));
    if (x == 0) {
        // Both zeros pass the comparison, so the sign bit tells them apart. The high dword
        // 0x7f7fffff is the largest f32, and the whole is less than the largest double,
        // 0x7fefffffffffffff.
        return std::signbit(x) ? 0xff7fffffffffffff : 0x7f7fffffffffffff;
    }
    // Needs no clamp: even the smallest normal double, 2^-1022, gives only 2^511.
    return std::bit_cast<uint64_t>(1 / std::sqrt(x));
}

// NaN needs its own tests because it fails both == and <=. At the positive end the factor is not
// special: kMax and +infinity go on to the multiply.
bool IsLightingSpecial(float factor, float exponent) {
    return factor == -kMax || std::isnan(factor) || factor == -INFINITY || std::isnan(exponent) || exponent <= 0;
}

float Mullit(float a, float factor, float exponent) {
    // Flushing comes first, so that a denormal exponent such as 0x00000001 counts as 0 and makes
    // the case special.
    a = Flushed(a), factor = Flushed(factor), exponent = Flushed(exponent);
    // Tested before the zero operands, so a = 0 with exponent 0 gives -kMax and not 0.
    if (IsLightingSpecial(factor, exponent)) {
        return -kMax;
    }
    // A zero operand wins over an infinite one: 0 * infinity gives 0 here, where a plain product
    // would be NaN.
    return a == 0 || factor == 0 ? 0.0f : Flushed(a * factor);
}

std::vector<uint32_t> Floats() {
    std::vector<uint32_t> values = EdgeFloats();
    for (uint32_t value : RandomFloats(200, 113)) {
        values.push_back(value);
    }
    return values;
}

class SpecialFunctions : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(WithoutEncodings, SpecialFunctions, testing::Values(15, 16));

TEST_P(SpecialFunctions, EqualHostArithmetic) {
    const std::vector<uint32_t> values = Floats();
    std::vector<std::vector<uint32_t>> cases;
    for (uint32_t value : values) {
        cases.push_back({value});
    }
    for (const Unary& op : kUnaries) {
        SCOPED_TRACE(OpInfo(op.opcode).mnemonic);
        ExpandedProgram p(GetParam());
        p.StoreVector(p.Op(op.opcode, {p.Input(Vgpr(0))}), 4);
        ASSERT_TRUE(p.Build());
        const auto results = p.RunLanes(cases, 4, 1);
        for (size_t i = 0; i < values.size(); ++i) {
            const float expected = op.reference(AsFloat(values[i]));
            if (std::isnan(expected) && !op.nanIsDefined) {
                continue;
            }
            EXPECT_TRUE(SameFloat(results[i][0], std::bit_cast<uint32_t>(expected)))
                << std::hex << values[i] << " gives " << results[i][0] << ", not " << std::bit_cast<uint32_t>(expected);
        }
    }
}

// The output modifiers apply to what the instruction gives at every input, the value it gives at its special inputs
// included, alike where the generation has the instruction (13 and 14) and where it is expanded.
struct OutputModifiers {
    int8_t omod;
    bool clamp;

    template <typename Float>
    Float Apply(Float x) const {
        // The scale comes before the clamp: with omod 2 and clamp, 0.5 becomes 2 and is then held
        // at 1.
        x = std::ldexp(x, omod);
        // Negative values and -0 fail x > 0 and come out as +0.
        return clamp ? (x > 0 ? std::min(x, Float{1}) : Float{0}) : x;
    }
};

constexpr OutputModifiers kOutputModifiers[] = {{0, true}, {1, false}, {-1, false}, {2, true}};

class SpecialFunctionModifiers : public testing::TestWithParam<uint32_t> {
protected:
    // `op` on the dwords of each case from v0 on, with the modifiers, into `dwords` dwords from v4.
    std::vector<std::vector<uint32_t>> Run(McOp op, const OutputModifiers& modifiers, uint32_t sources, uint32_t dwords,
                                           const std::vector<std::vector<uint32_t>>& cases) {
        ExpandedProgram p(GetParam());
        std::vector<McValue> srcs;
        for (uint32_t i = 0; i < sources; ++i) {
            // Sources are packed from v0: source i starts at v(i * dwords), so one f64 source
            // takes v0 and v1, and three f32 sources end at v2, before the result's v4.
            srcs.push_back(p.Input(Vgpr(static_cast<int32_t>(i * dwords), dwords)));
        }
        McInst* inst = p.b.EmitInst(op, {McDst::Vector(4 * dwords)}, std::span<const McValue>(srcs));
        inst->AsVectorAlu()->omod = modifiers.omod;
        inst->AsVectorAlu()->clamp = modifiers.clamp;
        p.StoreVector(inst, 4);
        // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this method
        // has to return the results.
        EXPECT_TRUE(p.Build());
        return p.RunLanes(cases, 4, dwords);
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, SpecialFunctionModifiers, testing::Values(13, 14, 15, 16));

TEST_P(SpecialFunctionModifiers, ApplyAlsoAtTheSpecialInputs) {
    // Zeros, a denormal that the mode flushes, and values with exact results; no NaN, whose clamp is the mode's.
    const std::vector<uint32_t> values = {0x00000000, 0x80000000, 0x00000001, 0x3f000000, 0x3f800000,
                                          0x40000000, 0x40800000, 0x71800000, 0x7f800000};
    std::vector<std::vector<uint32_t>> cases;
    for (uint32_t value : values) {
        cases.push_back({value});
    }
    // The lighting multiply: a plain product, and each of its special factors and exponents.
    const std::vector<std::array<uint32_t, 3>> lighting = {
        {0x3f000000, 0x3f000000, 0x3f800000}, {0x40000000, 0x40000000, 0x3f800000},
        {0x3f000000, 0xff7fffff, 0x3f800000}, {0x3f000000, 0xff800000, 0x3f800000},
        {0x3f000000, 0x3f000000, 0x00000000}, {0x3f000000, 0x3f000000, 0xbf800000}};
    std::vector<std::vector<uint32_t>> lightingCases;
    for (const auto& c : lighting) {
        lightingCases.push_back({c[0], c[1], c[2]});
    }
    for (const OutputModifiers& modifiers : kOutputModifiers) {
        SCOPED_TRACE(testing::Message() << "scaled by 2^" << int(modifiers.omod)
                                        << (modifiers.clamp ? " and clamped" : ""));
        for (const Unary& op : kUnaries) {
            SCOPED_TRACE(OpInfo(op.opcode).mnemonic);
            const auto results = Run(op.opcode, modifiers, 1, 1, cases);
            for (size_t i = 0; i < values.size(); ++i) {
                // The modifiers act on the special value itself. VLogClampF32 at zero gives -kMax:
                // doubled it overflows to -infinity, halved it is -kMax / 2, and clamped it is 0.
                const float expected = modifiers.Apply(op.reference(AsFloat(values[i])));
                EXPECT_TRUE(SameFloat(results[i][0], std::bit_cast<uint32_t>(expected)))
                    << std::hex << values[i] << " gives " << results[i][0] << ", not "
                    << std::bit_cast<uint32_t>(expected);
            }
        }
        const auto results = Run(VMullitF32, modifiers, 3, 1, lightingCases);
        for (size_t i = 0; i < lighting.size(); ++i) {
            const auto& [a, factor, exponent] = lighting[i];
            // The first case gives 0.5 * 0.5 = 0.25, which omod 2 with clamp turns into 1. The
            // special cases give -kMax, which a clamp turns into 0.
            const float expected = modifiers.Apply(Mullit(AsFloat(a), AsFloat(factor), AsFloat(exponent)));
            EXPECT_TRUE(SameFloat(results[i][0], std::bit_cast<uint32_t>(expected)))
                << std::hex << a << " * " << factor << " with " << exponent << " gives " << results[i][0];
        }
    }
}

// The f64 reciprocal square root of a zero: where the generation has it, its value there is the largest double, not
// the expansion's; a clamp leaves 1 and 0 of both.
TEST_P(SpecialFunctionModifiers, ApplyToTheDoubleReciprocalRootAtZero) {
    // Both zeros, 0.25, whose result is 2, and +infinity, whose result is 0.
    const std::vector<uint64_t> values = {0, uint64_t{1} << 63, 0x3fd0000000000000, 0x7ff0000000000000};
    std::vector<std::vector<uint32_t>> cases;
    for (uint64_t value : values) {
        cases.push_back({uint32_t(value), uint32_t(value >> 32)});
    }
    for (const OutputModifiers& modifiers : kOutputModifiers) {
        // Below 15 the value at a zero differs from the model's, so only the clamped modifiers can
        // be compared there.
        if (!modifiers.clamp && GetParam() < 15) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "scaled by 2^" << int(modifiers.omod)
                                        << (modifiers.clamp ? " and clamped" : ""));
        const auto results = Run(VRsqClampF64, modifiers, 1, 2, cases);
        for (size_t i = 0; i < values.size(); ++i) {
            const uint64_t got = results[i][0] | uint64_t{results[i][1]} << 32;
            const double expected = modifiers.Apply(AsDouble(RsqClampF64(values[i])));
            EXPECT_TRUE(SameDouble(got, std::bit_cast<uint64_t>(expected)))
                << std::hex << values[i] << " gives " << got << ", not " << std::bit_cast<uint64_t>(expected);
        }
    }
}

// Unlike EqualHostArithmetic, this compares the inputs with a NaN result too.
TEST_P(SpecialFunctions, ClampedReciprocalRootOfDoubles) {
    std::vector<uint64_t> values = EdgeDoubles();
    for (uint64_t value : RandomDoubles(100, 5)) {
        values.push_back(value);
    }
    std::vector<std::vector<uint32_t>> cases;
    for (uint64_t value : values) {
        cases.push_back({uint32_t(value), uint32_t(value >> 32)});
    }
    ExpandedProgram p(GetParam());
    p.StoreVector(p.Op(VRsqClampF64, {p.Input(Vgpr(0, 2))}), 4);
    ASSERT_TRUE(p.Build());
    const auto results = p.RunLanes(cases, 4, 2);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint64_t got = results[i][0] | uint64_t{results[i][1]} << 32;
        EXPECT_TRUE(SameDouble(got, RsqClampF64(values[i]))) << std::hex << values[i] << " gives " << got;
    }
}

TEST_P(SpecialFunctions, LightingMultiply) {
    const std::vector<uint32_t> factors = {0x3f800000, 0xbf800000, 0xff7fffff, 0x7f7fffff, 0x7fc00000,
                                           0xff800000, 0x7f800000, 0x80000001, 0x00000001, 0x00000000,
                                           0x80000000, 0x40490fdb, 0xc0490fdb};
    std::vector<std::vector<uint32_t>> cases;
    // The list serves both as factors and as exponents, which with two values of a gives 13 * 13 *
    // 2 = 338 cases.
    for (uint32_t factor : factors) {
        for (uint32_t exponent : factors) {
            // a is 3, so with a positive exponent a factor of 1 gives 3 and a factor of kMax
            // overflows to +infinity.
            cases.push_back({0x40400000, factor, exponent});
            // a is 0, so a factor of +infinity with a positive exponent gives 0, while the special
            // cases still give -kMax.
            cases.push_back({0x00000000, factor, exponent});
        }
    }
    ExpandedProgram p(GetParam());
    p.StoreVector(p.Op(VMullitF32, {p.Input(Vgpr(0)), p.Input(Vgpr(1)), p.Input(Vgpr(2))}), 4);
    ASSERT_TRUE(p.Build());
    const auto results = p.RunLanes(cases, 4, 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const float expected = Mullit(AsFloat(c[0]), AsFloat(c[1]), AsFloat(c[2]));
        EXPECT_TRUE(SameFloat(results[i][0], std::bit_cast<uint32_t>(expected)))
            << std::hex << c[0] << " * " << c[1] << " with " << c[2] << " gives " << results[i][0];
    }
}

}  // namespace
}  // namespace yub::test
