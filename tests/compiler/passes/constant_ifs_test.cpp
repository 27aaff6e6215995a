// Folding of IFs on literals, on small programs built block by block.

#include "compiler/ir/cfg.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

// if (0 != 0) { inThen = a + a } else { inElse = a * a }; after the footer: sink(phi(inThen, inElse)).
class ConstantIfTest : public SsaTest {
protected:
    ConstantIfTest() {
        cond->payload.condition = CompareCondition::NonZero;
        header->thenArm->AppendInst(inThen);
        header->elseArm->AppendInst(inElse);
        merged = Emit(IrOp::Phi, {inThen, inElse});
        ScBlock* after = NewBlock();
        header->footer->RedirectSucc(cfg.exitBlock, after);
        ScBlock::AddEdge(after, cfg.exitBlock);
        body = after;
        Sink(merged);
        EXPECT_EQ(VerifyIr(cfg), "");
    }

    // Folds, and checks that the phi became a copy of the value of the arm that runs.
    void Fold() {
        cfg.FoldConstantIfs();
        EXPECT_EQ(header->takenArm, TakenArm::Else);
        EXPECT_TRUE(merged->Is(IrOp::Mov));
        EXPECT_EQ(merged->GetOperandDef(1), inElse);
        EXPECT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
    }

    bool IfStays() const {
        for (const ScBlock* block : cfg.Blocks()) {
            if (block == header) {
                return true;
            }
        }
        return false;
    }

    ScInst* a = Input();
    ScInst* cond = Make(IrOp::IfValue, {Literal(LiteralComponent::Int(0))});
    ScIfHeader* header = AddDiamond(cond);
    ScInst* inThen = Make(IrOp::AddI32, {a, a});
    ScInst* inElse = Make(IrOp::MulLoI32, {a, a});
    ScInst* merged = nullptr;
};

TEST_F(ConstantIfTest, AnArmThatDoesNothingOnceItsValueIsCutGoes) {
    Fold();
    EXPECT_FALSE(IfStays());
}

// The IF keeps its place; what follows it reads the value of the arm that runs without a phi, which is sound
// because the other arm never runs.
TEST_F(ConstantIfTest, ADeadArmThatWritesKeepsTheIf) {
    ScInst* write = Make(IrOp::Mov, {a});
    write->MakeRoot();
    header->thenArm->AppendInst(write);
    Fold();
    EXPECT_TRUE(IfStays());
}

}  // namespace
}  // namespace yub::sc
