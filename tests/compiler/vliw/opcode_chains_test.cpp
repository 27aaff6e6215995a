/*
 * Builds short instruction chains by hand in a one-block graph and runs VliwCollapseOpcodeChain on
 * their first instruction. A compare that is masked with one and then converted to float must turn
 * into a float compare in place, and the readers of the conversions must then read it directly.
 * Chains of another shape must be refused.
 */
#include <gtest/gtest.h>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/target/opcode_chains.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class OpcodeChainsTest : public testing::Test, public VliwFixture {
protected:
    // VliwFixture is a base, so its compiler exists by the time cfg binds to the graph.
    OpcodeChainsTest() : cfg(compiler->GetCfg()) {
        cfg.Initialize();
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked, CfgFlag::UseListsKept});
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    // Registers the instruction as a user of its sources, so that the chain can be followed from a
    // definition to its readers. Call order is program order.
    ScInst* Emit(IrOp opcode, WriteMask mask, std::initializer_list<Src> srcs) {
        ScInst* inst = Op(opcode, mask, srcs);
        inst->RegisterAsUser();
        body->AppendInst(inst);
        return inst;
    }
    // Literal() takes only x, so y is written into the payload afterwards.
    ScInst* IntLiteral(uint32_t x, uint32_t y) {
        ScInst* literal = Literal(x, LiteralType::Int);
        literal->EditPayload().literal.components[kChannelY] = LiteralComponent::Int(y);
        body->AppendInst(literal);
        return literal;
    }

    ScCfg& cfg;
    ScBlock* body;
};

TEST_F(OpcodeChainsTest, AMaskedAndConvertedCompareBecomesAFloatCompare) {
    ScInst* a = Emit(IrOp::Mov, WriteMask("xyzw"), {{Reg()}});
    ScInst* b = Emit(IrOp::Mov, WriteMask("xyzw"), {{Reg()}});
    ScInst* compare = Emit(IrOp::CmpEqF32, WriteMask("xyzw"), {{a}, {b}});
    // The literal comes first: the mask is turned round.
    ScInst* mask = Emit(IrOp::And, WriteMask("xy"), {{IntLiteral(1, 1)}, {compare, Swizzle("wzyx")}});
    // The conversions compute one value, from the component that their source reads at w.
    ScInst* signedFloat = Emit(IrOp::CvtI32ToF32, WriteMask("xy"), {{mask}});
    signedFloat->SetSrcSwizzle(1, Swizzle::Broadcast(kChannelY));
    ScInst* unsignedFloat = Emit(IrOp::CvtU32ToF32, WriteMask("xy"), {{mask}});
    unsignedFloat->SetSrcSwizzle(1, Swizzle::Broadcast(kChannelX));
    ScInst* first = Emit(IrOp::Mov, WriteMask("xy"), {{signedFloat}});
    // Both channels of the conversion hold one value, so reading y gives mask.x all the same.
    ScInst* second = Emit(IrOp::AddF32, WriteMask("xy"), {{unsignedFloat, Swizzle("yyyy")}, {a}});
    ASSERT_TRUE(VliwCollapseOpcodeChain(*compare));
    EXPECT_TRUE(compare->Is(IrOp::SetEqF32));
    EXPECT_EQ(first->GetOperandDef(1), compare);
    EXPECT_EQ(second->GetOperandDef(1), compare);
    // The signed conversion reads mask.y, which is compare.z; the unsigned one mask.x, which is compare.w.
    EXPECT_EQ(first->GetSrcSwizzle(1), Swizzle(kChannelZ, kChannelZ, 4, 4));
    EXPECT_EQ(second->GetSrcSwizzle(1), Swizzle(kChannelW, kChannelW, 4, 4));
}

TEST_F(OpcodeChainsTest, OnlyAMaskOfOneQualifies) {
    ScInst* compare = Emit(IrOp::CmpGtF32, WriteMask("x"), {{Reg()}, {Reg()}});
    // With every bit set for true, masking with 2 leaves 2, which converts to 2.0 and not 1.0.
    ScInst* mask = Emit(IrOp::And, WriteMask("x"), {{compare}, {IntLiteral(2, 2)}});
    Emit(IrOp::CvtI32ToF32, WriteMask("x"), {{mask}});
    EXPECT_FALSE(VliwCollapseOpcodeChain(*compare));
    EXPECT_TRUE(compare->Is(IrOp::CmpGtF32));
    // An opcode that is no compare cannot start a chain.
    EXPECT_FALSE(VliwCollapseOpcodeChain(*Emit(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}})));
}

}  // namespace
}  // namespace yub::sc
