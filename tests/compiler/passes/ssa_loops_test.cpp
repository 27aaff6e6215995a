/*
 * Builds a small counted loop by hand in SSA form, unrolls or removes it, and checks either the
 * value an interpreter gets from the graph or the instructions left in it. Build records the
 * instruction that holds the answer and the number of trips; Run walks the blocks from those two,
 * so a test that changes how much work one trip does must set tripCount again. The tests at the
 * end measure register pressure on hand-built blocks without a loop.
 */
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/liveness.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/unroll/body_copies.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

// (a, b) = (b, a + b) from (1, 2) on, which gives a. One phi reads the other.
class FibonacciLoop : public SsaTest {
protected:
    // The result is read in the block after the loop's exit, or, `inExit`, in the exit itself.
    void Build(uint32_t count, std::optional<uint32_t> breakAt = {}, bool inExit = false) {
        ScInst* one = Literal(LiteralComponent::Int(1));
        ScInst* two = Literal(LiteralComponent::Int(2));
        ScInst* limit = Literal(LiteralComponent::Int(breakAt.value_or(0)));
        loop = ScBlock::Create<ScLoopHeader>(compiler);
        loop->isRep = true;
        Enter(loop);
        // Source 1 belongs to the edge into the loop, source 2 to the back edge. The back edge's
        // values do not exist yet, so the start value fills source 2 until the body is built.
        ScInst* a = Emit(IrOp::Phi, {one, one});
        ScInst* b = Emit(IrOp::Phi, {two, two});
        Enter(ScBlock::Create(compiler));
        a->ReplaceOperandDef(2, b);
        b->ReplaceOperandDef(2, Emit(IrOp::AddI32, {a, b}));
        ScBlock* top = body;
        Enter(ScBlock::Create(compiler));
        Enter(loop->footer);
        // The footer's edge to the program's exit becomes the back edge, the header's second
        // predecessor, matching source 2 of the phis. Building then resumes from the header, whose
        // next edge is successor 1, the way out once the count is used up.
        body->RedirectSucc(cfg.exitBlock, loop);
        body = loop;
        Enter(ScBlock::Create(compiler));
        Enter(loop->postFooter);
        if (inExit) {
            result = Sink(a);
        }
        Enter(ScBlock::Create(compiler));
        if (!inExit) {
            result = Sink(a);
        }
        if (breakAt) {
            // With a limit of 8, a runs through 1, 2, 3, 5, 8, so the break is taken in the fifth
            // trip.
            BreakAfter(top, Make(IrOp::IfCompare, {a, limit}));
        }
        tripCount = count;
        // Comes last because the break adds blocks and edges.
        ComputeDominanceFrontiers(cfg);
    }

    uint32_t Run() {
        EXPECT_EQ(VerifyIr(cfg), "");
        std::map<const ScInst*, uint32_t> values;
        uint32_t trips = 0;
        for (const ScBlock *from = nullptr, *block = cfg.entryBlock; !block->IsExit();) {
            // Phis of one block read their sources at the same moment, as they stood on entry.
            // Otherwise a phi that reads another could see its new value, depending on their
            // order.
            const auto before = values;
            // The header is entered once more than the body: with a tripCount of 6, the seventh
            // visit takes successor 1.
            int way = block == loop && trips++ == tripCount;
            for (const ScInst* inst : block->Insts()) {
                const auto src = [&](int i) { return values.at(inst->GetOperandDef(i)); };
                switch (inst->Opcode()) {
                case IrOp::Literal: values[inst] = inst->LiteralBits(kChannelX); break;
                case IrOp::Phi: values[inst] = before.at(inst->GetOperandDef(block->PredIndex(from) + 1)); break;
                case IrOp::AddI32: values[inst] = src(1) + src(2); break;
                // Equal values take successor 0, the arm that holds the break.
                case IrOp::IfCompare: way = src(1) != src(2); break;
                default: values[inst] = src(1);
                }
            }
            from = std::exchange(block, block->GetSucc(way));
        }
        return values.at(result);
    }

    ScLoopHeader* loop = nullptr;
    ScInst* result = nullptr;
    uint32_t tripCount = 0;

private:
    // Appends a block to the chain. The current block always keeps an edge to the program's exit,
    // which moves on to the new block here.
    void Enter(ScBlock* block) {
        ScBlock::RemoveEdge(body, cfg.exitBlock);
        ScBlock::AddEdge(std::exchange(body, Place(block)), block);
        ScBlock::AddEdge(block, cfg.exitBlock);
    }

    void BreakAfter(ScBlock* block, ScInst* cond) {
        cond->ClearFlag(InstFlag::HasDst);
        ScIfHeader* header = WrapInIf(block, InsertSimpleAfter(block, block->GetSucc(0)), cond);
        auto* jump = ScBlock::Create<ScBreakBlock>(compiler, loop);
        cfg.InsertBlockAfter(header->thenArm, jump);
        header->thenArm->RedirectSucc(header->footer, jump);
        // The break skips the block at the header's successor 1, so postFooter is reached from two
        // sides.
        ScBlock::AddEdge(jump, loop->postFooter);
        ++loop->breakCount;
    }
};

