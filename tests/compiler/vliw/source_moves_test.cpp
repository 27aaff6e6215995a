#include <gtest/gtest.h>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/groups/source_moves.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

// Instructions in one block of a program in SSA form.
class SourceMovesTest : public testing::Test, public VliwFixture {
protected:
    SourceMovesTest() : cfg(compiler->GetCfg()), cache(compiler->GetIrArena()) {
        cfg.Initialize();
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked, CfgFlag::UseListsKept});
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    ScInst* Emit(ScInst* inst) {
        body->AppendInst(inst);
        return inst;
    }
    std::vector<ScInst*> Order() {
        std::vector<ScInst*> order;
        for (ScInst* inst = body->FirstInst(); inst && inst->next; inst = inst->next) {
            order.push_back(inst);
        }
        return order;
    }

    ScCfg& cfg;
    ScBlock* body;
    VliwMoveCache cache;
};

TEST_F(SourceMovesTest, AMoveWritesTheComponentsThatAreRead) {
    ScInst* value = Emit(Reg());
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xyzw"), {{value, Swizzle::Broadcast(kChannelX)}, {Reg()}}));
    add->SetSrcNegate(1);
    ScInst* move = VliwInsertSourceMove(*add, 1, cache, false);
    EXPECT_EQ(add->GetOperandDef(1), move);
    EXPECT_EQ(move->GetOperandDef(1), value);
    EXPECT_EQ(move->writeMask, WriteMask("x"));
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle(0, 4, 4, 4));
    EXPECT_TRUE(move->SrcNegate(1) && !add->SrcNegate(1));
    EXPECT_EQ(move->next, add);

    // A second reader of the same components reads the same move.
    ScInst* mul = Emit(Op(IrOp::MulF32, WriteMask("xyzw"), {{Reg()}, {value, Swizzle::Broadcast(kChannelX)}}));
    mul->SetSrcNegate(2);
    EXPECT_EQ(VliwInsertSourceMove(*mul, 2, cache, false), move);
    EXPECT_EQ(mul->GetOperandDef(2), move);
    EXPECT_EQ(Order().size(), 4u);
}

TEST_F(SourceMovesTest, KeepingChannelsTheMoveAppliesTheSwizzle) {
    ScInst* value = Emit(Reg());
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xy"), {{value, Swizzle(1, 0, 4, 4)}, {Reg()}}));
    ScInst* move = VliwInsertSourceMoveKeepChannels(*add, 1, cache);
    EXPECT_EQ(move->writeMask, WriteMask("xy"));
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle(1, 0, 4, 4));
    EXPECT_EQ(add->GetSrcSwizzle(1), Swizzle(0, 1, 4, 4));
    EXPECT_EQ(add->GetOperandDef(1), move);
}

TEST_F(SourceMovesTest, SplittingLeavesTheLastChannelToTheInstruction) {
    ScInst* a = Emit(Reg());
    ScInst* b = Emit(Reg());
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xyw"), {{a}, {b}}));
    ScInst* first = VliwSplitByChannel(*add, false);
    const std::vector<ScInst*> order = Order();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[2], first);
    EXPECT_EQ(first->writeMask, WriteMask("x"));
    EXPECT_EQ(order[3]->writeMask, WriteMask("y"));
    EXPECT_EQ(order[4], add);
    EXPECT_EQ(add->writeMask, WriteMask("w"));
    EXPECT_EQ(add->GetSrcSwizzle(1), Swizzle(4, 4, 4, 3));
    EXPECT_EQ(first->GetOperandDef(2), b);
    EXPECT_EQ(VliwSplitByChannel(*Emit(Op(IrOp::AddF32, WriteMask("z"), {{a}, {b}})), false), nullptr);
}

}  // namespace
}  // namespace yub::sc
