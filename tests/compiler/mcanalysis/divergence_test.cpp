/*
 * Checks which branches, phis and later instructions count as divergent in two nested ifs. The
 * fixture builds the blocks with both dominator trees and one value of each kind, a lane number
 * and a constant. A test then picks which value steers the outer and which the inner branch, and
 * the analysis runs once those instructions exist. Instructions added after that run are judged
 * one at a time through an update.
 */
#include "compiler/mcanalysis/divergence.h"

#include <gtest/gtest.h>

#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// An if on `outer` whose first arm is an if on `inner`, with a phi of constants at each join.
class DivergenceTest : public testing::Test {
protected:
    DivergenceTest() {
        host.compiler.backEnd.function = &func;
        for (McBlock** block : {&head, &innerHead, &innerThen, &innerElse, &innerJoin, &otherArm, &join}) {
            *block = func.AppendBlock();
        }
        // The inner diamond is one arm of the outer one, so that arm enters at the inner head and
        // leaves from the inner join.
        Diamond(innerHead, innerThen, innerThen, innerElse, innerJoin);
        Diamond(head, innerHead, innerJoin, otherArm, join);
        McBuilder b = McBuilder::AtEnd(head);
        lane = b.EmitTo(McDst::Vector(), McOp::LaneId);
        uniform = b.Move(5);
    }

    static void Diamond(McBlock* top, McBlock* thenFirst, McBlock* thenLast, McBlock* other, McBlock* bottom) {
        top->AddEdge(thenFirst);
        top->AddEdge(other);
        thenLast->AddEdge(bottom);
        other->AddEdge(bottom);
        for (McBlock* block : {thenFirst, other, bottom}) {
            block->SetDomParent(top);
        }
        // The first block of the arm is left out: where it differs from the last, the inner
        // diamond has already given it the inner join as post-dominator.
        for (McBlock* block : {top, thenLast, other}) {
            block->SetPostDomParent(bottom);
        }
    }

    void Analyse(const McValue& outer, const McValue& inner) {
        const auto branch = [](McBlock* block, const McValue& value) {
            McBuilder b = McBuilder::AtEnd(block);
            return b.If(McOp::IfThBit1, {b.CompareU32(McCond::GreaterEqual, value, 1)});
        };
        branch(head, outer);
        innerIf = branch(innerHead, inner);
        // The phis read only constants, so any divergence they show comes from control flow and
        // not from their operands.
        innerPhi = McBuilder::AtEnd(innerJoin).Phi(McDst::Vector(4), {1, 2});
        outerPhi = McBuilder::AtEnd(join).Phi(McDst::Vector(4), {3, 4});
        // The use map must be built after the last instruction is in place and before the
        // analysis, which reads it.
        uses.Build(func);
        analysis.RunWithCurrentTrees();
    }

    test::RunningCompile host;
    McFunc func{host.compiler};
    OperandMultimap uses{host.compiler.GetPassArena()};
    DivergenceAnalysis analysis{func, uses};
    McBlock *head, *innerHead, *innerThen, *innerElse, *innerJoin, *otherArm, *join;
    McValue lane, uniform;
    McInst *innerIf, *innerPhi, *outerPhi;
};

TEST_F(DivergenceTest, ADivergentBranchReachesOnlyItsOwnJoin) {
    Analyse(uniform, lane);
    EXPECT_TRUE(analysis.IsDivergent(*innerIf));
    EXPECT_TRUE(analysis.IsDivergent(*innerPhi));
    // All lanes take the same outer arm, so they arrive at the outer join from one predecessor.
    EXPECT_FALSE(analysis.IsDivergent(*outerPhi));
}

TEST_F(DivergenceTest, ADivergentBranchReachesTheBranchesItControls) {
    Analyse(lane, uniform);
    EXPECT_TRUE(analysis.IsDivergent(*outerPhi));
    // The inner condition is uniform, but only some of the lanes reach the branch.
    EXPECT_TRUE(analysis.IsDivergent(*innerIf));
    EXPECT_TRUE(analysis.IsDivergent(*innerPhi));
}

TEST_F(DivergenceTest, ABarrierKeepsItsBlocksBranchUniform) {
    // Emitted before the analysis helper adds the branch, so the fence stands ahead of it in the
    // block.
    McBuilder::AtEnd(innerHead).EmitAs<McFenceInst>(McOp::Fence, {McDst::Empty()})->barrier = true;
    Analyse(lane, uniform);
    EXPECT_TRUE(analysis.IsDivergent(*outerPhi));
    EXPECT_FALSE(analysis.IsDivergent(*innerIf));
}

TEST_F(DivergenceTest, LaterInstructionsAreJudgedByWhatTheyRead) {
    Analyse(uniform, lane);
    const auto divergent = [&](const McValue& value) {
        analysis.Update(*value.Def());
        return analysis.IsDivergent(*value.Def());
    };
    McBuilder b = McBuilder::AtEnd(join);
    const auto mask = [&](uint64_t bits) { return b.EmitTo(McDst::LaneMask(), McOp::SMovB64, McValue::Imm64(bits)); };
    EXPECT_TRUE(divergent(b.AddU32(uniform, lane)));
    EXPECT_FALSE(divergent(b.AddU32(uniform, 1)));
    EXPECT_FALSE(divergent(b.ReadFirstLane(lane)));
    // Only the low 32 of the 64 lane bits are set, so lanes 0 to 31 read true and the rest false;
    // with all 64 set, every lane reads the same.
    EXPECT_TRUE(divergent(mask(UINT32_MAX)));
    EXPECT_FALSE(divergent(mask(UINT64_MAX)));
    EXPECT_TRUE(divergent(McBuilder::AtEnd(innerJoin).Phi(McDst::Vector(4), {5, 6})));
}

TEST_F(DivergenceTest, TheUseMapKeepsReadersInOrder) {
    McInst* add = McBuilder::AtEnd(join).AddU32(lane, lane).Def();
    Analyse(lane, uniform);
    // Three uses: the outer branch's compare and both operands of the add. Removing one leaves
    // two, the add's second operand last.
    ASSERT_TRUE(uses.HasMoreThan(lane.operand, 2));
    uses.RemoveUse(lane.operand, {add, 0});
    EXPECT_EQ(uses.UsesOf(lane.operand).back(), (McUse{add, 1}));
    EXPECT_FALSE(uses.HasMoreThan(lane.operand, 2));
    EXPECT_FALSE(uses.AnyDstHasUse(*add));
}

}  // namespace
}  // namespace yub::sc
