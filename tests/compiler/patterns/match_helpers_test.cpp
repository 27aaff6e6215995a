// The conditions and actions that the Checks and Applies of several patterns share.

#include <gtest/gtest.h>

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/patterns/match.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

TEST(PatternHelpers, ContiguousMasksGiveTheirShiftAndWidth) {
    const struct {
        uint64_t value;
        bool contiguous;
        uint32_t shift;
        uint32_t width;
    } cases[] = {
        {0x0FF0, true, 4, 8},
        {0x0F0F, false, 0, 0},
        {~uint64_t{0}, true, 0, 64},
        {uint64_t{1} << 63, true, 63, 1},
        {0xFFFFFFFF00000000, true, 32, 32},
        {0x0000000180000000, true, 31, 2},
        {0x8000000000000001, false, 0, 0},
        {0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        uint32_t shift = 99, width = 99;
        const bool contiguous =
            IsContiguousMask64(static_cast<uint32_t>(c.value), static_cast<uint32_t>(c.value >> 32), &shift, &width);
        EXPECT_EQ(contiguous, c.contiguous);
        if (c.contiguous) {
            EXPECT_EQ(shift, c.shift);
            EXPECT_EQ(width, c.width);
        }
    }
}

TEST(PatternHelpers, AClampRangeFollowsTheOutputShiftAndTheClampBit) {
    test::McProgram p;
    McInst* inst = p.b.EmitInst(VMulF32, {McDst::Vector()}, {p.Input(), p.Input()});
    McVopInst& vop = *inst->AsVectorAlu();
    constexpr uint64_t kZero = 0x00000000, kMinusZero = 0x80000000, kHalf = 0x3F000000, kOne = 0x3F800000,
                       kTwo = 0x40000000, kMinusOne = 0xBF800000, kNan = 0x7FC00000;
    EXPECT_TRUE(ClampRangeMatches(*inst, kZero, kOne));
    EXPECT_TRUE(ClampRangeMatches(*inst, kOne, kZero));
    EXPECT_TRUE(ClampRangeMatches(*inst, kMinusZero, kOne));
    EXPECT_FALSE(ClampRangeMatches(*inst, kMinusOne, kOne));
    EXPECT_FALSE(ClampRangeMatches(*inst, kZero, kTwo));
    vop.omod = 1;
    EXPECT_TRUE(ClampRangeMatches(*inst, kZero, kHalf));
    EXPECT_FALSE(ClampRangeMatches(*inst, kZero, kOne));
    // A clamped result already lies in [0, limit]: wider bounds change nothing, a NaN bound does.
    vop.clamp = true;
    EXPECT_TRUE(ClampRangeMatches(*inst, kMinusOne, kHalf));
    EXPECT_TRUE(ClampRangeMatches(*inst, kMinusOne, kTwo));
    EXPECT_FALSE(ClampRangeMatches(*inst, kMinusOne, kNan));
    EXPECT_FALSE(ClampRangeMatches(*inst, kHalf, kTwo));
    vop.omod = 3;
    EXPECT_FALSE(ClampRangeMatches(*inst, kMinusOne, kTwo));
}

TEST(PatternHelpers, FoldingOutputModifiersFlushesTheOutputDenormalsOfTheDefinition) {
    test::McProgram p;
    McInst* mul = p.b.EmitInst(VMulF32, {McDst::Vector()}, {p.Input(), p.Input()});
    McInst* move = p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(mul)});
    McVopInst& def = *mul->AsVectorAlu();
    McVopInst& mov = *move->AsVectorAlu();
    const std::pair<DenormMode, DenormMode> modes[] = {{DenormMode::AllowBoth, DenormMode::FlushOutputOnly},
                                                       {DenormMode::FlushInputOnly, DenormMode::FlushBoth},
                                                       {DenormMode::Any, DenormMode::FlushOutput},
                                                       {DenormMode::AllowOutput, DenormMode::FlushOutput},
                                                       {DenormMode::AllowInput, DenormMode::FlushOutputOnly},
                                                       {DenormMode::Unset, DenormMode::Unset}};
    for (const auto& [before, after] : modes) {
        def.denormMode = before;
        def.omod = 0;
        def.clamp = false;
        mov.omod = 1;
        mov.clamp = true;
        PatternFoldOutputMods(*move, p.compiler);
        EXPECT_EQ(def.denormMode, after);
        EXPECT_EQ(def.omod, 1);
        EXPECT_TRUE(def.clamp);
        EXPECT_EQ(mov.omod, 0);
        EXPECT_FALSE(mov.clamp);
    }
    // A clamp alone keeps the mode.
    def.denormMode = DenormMode::AllowBoth;
    def.omod = 0;
    mov.clamp = true;
    PatternFoldOutputMods(*move, p.compiler);
    EXPECT_EQ(def.denormMode, DenormMode::AllowBoth);
}

TEST(PatternHelpers, OnlyNonScalarInstructionsWithoutVectorSourcesCanMoveToTheScalarUnit) {
    test::McProgram p;
    const McValue scalar = p.Input(McDst::Scalar());
    EXPECT_TRUE(HasNoVectorRegSrc(*p.b.EmitInst(VAddU32, {McDst::Vector()}, {scalar, 4u})));
    EXPECT_FALSE(HasNoVectorRegSrc(*p.b.EmitInst(VAddU32, {McDst::Vector()}, {scalar, p.Input()})));
    EXPECT_FALSE(HasNoVectorRegSrc(*p.b.EmitInst(SAddI32, {McDst::Scalar()}, {scalar, 4u})));
    EXPECT_TRUE(HasNoVectorRegSrc(*p.b.EmitInst(VMovB32, {McDst::Vector()}, {1u})));
}

TEST(PatternHelpers, ScalarCompareSelectsCompareTheirOwnType) {
    EXPECT_TRUE(PatternEvalCompare(SCmpselI32, McCond::Less, 0xFFFFFFFF, 0, false, false));
    EXPECT_FALSE(PatternEvalCompare(SCmpselU32, McCond::Less, 0xFFFFFFFF, 0, false, false));
    EXPECT_TRUE(PatternEvalCompare(SCmpselU32, McCond::Greater, 0xFFFFFFFF, 0, false, false));
    EXPECT_FALSE(PatternEvalCompare(SAddI32, McCond::Equal, 0, 0, false, false));
}

}  // namespace
}  // namespace yub::sc
