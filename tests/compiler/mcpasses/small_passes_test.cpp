#include <gtest/gtest.h>

#include "compiler/mcpasses/branch_ranges.h"
#include "compiler/mcpasses/dead_code.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "compiler/mcpasses/float_mode.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

TEST(DeadCode, ReadersSeeThroughCopiesAndKeepTheirMeaning) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue pair = p.Input(McDst::Vector(8));
    const McValue negated = p.b.Move(x.Neg());
    const McValue merged = p.b.Merge({negated, pair.Hi()});
    const McValue wide = p.b.Move(pair.Neg());
    const McValue byte = p.b.Move(x.Byte(1));
    const std::pair<McValue, McValue> cases[] = {
        {negated.Neg(), x},       {negated.Abs(), x.Abs()},     {merged.Lo(), x.Neg()},
        {merged.Hi(), pair.Hi()}, {wide.Lo(), pair.Lo()},       {wide.Hi(), pair.Hi().Neg()},
        {byte, x.Byte(1)},        {byte.Byte(1), byte.Byte(1)}, {p.b.Move(2.0f).Neg(), -2.0f},
    };
    std::vector<McInst*> readers;
    for (const auto& [read, expected] : cases) {
        p.func.MarkInst(readers.emplace_back(p.b.AddF32(read, x).Def()));
    }
    const McInst* unread = p.b.MulF32(x, x).Def();

    EXPECT_TRUE(EliminateDeadCode(p.func));
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_TRUE(readers[i]->Src(0) == cases[i].second) << i << ": " << PrintMc(*readers[i]);
    }
    EXPECT_FALSE(unread->IsLive() || merged.Def()->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_FALSE(EliminateDeadCode(p.func));
}

TEST(DeadCode, APhiStaysOnlyIfItMergesTwoValues) {
    test::McProgram p;
    const McValue pair = p.Input(McDst::Vector(8));
    McBuilder join = McBuilder::AtEnd(p.func.BuildIfElseSkeleton(p.body, nullptr)->end);
    McInst* single = join.Phi(McDst::Scalar(), {pair.Lo(), pair.Lo()});
    McInst* twoSlices = join.Phi(McDst::Vector(), {pair.Lo(), pair.Hi()});
    p.func.MarkInst(join.AddU32(single, twoSlices).Def());

    EliminateDeadCode(p.func);
    EXPECT_FALSE(single->IsLive());
    EXPECT_TRUE(twoSlices->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
}

McInst* AddRounded(McBlock* block, McRounding rounding) {
    McBuilder b = McBuilder::AtEnd(block);
    b.AddF32(1.0f, 2.0f);
    b.LastVop()->roundMode = rounding;
    b.LastVop()->denormMode = DenormMode::Any;
    return b.Last();
}

TEST(FloatModes, AnArmInheritsTheModeOfTheArmThatRanBeforeIt) {
    test::McProgram p;
    const McValue condition = p.Input(McDst::LaneMask());
    const McInst* first = AddRounded(p.body, McRounding::NearestEven);
    McBlock* head = p.func.BuildIfElseSkeleton(p.body, nullptr)->head;
    McBuilder::AtEnd(head).If(McOp::IfThBit1, {condition});
    const McInst* inThen = AddRounded(head->GetSucc(0), McRounding::TowardZero);
    AddRounded(head->GetSucc(0), McRounding::TowardZero);
    const McInst* inElse = AddRounded(head->GetSucc(1), McRounding::NearestEven);
    LowerExecMask(p.func);

    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u);
    EXPECT_FALSE(first->Prev());
    EXPECT_EQ(inThen->Prev()->SrcImm(1) & 3, 3u);
    EXPECT_EQ(inElse->Prev()->SrcImm(1) & 3, 0u);
}

TEST(FloatModes, ALoopThatChangesTheModeSetsItInEveryIteration) {
    test::McProgram p;
    McBlock* loopBody = p.func.BuildLoopSkeleton(p.body, nullptr)->head->GetSucc(0);
    AddRounded(loopBody, McRounding::NearestEven);
    AddRounded(loopBody, McRounding::TowardZero);
    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u);
}

TEST(BranchRanges, OnlyAFarBranchGetsRegisters) {
    test::McProgram p;
    McBlock* head = p.func.BuildIfElseSkeleton(p.body, nullptr)->head;
    for (int i = 0; i < 4100; ++i) {
        McBuilder::AtEnd(head->GetSucc(0)).Move(i);
    }
    const McInst* far = McBuilder::AtEnd(head).Branch(McOp::SBranch, head->GetSucc(1));
    const McInst* near = McBuilder::AtEnd(head->GetSucc(0)).Branch(McOp::SBranch, head->region->end);

    EXPECT_TRUE(WidenFarBranches(p.func));
    EXPECT_EQ(far->GetDstKind(), McOperandKind::VirtualScalar);
    EXPECT_EQ(near->GetDstKind(), McOperandKind::None);
}

}  // namespace
}  // namespace yub::sc
