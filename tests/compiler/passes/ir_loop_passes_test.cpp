// The IR loop passes on shader assembly: what each changes in the SSA form, and that the compiled program still
// computes what the reference interpreter does, on the VLIW generations and on the machine road.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/ir_numbering/strength_reduction.h"
#include "tests/compiler/ir/ssa_fixture.h"
#include "tests/compiler/passes/loop_programs.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Every one loops eight times on r0.x and leaves its result in r1.x.
struct ReductionCase {
    const char* name;
    std::string body;
    int replaced;
    int headerPhis;  // In the loop header afterwards.
};

inline const ReductionCase kReductions[] = {
    {"MultiplyByAConstant", CounterLoop("0", R"(
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  imul null, r3.x, r0.x, l(12)
  iadd r1.x, r1.x, r3.x
  iadd r0.x, r0.x, l(1)
)"),
     1, 3},
    {"MultiplyByAnInvariantRegister",
     CounterLoop("3", R"(
  ige r2.x, r0.x, l(11)
  breakc_nz r2.x
  imul null, r3.x, vThreadID.x, r0.x
  xor r1.x, r1.x, r3.x
  iadd r0.x, r0.x, l(1)
)",
                 {}, "l(0)"),
     1, 3},
    {"MultiplyThatFeedsALoad",
     CounterLoop("0", R"(
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  imul null, r3.x, r0.x, l(12)
  iadd r3.x, r3.x, l(20)
  ld_raw r4.x, r3.x, t0.xxxx
  iadd r1.x, r1.x, r4.x
  iadd r0.x, r0.x, l(1)
)",
                 {}, "l(0)"),
     1, 3},
    {"MultiplyAfterTheLoop",
     CounterLoop("0", R"(
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(5)
  iadd r0.x, r0.x, l(1)
)",
                 R"(
imul null, r3.x, r0.x, vThreadID.x
iadd r1.x, r1.x, r3.x)"),
     0, 2},
    {"MultiplyOfAValueComputedInTheLoop", CounterLoop("0", R"(
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  imul null, r3.x, r0.x, r1.x
  iadd r1.x, r1.x, r3.x
  iadd r0.x, r0.x, l(1)
)"),
     0, 2},
};

inline std::vector<uint32_t> Tokens(const ReductionCase& row) {
    return LoopProgramTokens(row.body, {.declarations = "dcl_resource_raw t0\n", .address = "r2.x"});
}

int CountLoopHeaderPhis(const sc::ScCfg& cfg) {
    int count = 0;
    for (const sc::ScBlock* block : cfg.Blocks()) {
        if (block->IsLoopHeader()) {
            for (const sc::ScInst* inst : block->Insts()) {
                count += inst->IsPhi();
            }
        }
    }
    return count;
}

TEST(IrStrengthReduction, TurnsMultipliesOfTheCounterIntoInductionVariables) {
    for (const ReductionCase& row : kReductions) {
        SCOPED_TRACE(row.name);
        bool reached = false;
        CheckShader(Tokens(row), {.generation = 3, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                      sc::ScCfg& cfg = compiler.GetCfg();
                                      reached = true;
                                      EXPECT_EQ(sc::ReduceLoopStrength(cfg), row.replaced) << sc::PrintIr(cfg);
                                      EXPECT_EQ(CountLoopHeaderPhis(cfg), row.headerPhis) << sc::PrintIr(cfg);
                                      EXPECT_EQ(sc::VerifyIr(cfg), "");
                                  }});
        EXPECT_TRUE(reached);
    }
}

