/*
 * Checks the rules that basic blocks and the structures made of them keep while passes change
 * them: walking and inserting instructions, rewiring edges, dominator queries, size estimates,
 * loop counts and cloning. Each test builds a small graph by hand on the SSA fixture, whose Input
 * and Emit place instructions in `body`, while Make leaves them unplaced. Where no dominator
 * computation runs, the tests set `idom` themselves before they ask about it. Several tests repeat
 * their steps under a flag of the graph, since the same operation behaves differently, or works on
 * another form, before and after that stage.
 */
#include <bit>

#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/mc/target/target.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

using BlockTest = SsaTest;

// While the walk stands on `first`, both it and its successor are unlinked, so a walk that had
// fetched the next instruction in advance would step onto `second`. In the same way `added` goes
// in behind the last instruction, so the end must not be fixed beforehand either. Of three placed
// instructions two go and one comes, which leaves 2.
TEST_F(BlockTest, WalkSurvivesRemovalAndSeesInsertions) {
    ScInst *first = Input(), *second = Input(), *third = Input(), *added = Make(IrOp::SystemValue, {});
    std::vector<ScInst*> seen;
    for (ScInst* inst : body->Insts()) {
        seen.push_back(inst);
        if (inst == first) {
            first->UnlinkDeep(true);
            second->UnlinkDeep(true);
        } else if (inst == third) {
            body->InsertInstAfter(third, added);
        }
    }
    EXPECT_EQ(seen, (std::vector{first, third, added}));
    EXPECT_EQ(body->CountRealInsts(), 2);
    EXPECT_EQ(body->CountInsts(), 2) << "the markers are no instructions";
    EXPECT_EQ(ScBlock::Create<ScBlock>(compiler)->CountInsts(), 0);
}

TEST_F(BlockTest, ABarrierBlockHoldsItsBarrierAndIsOnlyABarrier) {
    ScInst* barrier = Make(IrOp::Fence, {});
    auto* block = ScBlock::Create<BarrierBlock>(compiler, barrier);
    EXPECT_EQ(block->barrierInst, barrier);
    EXPECT_EQ(barrier->block, block);
    EXPECT_EQ(block->FirstInst(), barrier);
    EXPECT_EQ(block->CountInsts(), 1);
    EXPECT_STREQ(block->KindName(), "BARRIER");
    EXPECT_TRUE(block->IsBarrier());
    // Passes choose what to do by these predicates, so a barrier block must not answer to another
    // kind as well.
    EXPECT_FALSE(block->IsAny() || block->IsMirror() || block->IsEntry() || block->IsExit() || block->IsIfHeader() ||
                 block->IsIfFooter() || block->IsLoopHeader() || block->IsLoopFooter() || block->IsBreak() ||
                 block->IsContinue() || block->IsCallBlock());
    const ScBlock* clone = block->Clone();
    EXPECT_TRUE(clone->IsBarrier());
    // The copy names the same instruction as the original, not a duplicate of it.
    EXPECT_EQ(clone->As<BarrierBlock>()->barrierInst, barrier);
}

TEST_F(BlockTest, DeclarationsAndPhisStayOnTop) {
    ScBlock* entry = cfg.entryBlock;
    ScInst *first = Make(IrOp::Undefined, {}), *move = Make(IrOp::Mov, {first}), *second = Make(IrOp::Undefined, {});
    entry->InsertDeclaration(first);
    entry->InsertDeclaration(move);
    entry->InsertDeclaration(second);
    // A declaration goes behind the declarations that lead the block but ahead of other
    // instructions: with `first, move` in place, `second` lands between them and gives `first,
    // second, move`.
    EXPECT_EQ(second->next, move);
    second->UnlinkDeep(true);
    // Putting it in again after it was unlinked must find the same place, behind `first`.
    entry->InsertDeclaration(second);
    EXPECT_EQ(first->next, second);

    ScInst *phi = Emit(IrOp::Phi, {first}), *top = Make(IrOp::Mov, {phi});
    Input();
    // The top of a block lies after its phis: `top` goes behind `phi`, yet before the input that
    // was emitted after it.
    body->InsertInstAtTop(top);
    EXPECT_EQ(phi->next, top);
}