TEST_F(FibonacciLoop, UnrollsFully) {
    Build(6);
    ASSERT_EQ(Run(), 21u);
    UnrollFully(*loop, 6);
    EXPECT_TRUE(loop->removed);
    EXPECT_EQ(Run(), 21u);
}

TEST_F(FibonacciLoop, UnrollsPartiallyPastABreak) {
    Build(6, 8);
    ASSERT_EQ(Run(), 8u);
    UnrollPartially(*loop, 3);
    // One trip now does three of the old ones, so two trips cover all six. The break falls in the
    // second copy of the second trip.
    tripCount = 2;
    EXPECT_EQ(Run(), 8u);
    // Three steps without a break: a goes 1, 2, 3, 5, and the count runs out.
    tripCount = 1;
    EXPECT_EQ(Run(), 5u);
}

// Which copy of the body broke decides what the exit reads, in the exit block as much as after it.
TEST_F(FibonacciLoop, TheExitReadsTheValueOfTheCopyThatBroke) {
    Build(6, 8, true);
    ASSERT_EQ(Run(), 8u);
    UnrollPartially(*loop, 3);
    tripCount = 2;
    EXPECT_EQ(Run(), 8u);
}

// Writes of an indexed output may hit one element, so every copy's write, and the exit's, which comes to follow the
// last copy, reads the write before it.
TEST_F(FibonacciLoop, WritesOfIndexedOutputsAreChainedInTheirOrder) {
    Build(3);
    ScInst* a = loop->FirstInst();
    const auto writeOutput = [&](ScBlock* block) {
        ScInst* write = Make(IrOp::Mov, {a});
        write->SetOperandNumKind(0, 0, OperandKind::OutputIndexed);
        block->AppendInst(write);
    };
    writeOutput(loop->next);
    writeOutput(loop->postFooter);
    UnrollFully(*loop, 3);

    std::vector<ScInst*> writes;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->DstKind() == OperandKind::OutputIndexed) {
                writes.push_back(inst);
            }
        }
    }
    // Three copies of the body's write and the one in the exit.
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 1; i < writes.size(); ++i) {
        // The link to the earlier write is the last source.
        EXPECT_EQ(writes[i]->GetOperandDef(writes[i]->srcCount), writes[i - 1]) << i;
    }
}

// A return in the body is one of the program's returns in every copy.
TEST_F(FibonacciLoop, EveryCopyOfAReturnIsAReturnOfTheProgram) {
    Build(3);
    ScInst* exit = Make(IrOp::ReturnPoint, {});
    exit->ClearFlag(InstFlag::HasDst);
    loop->next->AppendInst(exit);
    cfg.returnPoints.PushBack(exit);
    UnrollFully(*loop, 3);

    uint32_t linked = 0;
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            linked += inst->Is(IrOp::ReturnPoint);
        }
    }
    EXPECT_EQ(linked, 3u);
    // The list must match the blocks: no copy missing and no stale entry left.
    EXPECT_EQ(cfg.returnPoints.Size(), 3u);
}

TEST_F(FibonacciLoop, VanishesWithoutIterations) {
    Build(0, 8);
    RemoveZeroTripLoop(*loop);
    // The body never runs, so a keeps its start value.
    EXPECT_EQ(Run(), 1u);
}

using RegisterPressure = SsaTest;

TEST_F(RegisterPressure, CountsOperandsWithWhatIsLiveAfterThem) {
    ScInst* a = Input();
    ScInst* b = Input();
    Sink(Input());
    AddDiamond(Make(IrOp::IfValue, {a}));
    Sink(Emit(IrOp::AddI32, {Emit(IrOp::AddI32, {Input(), b}), a}));
    // The peak is at the inner addition: its two operands, its result, and a, which is still read
    // afterwards.
    EXPECT_EQ(ComputeMaxLiveCount(cfg), 4u);
}

// Neither the undefined value nor a write of an output is a register that something must hold.
TEST_F(RegisterPressure, CountsNeitherUndefinedValuesNorOutputWrites) {
    ScInst* a = Input();
    ScInst* undefined = Emit(IrOp::Undefined, {});
    ScInst* output = Emit(IrOp::Mov, {a});
    output->flags.Set(InstFlag::ExternalDst);
    Sink(Emit(IrOp::AddI32, {Emit(IrOp::AddI32, {a, undefined}), output}));
    // The inner addition needs only a and its own result.
    EXPECT_EQ(ComputeMaxLiveCount(cfg), 2u);
    // The blocks must hold no liveness sets once the count is done.
    for (const ScBlock* block : cfg.Blocks()) {
        EXPECT_TRUE(!block->useSet && !block->defSet && !block->instLiveIn && !block->instLiveOut);
    }
}

}  // namespace
}  // namespace yub::sc
