// The clamped and legacy reciprocals, reciprocal square roots and logarithm, and the multiply of the lighting
// function, against host arithmetic where the generation has no encoding for them. Denormals count as zeros, as the
// mode that the waves start in asks.

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/compiler/mcpasses/expand/float_cases.h"

namespace yub::test {
namespace {

constexpr float kMax = std::numeric_limits<float>::max();

float Clamped(float x) {
    return std::clamp(x, -kMax, kMax);
}

float Reciprocal(float x) {
    return Flushed(float(1.0 / double(Flushed(x))));
}

float ReciprocalRoot(float x) {
    return Flushed(float(1.0 / std::sqrt(double(Flushed(x)))));
}

float RcpClamp(float x) {
    return Clamped(Reciprocal(x));
}
float RsqClamp(float x) {
    return Clamped(ReciprocalRoot(x));
}
float RcpLegacy(float x) {
    return Flushed(x) == 0 ? 0.0f : Reciprocal(x);
}
float RsqLegacy(float x) {
    return Flushed(x) == 0 ? 0.0f : ReciprocalRoot(x);
}
float LogClamp(float x) {
    return Flushed(x) == 0 ? -kMax : float(std::log2(double(Flushed(x))));
}

struct Unary {
    McOp opcode;
    float (*reference)(float);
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
        return std::signbit(x) ? 0xff7fffffffffffff : 0x7f7fffffffffffff;
    }
    return std::bit_cast<uint64_t>(1 / std::sqrt(x));
}

bool IsLightingSpecial(float factor, float exponent) {
    return factor == -kMax || std::isnan(factor) || factor == -INFINITY || std::isnan(exponent) || exponent <= 0;
}

float Mullit(float a, float factor, float exponent) {
    a = Flushed(a), factor = Flushed(factor), exponent = Flushed(exponent);
    if (IsLightingSpecial(factor, exponent)) {
        return -kMax;
    }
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
    for (uint32_t factor : factors) {
        for (uint32_t exponent : factors) {
            cases.push_back({0x40400000, factor, exponent});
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
