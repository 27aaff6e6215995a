/*
 * Builds small pre-SSA programs by hand in the fixture's control flow graph, runs ComputeLiveness
 * once the last instruction is in place, then checks the bit sets it leaves on the blocks. The
 * first test covers the order of reads and writes inside one block, the second the flow of a value
 * between blocks.
 */
#include "compiler/passes/liveness.h"

#include <gtest/gtest.h>

#include "compiler/containers/bit_vector.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

// Temporaries before SSA: instructions name values, and a write of any channel defines the whole value.
class TempLiveness : public SsaTest {
protected:
    ScOperand* Temp() { return cfg.valueTable->Insert(OperandKind::Temp, nextNumber_++); }

    // The number of sources picks the opcode: two give an AddI32, one or none a Mov. An empty list
    // makes a plain write that reads nothing.
    ScInst* Write(ScBlock* block, ScOperand* dst, std::initializer_list<ScOperand*> srcs) {
        ScInst* inst = ScInst::Create(srcs.size() > 1 ? IrOp::AddI32 : IrOp::Mov, compiler);
        inst->SetDst(dst);
        int k = 0;
        for (ScOperand* src : srcs) {
            inst->SetOperand(++k, src);
        }
        inst->srcCount = k;
        block->AppendInst(inst);
        return inst;
    }

    // A block without the set counts as not holding the value.
    static bool Holds(const BitVector* set, const ScOperand* value) {
        return set != nullptr && set->TestBit(value->tempIndex);
    }

private:
    int32_t nextNumber_ = 0;
};

TEST_F(TempLiveness, ABlockUsesWhatItReadsBeforeItWritesIt) {
    ScOperand* a = Temp();
    ScOperand* b = Temp();
    ScOperand* c = Temp();
    ScOperand* out = Temp();
    Write(body, a, {a, b});  // Reads and writes a, with no write before it.
    Write(body, c, {b});
    Write(body, c, {c});  // c was written first.
    Write(body, out, {c})->flags.Set(InstFlag::ExternalDst);
    Write(body, b, {out});  // The output write defined nothing.
    ComputeLiveness(cfg);

    for (ScOperand* value : {a, b, out}) {
        EXPECT_TRUE(Holds(body->useSet, value)) << value->tempIndex;
        EXPECT_TRUE(Holds(body->liveIn, value)) << value->tempIndex;
    }
    EXPECT_FALSE(Holds(body->useSet, c));
    EXPECT_FALSE(Holds(body->liveIn, c));
    // A value can be in both sets: a and b are read first, yet their later writes still define
    // them.
    EXPECT_TRUE(Holds(body->defSet, a) && Holds(body->defSet, b) && Holds(body->defSet, c));
    EXPECT_FALSE(Holds(body->defSet, out));
    // Nothing after body reads a value, so what is live into it is just what it uses.
    EXPECT_EQ(body->liveOut->Count(), 0u);
    EXPECT_EQ(*body->liveIn, *body->useSet);
}

// entry -> body -> head -> latch -> head, head -> exit; an unreached block reads the value too.
TEST_F(TempLiveness, AValueWrittenBeforeALoopLivesThroughEveryBlockOfIt) {
    ScOperand* x = Temp();
    ScOperand* y = Temp();
    ScBlock* head = NewBlock();
    ScBlock* latch = NewBlock();
    ScBlock* unreached = NewBlock();
    body->RedirectSucc(cfg.exitBlock, head);
    ScBlock::AddEdge(head, latch);
    ScBlock::AddEdge(latch, head);
    ScBlock::AddEdge(head, cfg.exitBlock);
    Write(body, x, {});
    Write(latch, y, {x});
    Write(unreached, y, {x});
    ComputeLiveness(cfg);

    EXPECT_FALSE(Holds(body->liveIn, x));
    EXPECT_TRUE(Holds(body->liveOut, x));
    // Only latch reads x. Its live-in reaches head's live-out and live-in, then returns over the
    // back edge to latch's live-out.
    for (ScBlock* block : {head, latch}) {
        EXPECT_TRUE(Holds(block->liveIn, x) && Holds(block->liveOut, x)) << block->id;
        EXPECT_FALSE(Holds(block->liveIn, y) || Holds(block->liveOut, y)) << block->id;
    }
    EXPECT_FALSE(Holds(cfg.exitBlock->liveIn, x));
    EXPECT_TRUE(Holds(unreached->useSet, x) && Holds(unreached->defSet, y));
    // The local sets are filled here, but x does not become live into a block that entry cannot
    // reach.
    EXPECT_EQ(unreached->liveIn->Count() + unreached->liveOut->Count(), 0u);
}

}  // namespace
}  // namespace yub::sc
