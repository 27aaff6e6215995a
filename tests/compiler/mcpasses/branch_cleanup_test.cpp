#include <gtest/gtest.h>

#include "compiler/mcpasses/cleanup/branch_cleanup.h"
#include "compiler/mcpasses/cleanup/skip_branch_fill.h"
#include "compiler/mcpasses/exec/exec_cleanup.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

const McDst kExec = McDst::Fixed(McOperandKind::Exec);

// The body ends in a write of EXEC and an s_cbranch_execz over the arm laid out after it, which runs on into the
// target.
struct SkippedArm {
    explicit SkippedArm(McOp maskWrite) {
        p.func.MoveBlockAfter(p.body, arm);
        p.func.MoveBlockAfter(arm, target);
        p.body->RemoveEdge(p.exit);
        p.body->AddEdge(arm);
        p.body->AddEdge(target);
        arm->AddEdge(target);
        target->AddEdge(p.exit);
        arm->region = target->region = p.main;
        const McValue mask = p.Input(McDst::LaneMask());
        x = p.Input();
        if (maskWrite == McOp::VCmpxF32) {
            write = p.b.EmitInst(maskWrite, {kExec}, {x, 1.0f});
        } else {
            write = p.b.EmitInst(maskWrite, {kExec}, {McValue(mask), McValue(mask)});
        }
        branch = p.b.Branch(McOp::SCbranchExecz, target, McValue(write->GetDst()));
    }

    std::vector<const McInst*> Moved() const {
        std::vector<const McInst*> moved;
        for (const McInst* inst = write->Next(); inst != branch; inst = inst->Next()) {
            moved.push_back(inst);
        }
        return moved;
    }

    test::McProgram p;
    McBlock* arm = p.func.AppendBlock();
    McBlock* target = p.func.AppendBlock();
    McBuilder inArm = McBuilder::AtEnd(arm);
    McValue x;
    McInst* write = nullptr;
    McInst* branch = nullptr;
};

TEST(SkipBranchFill, MovesVectorAluWorkOfTheArmBetweenTheMaskWriteAndTheBranch) {
    struct Case {
        const char* what;
        McOp maskWrite;
        uint32_t armAdds;
        uint32_t moved;
    };
    constexpr Case kCases[] = {
        {"vector compare, seven adds", McOp::VCmpxF32, 7, 5},
        {"scalar write", McOp::SAndB64, 3, 1},
        {"vector compare, two adds", McOp::VCmpxF32, 2, 2},
    };
    for (const Case& c : kCases) {
        SkippedArm s(c.maskWrite);
        std::vector<const McInst*> adds;
        for (uint32_t i = 0; i < c.armAdds; ++i) {
            adds.push_back(s.inArm.AddF32(s.x, static_cast<float>(i)).Def());
        }
        EXPECT_EQ(FillExecSkipLatency(s.p.func), c.moved) << c.what;
        EXPECT_EQ(s.Moved(), std::vector(adds.begin(), adds.begin() + c.moved)) << c.what;
        EXPECT_EQ(s.branch->Block(), s.p.body);
    }
}

// Nothing that would change anything with no lane left may run where the branch skips the arm.
TEST(SkipBranchFill, LeavesWhatWritesScalarsOrAllLanesAndArmsWithOtherWaysIn) {
    const auto scalarMove = [](SkippedArm& s) { s.inArm.ScalarMove(7); };
    const auto carryToVcc = [](SkippedArm& s) {
        s.inArm.EmitInst(McOp::VAddCoU32, {McDst::Vector()}, {s.x, McValue(1u)});
    };
    const auto laneWrite = [](SkippedArm& s) {
        s.inArm.EmitInst(McOp::VWritelaneB32, {McDst::Vector()}, {s.x, McValue(0u)});
    };
    const auto readFirstLane = [](SkippedArm& s) { s.inArm.ReadFirstLane(s.x); };
    const auto secondWayIn = [](SkippedArm& s) {
        s.inArm.AddF32(s.x, s.x);
        s.p.entry->AddEdge(s.arm);
    };
    for (const auto& arrange : std::initializer_list<void (*)(SkippedArm&)>{+scalarMove, +carryToVcc, +laneWrite,
                                                                            +readFirstLane, +secondWayIn}) {
        SkippedArm s(McOp::VCmpxF32);
        arrange(s);
        EXPECT_EQ(FillExecSkipLatency(s.p.func), 0u);
    }
}

TEST(SkipBranchFill, LooksThroughAnEmptyBlockWithOneWayInAndNeedsAMaskWrite) {
    SkippedArm s(McOp::SAndB64);
    McBlock* between = s.p.func.SplitBlock(s.arm, nullptr);
    ASSERT_NE(between, s.arm);
    const McInst* add = McBuilder::AtEnd(between).AddF32(s.x, s.x).Def();
    EXPECT_EQ(FillExecSkipLatency(s.p.func), 1u);
    EXPECT_EQ(add->Block(), s.p.body);

    SkippedArm noWrite(McOp::SAndB64);
    noWrite.inArm.AddF32(noWrite.x, noWrite.x);
    McBuilder::Before(noWrite.branch).AddF32(noWrite.x, noWrite.x);
    EXPECT_EQ(FillExecSkipLatency(noWrite.p.func), 0u);
}

uint32_t CountBranches(const McFunc& func) {
    uint32_t count = 0;
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            count += inst->IsBranch();
        }
    }
    return count;
}

