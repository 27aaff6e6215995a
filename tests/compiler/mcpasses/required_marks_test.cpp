#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// A vertex shader whose position export lies in the then-arm of an if, and reads a value of the body.
struct PositionInAnArm {
    PositionInAnArm() {
        const McValue condition = p.Input(McDst::LaneMask());
        input = p.Input();
        read = p.b.AddF32(input, 1.0f).Def();
        unrelated = p.b.MulF32(input, 2.0f).Def();
        p.func.MarkInst(unrelated);
        McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
        test = McBuilder::AtEnd(region->head).If(McOp::IfThBit1, {condition});
        McBuilder arm = McBuilder::AtEnd(region->head->GetSucc(0));
        McInst* export_ = arm.EmitInst(McOp::Exp, {McDst::Fixed(McOperandKind::PositionTarget)}, {McValue(read)});
        p.func.MarkInst(export_);
        root = export_;
    }

    test::McProgram p{15, ShaderStage::Vertex};
    McValue input;
    McInst* read = nullptr;
    McInst* unrelated = nullptr;
    McInst* test = nullptr;
    McInst* root = nullptr;
};

TEST(RequiredMarks, ReachTheSourcesAndTheBranchThatDecidesWhetherTheRootRuns) {
    PositionInAnArm s;
    s.p.func.MarkRequiredInsts();
    for (const McInst* inst : {s.root, s.read, s.input.Def(), s.test}) {
        EXPECT_TRUE(inst->Has(McFlag::Required)) << PrintMc(*inst);
    }
    EXPECT_FALSE(s.unrelated->Has(McFlag::Required));
    EXPECT_TRUE(s.root->Block()->flags.Has(McBlockFlag::Required));
}

// The extra roots are followed as they are, and the marks of a second run change nothing.
TEST(RequiredMarks, ExtraRootsAreFollowedAndAnotherRunAddsNothing) {
    PositionInAnArm s;
    s.p.func.UnmarkInst(s.root);
    s.p.func.extraRoots.PushBack(s.unrelated);
    s.p.func.MarkRequiredInsts();
    EXPECT_TRUE(s.input.Def()->Has(McFlag::Required));
    EXPECT_FALSE(s.read->Has(McFlag::Required));
    EXPECT_FALSE(s.test->Has(McFlag::Required));
    s.p.func.MarkRequiredInsts();
    EXPECT_FALSE(s.test->Has(McFlag::Required));
}

// How often a root in a loop runs depends on the way out of the loop: the block that leaves it is required, and
// through it the branch that decides to leave; what the loop does not need stays unmarked.
TEST(RequiredMarks, ARootInALoopRequiresTheWayOutAndItsBranch) {
    test::McProgram p{15, ShaderStage::Vertex};
    const McValue leave = p.Input(McDst::LaneMask());
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
    McBreakIfRegion* exit = p.func.BuildBreakIf(loop, loop->head->GetSucc(0));
    McInst* test = McBuilder::AtEnd(exit->head).If(McOp::IfThBit1, {leave});
    McBlock* leaving = exit->head->GetSucc(0);
    McBuilder rest = McBuilder::AtEnd(exit->end);
    McInst* root = rest.EmitInst(McOp::Exp, {McDst::Fixed(McOperandKind::PositionTarget)}, {1.0f});
    const McInst* unread = McBuilder::AtEnd(loop->end).MulF32(2.0f, 3.0f).Def();
    p.func.MarkInst(root);

    p.func.MarkRequiredInsts();
    EXPECT_TRUE(leaving->flags.Has(McBlockFlag::Required));
    EXPECT_TRUE(test->Has(McFlag::Required));
    EXPECT_TRUE(leave.Def()->Has(McFlag::Required));
    EXPECT_FALSE(unread->Has(McFlag::Required));
}

}  // namespace
}  // namespace yub::sc
