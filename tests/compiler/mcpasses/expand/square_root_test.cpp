// The IEEE square roots, correctly rounded against the host's, denormals included, on every generation; and with the
// absolute value or negation of the source applied first.

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/compiler/mcpasses/expand/float_cases.h"

namespace yub::test {
namespace {

// Compiles a square root for each generation, runs it over edge and random inputs and compares the
// results with std::sqrt. Each test emits the root, sets the denormal mode and any output
// modifiers on that instruction through LastVop, and only then stores the result to v4 and builds.
// Doubles travel as two dwords, the low one first. Separate tests cover source modifiers, the
// output scale and clamp, and constant sources.
class SquareRoots : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, SquareRoots, testing::Values(13, 14, 15, 16));

TEST_P(SquareRoots, SingleIsCorrectlyRounded) {
    std::vector<uint32_t> values = EdgeFloats();
    for (uint32_t value : RandomFloats(400, 32)) {
        // Clears the sign of the random values, as the root of a negative number would only be
        // NaN. The edge values keep their signs.
        values.push_back(value & 0x7fffffff);
    }
    std::vector<std::vector<uint32_t>> cases;
    for (uint32_t value : values) {
        cases.push_back({value});
    }
    for (const bool abs : {false, true}) {
        ExpandedProgram p(GetParam(), {.floatModes = true});
        McValue x = p.Input(Vgpr(0));
        // With the absolute value, an input of -4 gives 2 where the plain root gives NaN.
        const McValue root = p.Op(VSqrtIeeeF32, {abs ? x.Abs() : x});
        // Has to be set before StoreVector adds to the program, while the root is still the
        // builder's last vector instruction. The expected values are not flushed: the smallest
        // denormal, 2^-149, has a root of about 2^-74.5, which a flushed source would turn into 0.
        p.b.LastVop()->denormMode = DenormMode::AllowBoth;
        p.StoreVector(root, 4);
        ASSERT_TRUE(p.Build());
        const auto results = p.RunLanes(cases, 4, 1);
        for (size_t i = 0; i < values.size(); ++i) {
            const float value = AsFloat(values[i]);
            const float expected = std::sqrt(abs ? std::fabs(value) : value);
            EXPECT_TRUE(SameFloat(results[i][0], std::bit_cast<uint32_t>(expected)))
                << std::hex << values[i] << (abs ? " as magnitude" : "") << " gives " << results[i][0] << ", not "
                << std::bit_cast<uint32_t>(expected);
        }
    }
}

TEST_P(SquareRoots, DoubleIsCorrectlyRounded) {
    std::vector<uint64_t> values = EdgeDoubles();
    for (uint64_t value : RandomDoubles(400, 64)) {
        values.push_back(value & 0x7fffffffffffffff);
    }
    std::vector<std::vector<uint32_t>> cases;
    for (uint64_t value : values) {
        cases.push_back({uint32_t(value), uint32_t(value >> 32)});
    }
    // Negation turns positive inputs into NaN results and swaps the zeros: +0 gives -0 and -0
    // gives +0.
    for (const bool negate : {false, true}) {
        ExpandedProgram p(GetParam(), {.floatModes = true});
        McValue x = p.Input(Vgpr(0, 2));
        const McValue root = p.Op(VSqrtIeeeF64, {negate ? x.Neg() : x});
        p.b.LastVop()->denormMode = DenormMode::AllowBoth;
        p.StoreVector(root, 4);
        ASSERT_TRUE(p.Build());
        const auto results = p.RunLanes(cases, 4, 2);
        for (size_t i = 0; i < values.size(); ++i) {
            const double value = AsDouble(values[i]);
            const double expected = std::sqrt(negate ? -value : value);
            const uint64_t got = results[i][0] | uint64_t{results[i][1]} << 32;
            EXPECT_TRUE(SameDouble(got, std::bit_cast<uint64_t>(expected)))
                << std::hex << values[i] << (negate ? " negated" : "") << " gives " << got << ", not "
                << std::bit_cast<uint64_t>(expected);
        }
    }
}

// The clamp and the output scale apply to the root, as to the result of any float instruction: scaled by 2 to the
// exponent (a zero comes out as +0), then held in [0, 1]. Zeros and +infinity, which pass through, take them too.
TEST_P(SquareRoots, TakeTheOutputModifiers) {
    struct Modifiers {
        int8_t omod;
        bool clamp;
    };
    constexpr Modifiers kModifiers[] = {{0, true}, {1, false}, {-1, false}, {2, true}};
    const auto apply = [](double root, const Modifiers& m) {
        if (m.omod != 0) {
            // std::ldexp would keep the sign of -0, so a zero is replaced by +0 explicitly.
            root = root == 0 ? 0.0 : std::ldexp(root, m.omod);
        }
        // A root of -0 fails root > 0, so the clamp gives +0 even without a scale.
        return m.clamp ? (root > 0 ? std::min(root, 1.0) : 0.0) : root;
    };
    // 2^-140 is a denormal as f32 but a normal number as f64, with the root 2^-70 in both. The
    // root of 2^100 is 2^50, far above the clamp's upper bound.
    const std::vector<double> values = {0.0, -0.0, INFINITY, 0.25, 2.0, 4.0, 0x1p-140, 0x1p100};
    for (const bool wide : {false, true}) {
        std::vector<std::vector<uint32_t>> cases;
        for (const double value : values) {
            // An f32 fills only the low dword. The high one is then zero and lands in v1, which
            // the one-dword source does not read.
            const uint64_t bits = wide ? std::bit_cast<uint64_t>(value) : std::bit_cast<uint32_t>(float(value));
            cases.push_back({uint32_t(bits), uint32_t(bits >> 32)});
        }
        for (const Modifiers& modifiers : kModifiers) {
            SCOPED_TRACE(testing::Message() << (wide ? "f64" : "f32") << " scaled by 2^" << int(modifiers.omod)
                                            << (modifiers.clamp ? " and clamped" : ""));
            ExpandedProgram p(GetParam(), {.floatModes = true});
            const McValue root = p.Op(wide ? VSqrtIeeeF64 : VSqrtIeeeF32, {p.Input(Vgpr(0, wide ? 2 : 1))});
            p.b.LastVop()->denormMode = DenormMode::AllowBoth;
            p.b.LastVop()->omod = modifiers.omod;
            p.b.LastVop()->clamp = modifiers.clamp;
            p.StoreVector(root, 4);
            ASSERT_TRUE(p.Build());
            const auto results = p.RunLanes(cases, 4, wide ? 2 : 1);
            for (size_t i = 0; i < values.size(); ++i) {
                if (wide) {
                    const double expected = apply(std::sqrt(values[i]), modifiers);
                    const uint64_t got = results[i][0] | uint64_t{results[i][1]} << 32;
                    EXPECT_TRUE(SameDouble(got, std::bit_cast<uint64_t>(expected)))
                        << values[i] << " gives " << std::hex << got;
                } else {
                    // The root is rounded to float first. Scaling it by a power of two in double
                    // is exact and stays within the normal floats, so the conversion back does not
                    // round again.
                    const float expected = float(apply(std::sqrt(float(values[i])), modifiers));
                    EXPECT_TRUE(SameFloat(results[i][0], std::bit_cast<uint32_t>(expected)))
                        << values[i] << " gives " << std::hex << results[i][0];
                }
            }
        }
    }
}

// A constant source goes through the same steps.
TEST_P(SquareRoots, OfConstants) {
    for (const uint32_t value : {0x00000001u, 0x40000000u, 0x7f7fffffu, 0x80000000u, 0x7f800000u, 0x0f7fffffu}) {
        ExpandedProgram p(GetParam(), {.floatModes = true});
        const McValue root = p.Op(VSqrtIeeeF32, {value});
        p.b.LastVop()->denormMode = DenormMode::AllowBoth;
        p.StoreVector(root, 4);
        ASSERT_TRUE(p.Build());
        // Compares raw bits, so the root of 0x80000000 has to be 0x80000000, with its sign. None
        // of the constants gives a NaN, and the program has no inputs to pass.
        EXPECT_EQ(p.RunWith({}).vgprs[4][0], std::bit_cast<uint32_t>(std::sqrt(AsFloat(value)))) << std::hex << value;
    }
}

}  // namespace
}  // namespace yub::test