// A chain of blocks laid out in a row that only jump on leaves the wave falling through, and no edge list changes.
TEST(BranchCleanup, ThreadsThroughJumpOnlyBlocksAndDeletesWhatFallsThrough) {
    test::McProgram p;
    McBlock* hop = p.func.NewBlockAfter(p.body);
    McBlock* empty = p.func.NewBlockAfter(hop);
    McBlock* last = p.func.NewBlockAfter(empty);
    p.body->RemoveEdge(p.exit);
    p.body->AddEdge(hop);
    hop->AddEdge(empty);
    empty->AddEdge(last);
    last->AddEdge(p.exit);
    for (McBlock* block : {hop, empty, last}) {
        block->region = p.main;
    }
    const McInst* first = p.b.Branch(McOp::SBranch, hop);
    McBuilder::AtEnd(hop).Branch(McOp::SBranch, empty);
    const McInst* kept = McBuilder::AtEnd(last).AddF32(1.0f, 2.0f).Def();

    EXPECT_EQ(CleanUpBranches(p.func), 2u);
    EXPECT_EQ(CountBranches(p.func), 0u);
    EXPECT_TRUE(kept->IsLive());
    EXPECT_FALSE(first->IsLive());
    ASSERT_EQ(p.body->NumSuccs(), 1u);
    EXPECT_EQ(p.body->GetSucc(0), hop);
}

TEST(BranchCleanup, ABranchWithRegistersForTheLongFormLeavesThemDefined) {
    test::McProgram p;
    McInst* branch = p.b.Branch(McOp::SBranch, p.exit);
    McOperand* address = branch->SetDst(0, McOperandKind::ScalarReg, 6, 8);
    EXPECT_EQ(CleanUpBranches(p.func), 1u);
    ASSERT_TRUE(p.body->LastInst());
    EXPECT_TRUE(p.body->LastInst()->Is(McOp::Undefined));
    EXPECT_EQ(p.body->LastInst()->GetDst(), address);
}

// Two blocks that jump to each other end the threading walk at the cycle.
TEST(BranchCleanup, ABranchCycleStopsTheThreading) {
    test::McProgram p;
    McBlock* a = p.func.NewBlockAfter(p.exit);
    McBlock* b = p.func.NewBlockAfter(a);
    a->region = b->region = p.main;
    McBuilder::AtEnd(a).Branch(McOp::SBranch, b);
    McBuilder::AtEnd(b).Branch(McOp::SBranch, a);
    McInst* into = McBuilder::AtEnd(p.entry).Branch(McOp::SBranch, a);
    CleanUpBranches(p.func);
    EXPECT_TRUE(into->SrcBlock(0) == a || into->SrcBlock(0) == b);
}

// A conditional branch over a block that only jumps, to the block right after that one.
TEST(BranchCleanup, InvertsAConditionalBranchOverAnSBranch) {
    test::McProgram p;
    McBlock* jump = p.func.NewBlockAfter(p.body);
    McBlock* over = p.func.NewBlockAfter(jump);
    McBlock* far = p.func.AppendBlock();
    p.body->RemoveEdge(p.exit);
    p.body->AddEdge(jump);
    p.body->AddEdge(over);
    jump->AddEdge(far);
    over->AddEdge(p.exit);
    for (McBlock* block : {jump, over, far}) {
        block->region = p.main;
    }
    McBuilder::AtEnd(over).AddF32(1.0f, 2.0f);
    McBuilder::AtEnd(far).AddF32(3.0f, 4.0f);
    const McValue vcc = p.b.EmitTo(McDst::Fixed(McOperandKind::Vcc), McOp::SMovB64, p.Input(McDst::LaneMask()));
    McInst* branch = p.b.Branch(McOp::SCbranchVccz, over, vcc);
    McBuilder::AtEnd(jump).Branch(McOp::SBranch, far);

    EXPECT_EQ(CleanUpBranches(p.func), 1u);
    EXPECT_TRUE(branch->Is(McOp::SCbranchVccnz));
    EXPECT_EQ(branch->SrcBlock(0), far);
    EXPECT_TRUE(jump->Empty());
}

// An if lowered for a divergent condition, its then-arm holding `thenAdds` vector adds.
struct LoweredIf {
    explicit LoweredIf(uint32_t thenAdds, bool keepSkip = false) {
        const McValue condition = p.Input(McDst::LaneMask());
        McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
        region->keepSkip = keepSkip;
        head = region->head;
        McBuilder::AtEnd(head).If(McOp::IfThBit1, {condition});
        McBuilder arm = McBuilder::AtEnd(head->GetSucc(0));
        for (uint32_t i = 0; i < thenAdds; ++i) {
            arm.AddF32(static_cast<float>(i), 1.0f);
        }
        McBuilder::AtEnd(head->GetSucc(1)).AddF32(2.0f, 3.0f);
        LowerExecMask(p.func);
        CleanUpExec(p.func, ExecCleanupMode::AfterAllocation);
    }

    bool HeadSkips() const { return head->LastInst() && head->LastInst()->Is(McOp::SCbranchExecz); }

    test::McProgram p;
    McBlock* head = nullptr;
};

TEST(BranchCleanup, AShortArmRunsWithoutLanesInsteadOfBeingSkipped) {
    struct Case {
        uint32_t thenAdds;
        bool keepSkip;
        bool skips;
    };
    for (const Case c : {Case{1, false, false}, Case{4, false, false}, Case{5, false, true}, Case{2, true, true}}) {
        LoweredIf lowered(c.thenAdds, c.keepSkip);
        ASSERT_TRUE(lowered.HeadSkips());
        CleanUpBranches(lowered.p.func);
        EXPECT_EQ(lowered.HeadSkips(), c.skips) << c.thenAdds << " adds";
        EXPECT_EQ(VerifyMc(lowered.p.func), "");
    }
}

}  // namespace
}  // namespace yub::sc
