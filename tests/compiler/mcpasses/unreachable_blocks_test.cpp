/*
 * Runs two clean-ups of the block graph on small hand-built programs: the removal of blocks
 * outside a given set of reachable ones, and the removal of the edge that leads from a loop's head
 * straight to its exit. Each test builds its regions with the skeleton helpers, adds branches and
 * phis, and then checks edges, phi sources and regions together, since an edge and the phi entry
 * that belongs to it have to go in step. The reachable set is filled in by hand and indexed by
 * block number, so no value numbering runs here.
 */
#include <algorithm>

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
    // The else value comes first, so the entry that survives has to move from slot 1 to slot 0.
    // Dropping the last entry instead would leave elseValue and fail the check below.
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
    // Nothing is left to prune, because the removal has already dealt with the if that lost its
    // branch.
    EXPECT_FALSE(p.func.PruneRegionTree());
}

// What goes when value numbering finds the arms of an if, or only its end, unreachable: with both arms the header's
// branch goes and the if with it; the end of an if whose header and arms run stays while the if needs it, with no
// edges left.
TEST(UnreachableBlocks, AnIfKeepsItsEndWhileItsHeaderRuns) {
    for (const bool armsDead : {true, false}) {
        SCOPED_TRACE(armsDead);
        test::McProgram p;
        McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBlock* head = region->head;
        McBlock* arms[] = {head->GetSucc(0), head->GetSucc(1)};
        McBlock* join = region->end;
        McBlock* after = join->GetSucc(0);
        const McInst* test = McBuilder::AtEnd(head).If(McOp::IfThBit1, {p.Input(McDst::LaneMask())});

        BitVector reachable(p.compiler.GetPassArena(), p.func.BlockNumberLimit());
        for (const McBlock* block : p.func.Blocks()) {
            // The join is out of the set in both rounds, the arms only in the first.
            if (block != join && !(armsDead && (block == arms[0] || block == arms[1]))) {
                reachable.SetBit(block->Number());
            }
        }
        EXPECT_TRUE(p.func.RemoveUnreachableBlocks(reachable));
        const auto inFunc = [&](const McBlock* block) { return std::ranges::count(p.func.Blocks(), block) == 1; };
        EXPECT_EQ(inFunc(arms[0]) && inFunc(arms[1]), !armsDead);
        EXPECT_EQ(head->LastInst() == test, !armsDead);
        EXPECT_EQ(inFunc(join), !armsDead);
        EXPECT_EQ(after->NumPreds(), 0u);
        if (!armsDead) {
            EXPECT_EQ(join->NumPreds() + join->NumSuccs(), 0u);
            EXPECT_EQ(join->region, region);
            EXPECT_EQ(arms[0]->NumSuccs() + arms[1]->NumSuccs(), 0u);
        }
    }
}

// A loop left by one break has no use for the edge from its head to its exit; with none or two it keeps it.
TEST(LoopSkipEdges, GoOnlyFromALoopWithOneBreak) {
    for (const uint32_t breaks : {0u, 1u, 2u}) {
        SCOPED_TRACE(breaks);
        test::McProgram p;
        const McValue leave = p.Input(McDst::LaneMask());
        const McValue left = p.Input();
        const McValue skipped = p.Input();
        McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        McBlock* head = loop->head;
        McBlock* at = head->GetSucc(0);
        McBlock* lastLeave = nullptr;
        for (uint32_t i = 0; i < breaks; ++i) {
            McBreakIfRegion* exit = p.func.BuildBreakIf(loop, at);
            McBuilder::AtEnd(exit->head).If(McOp::IfThBit1, {leave});
            lastLeave = exit->head->GetSucc(0);
            at = exit->end;
        }
        // Added after the breaks, this edge is the last way into the exit, and the phi's sources
        // follow the same order: one left for each break, then skipped.
        head->AddEdge(loop->end);
        McInst* phi = McBuilder::AtEnd(loop->end).Phi(McDst::Vector(), {});
        for (uint32_t i = 0; i < breaks; ++i) {
            phi->AppendSrc(left);
        }
        phi->AppendSrc(skipped);

        EXPECT_EQ(p.func.RemoveLoopSkipEdges(), breaks == 1);
        EXPECT_EQ(head->NumSuccs(), breaks == 1 ? 1u : 2u);
        // With 0, 1 and 2 breaks the exit ends up with 1, 1 and 3 predecessors.
        EXPECT_EQ(loop->end->NumPreds(), breaks + (breaks == 1 ? 0u : 1u));
        EXPECT_EQ(phi->NumSrcs(), loop->end->NumPreds());
        EXPECT_EQ(phi->GetSrc(phi->NumSrcs() - 1), (breaks == 1 ? left : skipped).operand);
        // With the skip edge gone the exit is reached through the break alone, so its dominator
        // has to be the block that leaves the loop there.
        if (breaks == 1) {
            EXPECT_EQ(loop->end->dom.parent, lastLeave);
        }
    }
}

}  // namespace
}  // namespace yub::sc