TEST(IrStrengthReduction, KeepsResults) {
    for (const ReductionCase& row : kReductions) {
        SCOPED_TRACE(row.name);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(generation);
            int replaced = -1;
            const CheckResult result =
                CheckShader(Tokens(row),
                            {.generation = generation, .rewriteAfter = "ssa", .rewrite = [&](sc::ScCompiler& compiler) {
                                 replaced = sc::ReduceLoopStrength(compiler.GetCfg());
                             }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            EXPECT_EQ(replaced, row.replaced);
        }
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::sc {
namespace {

// entry -> preheader -> loop header <-> body, header -> after -> post footer -> exit, with one counter in the header.
class CountedLoop : public SsaTest {
protected:
    void Build(LiteralComponent start, IrOp stepOpcode, LiteralComponent increment, LiteralComponent invariant) {
        ScInst* init = Literal(start);
        ScInst* stepBy = Literal(increment);
        offset = Literal(invariant);
        loop = ScBlock::Create<ScLoopHeader>(compiler);
        Enter(loop);
        counter = Emit(IrOp::Phi, {init, init}, WriteMask::Only(kChannelX));
        Enter(ScBlock::Create(compiler));
        counter->ReplaceOperandDef(2, Emit(stepOpcode, {counter, stepBy}, WriteMask::Only(kChannelX)));
    }

    // Closes the loop; what is emitted next comes after it.
    void EndLoop() {
        Enter(loop->footer);
        body->RedirectSucc(cfg.exitBlock, loop);
        body = loop;
        Enter(ScBlock::Create(compiler));
        Enter(loop->postFooter);
        Enter(ScBlock::Create(compiler));
    }

    ScLoopHeader* loop = nullptr;
    ScInst* counter = nullptr;
    ScInst* offset = nullptr;

private:
    void Enter(ScBlock* block) {
        ScBlock::RemoveEdge(body, cfg.exitBlock);
        ScBlock::AddEdge(std::exchange(body, Place(block)), block);
        ScBlock::AddEdge(block, cfg.exitBlock);
    }
};

// Two multiplies of the counter by one value share one new variable; one by a negated value is left alone.
TEST_F(CountedLoop, BuildsEachReducedValueOnce) {
    Build(LiteralComponent::Int(0), IrOp::AddI32, LiteralComponent::Int(1), LiteralComponent::Int(12));
    ScInst* first = Emit(IrOp::MulLoI32, {counter, offset}, WriteMask::Only(kChannelX));
    ScInst* second = Emit(IrOp::MulLoI32, {offset, counter}, WriteMask::Only(kChannelX));
    ScInst* negated = Emit(IrOp::MulLoI32, {counter, offset}, WriteMask::Only(kChannelX));
    negated->SetSrcNegate(2);
    for (ScInst* multiply : {first, second, negated}) {
        multiply->SetSrcSwizzle(1, Swizzle::Broadcast(kChannelX));
        multiply->SetSrcSwizzle(2, Swizzle::Broadcast(kChannelX));
    }
    Sink(Emit(IrOp::AddI32, {Emit(IrOp::AddI32, {first, second}), negated}));
    EndLoop();
    EXPECT_EQ(ReduceLoopStrength(cfg), 2) << PrintIr(cfg);
    ASSERT_TRUE(first->Is(IrOp::Mov) && second->Is(IrOp::Mov));
    EXPECT_EQ(first->GetOperandDef(1), second->GetOperandDef(1));
    EXPECT_TRUE(first->GetOperandDef(1)->IsPhi());
    EXPECT_EQ(first->GetOperandDef(1)->block, loop);
    EXPECT_TRUE(negated->Is(IrOp::MulLoI32));
    EXPECT_EQ(VerifyIr(cfg), "");
}

// An invariant operand copied from a literal inside the loop goes before it with its whole chain of copies.
TEST_F(CountedLoop, HoistsChainsOfCopiesOfTheInvariant) {
    Build(LiteralComponent::Int(0), IrOp::AddI32, LiteralComponent::Int(1), LiteralComponent::Int(12));
    ScInst* copy = Emit(IrOp::Mov, {Emit(IrOp::Mov, {offset})});
    ScInst* product = Emit(IrOp::MulLoI32, {counter, copy}, WriteMask::Only(kChannelX));
    Sink(product);
    EndLoop();
    EXPECT_EQ(ReduceLoopStrength(cfg), 1) << PrintIr(cfg);
    EXPECT_EQ(copy->block, loop->GetPred(0));
    EXPECT_EQ(copy->GetOperandDef(1)->block, loop->GetPred(0));
    EXPECT_EQ(VerifyIr(cfg), "");
}

struct AddressCase {
    const char* name;
    IrOp stepOpcode;
    IrOp addOpcode;
    WriteMask mask;
    bool precise;
    bool saturates;
    bool feedsLoad;
    int replaced;
};

// A float add that is reassociated rounds differently, so it is reduced only where exactness is not asked for; an add
// of another kind than the step does not distribute over it, and a clamped one would lose its clamp.
const AddressCase kAddressCases[] = {
    {"IntegerAdd", IrOp::AddI32, IrOp::AddI32, WriteMask::Only(kChannelX), false, false, true, 1},
    {"FloatAdd", IrOp::AddF32, IrOp::AddF32, WriteMask::Only(kChannelX), false, false, true, 1},
    {"PreciseFloatAdd", IrOp::AddF32, IrOp::AddF32, WriteMask::Only(kChannelX), true, false, true, 0},
    {"FloatAddOfAnIntegerCounter", IrOp::AddI32, IrOp::AddF32, WriteMask::Only(kChannelX), false, false, true, 0},
    {"SaturatingAdd", IrOp::AddF32, IrOp::AddF32, WriteMask::Only(kChannelX), false, true, true, 0},
    {"TwoChannels", IrOp::AddI32, IrOp::AddI32, "xy", false, false, true, 0},
    {"NoAddress", IrOp::AddI32, IrOp::AddI32, WriteMask::Only(kChannelX), false, false, false, 0},
};

class AddressReduction : public CountedLoop, public testing::WithParamInterface<AddressCase> {};

TEST_P(AddressReduction, ReducesOneChannelAddsThatFeedLoads) {
    const AddressCase& row = GetParam();
    compiler->SetEnabledFlag(Option::HonourRefactoringFlag);
    compiler->ClearEnabledFlag(Option::AllowNonIeee);
    cfg.flags.Set(CfgFlag::RefactoringAllowed);
    {
        const bool isFloat = row.stepOpcode == IrOp::AddF32;
        Build(isFloat ? LiteralComponent::Float(0) : LiteralComponent::Int(0), row.stepOpcode,
              isFloat ? LiteralComponent::Float(1) : LiteralComponent::Int(1),
              isFloat ? LiteralComponent::Float(0.5f) : LiteralComponent::Int(20));
        ScInst* address = Emit(row.addOpcode, {counter, offset}, row.mask);
        address->SetFlag(InstFlag::Precise, row.precise);
        address->SetFlag(InstFlag::Saturate, row.saturates);
        Sink(row.feedsLoad ? Emit(IrOp::BufferLoadRaw, {address}) : address);
        EndLoop();
        const int headerPhis = 1 + row.replaced;
        EXPECT_EQ(ReduceLoopStrength(cfg), row.replaced) << PrintIr(cfg);
        int phis = 0;
        for (const ScInst* inst : loop->Insts()) {
            phis += inst->IsPhi();
        }
        EXPECT_EQ(phis, headerPhis);
        EXPECT_EQ(address->Is(IrOp::Mov), row.replaced == 1);
        EXPECT_EQ(VerifyIr(cfg), "");
    }
}

INSTANTIATE_TEST_SUITE_P(IrStrengthReduction, AddressReduction, testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace yub::sc
