// Folding of IFs on literals, on small programs built block by block.

#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/builders.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

// if (0 != 0) { inThen = a + a } else { inElse = a * a }; after the footer: sink(phi(inThen, inElse)).
class ConstantIfTest : public SsaTest {
protected:
    ConstantIfTest() {
        cond->EditPayload().condition = CompareCondition::NonZero;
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

// loop { p = phi(a, p + p); if (0 == 0) break; } sink(p): the IF always breaks, so the loop runs once and the way
// back to its header goes. The header is also left past the body, by the loop's own way out, which reads p too.
class LoopRunOnceTest : public SsaTest {
protected:
    LoopRunOnceTest() {
        before = body;
        Enter(loop);
        phi = Emit(IrOp::Phi, {a, a});
        Enter(ScBlock::Create(compiler));
        ScBlock* top = body;
        Enter(ScBlock::Create(compiler));
        phi->ReplaceOperandDef(2, Emit(IrOp::AddI32, {phi, phi}));
        Enter(loop->footer);
        body->RedirectSucc(cfg.exitBlock, loop);
        body = loop;
        Enter(ScBlock::Create(compiler));
        Enter(loop->postFooter);
        Enter(ScBlock::Create(compiler));
        Sink(phi);

        ScInst* cond = Make(IrOp::IfValue, {zero});
        cond->EditPayload().condition = CompareCondition::Zero;
        cond->ClearFlag(InstFlag::HasDst);
        ScIfHeader* header = WrapInIf(top, InsertSimpleAfter(top, top->GetSucc(0)), cond);
        auto* jump = ScBlock::Create<ScBreakBlock>(compiler, loop);
        cfg.InsertBlockAfter(header->thenArm, jump);
        header->thenArm->RedirectSucc(header->footer, jump);
        ScBlock::AddEdge(jump, loop->postFooter);
        ++loop->breakCount;
        EXPECT_EQ(VerifyIr(cfg), "");
    }

    void Enter(ScBlock* block) {
        ScBlock::RemoveEdge(body, cfg.exitBlock);
        ScBlock::AddEdge(std::exchange(body, Place(block)), block);
        ScBlock::AddEdge(block, cfg.exitBlock);
    }

    ScInst* a = Input();
    ScInst* zero = Literal(LiteralComponent::Int(0));
    ScBlock* before = nullptr;
    ScLoopHeader* loop = ScBlock::Create<ScLoopHeader>(compiler);
    ScInst* phi = nullptr;
};

// The header's phi keeps the value the loop is entered with, as a copy before the loop, where both ways through the
// header start.
TEST_F(LoopRunOnceTest, TheHeadersPhisBecomeCopiesBeforeTheLoop) {
    cfg.FoldConstantIfs();
    EXPECT_EQ(loop->NumPreds(), 1);
    EXPECT_TRUE(phi->Is(IrOp::Mov));
    EXPECT_EQ(phi->GetOperandDef(1), a);
    EXPECT_EQ(phi->block, before);
    EXPECT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
}

}  // namespace
}  // namespace yub::sc
