/*
 * Checks how blocks of the machine-code graph keep their edges, dominators, regions and order
 * consistent while instructions are inserted, edges split and blocks merged, and that the verifier
 * reports a graph broken on purpose. The tests start from the fixture's chain of entry, body and
 * exit, and some first turn body into the head of an if through a shared helper. They then edit
 * the graph through block methods and read the links back, or compare the verifier's report with
 * an empty string, which stands for no fault.
 */
#include <gtest/gtest.h>

#include "compiler/mc/stack_object.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

class McBlockTest : public testing::Test, public test::McProgram {
protected:
    std::string Opcodes(const McBlock* block) {
        std::string text;
        for (const McInst* inst : block->Insts()) {
            text += std::string(text.empty() ? "" : " ") + Mnemonic(inst->Opcode());
        }
        return text;
    }

    // Makes `body` the head of an if with only a then-arm.
    void MakeIf() {
        // The split gives join its place between body and exit. Body's edge is then moved to arm
        // and a new one to join is added, so arm is successor 0 and join successor 1. Join's
        // predecessors are body, then arm, and the sources of a phi in join follow that order.
        join = body->SplitEdge(exit, true);
        arm = func.NewBlockAfter(body);
        body->RetargetEdge(join, arm);
        body->AddEdge(join);
        arm->AddEdge(join);
        arm->SetDomParent(body);
        McRegion* region = func.GetArena().New<McIfRegion>(body, join);
        region->parent = main;
        body->region = arm->region = join->region = region;
    }

    McBlock* arm = nullptr;
    McBlock* join = nullptr;
};

// Each insert call has its own landing point: the top is behind the phis, after the pseudo ops is
// behind init_opnd, before the exit ops is ahead of ret_values, and before the terminator is
// directly ahead of s_branch.
TEST_F(McBlockTest, InstructionsGoBetweenThePrologueAndTheExitOperations) {
    for (McOp opcode : {Phi, InitOpnd, VNop, RetValues, SBranch}) {
        body->Append(Create(opcode));
    }
    body->InsertInstAtTop(Create(SysInput));
    body->InsertInstAfterPseudoOps(Create(SNop));
    body->InsertInstBeforeExitOps(Create(SSleep));
    body->InsertInstBeforeTerminator(Create(TermOpnd));
    EXPECT_EQ(Opcodes(body), "phi sys_input init_opnd s_nop v_nop s_sleep ret_values term_opnd s_branch");

    exit->Append(Create(Phi));
    exit->InsertInstAtTop(Create(SEndpgm));
    // The search steps back over the phi and, with nothing else left in exit, goes on to the end
    // of body.
    EXPECT_EQ(exit->LastInst()->PrevNonPhi(), body->LastInst());

    // The walk has to survive the removal of its current instruction and must not visit the one
    // just put behind it, or it would never end. Nine instructions are replaced one for one, which
    // gives nine v_nop.
    for (McInst* inst : body->Insts()) {
        InsertInstAfter(inst, Create(VNop));
        inst->RemoveAndDestroy();
    }
    EXPECT_EQ(Opcodes(body), "v_nop v_nop v_nop v_nop v_nop v_nop v_nop v_nop v_nop");
}

TEST_F(McBlockTest, SplittingAnEdgeKeepsDominatorsRight) {
    MakeIf();
    McBlock* beforeArm = body->SplitEdge(arm, true);
    EXPECT_EQ(beforeArm->dom.parent, body);
    EXPECT_EQ(arm->dom.parent, beforeArm);

    // The join can still be reached through the arm.
    McBlock* elseArm = body->SplitEdge(join, false);
    EXPECT_EQ(elseArm->dom.parent, body);
    EXPECT_EQ(join->dom.parent, body);
    EXPECT_EQ(body->ElseSuccessor(), elseArm);
    EXPECT_EQ(elseArm->Next(), join);
    EXPECT_EQ(VerifyMc(func), "");
}

