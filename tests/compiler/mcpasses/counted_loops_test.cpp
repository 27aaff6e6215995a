#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "compiler/mcpasses/loops/counted_loops.h"
#include "compiler/mcpasses/loops/strength_reduction.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

constexpr uint32_t kSigned = static_cast<uint32_t>(McDataType::Signed);
constexpr uint32_t kUnsigned = static_cast<uint32_t>(McDataType::Unsigned);
constexpr uint32_t kFloat = static_cast<uint32_t>(McDataType::Float);

struct TripCase {
    const char* name;
    uint32_t type;
    McCond cond;
    uint32_t init;
    uint32_t step;
    uint32_t bound;
    uint32_t ivSide;
    bool testAfterUpdate;
    bool exitOnSecond;  // The loop goes on while the test holds.
    int32_t expected;
};

uint32_t F(float value) {
    return std::bit_cast<uint32_t>(value);
}

constexpr uint32_t kMinus1 = 0xffffffffu;

TEST(CountedLoops, TripCounts) {
    using enum McCond;
    const TripCase cases[] = {
        {"i < 10 from 0", kSigned, Less, 0, 1, 10, 2, false, true, 10},
        {"tested after its step", kSigned, Less, 0, 1, 10, 2, true, true, 9},
        {"10 > i", kSigned, Greater, 0, 1, 10, 1, false, true, 10},
        {"left when i >= 10", kSigned, GreaterEqual, 0, 1, 10, 2, false, false, 10},
        {"by three below 10", kSigned, Less, 0, 3, 10, 2, false, true, 4},
        {"never equal", kSigned, NotEqual, 0, 3, 10, 2, false, true, -1},
        {"already past", kSigned, Less, 10, 1, 5, 2, false, true, 0},
        // Away from the bound: it runs until the value wraps, and is no counted loop.
        {"away from the bound", kSigned, Less, 5, kMinus1, 10, 2, false, true, -1},
        {"step of 0", kSigned, Less, 0, 0, 10, 2, false, true, -1},
        // Unsigned bounds across 2^31: four trips, not none.
        {"unsigned across 2^31", kUnsigned, Less, 0x7ffffffe, 1, 0x80000002, 2, false, true, 4},
        {"unsigned down across 2^31", kUnsigned, Greater, 0x80000001, kMinus1, 0x7fffffff, 2, false, true, 2},
        {"unsigned from 0 to 2^31 + 8", kUnsigned, Less, 0x80000000, 2, 0x80000008, 2, false, true, 4},
        {"signed at the same bits", kSigned, Less, 0x7ffffffe, 1, 0x80000002, 2, false, true, 0},
        {"unsigned step of 0", kUnsigned, Less, 0x7ffffffe, 0, 0x80000002, 2, false, true, -1},
        {"beyond the limit", kSigned, Less, 0, 1, 100000, 2, false, true, -1},
        {"float by a quarter below 1", kFloat, Less, F(0.0f), F(0.25f), F(1.0f), 2, false, true, 4},
        {"float down to 0", kFloat, Greater, F(2.0f), F(-0.5f), F(0.0f), 2, false, true, 4},
        {"float step of 0", kFloat, Less, F(0.0f), F(0.0f), F(1.0f), 2, false, true, -1},
        {"float against NaN", kFloat, Less, F(0.0f), F(1.0f), 0x7fc00000u, 2, false, true, 0},
    };
    for (const TripCase& c : cases) {
        test::McProgram p;
        CountedLoopPass pass(p.func);
        pass.testType = c.type;
        pass.stepType = c.type == kFloat ? 2 : 1;
        pass.conditionKind = static_cast<uint32_t>(c.cond);
        pass.initValue = c.init;
        pass.step = c.step;
        pass.bound = c.bound;
        pass.ivSide = c.ivSide;
        pass.testAfterUpdate = c.testAfterUpdate;
        const int32_t trips =
            c.type == kFloat ? pass.FloatTripCount(c.exitOnSecond) : pass.IntTripCount(c.exitOnSecond);
        EXPECT_EQ(trips, c.expected) << c.name;
    }
}

