/*
 * Builds loops, ifs and breaks into a small program and checks the graph that results: edges,
 * dominators, regions and loop depths. Each test makes its own McProgram, whose builder fills the
 * body block, and then has the function split that block at an instruction and put the new shape
 * into the gap. Later steps start from blocks that earlier ones returned, so their order matters.
 */
#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

TEST(Skeletons, AStraightEdgeNeedsNoSplit) {
    test::McProgram p;
    McInst* first = p.b.Move(1).Def();
    // Nothing stands before the first instruction, so the block itself is returned and no empty
    // one is left in front. A null instruction means the end of the block; the entry already runs
    // straight into the body, which therefore serves as its tail.
    EXPECT_EQ(p.func.SplitBlock(p.body, first), p.body);
    EXPECT_EQ(p.func.SplitBlock(p.entry, nullptr), p.body);
}

TEST(Skeletons, ALoopIsLeftByItsBreaks) {
    test::McProgram p;
    const McValue before = p.b.Move(1);
    McInst* after = p.b.Move(before).Def();
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, after);
    const McBreakIfRegion* first = p.func.BuildBreakIf(loop, loop->head->GetSucc(0));
    // With one break, the arm that breaks is the only way out and dominates the end. This has to
    // be checked before the second break is added.
    EXPECT_EQ(loop->end->dom.parent, first->head->GetSucc(0));
    // The second break goes on the path that the first didn't take. The two ways out then part at
    // the head of the first break, which becomes the dominator of the end.
    p.func.BuildBreakIf(loop, first->end);

    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_EQ(loop->end->dom.parent, first->head);
    EXPECT_EQ(loop->CountExits(), 2u);
    EXPECT_EQ(loop->end->GetSucc(0), after->Block());
    EXPECT_EQ(first->end->LoopDepth(), 1u);
    EXPECT_EQ(after->Block()->LoopDepth(), 0u);
}

TEST(Skeletons, ALoopAndAnIfGetTheirEdgesDominatorsAndRegions) {
    test::McProgram p;
    // Set before the split, so that the new block can be seen to inherit it.
    p.body->flags.Set(McBlockFlag::WholeQuad, true);
    p.b.Move(1);
    McInst* moved = p.b.Move(2).Def();
    moved->sourcePos = {7, 3};
    const McInst* after = p.b.Move(3).Def();
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, moved);
    McBlock* next = moved->Block();
    EXPECT_NE(next, p.body);
    EXPECT_EQ(next->sourcePos, moved->sourcePos);
    EXPECT_EQ(moved->Next(), after);
    EXPECT_TRUE(next->flags.Has(McBlockFlag::WholeQuad));
    EXPECT_EQ(loop->depth, 1u);
    EXPECT_EQ(loop->head->GetPred(0), p.body);
    EXPECT_EQ(loop->head->GetPred(1), loop->latch);
    EXPECT_EQ(loop->latch->NumSuccs(), 1u);
    EXPECT_EQ(loop->latch->GetSucc(0), loop->head);
    // A new loop has no break, so nothing reaches its end and the end has no dominator yet,
    // although its edge to the following block is already in place.
    EXPECT_EQ(loop->end->NumPreds(), 0u);
    EXPECT_EQ(loop->end->GetSucc(0), next);
    EXPECT_EQ(loop->end->dom.parent, nullptr);

    // A null instruction puts the branch at the end of the loop's inner block.
    McIfRegion* branch = p.func.BuildIfElseSkeleton(loop->head->GetSucc(0), nullptr);
    EXPECT_EQ(branch->parent, loop);
    McBlock* head = branch->head;
    ASSERT_EQ(head->NumSuccs(), 2u);
    McBlock* thenArm = head->GetSucc(0);
    McBlock* elseArm = head->GetSucc(1);
    EXPECT_EQ(thenArm->GetSucc(0), branch->end);
    EXPECT_EQ(elseArm->GetSucc(0), branch->end);
    EXPECT_EQ(elseArm->dom.parent, head);
    // Either arm can lead to the join, so neither dominates it and the head does.
    EXPECT_EQ(branch->end->dom.parent, head);
    EXPECT_EQ(branch->end->LoopDepth(), 1u);
    for (McBlock* block : {head, thenArm, elseArm, branch->end}) {
        EXPECT_EQ(block->region, branch);
    }
}

TEST(Skeletons, TheTailOfABlockKeepsTheRolesOfItsEnd) {
    test::McProgram p;
    McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, p.b.Move(1).Def());
    McBlock* oldHead = branch->head;
    // Unlike the entry above, this block ends in two edges, so the split makes a new block, which
    // takes them over together with the role of head.
    McBlock* newHead = p.func.SplitBlock(oldHead, nullptr);
    EXPECT_EQ(branch->head, newHead);
    EXPECT_EQ(oldHead->region, p.main);
    EXPECT_EQ(branch->end->dom.parent, newHead);

    McBuilder b = McBuilder::AtEnd(p.exit);
    b.Move(1);
    McInst* last = b.Move(2).Def();
    // Splitting the exit block makes its tail the function's new exit.
    EXPECT_EQ(p.func.BuildIfElseSkeleton(p.exit, last)->parent, p.main);
    EXPECT_EQ(p.func.ExitBlock(), last->Block());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// The call at the end of a block goes with the tail, and so does the callee's note of where it is called.
TEST(Skeletons, ACallSiteGoesWithTheTailOfItsBlock) {
    test::McProgram p;
    p.b.Move(1);
    McInst* second = p.b.Move(2).Def();
    McRoutine* callee = p.func.GetArena().New<McRoutine>(p.exit, p.exit);
    p.body->LinkCallSite(callee);
    McBlock* tail = p.func.SplitBlock(p.body, second);
    // The split must be a real one for the checks below to mean anything; the first move stays
    // behind and ensures that.
    ASSERT_NE(tail, p.body);
    EXPECT_EQ(tail->Callee(), callee);
    EXPECT_EQ(p.body->Callee(), nullptr);
    // The tail has to replace the old block in the list, not join it, and the size is asserted
    // before the element is read.
    ASSERT_EQ(callee->callSites.Size(), 1u);
    EXPECT_EQ(callee->callSites[0], tail);
}

}  // namespace
}  // namespace yub::sc
