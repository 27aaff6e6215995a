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

// Threading the jump to a latch that only jumps back to its head marks the loop, whose test then stays where it is.
TEST(BranchCleanup, ThreadingAJumpToTheLatchMarksTheLoop) {
    test::McProgram p;
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
    McBlock* body = loop->head->GetSucc(0);
    McBuilder::AtEnd(body).AddF32(1.0f, 2.0f);
    const McInst* toLatch = McBuilder::AtEnd(body).Branch(McOp::SBranch, loop->latch);
    McBuilder::AtEnd(loop->latch).Branch(McOp::SBranch, loop->head);
    ASSERT_FALSE(loop->backEdgeThreaded);
    CleanUpBranches(p.func);
    EXPECT_EQ(toLatch->SrcBlock(0), loop->head) << PrintMc(p.func);
    EXPECT_TRUE(loop->backEdgeThreaded);
}

// A jump whose long form has registers of its own keeps them: a branch that has none is not led through it, where
// those registers may be live; a branch that has its own is, and keeps its own.
TEST(BranchCleanup, ABranchIsNotThreadedThroughOneWithRegistersThatItLacks) {
    for (const bool ownRegisters : {false, true}) {
        test::McProgram p;
        McBuilder::AtEnd(p.exit).AddF32(1.0f, 2.0f);
        McBlock* hop = p.func.NewBlockAfter(p.exit);
        McBlock* target = p.func.NewBlockAfter(hop);
        hop->region = target->region = p.main;
        McBuilder::AtEnd(target).AddF32(3.0f, 4.0f);
        McBuilder::AtEnd(hop).Branch(McOp::SBranch, target)->SetDst(0, McOperandKind::ScalarReg, 6, 8);
        McInst* branch = p.b.Branch(McOp::SBranch, hop);
        const McOperand* own = ownRegisters ? branch->SetDst(0, McOperandKind::ScalarReg, 10, 8) : nullptr;
        CleanUpBranches(p.func);
        ASSERT_TRUE(branch->IsLive());
        EXPECT_EQ(branch->SrcBlock(0), ownRegisters ? target : hop) << PrintMc(p.func);
        if (own) {
            EXPECT_EQ(branch->GetDst(0), own);
        } else {
            EXPECT_EQ(branch->GetDstKind(0), McOperandKind::None);
        }
    }
}

