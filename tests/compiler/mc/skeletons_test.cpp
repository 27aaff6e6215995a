#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

TEST(Skeletons, AStraightEdgeNeedsNoSplit) {
    test::McProgram p;
    McInst* first = p.b.Move(1).Def();
    EXPECT_EQ(p.func.SplitBlock(p.body, first), p.body);
    EXPECT_EQ(p.func.SplitBlock(p.entry, nullptr), p.body);
}

TEST(Skeletons, ALoopIsLeftByItsBreaks) {
    test::McProgram p;
    const McValue before = p.b.Move(1);
    McInst* after = p.b.Move(before).Def();
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, after);
    const McBreakIfRegion* first = p.func.BuildBreakIf(loop, loop->head->GetSucc(0));
    EXPECT_EQ(loop->end->dom.parent, first->head->GetSucc(0));
    p.func.BuildBreakIf(loop, first->end);

    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_EQ(loop->end->dom.parent, first->head);
    EXPECT_EQ(loop->CountExits(), 2u);
    EXPECT_EQ(loop->end->GetSucc(0), after->Block());
    EXPECT_EQ(first->end->LoopDepth(), 1u);
    EXPECT_EQ(after->Block()->LoopDepth(), 0u);
}

TEST(Skeletons, TheTailOfABlockKeepsTheRolesOfItsEnd) {
    test::McProgram p;
    McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, p.b.Move(1).Def());
    McBlock* oldHead = branch->head;
    McBlock* newHead = p.func.SplitBlock(oldHead, nullptr);
    EXPECT_EQ(branch->head, newHead);
    EXPECT_EQ(oldHead->region, p.main);
    EXPECT_EQ(branch->end->dom.parent, newHead);

    McBuilder b = McBuilder::AtEnd(p.exit);
    b.Move(1);
    McInst* last = b.Move(2).Def();
    EXPECT_EQ(p.func.BuildIfElseSkeleton(p.exit, last)->parent, p.main);
    EXPECT_EQ(p.func.ExitBlock(), last->Block());
    EXPECT_EQ(VerifyMc(p.func), "");
}

}  // namespace
}  // namespace yub::sc