TEST_F(BlockTest, EdgeSurgeryKeepsBothEndsAndTheirOrder) {
    ScIfHeader* header = AddDiamond(Make(IrOp::IfValue, {Input()}));
    ScBlock::AddEdge(header, header->thenArm);
    EXPECT_TRUE(header->ArmsAreSingleBlocks());

    ScBlock* middle = NewBlock();
    // The new block takes over the then arm's place in the footer's predecessor list, index 0, and
    // is not appended at the end. If it were, anything matched to predecessors by position, such
    // as the sources of a phi, would be paired with the wrong edge.
    ScBlock::SplitEdge(header->thenArm, header->footer, middle);
    EXPECT_EQ(header->footer->PredIndex(middle), 0);
    EXPECT_FALSE(header->ArmsAreSingleBlocks());
    EXPECT_EQ(Faults(), "");

    // Taking the block out undoes the split, and the then arm gets its old index back.
    middle->RemoveBlock(header->thenArm, header->footer);
    EXPECT_EQ(header->footer->PredIndex(header->thenArm), 0);
    EXPECT_EQ(Faults(), "");
}

// While the program is translated, the edge into the exit is added at its end: a block taken out before the exit
// leaves no edge to it. Once translated, the edge is redirected. Either way what the block dominated, its dominator
// now does.
TEST_F(BlockTest, ABlockTakenOutBeforeTheExitLeavesAnEdgeOnlyOnceTranslated) {
    for (const bool translated : {false, true}) {
        // RemoveBlock looks at this flag, so it has to be set before the block is taken out.
        cfg.flags.Set(CfgFlag::Translated, translated);
        ScBlock* before = NewBlock();
        ScBlock* taken = NewBlock();
        ScBlock::AddEdge(before, taken);
        ScBlock::AddEdge(taken, cfg.exitBlock);
        taken->idom = before;
        cfg.exitBlock->idom = taken;
        taken->RemoveBlock(before, cfg.exitBlock);
        EXPECT_TRUE(taken->removed);
        // An index of -1 means that there is no such edge; 0 is the first and here the only
        // successor of `before`.
        EXPECT_EQ(before->SuccIndex(cfg.exitBlock), translated ? 0 : -1) << translated;
        EXPECT_EQ(before->SuccIndex(taken), -1);
        EXPECT_EQ(cfg.exitBlock->idom, before);
    }
}

TEST_F(BlockTest, FindsEnclosingStructuresAndCommonDominators) {
    ScIfHeader* outer = ScIfHeader::Create(Make(IrOp::IfValue, {}), nullptr, nullptr, compiler);
    ScIfHeader* inner = ScIfHeader::Create(Make(IrOp::IfValue, {}), outer, nullptr, compiler);
    ScBlock* after = NewBlock();
    // The tree built here runs from `outer` through its then arm to `inner`, which dominates both
    // its own then arm and its footer; `after` hangs below that footer.
    outer->thenArm->idom = outer;
    inner->idom = outer->thenArm;
    inner->thenArm->idom = inner->footer->idom = inner;
    after->idom = inner->footer;
    EXPECT_EQ(inner->thenArm->EnclosingIfOrLoopHeader(), inner);
    // The way up from `after` passes the footer of `inner`, which closes that IF, so `inner` is
    // skipped although it dominates `after`.
    EXPECT_EQ(after->EnclosingIfOrLoopHeader(), outer);
    EXPECT_EQ(ScBlock::CommonDominator(inner->thenArm, after), inner);
    // `body` was given no dominator and is not part of this tree, so the two share none.
    EXPECT_EQ(ScBlock::CommonDominator(body, after), nullptr);

    ScBlock::AddEdge(outer->thenArm, inner);
    ScBlock::AddEdge(inner->footer, after);
    // The last block of an arm is found along the edges, past the nested IF as a whole. Nothing
    // was added on the else side, and there the header itself is the answer.
    EXPECT_EQ(outer->ThenArmLastBlock(), after);
    EXPECT_EQ(outer->ElseArmLastBlock(), outer);
}

