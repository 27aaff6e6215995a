#include <gtest/gtest.h>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/groups/source_moves.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

// The bits of the literal that a source reads at a position.
std::optional<uint32_t> LiteralAt(const ScInst& inst, int src, int position) {
    const ScInst* def = inst.GetOperandDef(src);
    const int c = inst.GetSrcSwizzleComp(src, position);
    if (!def || c > 3 || !def->Payload().literal.present.Has(c)) {
        return std::nullopt;
    }
    return def->Payload().literal.components[c].bits;
}

// Instructions in one block of a program in SSA form.
class SourceMovesTest : public testing::Test, public VliwFixture {
protected:
    SourceMovesTest() : cfg(compiler->GetCfg()) {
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
};

TEST_F(SourceMovesTest, AMoveWritesTheComponentsThatAreRead) {
    ScInst* value = Emit(Reg());
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xyzw"), {{value, Swizzle::Broadcast(kChannelX)}, {Reg()}}));
    add->SetSrcNegate(1);
    ScInst* move = VliwInsertSourceMove(*add, 1, false);
    EXPECT_EQ(add->GetOperandDef(1), move);
    EXPECT_EQ(move->GetOperandDef(1), value);
    EXPECT_EQ(move->writeMask, WriteMask("x"));
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle(0, 4, 4, 4));
    EXPECT_EQ(move->placedChannels, ChannelFlags("x"));
    EXPECT_TRUE(move->SrcNegate(1) && !add->SrcNegate(1));
    EXPECT_EQ(move->next, add);

    // A second reader of the same components reads the same move.
    ScInst* mul = Emit(Op(IrOp::MulF32, WriteMask("xyzw"), {{Reg()}, {value, Swizzle::Broadcast(kChannelX)}}));
    mul->SetSrcNegate(2);
    EXPECT_EQ(VliwInsertSourceMove(*mul, 2, false), move);
    EXPECT_EQ(mul->GetOperandDef(2), move);
    EXPECT_EQ(Order().size(), 4u);
    // Only the move that went into the block counts.
    EXPECT_EQ(cfg.insertedSourceMoves, 1);
}

// The block's cache keeps the moves it recorded; one that has left the block no longer serves.
TEST_F(SourceMovesTest, AMoveThatLeftTheBlockIsNotReadAgain) {
    ScInst* value = Emit(Reg());
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xyzw"), {{value, Swizzle::Broadcast(kChannelX)}, {Reg()}}));
    ScInst* move = VliwInsertSourceMove(*add, 1, false);
    EXPECT_EQ(body->InstCacheEntry(0), move);
    add->ReplaceOperandDef(1, value);
    move->Unlink(false, false);
    ScInst* mul = Emit(Op(IrOp::MulF32, WriteMask("xyzw"), {{Reg()}, {value, Swizzle::Broadcast(kChannelX)}}));
    ScInst* again = VliwInsertSourceMove(*mul, 2, false);
    EXPECT_NE(again, move);
    EXPECT_EQ(mul->GetOperandDef(2), again);
    EXPECT_EQ(again->next, mul);
    EXPECT_EQ(cfg.insertedSourceMoves, 2);
}

TEST_F(SourceMovesTest, KeepingChannelsTheMoveAppliesTheSwizzle) {
    ScInst* value = Emit(Reg());
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xy"), {{value, Swizzle(1, 0, 4, 4)}, {Reg()}}));
    ScInst* move = VliwInsertSourceMoveKeepChannels(*add, 1);
    EXPECT_EQ(move->writeMask, WriteMask("xy"));
    EXPECT_EQ(move->GetSrcSwizzle(1), Swizzle(1, 0, 4, 4));
    EXPECT_EQ(add->GetSrcSwizzle(1), Swizzle(0, 1, 4, 4));
    EXPECT_EQ(add->GetOperandDef(1), move);
    EXPECT_EQ(cfg.insertedSourceMoves, 1);
}