// An unsigned test of a float value compares its truncation with the bound's bits.
TEST(CountedLoops, UnsignedTestOfAFloatValue) {
    test::McProgram p;
    CountedLoopPass pass(p.func);
    pass.testType = kUnsigned;
    pass.stepType = 2;
    pass.conditionKind = static_cast<uint32_t>(McCond::Less);
    pass.initValue = F(0.0f);
    pass.step = F(1.5f);
    pass.bound = 6;
    pass.ivSide = 2;
    // 0, 1.5, 3, 4.5 truncate below 6; 6.0 does not.
    EXPECT_EQ(pass.FloatTripCount(true), 4);
}

TEST(CountedLoops, TheSenseOfATestCanBeInverted) {
    test::McProgram p;
    CountedLoopPass pass(p.func);
    pass.testType = kSigned;
    pass.conditionKind = static_cast<uint32_t>(McCond::GreaterEqual);
    pass.initValue = 0;
    pass.step = 1;
    pass.bound = 10;
    pass.ivSide = 2;
    pass.senseKnown = true;
    pass.invertSense = true;
    EXPECT_EQ(pass.IntTripCount(true), 10) << "goes on while not i >= 10";
    pass.negated = true;
    EXPECT_EQ(pass.IntTripCount(false), 10) << "i >= 10 negated is i < 10, inverted again";
}

TEST(CountedLoops, UnrollFactors) {
    struct Case {
        int32_t hint;
        int32_t insts;
        int32_t vectorAlu;
        int32_t trips;
        bool scratchIndexed;
        int32_t expected;
    };
    const Case cases[] = {
        {-1, 5, 0, 100, false, 100},     // Small: unrolled whole.
        {-1, 100, 0, 64, false, 8},      // 13, 11 and 10 do not divide 64.
        {-1, 1000, 900, 40, false, -1},  // Too big, and mostly vector ALU.
        {-1, 1000, 100, 40, false, 10},  // Too big, but a factor fits.
        {-1, 100, 0, 64, true, 64},      // A private-memory index from the phi: no factor search.
        {-1, 100, 0, 31, false, 31},     // Not over, too few trips for a search.
        {1, 5, 0, 100, false, -1},      {4, 5, 0, 10, false, -1},    {5, 5, 0, 10, false, 5},
        {0, 5, 0, 10, false, 10},       {0, 1000, 0, 40, false, -1},
    };
    test::McProgram p;
    CountedLoopPass pass(p.func);
    McLoopRegion loop(p.body, p.exit, p.body);
    for (const Case& c : cases) {
        loop.unrollHint = c.hint;
        EXPECT_EQ(pass.ChooseUnrollFactor(loop, c.insts, c.vectorAlu, c.trips, c.scratchIndexed), c.expected)
            << c.hint << " " << c.insts << " " << c.trips;
    }
}

// A full-width multiply of the induction value by a constant becomes a copy of a second induction cycle, a scalar one
// a scalar copy. A narrow one is left alone: the cycle adds whole dwords, where the multiply takes only the low bits of
// the value, so the two part once the value outgrows them. So is one with a modifier on a source.
TEST(StrengthReduction, OnlyPlainFullWidthMultipliesAreReduced) {
    const struct {
        McOp opcode;
        bool negated;
        bool reduced;
    } cases[] = {
        {McOp::VMulLoU32, false, true},   {McOp::VMulLoI32, false, true},   {McOp::VMulLoI32, true, false},
        {McOp::VMulU32U24, false, false}, {McOp::VMulI32I24, false, false}, {McOp::VMulU32U16, false, false},
        {McOp::SMulI32, false, true},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const bool scalar = c.opcode == McOp::SMulI32;
        const McDst dst = scalar ? McDst::Scalar(4) : McDst::Vector();
        const McValue start = p.b.MoveTo(dst, 0u);
        McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        McInst* phi = McBuilder::AtEnd(loop->head).Phi(dst, {start, McValue()});
        McBuilder body = McBuilder::AtEnd(loop->head->GetSucc(0));
        McInst* product = body.EmitTo(dst, c.opcode, McValue(phi), 12u).Def();
        if (c.negated) {
            product->AsVectorAlu()->negMask = 1;
        }
        const McOperand* result = product->GetDst();
        p.func.MarkInst(body.EmitTo(dst, scalar ? McOp::SAddU32 : McOp::VAddU32, McValue(product), McValue(phi)).Def());
        phi->AssignSrc(
            1, McBuilder::AtEnd(loop->latch).EmitTo(dst, scalar ? McOp::SAddU32 : McOp::VAddU32, McValue(phi), 1u));

        StrengthReductionPass pass(p.func);
        pass.Run();
        const std::string name = std::string(OpInfo(c.opcode).mnemonic) + (c.negated ? " negated" : "");
        EXPECT_EQ(pass.replaced, c.reduced ? 1u : 0u) << name << "\n" << PrintMc(p.func);
        EXPECT_EQ(product->IsLive(), !c.reduced) << name;
        if (c.reduced) {
            EXPECT_TRUE(result->def->Is(scalar ? McOp::SMovB32 : McOp::VMovB32)) << name << "\n" << PrintMc(p.func);
        }
        EXPECT_EQ(VerifyMc(p.func), "") << name;
    }
}