// The size of a block as the loop passes weigh it: a fetch counts one, ALU work one for every four channels written.
TEST_F(BlockTest, ItsSizeCountsFetchesAndEveryFourChannelsOfAluWork) {
    ScInst* input = Input();
    for (int i = 0; i < 3; ++i) {
        Emit(IrOp::Mov, {input}, "x");
    }
    const TargetRoot& target = cfg.Target();
    // Three moves of one channel write 3 channels, and 3 / 4 rounds down to 0.
    EXPECT_EQ(target.EstimateBlockSize(*body), 0);
    Emit(IrOp::UavLoad, {input, input}, "xy");
    // The fetch adds 1, but its two channels do not join the ALU sum: 3 + 2 would already make
    // another unit.
    EXPECT_EQ(target.EstimateBlockSize(*body), 1);
    Emit(IrOp::Mov, {input}, "y");
    // The fourth ALU channel completes a unit, which gives 1 + 4 / 4 = 2; four more channels then
    // give 1 + 8 / 4 = 3.
    EXPECT_EQ(target.EstimateBlockSize(*body), 2);
    Emit(IrOp::Mov, {input}, kWriteAll);
    EXPECT_EQ(target.EstimateBlockSize(*body), 3);
}

TEST_F(BlockTest, LoopsKnowTheirCount) {
    ScLoopHeader* loop = ScLoopHeader::Create(5, compiler);
    EXPECT_TRUE(loop->HasIntegerCounter());
    EXPECT_EQ(loop->FinalValue(), 5);
    ASSERT_TRUE(loop->SetCountLiteral(7));
    EXPECT_EQ(loop->CountLiteral(), 7);

    ScLoopHeader* other = ScLoopHeader::Create(1, compiler);
    ASSERT_TRUE(other->SetCountLiteral(7));
    // Two loops with the same literal count share one constant, so a change to that constant in
    // place would reach both loops.
    EXPECT_EQ(other->LoopConstNumber(), loop->LoopConstNumber());
    EXPECT_FALSE(ScLoopHeader::CreateWithInsts(0, nullptr, true, compiler)->HasIntegerCounter());

    // Without the start and step in its constant, a float counter's are truncated, and it has no final value.
    ScLoopHeader* floating = ScLoopHeader::CreateWithInsts(3, nullptr, false, compiler);
    floating->valueType = CounterType::Float;
    // The fields hold raw bits, which are read as floats only because `valueType` says so.
    // Truncation goes towards zero: -2.75 becomes -2, not -3, and a step of 0.5 becomes 0.
    floating->initValue = std::bit_cast<uint32_t>(-2.75f);
    floating->stepValue = std::bit_cast<uint32_t>(0.5f);
    EXPECT_EQ(floating->InitValue(), -2);
    EXPECT_EQ(floating->StepValue(), 0);
    EXPECT_EQ(floating->FinalValue(), -1);
}

// A count that the loop's constant already holds keeps the constant, in either form; another count takes a new one.
TEST_F(BlockTest, ALoopKeepsAConstantThatHoldsItsCount) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked);
        // Set before the loops are made, so that they are built and read in the same form.
        cfg.flags.Set(CfgFlag::DefLinked, linked);
        ScLoopHeader* loop = ScLoopHeader::Create(5, compiler);
        const int32_t number = loop->LoopConstNumber();
        ASSERT_TRUE(loop->SetCountLiteral(5));
        EXPECT_EQ(loop->LoopConstNumber(), number);
        EXPECT_EQ(loop->CountLiteral(), 5);
        ASSERT_TRUE(loop->SetCountLiteral(9));
        EXPECT_EQ(loop->CountLiteral(), 9);
        EXPECT_NE(loop->LoopConstNumber(), number);

        // A constant that is no literal holds no count, not even 0.
        ScLoopHeader* counted = ScLoopHeader::CreateWithInsts(3, nullptr, false, compiler);
        ScInst* declared = Emit(IrOp::Mov, {Input()});
        // In the linked form the control instruction refers to the defining instruction directly;
        // otherwise it names an operand, and the definition is reached through that operand.
        if (linked) {
            counted->control->ReplaceOperandDef(1, declared);
        } else {
            counted->control->SrcValue(1)->AddRef(declared);
        }
        const auto constant = [&] {
            return linked ? counted->control->GetOperandDef(1) : counted->control->SrcValue(1)->FirstDef();
        };
        ASSERT_EQ(constant(), declared);
        // Zero is the telling case: if a constant that is no literal were read as a count of 0, it
        // would seem to hold the new count already, and the move would stay in place.
        ASSERT_TRUE(counted->SetCountLiteral(0));
        EXPECT_TRUE(constant()->IsLiteralChannel(kChannelX));
        EXPECT_EQ(counted->CountLiteral(), 0);
    }
}