// Two stores of one value's x, one in place and one into y: the second must not take the first one's move and
// rewrite it to y, which left the first store reading a channel that nothing wrote.
TEST_F(SourceMovesTest, KeepingChannelsLeavesAnEarlierMoveAsItWas) {
    ScInst* value = Emit(Reg());
    ScInst* first = Emit(Op(IrOp::AddF32, WriteMask("x"), {{value, Swizzle(0, 4, 4, 4)}, {Reg()}}));
    ScInst* firstMove = VliwInsertSourceMoveKeepChannels(*first, 1);
    ScInst* second = Emit(Op(IrOp::AddF32, WriteMask("y"), {{value, Swizzle(4, 0, 4, 4)}, {Reg()}}));
    ScInst* secondMove = VliwInsertSourceMoveKeepChannels(*second, 1);
    EXPECT_NE(secondMove, firstMove);
    EXPECT_EQ(firstMove->writeMask, WriteMask("x"));
    EXPECT_EQ(firstMove->GetSrcSwizzle(1), Swizzle(0, 4, 4, 4));
    EXPECT_EQ(first->GetOperandDef(1), firstMove);
    EXPECT_EQ(first->GetSrcSwizzle(1), Swizzle(0, 4, 4, 4));
    EXPECT_EQ(secondMove->writeMask, WriteMask("y"));
    EXPECT_EQ(secondMove->GetSrcSwizzle(1), Swizzle(4, 0, 4, 4));
    EXPECT_EQ(second->GetOperandDef(1), secondMove);
    EXPECT_EQ(second->GetSrcSwizzle(1), Swizzle(4, 1, 4, 4));

    // A third read of x in place is what the first move already is, and reads it.
    ScInst* third = Emit(Op(IrOp::MulF32, WriteMask("x"), {{value, Swizzle(0, 4, 4, 4)}, {Reg()}}));
    EXPECT_EQ(VliwInsertSourceMoveKeepChannels(*third, 1), firstMove);
    EXPECT_EQ(firstMove->writeMask, WriteMask("x"));
    EXPECT_EQ(cfg.insertedSourceMoves, 2);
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
    // The pieces chain through their tied sources: the instruction still defines x, y and w.
    EXPECT_FALSE(first->HasTiedSrc());
    EXPECT_EQ(order[3]->GetTiedDef(), first);
    EXPECT_EQ(add->GetTiedDef(), order[3]);
    EXPECT_EQ(VliwSplitByChannel(*Emit(Op(IrOp::AddF32, WriteMask("z"), {{a}, {b}})), false), nullptr);
}

// The pieces of a split are one value written channel by channel, so they all write the instruction's register: a
// write to a fixed register (an output's, say) keeps every channel there.
TEST_F(SourceMovesTest, SplitPiecesWriteTheInstructionsRegister) {
    ScInst* value = Emit(Reg());
    ScInst* move = Emit(Op(IrOp::Mov, WriteMask("xyz"), {{value, Swizzle("yxzw")}}));
    move->SetOperandNumKind(0, 2, OperandKind::Temp);
    move->SetFlag(InstFlag::FixedRegister);
    ScInst* first = VliwSplitByChannel(*move, false);
    const std::vector<ScInst*> order = Order();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[1], first);
    for (ScInst* piece : {order[1], order[2], order[3]}) {
        EXPECT_EQ(piece->DstNumber(), 2);
        EXPECT_EQ(piece->DstKind(), OperandKind::Temp);
        EXPECT_TRUE(piece->HasFlag(InstFlag::FixedRegister));
    }
}

TEST_F(SourceMovesTest, ThreeComponentDotProductsGetAFillerPair) {
    ScInst* a = Emit(Reg());
    ScInst* b = Emit(Reg());
    ScInst* dot = Emit(Op(IrOp::Dot3LegacyF32, WriteMask("x"), {{a}, {b, Swizzle("yxzw")}}));
    ScInst* reader = Emit(Op(IrOp::Mov, WriteMask("x"), {{dot}}));
    const uint32_t oldId = dot->id;
    Checker().WidenDotProduct(*dot);
    EXPECT_TRUE(dot->Is(IrOp::Dot4SplitLegacyF32));
    EXPECT_NE(dot->id, oldId);
    EXPECT_EQ(reader->GetOperandDef(1), dot);
    EXPECT_EQ(dot->next, reader);
    EXPECT_EQ(dot->writeMask, WriteMask("x"));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dot->GetOperandDef(2 * k + 1), a);
        EXPECT_EQ(dot->GetOperandDef(2 * k + 2), b);
        EXPECT_EQ(dot->GetSrcSwizzleComp(2 * k + 1, k), k);
        EXPECT_EQ(dot->GetSrcSwizzleComp(2 * k + 2, k), Swizzle("yxzw")[k]);
    }
    // The filler pair multiplies -0.0 by 0.0 in slot w.
    EXPECT_EQ(LiteralAt(*dot, 7, kChannelW), 0x80000000u);
    EXPECT_EQ(LiteralAt(*dot, 8, kChannelW), 0u);
    EXPECT_TRUE(dot->GetSrcSwizzle(7).Uses(kChannelW) && !dot->GetSrcSwizzle(7).Uses(kChannelX));
}