TEST_F(McBlockTest, ABlockOnAnEdgeOutOfTheEntryHangsUnderTheEntry) {
    // The entry, the root of the tree, also jumps past the body straight to the exit.
    entry->AddEdge(exit);
    exit->SetDomParent(entry);
    McBlock* skip = entry->SplitEdge(exit, true);
    EXPECT_EQ(skip->dom.parent, entry);
    EXPECT_EQ(exit->dom.parent, entry);
    EXPECT_TRUE(entry->IsDomAncestorOf(skip));
    // The new block takes over the place of the old edge at both ends, second behind body in each
    // list.
    EXPECT_EQ(entry->IndexOfSucc(skip), 1);
    EXPECT_EQ(exit->IndexOfPred(skip), 1);
}

TEST_F(McBlockTest, OnlyStraightEdgesInsideARegionAreMerged) {
    MakeIf();
    McBlock* second = arm->SplitEdge(join, true);
    second->region = arm->region;
    McBuilder::AtEnd(second).Move(1);
    // The edge from entry to body is the only one at either end, but body belongs to the if and
    // entry was not placed there. The edge from second to join fails for another reason: join can
    // also be reached from body.
    EXPECT_FALSE(entry->MergeWithNext());
    EXPECT_FALSE(second->MergeWithNext());
    EXPECT_TRUE(arm->MergeWithNext());
    EXPECT_EQ(Opcodes(arm), "v_mov_b32");
    EXPECT_EQ(arm->Next(), join);
    EXPECT_EQ(arm->dom.firstChild, nullptr);
    EXPECT_EQ(VerifyMc(func), "");
}

TEST_F(McBlockTest, RegionsTellWhatDecidesWhetherABlockRuns) {
    MakeIf();
    EXPECT_EQ(arm->EnclosingHeader(), body);
    EXPECT_EQ(exit->EnclosingHeader(), nullptr);
    EXPECT_TRUE(join->DominatesExit());
    EXPECT_FALSE(arm->DominatesExit());

    auto* loop = func.GetArena().New<McLoopRegion>(entry, exit, join);
    loop->depth = 2;
    body->region->parent = loop;
    EXPECT_EQ(arm->LoopDepth(), 2u);

    std::map<const McBlock*, McBlock*> copies;
    for (McBlock* block : {entry, exit, join}) {
        copies[block] = func.AppendBlock();
    }
    // The map's operator[] adds a null entry for a block it lacks, so the lambda answers null for
    // a block without a copy. That is why mapping the copy itself gives null below: its own blocks
    // were never copied.
    McRegion* copy = loop->CloneWithBlockMap([&](const McBlock* block) { return copies[block]; });
    EXPECT_TRUE(copies[entry]->IsLoopHead() && copies[exit]->IsLoopExit() && copies[join]->IsLoopLatch());
    EXPECT_EQ(copy->LoopDepth(), 2u);
    EXPECT_EQ(copy->MappedRegion([&](const McBlock* block) { return copies[block]; }), nullptr);
    EXPECT_EQ(loop->MappedRegion([&](const McBlock* block) { return copies[block]; }), copy);

    // Only the head and the latch are copied: the copy leaves out the exit, and without the head there is none.
    copies.erase(exit);
    McRegion* partial = loop->CloneWithBlockMap([&](const McBlock* block) { return copies[block]; });
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->end, nullptr);
    EXPECT_EQ(copies[entry]->region, partial);
    EXPECT_EQ(copies[join]->region, partial);
    EXPECT_EQ(loop->CloneWithBlockMap([](const McBlock*) -> McBlock* { return nullptr; }), nullptr);
}

