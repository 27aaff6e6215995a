// The IR loop passes on shader assembly: what each changes in the SSA form, and that the compiled program still
// computes what the reference interpreter does, on the VLIW generations and on the machine road.

#include <gtest/gtest.h>

#include <algorithm>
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
    {"MultiplyByFour", CounterLoop("0", R"(
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  imul null, r3.x, r0.x, l(4)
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

// A counter of four channels whose step adds to one of them and keeps the others through its tie: a multiply of a kept
// channel is no multiple of the step, and stays; a multiply of the stepped channel is reduced.
class PartialStep : public CountedLoop, public testing::WithParamInterface<int> {};

TEST_P(PartialStep, ReducesOnlyTheChannelThatTheStepAddsTo) {
    const int channel = GetParam();
    ScInst* init = Literal(LiteralComponent::Int(3));
    ScInst* stepBy = Literal(LiteralComponent::Int(65535));
    offset = Literal(LiteralComponent::Int(7));
    loop = ScBlock::Create<ScLoopHeader>(compiler);
    Enter(loop);
    counter = Emit(IrOp::Phi, {init, init});
    Enter(ScBlock::Create(compiler));
    ScInst* product = Emit(IrOp::MulLoI32, {counter, offset}, WriteMask::Only(kChannelX));
    product->SetSrcSwizzle(1, Swizzle::Broadcast(channel));
    product->SetSrcSwizzle(2, Swizzle::Broadcast(kChannelX));
    ScInst* step = Emit(IrOp::AddI32, {counter, stepBy}, WriteMask::Only(kChannelY));
    step->SetTiedDef(counter);
    counter->ReplaceOperandDef(2, step);
    Sink(product);
    EndLoop();
    EXPECT_EQ(ReduceLoopStrength(cfg), channel == kChannelY ? 1 : 0) << PrintIr(cfg);
    EXPECT_EQ(product->Is(IrOp::MulLoI32), channel == kChannelX);
    EXPECT_EQ(VerifyIr(cfg), "");
}

INSTANTIATE_TEST_SUITE_P(Channels, PartialStep, testing::Values(kChannelX, kChannelY));

// Records, for the component that holds the counter, its size, its first member and whether it is an induction
// variable.
class CycleRecorder final : public ScCountedLoopPass {
public:
    CycleRecorder(ScCfg& cfg, const ScInst* counter) : ScCountedLoopPass(cfg), counter_(counter) {}

    int size = 0;
    ScInst* first = nullptr;
    bool induction = false;

private:
    void Prepare() override { PrepareGraph(false); }
    void ComponentDone() override {
        ClearComponentState();
        SetHeaderOfMembers(members[0]);
        const bool found = IsInductionCycle();
        SetHeaderOfMembers(nullptr);
        if (std::find(members.begin(), members.end(), counter_) != members.end()) {
            size = static_cast<int>(members.Size());
            first = members[0];
            induction = found;
        }
    }

    const ScInst* counter_;
};

enum class CycleShape { Counter, TwoSteps, StepByLoopValue, SelfMerge, OtherChannel };
struct CycleCase {
    const char* name;
    CycleShape shape;
    bool induction;
    int size;  // Of the component that holds the counter.
};

// i = phi(0, i + 1) is an induction variable, with its phi first; a second step, a step by a value computed in the
// loop, a phi that reads itself round the loop and one whose way back reads another channel are not.
const CycleCase kCycleCases[] = {
    {"Counter", CycleShape::Counter, true, 2},
    {"TwoSteps", CycleShape::TwoSteps, false, 3},
    {"StepByLoopValue", CycleShape::StepByLoopValue, false, 2},
    {"SelfMerge", CycleShape::SelfMerge, false, 1},
    {"OtherChannel", CycleShape::OtherChannel, false, 2},
};

class InductionCycles : public CountedLoop, public testing::WithParamInterface<CycleCase> {};

TEST_P(InductionCycles, AreRecognised) {
    const CycleCase& row = GetParam();
    Build(LiteralComponent::Int(0), IrOp::AddI32, LiteralComponent::Int(1), LiteralComponent::Int(12));
    ScInst* step = counter->GetOperandDef(2);
    switch (row.shape) {
    case CycleShape::Counter: break;
    case CycleShape::TwoSteps:
        counter->ReplaceOperandDef(2, Emit(IrOp::AddI32, {step, offset}, WriteMask::Only(kChannelX)));
        break;
    case CycleShape::StepByLoopValue:
        step->ReplaceOperandDef(2, Emit(IrOp::AddI32, {Input(), offset}, WriteMask::Only(kChannelX)));
        break;
    case CycleShape::SelfMerge: counter->ReplaceOperandDef(2, counter); break;
    case CycleShape::OtherChannel: counter->SetSrcSwizzle(2, Swizzle::Broadcast(kChannelY)); break;
    }
    Sink(counter);
    EndLoop();
    EXPECT_EQ(ScCountedLoopPass::IsHeaderMerge(*counter), row.shape != CycleShape::SelfMerge);
    EXPECT_EQ(ScCountedLoopPass::IsSelfMerge(*counter), row.shape == CycleShape::SelfMerge);
    CycleRecorder recorder(cfg, counter);
    recorder.RunAll();
    EXPECT_EQ(recorder.induction, row.induction) << PrintIr(cfg);
    EXPECT_EQ(recorder.first, counter);
    EXPECT_EQ(recorder.size, row.size);
}

INSTANTIATE_TEST_SUITE_P(CountedLoop, InductionCycles, testing::ValuesIn(kCycleCases),
                         [](const testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// The phis that merge one value: after a loop and at the end of an IF, by block kind; and the sources counted from 0.
TEST_F(CountedLoop, TellsMergesOfOneValue) {
    Build(LiteralComponent::Int(0), IrOp::AddI32, LiteralComponent::Int(1), LiteralComponent::Int(12));
    EndLoop();
    ScInst* after = Make(IrOp::Phi, {offset, offset});
    ScInst* mixed = Make(IrOp::Phi, {offset, counter});
    loop->postFooter->AppendInst(after);
    loop->postFooter->AppendInst(mixed);
    AddDiamond(Input());
    ScInst* joined = Emit(IrOp::Phi, {offset, offset});
    EXPECT_TRUE(ScCountedLoopPass::IsEqualPostLoopMerge(*after));
    EXPECT_FALSE(ScCountedLoopPass::IsEqualPostLoopMerge(*mixed));
    EXPECT_FALSE(ScCountedLoopPass::IsEqualPostLoopMerge(*joined));
    EXPECT_FALSE(ScCountedLoopPass::IsEqualPostLoopMerge(*counter));
    EXPECT_TRUE(ScCountedLoopPass::IsEqualIfMerge(*joined));
    EXPECT_FALSE(ScCountedLoopPass::IsEqualIfMerge(*after));
    EXPECT_EQ(ScCountedLoopPass::SourceDef(*mixed, 0), offset);
    EXPECT_EQ(ScCountedLoopPass::SourceDef(*mixed, 1), counter);
    EXPECT_EQ(ScCountedLoopPass::SourceDef(*mixed, 2), nullptr);
    EXPECT_EQ(ScCountedLoopPass::SourceCount(*counter->GetOperandDef(2)), 2);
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