TEST_F(SourceMovesTest, TwoComponentDotProductsAddTheirThirdSourceAsAProduct) {
    ScInst* a = Emit(Reg());
    ScInst* b = Emit(Reg());
    ScInst* c = Emit(Reg());
    ScInst* dot = Emit(Op(IrOp::Dot2AddF32, WriteMask("y"), {{a}, {b}, {c, Swizzle("wwww")}}));
    Emit(Op(IrOp::Mov, WriteMask("x"), {{dot}}));
    Checker().WidenDotProduct(*dot);
    EXPECT_TRUE(dot->Is(IrOp::Dot4SplitF32));
    EXPECT_EQ(dot->GetOperandDef(5), c);
    EXPECT_EQ(dot->GetSrcSwizzle(5), Swizzle(4, 4, kChannelW, 4));
    EXPECT_EQ(LiteralAt(*dot, 6, kChannelZ), 0x3F800000u);
    EXPECT_EQ(LiteralAt(*dot, 7, kChannelW), 0x80000000u);
}

TEST_F(SourceMovesTest, ATermOfADotProductIsPeeledOffForTheGroup) {
    ScInst* a = Emit(Reg());
    ScInst* b = Emit(Reg());
    ScInst* dot = Emit(Op(IrOp::Dot4LegacyF32, WriteMask("x"), {{a}, {b}}));
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    // With slot x busy, the product of pair 3 still takes channel x, in the scalar slot.
    checker.Add(*Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    int pair = -1;
    int channel = -1;
    ScInst* term = checker.ExtractDotProductTerm(*dot, pair, channel);
    ASSERT_TRUE(term);
    EXPECT_TRUE(term->Is(IrOp::MulLegacyF32));
    EXPECT_EQ(pair, 3);
    EXPECT_EQ(channel, kChannelX);  // Through the scalar slot.
    EXPECT_EQ(term->placedChannels, ChannelFlags("x"));
    EXPECT_EQ(term->GetSrcSwizzle(1), Swizzle(kChannelW, 4, 4, 4));
    EXPECT_FALSE(term->block);
    EXPECT_EQ(checker.ExtractDotProductTerm(*Op(IrOp::AddF32, WriteMask("x"), {{a}, {b}}), pair, channel), nullptr);
}

TEST_F(SourceMovesTest, TrailingPairsOfConstantFactorsAreDropped) {
    ScInst* a = Emit(Reg());
    ScInst* b = Emit(Reg());
    ScInst* zero = Literal(0, LiteralType::Float, OperandKind::InlineConst);
    ScInst* one = Literal(0x3F800000u, LiteralType::Float, OperandKind::InlineConst);
    const auto dotOf = [&](std::array<ScInst*, 4> seconds) {
        ScInst* dot = Emit(Op(IrOp::Dot4SplitLegacyF32, WriteMask("x"), {}));
        for (int k = 0; k < 4; ++k) {
            for (auto [record, def] : {std::pair(2 * k + 1, a), std::pair(2 * k + 2, seconds[k])}) {
                dot->SetOperandDef(record, def);
                dot->SetOperandNumKind(record, def->DstNumber(), def->DstKind());
                Swizzle swizzle = kUnusedSwizzle;
                swizzle[k] = static_cast<uint8_t>(k);
                dot->SetSrcSwizzle(record, swizzle);
            }
        }
        dot->srcCount = 8;
        return dot;
    };
    Checker().ResetGroup();
    int pair = -1;
    int channel = -1;
    // Pair 3 multiplies by 0.0 and pair 2 by 1.0: a multiply-add of pair 1 with a.z added.
    ScInst* term = Checker().ExtractDotProductTerm(*dotOf({b, b, one, zero}), pair, channel);
    ASSERT_TRUE(term);
    EXPECT_TRUE(term->Is(IrOp::MadLegacyF32));
    EXPECT_EQ(pair, 1);
    EXPECT_EQ(channel, kChannelX);
    EXPECT_EQ(term->GetSrcSwizzle(1), Swizzle(kChannelY, 4, 4, 4));
    EXPECT_EQ(term->GetOperandDef(3), a);
    EXPECT_EQ(term->GetSrcSwizzle(3), Swizzle(kChannelZ, 4, 4, 4));
    EXPECT_EQ(Checker().ExtractDotProductTerm(*dotOf({zero, zero, zero, zero}), pair, channel), nullptr);
}

}  // namespace
}  // namespace yub::sc