// The body loops back from its latch; a block between the head and the latch breaks out to the exit through it.
TEST_F(McBlockTest, LoopsKnowTheirLatchAndTheirBreaks) {
    McBlock* latch = body->SplitEdge(exit, true);
    latch->AddEdge(body);
    McBlock* middle = body->SplitEdge(latch, true);
    auto* loop = func.GetArena().New<McLoopRegion>(body, exit, latch);
    loop->parent = main;
    body->region = middle->region = latch->region = exit->region = loop;

    EXPECT_FALSE(middle->IsBreakBlock());  // Its one way in is the head.
    EXPECT_TRUE(latch->IsBreakBlock());
    EXPECT_EQ(loop->CountExits(), 1u);
    EXPECT_TRUE(middle->JumpsToLatch());
    EXPECT_FALSE(body->JumpsToLatch());

    // Merged into the block before it, the latch leaves that block the latch, and its instructions with it.
    McInst* move = McBuilder::AtEnd(latch).Move(1).Def();
    EXPECT_TRUE(middle->MergeWithNext());
    EXPECT_EQ(loop->latch, middle);
    EXPECT_EQ(move->Block(), middle);
    EXPECT_TRUE(middle->IsLoopLatch());
    EXPECT_EQ(middle->IndexOfSucc(body), 1);

    // The head of an if that has only one way out has no second successor.
    auto* branch = func.GetArena().New<McIfRegion>(entry, body);
    entry->region = branch;
    EXPECT_EQ(entry->ElseSuccessor(), nullptr);
    entry->AddEdge(exit);
    EXPECT_EQ(entry->ElseSuccessor(), exit);
}

TEST_F(McBlockTest, TheVerifierFindsEachKindOfFault) {
    MakeIf();
    McValue x = Input();
    McValue inArm = McBuilder::AtEnd(arm).Not(x);
    McBuilder atJoin = McBuilder::AtEnd(join);
    McInst* phi = atJoin.Phi(McDst::Vector(), {x, inArm});
    atJoin.Not(phi);
    McInst* reader = atJoin.Last();
    ASSERT_EQ(VerifyMc(func), "");
    // The graph is not repaired between the steps, so faults pile up in the report and each search
    // looks for the text that belongs to the newest break.
    auto finds = [&](const char* fault) { return VerifyMc(func).find(fault) != std::string::npos; };

    // Entry 0 belongs to the edge from body and entry 1 to the edge from arm. After the swap inArm
    // would have to arrive from body, but it is defined in arm, which does not dominate body.
    phi->SwapSrcs(0, 1);
    EXPECT_TRUE(finds("not dominated"));
    phi->RemoveSrc(0);
    EXPECT_TRUE(finds("one source for each way"));
    reader->AssignSrc(0, x.Hi());
    EXPECT_TRUE(finds("past its end"));
    // The instruction now reads its own result. The whole line is searched for, because the
    // shorter text was already used for the phi.
    reader->AssignSrc(0, reader);
    EXPECT_TRUE(finds("v_not_b32 %v3: %v3 is not dominated"));
    func.MarkInst(x.Def());
    // Unlinking leaves the readers and the mark in place, so this one step yields two faults.
    x.Def()->Unlink();
    EXPECT_TRUE(finds("no definition"));
    EXPECT_TRUE(finds("marked but in no block"));
    join->preds.Remove(arm);
    EXPECT_TRUE(finds("one end only"));
}

TEST_F(McBlockTest, StackObjectsKnowTheirPlaceInTheFrame) {
    McStackObject* area = func.NewStackObject();
    area->size = 64;
    for (bool downward : {true, false}) {
        McStackObject* object = func.NewStackObject();
        object->size = 8;
        object->offset = 16;
        object->downward = downward;
        object->kind = downward ? McStackObjectKind::AddressPartner : McStackObjectKind::AddressHolder;
        area->AddChild(object);
    }
    const McStackObject& copy = *area->Clone(func);
    const std::vector<McStackObject*> copies(copy.children.begin(), copy.children.end());
    ASSERT_EQ(copies.size(), 2u);
    // One side of the object is its offset away from the edge of the area, the other side has what
    // is left: 64 - 16 - 8 = 40. The downward object counts its offset from the low side, the
    // other one from the top.
    EXPECT_EQ(std::pair(copies[0]->LowOffset(), copies[0]->TopOffset()), std::pair(uint64_t{16}, uint64_t{40}));
    EXPECT_EQ(std::pair(copies[1]->LowOffset(), copies[1]->TopOffset()), std::pair(uint64_t{40}, uint64_t{16}));
    EXPECT_EQ(copies[0]->partner, copies[1]);
}

}  // namespace
}  // namespace yub::sc