// Two multiplies of one induction value by the same constant share one product cycle.
TEST(StrengthReduction, EqualProductsShareOneCycle) {
    test::McProgram p;
    const McValue start = p.b.Move(0u);
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
    McInst* phi = McBuilder::AtEnd(loop->head).Phi(McDst::Vector(), {start, McValue()});
    McBuilder body = McBuilder::AtEnd(loop->head->GetSucc(0));
    const McValue first = body.MulLoU32(McValue(phi), 12u);
    const McValue second = body.MulLoU32(McValue(phi), 12u);
    p.func.MarkInst(body.AddU32(first, second).Def());
    phi->AssignSrc(1, McBuilder::AtEnd(loop->latch).AddU32(McValue(phi), 1u));

    StrengthReductionPass pass(p.func);
    pass.Run();
    EXPECT_EQ(pass.replaced, 2u);
    uint32_t phis = 0;
    for (const McInst* inst : loop->head->Insts()) {
        phis += inst->IsPhi();
    }
    EXPECT_EQ(phis, 2u) << PrintMc(p.func);
    EXPECT_EQ(first.operand->def->GetSrc(0), second.operand->def->GetSrc(0));
    EXPECT_EQ(VerifyMc(p.func), "");
}

// The search starts from the blocks of the view's depth-first order, the last first, and never from a block that no
// routine reaches. In that order an if's join comes before its second arm, so the lone instruction of the arm is handed
// over before that of the join, although the join follows the arm in the function's list. A function without a loop
// is not searched: there is nothing to find.
TEST(CountedLoops, TheWalkStartsFromTheLastBlockOfTheDepthFirstOrder) {
    struct Recorder final : CountedLoopPass {
        using CountedLoopPass::CountedLoopPass;
        void ProcessComponent() override { heads.push_back(members[0]); }
        std::vector<const McInst*> heads;
    };
    test::McProgram p;
    const McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, nullptr);
    const McInst* inElse = McBuilder::AtEnd(branch->head->GetSucc(1)).Move(1).Def();
    const McInst* inJoin = McBuilder::AtEnd(branch->end).Move(2).Def();
    McBlock* unreached = p.func.AppendBlock();
    unreached->region = p.main;
    const McInst* lost = McBuilder::AtEnd(unreached).Move(3).Def();

    Recorder loopFree(p.func);
    loopFree.Run();
    EXPECT_TRUE(loopFree.heads.empty());

    p.func.BuildLoopSkeleton(branch->end, nullptr);
    Recorder pass(p.func);
    pass.Run();
    const auto at = [&](const McInst* inst) { return std::ranges::find(pass.heads, inst) - pass.heads.begin(); };
    ASSERT_LT(at(inJoin), std::ssize(pass.heads));
    EXPECT_LT(at(inElse), at(inJoin));
    EXPECT_EQ(at(lost), std::ssize(pass.heads));
}

}  // namespace
}  // namespace yub::sc
