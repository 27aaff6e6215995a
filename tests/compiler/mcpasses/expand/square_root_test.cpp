// The IEEE square roots, correctly rounded against the host's, denormals included, on every generation; and with the
// absolute value or negation of the source applied first.

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/compiler/mcpasses/expand/float_cases.h"

namespace yub::test {
namespace {

class SquareRoots : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, SquareRoots, testing::Values(13, 14, 15, 16));

TEST_P(SquareRoots, SingleIsCorrectlyRounded) {
    std::vector<uint32_t> values = EdgeFloats();
    for (uint32_t value : RandomFloats(400, 32)) {
        values.push_back(value & 0x7fffffff);
    }
    std::vector<std::vector<uint32_t>> cases;
    for (uint32_t value : values) {
        cases.push_back({value});
    }
    for (const bool abs : {false, true}) {
        ExpandedProgram p(GetParam(), {.floatModes = true});
        McValue x = p.Input(Vgpr(0));
        const McValue root = p.Op(VSqrtIeeeF32, {abs ? x.Abs() : x});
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

// A constant source goes through the same steps.
TEST_P(SquareRoots, OfConstants) {
    for (const uint32_t value : {0x00000001u, 0x40000000u, 0x7f7fffffu, 0x80000000u, 0x7f800000u, 0x0f7fffffu}) {
        ExpandedProgram p(GetParam(), {.floatModes = true});
        const McValue root = p.Op(VSqrtIeeeF32, {value});
        p.b.LastVop()->denormMode = DenormMode::AllowBoth;
        p.StoreVector(root, 4);
        ASSERT_TRUE(p.Build());
        EXPECT_EQ(p.RunWith({}).vgprs[4][0], std::bit_cast<uint32_t>(std::sqrt(AsFloat(value)))) << std::hex << value;
    }
}

}  // namespace
}  // namespace yub::test