// The first blocks of the program and of a subroutine keep a word; the other kinds, copies of those two included,
// read 0 whatever is stored.
TEST_F(BlockTest, OnlyTheFirstBlockOfARoutineKeepsAnEntryWord) {
    auto* subroutine = ScBlock::Create<ScSubrEntryBlock>(compiler, 3u);
    for (ScBlock* block : {static_cast<ScBlock*>(cfg.entryBlock), static_cast<ScBlock*>(subroutine)}) {
        EXPECT_EQ(block->GetEntryWord(), 0u);
        block->SetEntryWord(5);
        EXPECT_EQ(block->GetEntryWord(), 5u) << block->KindName();
    }
    ScBlock* others[] = {ScBlock::Create<ScCallBlock>(compiler, 3u),
                         ScBlock::Create<ScSubrExitBlock>(compiler, subroutine),
                         ScBlock::Create<ScInlineFuncEndBlock>(compiler, 3u),
                         ScBlock::Create<ScJumpTableFooterBlock>(compiler, nullptr),
                         subroutine->Clone(),
                         cfg.entryBlock->Clone()};
    // The store is dropped without any sign of failure, so code that needs the word has to hold
    // the original first block and not a copy.
    for (ScBlock* block : others) {
        block->SetEntryWord(5);
        EXPECT_EQ(block->GetEntryWord(), 0u) << block->KindName();
    }
}

TEST_F(BlockTest, ClonesKeepTheirKindButNoContents) {
    ScLoopHeader* loop = ScLoopHeader::Create(5, compiler);
    // Set before the break block below is made, since a jump takes this number over from its loop
    // when it is created.
    loop->openIfCount = 2;
    const std::pair<ScBlock*, std::string> cases[] = {
        {cfg.entryBlock, "SIMPLE"},
        {loop, "REP_HEADER"},
        {loop->postFooter, "POST_LOOP_FOOTER"},
        {ScIfHeader::CreateShort(Make(IrOp::IfBool, {}), nullptr, compiler)->footer, "IF_FOOTER_S"},
        {ScBlock::Create<ScCallBlock>(compiler, 3u), "CALL_BLOCK"},
        {ScBlock::Create<ScInlineFuncEndBlock>(compiler, 3u), "INLINE_FUNC_END"},
        // The blocks that bound a subroutine's body are plain blocks when copied.
        {ScBlock::Create<ScSubrEntryBlock>(compiler, 3u), "SIMPLE"},
    };
    for (const auto& [block, name] : cases) {
        const ScBlock* clone = block->Clone();
        EXPECT_EQ(clone->KindName(), name);
        // A clone comes without instructions and without successors, so whoever makes it has to
        // fill it and connect it.
        EXPECT_TRUE(clone->IsEmpty() && clone->succs.Empty());
    }
    auto* call = ScBlock::Create<ScCallBlock>(compiler, 7u);
    call->subrEntry = ScBlock::Create<ScSubrEntryBlock>(compiler, 7u);
    const auto* callClone = call->Clone()->As<ScCallBlock>();
    ASSERT_NE(callClone, nullptr);
    EXPECT_EQ(callClone->callee, 7u);
    // The clone calls the same subroutine: it shares the entry block and does not copy the body.
    EXPECT_EQ(callClone->subrEntry, call->subrEntry);
    EXPECT_EQ(ScBlock::Create<ScInlineFuncEndBlock>(compiler, 7u)->Clone()->As<ScInlineFuncEndBlock>()->callee, 7u);
    const auto* jump = ScBlock::Create<ScBreakBlock>(compiler, loop)->Clone()->As<ScBreakBlock>();
    EXPECT_EQ(jump->loop, loop);
    EXPECT_EQ(jump->openIfCount, 2);
}

}  // namespace
}  // namespace yub::sc
