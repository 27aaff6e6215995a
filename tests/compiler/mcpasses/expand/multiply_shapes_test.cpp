// The shapes of the 64-bit multiply expansions that their results on the simulated core do not show: which form a
// constant factor takes, and the multiply that a factor's known zero high half saves.

#include <gtest/gtest.h>

#include "compiler/mc/isa/mc_op_table.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using enum McOp;

// By 0 or 1 a move, by a power of two a shift, by a high half alone one multiply, by a low half alone three
// multiplies, or two when the other factor is a merge with a high half of 0; otherwise the general sequence.
TEST(MultiplyShapes, AConstantVectorFactorTakesItsShortestForm) {
    struct Case {
        uint64_t factor;
        bool zeroHigh;
        size_t moves, shifts, mulLo, mulHi, adds;
    };
    const Case cases[] = {
        {0, false, 1, 0, 0, 0, 0},
        {1, false, 1, 0, 0, 0, 0},
        {uint64_t{1} << 32, false, 0, 1, 0, 0, 0},
        {uint64_t{1} << 63, false, 0, 1, 0, 0, 0},
        {5ull << 32, false, 0, 0, 1, 0, 0},
        {0xffffffff, false, 0, 0, 2, 1, 1},
        {0xffffffff, true, 0, 0, 1, 1, 0},
        {0x100000001, false, 0, 0, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "by " << std::hex << c.factor << (c.zeroHigh ? " of a 32-bit value" : ""));
        McProgram p(14);
        const McValue x = c.zeroHigh ? p.b.MergeTo(McDst::Vector(8), {p.Input(), 0u}) : p.Input(McDst::Vector(8));
        p.b.EmitTo(McDst::Vector(8), VMulU64, x, McValue::Imm64(c.factor));
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_EQ(CountInsts(p.func, VMulU64), 0u);
        EXPECT_EQ(CountInsts(p.func, VMovB64), c.moves);
        EXPECT_EQ(CountInsts(p.func, VLshlB64) + CountInsts(p.func, VLshlrevB64), c.shifts);
        EXPECT_EQ(CountInsts(p.func, VMulLoU32), c.mulLo);
        EXPECT_EQ(CountInsts(p.func, VMulHiU32), c.mulHi);
        EXPECT_EQ(CountInsts(p.func, VAddU32), c.adds);
    }

    // A constant in source 0 is not looked at: the general sequence.
    McProgram p(14);
    p.b.EmitTo(McDst::Vector(8), VMulU64, McValue::Imm64(2), p.Input(McDst::Vector(8)));
    ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
    EXPECT_EQ(CountInsts(p.func, VMulLoU32), 3u);
    EXPECT_EQ(CountInsts(p.func, VMulHiU32), 1u);
}

// The scalar unit has no form for a low half alone: a factor of 3 takes the general sequence of seven multiplies,
// one of 5 x 2^32 a single multiply.
TEST(MultiplyShapes, AConstantScalarFactorTakesTheGeneralSequenceBelowTwoToThe32) {
    struct Case {
        uint64_t factor;
        size_t moves64, shifts, multiplies;
    };
    const Case cases[] = {
        {0, 1, 0, 0}, {1, 1, 0, 0}, {uint64_t{1} << 40, 0, 1, 0}, {5ull << 32, 0, 0, 1}, {3, 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "by " << std::hex << c.factor);
        McProgram p(14);
        if (p.isa.HasHwOpcode(SMulU64)) {
            GTEST_SKIP() << "the generation multiplies 64 bits in the scalar unit";
        }
        p.b.EmitTo(McDst::Scalar(8), SMulU64, p.Input(McDst::Scalar(8)), McValue::Imm64(c.factor));
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_EQ(CountInsts(p.func, SMulU64), 0u);
        EXPECT_EQ(CountInsts(p.func, SMovB64), c.moves64);
        EXPECT_EQ(CountInsts(p.func, SLshlB64), c.shifts);
        EXPECT_EQ(CountInsts(p.func, SMulI32), c.multiplies);
    }
}

}  // namespace
}  // namespace yub::test
