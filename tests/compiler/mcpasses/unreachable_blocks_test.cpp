#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// An if whose else arm value numbering found unreachable.
TEST(UnreachableBlocks, ADeadArmGoesWithItsBranchAndItsPhiEntries) {
    test::McProgram p;
    const McValue condition = p.Input(McDst::LaneMask());
    const McValue x = p.Input();
    McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBlock* head = region->head;
    McBlock* thenArm = head->GetSucc(0);
    McBlock* elseArm = head->GetSucc(1);
    McBlock* join = region->end;
    McInst* test = McBuilder::AtEnd(head).If(McOp::IfThBit1, {condition});
    const McValue thenValue = McBuilder::AtEnd(thenArm).AddF32(x, 1.0f);
    const McValue elseValue = McBuilder::AtEnd(elseArm).MulF32(x, 2.0f);
    McInst* phi = McBuilder::AtEnd(join).Phi(McDst::Vector(), {elseValue, thenValue});
    p.func.MarkInst(phi);

    BitVector reachable(p.compiler.GetPassArena(), p.func.BlockNumberLimit());
    for (const McBlock* block : p.func.Blocks()) {
        if (block != elseArm) {
            reachable.SetBit(block->Number());
        }
    }
    EXPECT_TRUE(p.func.RemoveUnreachableBlocks(reachable));
    EXPECT_FALSE(p.func.IsMarked(test));
    EXPECT_EQ(head->NumSuccs(), 1u);
    EXPECT_EQ(join->NumPreds(), 1u);
    ASSERT_EQ(phi->NumSrcs(), 1u);
    EXPECT_EQ(phi->GetSrc(0), thenValue.operand);
    for (const McBlock* block : p.func.Blocks()) {
        EXPECT_NE(block, elseArm);
        EXPECT_NE(block->region, region) << "the if has no header branch left";
    }
    EXPECT_FALSE(p.func.PruneRegionTree());
}

}  // namespace
}  // namespace yub::sc