// A conditional branch over a block that only jumps, to the block right after that one.
// The wave that the inverted branch lets fall past the emptied block must come to the old target without running
// anything: straight away, through an empty block, or through a block that only jumps there.
TEST(BranchCleanup, InvertsAConditionalBranchOverAnSBranch) {
    enum class Between { Nothing, EmptyBlock, JumpThere, JumpThereWithRegisters, Work };
    for (const Between between :
         {Between::Nothing, Between::EmptyBlock, Between::JumpThere, Between::JumpThereWithRegisters, Between::Work}) {
        SCOPED_TRACE(static_cast<int>(between));
        test::McProgram p;
        McBlock* jump = p.func.NewBlockAfter(p.body);
        McBlock* on = between == Between::Nothing ? nullptr : p.func.NewBlockAfter(jump);
        McBlock* far = p.func.AppendBlock();
        McBlock* over = p.func.AppendBlock();
        p.body->RemoveEdge(p.exit);
        p.body->AddEdge(jump);
        p.body->AddEdge(over);
        jump->AddEdge(far);
        over->AddEdge(p.exit);
        for (McBlock* block : {jump, on, over, far}) {
            if (block) {
                block->region = p.main;
            }
        }
        if (on) {
            on->AddEdge(over);
        }
        if (between == Between::Nothing || between == Between::EmptyBlock) {
            p.func.MoveBlockAfter(on ? on : jump, over);
        }
        McBuilder inOn = on ? McBuilder::AtEnd(on) : p.b;
        if (between == Between::JumpThere) {
            inOn.Branch(McOp::SBranch, over);
        } else if (between == Between::JumpThereWithRegisters) {
            inOn.Branch(McOp::SBranch, over)->SetDst(0, McOperandKind::ScalarReg, 4, 8);
        } else if (between == Between::Work) {
            inOn.AddF32(5.0f, 6.0f);
        }
        McBuilder::AtEnd(over).AddF32(1.0f, 2.0f);
        McBuilder::AtEnd(far).AddF32(3.0f, 4.0f);
        const McValue vcc = p.b.EmitTo(McDst::Fixed(McOperandKind::Vcc), McOp::SMovB64, p.Input(McDst::LaneMask()));
        McInst* branch = p.b.Branch(McOp::SCbranchVccz, over, vcc);
        McBuilder::AtEnd(jump).Branch(McOp::SBranch, far);

        const bool inverts = between != Between::Work && between != Between::JumpThereWithRegisters;
        CleanUpBranches(p.func);
        EXPECT_EQ(branch->Is(McOp::SCbranchVccnz), inverts) << PrintMc(p.func);
        EXPECT_EQ(branch->SrcBlock(0), inverts ? far : over);
        EXPECT_EQ(jump->Empty(), inverts);
    }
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

// With the skip of an empty then-arm gone, the header saves EXEC and narrows it, and the block that turns to the else
// lanes narrows the saved mask by the result at once: together they are one s_and_saveexec_b64 there, which saves
// EXEC into the same register and keeps the lanes of the condition. (The saved mask is then defined in a block that
// only the layout leads through: this runs on allocated registers, where that is what counts.)
TEST(BranchCleanup, AnEmptyArmNoLongerSkippedFoldsTheSaveAndTheNarrowings) {
    test::McProgram p;
    const McValue condition = p.Input(McDst::LaneMask());
    McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBlock* head = region->head;
    McBuilder::AtEnd(head).If(McOp::IfThBit0, {condition});
    McBuilder elseArm = McBuilder::AtEnd(head->GetSucc(1));
    for (uint32_t i = 0; i < 5; ++i) {
        elseArm.AddF32(static_cast<float>(i), 3.0f);
    }
    LowerExecMask(p.func);
    const McInst* skip = head->LastInst();
    ASSERT_TRUE(skip && skip->Is(McOp::SCbranchExecz)) << PrintMc(p.func);
    const McInst* narrow = skip->Prev();
    ASSERT_TRUE(narrow && narrow->Is(McOp::SAndn2B64) && narrow->Prev()) << PrintMc(*head);
    const McOperand* saved = narrow->Prev()->GetDst(0);
    McBlock* flip = skip->SrcBlock(0);

    CleanUpBranches(p.func);
    EXPECT_TRUE(std::ranges::none_of(head->Insts(), [](const McInst* inst) { return inst->IsScalarUnit(); }))
        << PrintMc(*head);
    const McInst* fused = flip->FirstNonPhi();
    ASSERT_TRUE(fused && fused->Is(McOp::SAndSaveexecB64)) << PrintMc(*flip);
    EXPECT_EQ(fused->GetDst(0), saved);
    EXPECT_EQ(fused->GetDstKind(1), McOperandKind::Exec);
    EXPECT_TRUE(fused->Src(0) == condition);
    const McInst* skipElse = fused->Next();
    EXPECT_TRUE(skipElse && skipElse->Is(McOp::SCbranchExecz) && skipElse->SrcBlock(0) == region->end)
        << PrintMc(*flip);
    const McInst* restore = region->end->FirstNonPhi();
    EXPECT_TRUE(restore && restore->Is(McOp::SMovB64) && restore->GetSrc(0) == saved) << PrintMc(*region->end);
}

McDst Sgpr(int32_t number, uint32_t size = 4) {
    return McDst::Fixed(McOperandKind::ScalarReg, number, size);
}

// A loop counting s1 down from 8, left while s1 > 0 fails, as allocation leaves it: the block before it, the head,
// a body, the latch (which holds the work) and the exit in a row. The test stands after the head's phi, or first in the
// block after a head of phis alone; with `lanes` it is a vector compare that narrows EXEC.
struct TopTestedLoop {
    explicit TopTestedLoop(bool testInHead, bool lanes = false) {
        loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        head = loop->head;
        body = head->GetSucc(0);
        latch = loop->latch;
        exit = loop->end;
        McBlock* top = testInHead ? head : body;
        top->AddEdge(exit);
        first = p.b.EmitTo(Sgpr(1), McOp::SMovB32, 8u).Def();
        phi = McBuilder::AtEnd(head).Phi(Sgpr(1), {McValue(first)});
        McBuilder t = McBuilder::AtEnd(top);
        if (lanes) {
            compare = t.EmitInst(McOp::VCmpU32, {McDst::Fixed(McOperandKind::Vcc)}, {McValue(phi), McValue(0u)});
            narrow = t.EmitInst(McOp::SAndn2B64, {kExec}, {p.Input(kExec), McValue(compare)});
            exitBranch = t.Branch(McOp::SCbranchExecz, exit, McValue(narrow));
        } else {
            compare = t.EmitInst(McOp::SCmpU32, {McDst::Fixed(McOperandKind::Scc)}, {McValue(phi), McValue(0u)});
            exitBranch = t.Branch(McOp::SCbranchScc0, exit, McValue(compare));
        }
        compare->SetConditionCode(McCond::Greater);
        McBuilder l = McBuilder::AtEnd(latch);
        l.EmitTo(Sgpr(0), McOp::SAddU32, p.Input(Sgpr(0)), 7u);
        step = l.EmitTo(Sgpr(1), McOp::SSubI32, McValue(phi), 1u).Def();
        phi->AppendSrc(McValue(step));
        back = l.Branch(McOp::SBranch, head);
    }

    bool Rotated() const { return !back->IsLive() && exitBranch->Block() == p.body; }

    test::McProgram p;
    McLoopRegion* loop = nullptr;
    McBlock* head = nullptr;
    McBlock* body = nullptr;
    McBlock* latch = nullptr;
    McBlock* exit = nullptr;
    McInst* first = nullptr;
    McInst* phi = nullptr;
    McInst* compare = nullptr;
    McInst* narrow = nullptr;
    McInst* exitBranch = nullptr;
    McInst* step = nullptr;
    McInst* back = nullptr;
};

std::vector<McOp> Opcodes(const McBlock* block) {
    std::vector<McOp> opcodes;
    for (const McInst* inst : block->Insts()) {
        opcodes.push_back(inst->Opcode());
    }
    return opcodes;
}

// The test runs once before the loop on the first value and at the latch on the stepped one, and the edge lists
// name the two new ways out.
TEST(BranchCleanup, RotatesALoopTestedAtItsTop) {
    using enum McOp;
    for (const bool testInHead : {true, false}) {
        for (const bool lanes : {false, true}) {
            TopTestedLoop l(testInHead, lanes);
            EXPECT_EQ(CleanUpBranches(l.p.func), 1u);
            ASSERT_TRUE(l.Rotated()) << testInHead << lanes;
            const std::vector<McOp> test = lanes ? std::vector{VCmpU32, SAndn2B64} : std::vector{SCmpU32};
            std::vector<McOp> before = {SMovB32};
            before.insert(before.end(), test.begin(), test.end());
            before.push_back(lanes ? SCbranchExecz : SCbranchScc0);
            EXPECT_EQ(Opcodes(l.p.body), before);
            std::vector<McOp> latch = {SAddU32, SSubI32};
            latch.insert(latch.end(), test.begin(), test.end());
            latch.push_back(lanes ? SCbranchExecnz : SCbranchScc1);
            EXPECT_EQ(Opcodes(l.latch), latch);
            EXPECT_EQ(l.compare->GetSrc(0), l.first->GetDst());
            const McInst* again = l.latch->LastInst();
            EXPECT_EQ(again->SrcBlock(0), l.head);
            const McInst* recompare = lanes ? again->SrcDef(1)->SrcDef(1) : again->SrcDef(1);
            ASSERT_TRUE(recompare && recompare->Is(test[0]));
            EXPECT_EQ(recompare->GetSrc(0), l.step->GetDst());
            EXPECT_EQ(recompare->ConditionCode(), McCond::Greater);
            EXPECT_EQ(Opcodes(l.head), std::vector{Phi});
            EXPECT_EQ(l.p.body->NumSuccs(), 2u);
            EXPECT_GE(l.p.body->IndexOfSucc(l.exit), 0);
            EXPECT_GE(l.latch->IndexOfSucc(l.exit), 0);
            EXPECT_LT((testInHead ? l.head : l.body)->IndexOfSucc(l.exit), 0);
            EXPECT_EQ(l.exit->NumPreds(), 2u);
            EXPECT_EQ(VerifyMc(l.p.func), "");
        }
    }
}

// Each of these leaves the loop as it is.
TEST(BranchCleanup, RotatesNoLoopWhereTheTestCouldNotMove) {
    struct Case {
        const char* what;
        bool testInHead;
        void (*arrange)(TopTestedLoop&);
    };
    const Case kCases[] = {
        {"the latch does not fall through into the exit", true,
         [](TopTestedLoop& l) {
             McBlock* between = l.p.func.NewBlockAfter(l.latch);
             between->region = l.loop;
             McBuilder::AtEnd(between).ScalarMove(7);
         }},
        {"the head of phis has a second way out", false, [](TopTestedLoop& l) { l.head->AddEdge(l.p.exit); }},
        {"the block of the test has a jump", true, [](TopTestedLoop& l) { l.head->AddAuxEdge(l.p.exit); }},
        {"the block before the loop has another way out", true,
         [](TopTestedLoop& l) { l.p.body->AddAuxEdge(l.p.exit); }},
        {"the exit takes a phi", true,
         [](TopTestedLoop& l) { McBuilder::AtEnd(l.exit).Phi(Sgpr(3), {McValue(l.first)}); }},
        {"the bound is computed in the loop", true,
         [](TopTestedLoop& l) {
             l.compare->SetSrc(1, McBuilder::Before(l.step).EmitTo(Sgpr(2), McOp::SMovB32, 5u).Def()->GetDst());
         }},
        {"the counter steps by a register", true,
         [](TopTestedLoop& l) { l.step->SetSrc(1, l.p.Input(Sgpr(2)).Def()->GetDst()); }},
        {"the counter is taken from an immediate", true, [](TopTestedLoop& l) { l.step->SwapSrcs(0, 1); }},
        {"the first value is in another register", true,
         [](TopTestedLoop& l) { l.first->SetDst(0, McOperandKind::ScalarReg, 2, 4); }},
        {"the jump back was threaded", true, [](TopTestedLoop& l) { l.loop->backEdgeThreaded = true; }},
        {"the jump back keeps a mask live", true,
         [](TopTestedLoop& l) { l.back->AppendSrc(l.p.Input(McDst::LaneMask())); }},
        {"the jump back has registers for the long form", true,
         [](TopTestedLoop& l) { l.back->SetDst(0, McOperandKind::ScalarReg, 6, 8); }},
        {"the exit branch has registers for the long form", true,
         [](TopTestedLoop& l) { l.exitBranch->SetDst(0, McOperandKind::ScalarReg, 6, 8); }},
    };
    for (const Case& c : kCases) {
        TopTestedLoop l(c.testInHead);
        c.arrange(l);
        CleanUpBranches(l.p.func);
        EXPECT_FALSE(l.Rotated()) << c.what;
        EXPECT_TRUE(l.exitBranch->IsLive()) << c.what;
        EXPECT_EQ(l.exitBranch->SrcBlock(0), l.exit) << c.what;
    }
}

}  // namespace
}  // namespace yub::sc
