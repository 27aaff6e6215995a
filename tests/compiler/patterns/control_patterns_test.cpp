// The patterns whose roots are branches and kills, on the instructions alone: the straight-line programs of the
// per-pattern test have no place for them.

#include <gtest/gtest.h>

#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Runs the pass with a library of the one pattern and gives how often it fired.
uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

McValue Compare(test::McProgram& p, McOp opcode, McCond cond) {
    const McValue mask = p.b.EmitTo(McDst::LaneMask(), opcode, p.Input(), p.Input());
    p.b.Last()->SetConditionCode(cond);
    return mask;
}

TEST(ControlPatterns, AComplementedMaskFlipsTheBranchThatTestsIt) {
    for (const auto& [before, after] : {std::pair{IfThBit0, IfThBit1}, {IfThBit1, IfThBit0}}) {
        test::McProgram p;
        const McValue mask = p.Input(McDst::LaneMask());
        McInst* branch = p.b.If(before, {p.b.EmitTo(McDst::LaneMask(), SNotB64, mask)});
        p.func.MarkInst(branch);
        EXPECT_EQ(RunPattern(p, 82), 1u);
        McInst* test = p.body->FirstInst();
        ASSERT_TRUE(test) << PrintMc(p.func);
        EXPECT_TRUE(test->Is(after)) << PrintMc(p.func);
        EXPECT_EQ(test->GetSrc(0), mask.operand);
        EXPECT_EQ(test->Next(), nullptr) << "the complement is gone";
    }
}

TEST(ControlPatterns, AComplementedMaskTurnsAKillAround) {
    test::McProgram p;
    const McValue mask = p.Input(McDst::LaneMask());
    const McValue exec = p.Input(McDst::LaneMask());
    McInst* kill = p.b.EmitInst(Killz, {McDst::LaneMask()}, {p.b.EmitTo(McDst::LaneMask(), SNotB64, mask), exec});
    p.func.MarkInst(kill);
    EXPECT_EQ(RunPattern(p, 83), 1u);
    McInst* test = p.body->FirstInst();
    EXPECT_TRUE(test->Is(Killnz)) << PrintMc(p.func);
    EXPECT_EQ(test->GetSrc(0), mask.operand);
    EXPECT_EQ(test->GetSrc(1), exec.operand);
}

TEST(ControlPatterns, ABranchOnACompareTakesTheInvertedCompare) {
    struct Case {
        McOp compare;
        McCond cond;
        McCond inverted;
    };
    for (const Case& c :
         {Case{VCmpF32, McCond::Less, McCond::NotLess}, Case{VCmpI32, McCond::Less, McCond::GreaterEqual},
          Case{VCmpU32, McCond::Equal, McCond::NotEqual}}) {
        test::McProgram p;
        const McValue mask = Compare(p, c.compare, c.cond);
        p.func.MarkInst(p.b.If(IfThBit0, {mask}));
        EXPECT_EQ(RunPattern(p, 85), 1u) << PrintMc(p.func);
        McInst* compare = p.body->FirstInst();
        EXPECT_TRUE(compare->Is(c.compare));
        EXPECT_EQ(compare->ConditionCode(), c.inverted);
        EXPECT_EQ(compare->GetDst(0), mask.operand) << "the compare keeps its result register";
        EXPECT_TRUE(compare->Next()->Is(IfThBit1));
        EXPECT_EQ(compare->Next()->GetSrc(0), mask.operand);
        EXPECT_EQ(compare->Next()->Next(), nullptr);
    }
}

TEST(ControlPatterns, AMaskTakesACompareResultsPlaceOnlyWhereItsReadersIgnoreIdleLanes) {
    // The compare writes 0 where a lane does not run; the mask that it tests may have been made with more lanes on.
    // A select reads the mask lane by lane, but a kill takes it whole.
    for (const bool kill : {false, true}) {
        test::McProgram p;
        const McValue mask = p.Input(McDst::LaneMask());
        const McValue picked = p.b.Emit(VCndmaskB32, mask, 0, 4);
        const McValue test = p.b.EmitTo(McDst::LaneMask(), VCmpI32, picked, 0);
        p.b.Last()->SetConditionCode(McCond::NotEqual);
        if (kill) {
            p.func.MarkInst(p.b.EmitInst(Killnz, {McDst::LaneMask()}, {test, p.Input(McDst::LaneMask())}));
        } else {
            p.func.MarkInst(p.b.Emit(VCndmaskB32, test, p.Input(), p.Input()).Def());
        }
        EXPECT_EQ(RunPattern(p, 29), kill ? 0u : 1u) << PrintMc(p.func);
    }
}

TEST(ControlPatterns, ABranchKeepsItsCompareWhenTheMaskHasOtherReadersOrLeavesABreak) {
    {
        test::McProgram p;
        const McValue mask = Compare(p, VCmpI32, McCond::Less);
        p.func.MarkInst(p.b.EmitTo(McDst::LaneMask(), SMovB64, mask).Def());
        p.func.MarkInst(p.b.If(IfThBit0, {mask}));
        EXPECT_EQ(RunPattern(p, 85), 0u) << PrintMc(p.func);
    }
    {
        test::McProgram p;
        McBreakIfRegion breakIf(p.body, p.body);
        p.body->region = &breakIf;
        p.func.MarkInst(p.b.If(IfThBit0, {Compare(p, VCmpI32, McCond::Less)}));
        EXPECT_EQ(RunPattern(p, 85), 0u) << PrintMc(p.func);
        p.body->region = p.main;
    }
}

TEST(ControlPatterns, ALaneBranchStaysALaneBranchEvenOnACompareOfScalars) {
    // The pass holds every branch that tests a lane's bit as lane-varying, so none becomes a branch of the whole wave,
    // whatever its condition and whether or not the lowering asked for it to stay divergent.
    for (const bool forced : {false, true}) {
        for (const auto& [branchOp, number] : {std::pair{IfThBit1, 497u}, {IfThBit0, 498u}, {IfThBit1, 499u}}) {
            test::McProgram p;
            McIfRegion region(p.body, p.body);
            region.forceDivergent = forced;
            p.body->region = &region;
            const McValue mask =
                p.b.EmitTo(McDst::LaneMask(), VCmpU32, p.Input(McDst::Scalar()), p.Input(McDst::Scalar()));
            p.b.Last()->SetConditionCode(McCond::Less);
            McInst* branch = p.b.If(branchOp, {mask});
            p.func.MarkInst(branch);
            EXPECT_EQ(RunPattern(p, number), 0u) << number << PrintMc(p.func);
            EXPECT_TRUE(branch->Is(branchOp));
            EXPECT_EQ(branch->Block(), p.body);
            p.body->region = p.main;
        }
    }
}

}  // namespace
}  // namespace yub::sc
