// The VLIW assembler's structured control flow: IFs, loops, breaks and continues, calls and jump tables. Hand-built
// programs run on the simulated VLIW GPU with lanes that take different ways; every lane's result is checked against
// what the program computes, and the words against the control-flow word layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_input.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/target/vliw_target.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

using vliw::VliwCfOp;
using vliw::VliwClauseOp;

constexpr uint32_t kLanes = 16;

constexpr uint32_t Number(VliwCfOp op) {
    return static_cast<uint32_t>(op);
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class ControlFlowTest : public testing::TestWithParam<uint32_t>, public VliwFixture {
protected:
    explicit ControlFlowTest(ShaderStage stage = ShaderStage::Compute)
        : VliwFixture(GetParam(), stage), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        tail = cfg.entryBlock;
        r0 = Input(0);
        r1 = Input(1);
    }

    ScInst* Input(int32_t reg) {
        ScInst* inst = ScInst::Create(IrOp::SystemValue, compiler);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = "xyzw";
        return inst;
    }

    // Blocks go into the program in the order they are made.
    template <typename T>
    T* Add(T* block) {
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        return block;
    }
    void Follow(ScBlock* block) {
        ScBlock::AddEdge(tail, block);
        tail = block;
    }
    // The current block; a fresh simple block follows a structure.
    ScBlock* Here() {
        if (!tail->IsSimple()) {
            Follow(Add(ScBlock::Create(compiler)));
        }
        return tail;
    }
    ScInst* Put(int32_t reg, ScInst* inst) {
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        Here()->AppendInst(inst);
        return inst;
    }
    // r<reg>.x = a.x <op> b.
    ScInst* PutOp(int32_t reg, IrOp op, ScInst* a, Swizzle swizzle, float b) {
        return Put(reg, Op(op, "x", {{a, swizzle}, {FloatLiteral(b)}}));
    }

    ScInst* Compare(CompareCondition condition, ScInst* a, Swizzle swizzle, float b) {
        ScInst* cond = ScInst::Create(IrOp::IfCompare, compiler);
        cond->SetOperandDef(1, a);
        cond->SetOperandNumKind(1, a->DstNumber(), a->DstKind());
        cond->SetSrcSwizzle(1, swizzle);
        ScInst* literal = FloatLiteral(b);
        cond->SetOperandDef(2, literal);
        cond->SetOperandNumKind(2, literal->DstNumber(), literal->DstKind());
        cond->SetSrcSwizzle(2, kIdentitySwizzle);
        cond->srcCount = 2;
        cond->EditPayload().condition = condition;
        return cond;
    }

    struct OpenIf {
        ScIfHeader* header;
        ScBlock* thenEnd = nullptr;
    };
    ScIfHeader* BeginIf(ScInst* cond) {
        ScIfHeader* outer = ifs.empty() ? nullptr : ifs.back().header;
        ScIfHeader* header = ScIfHeader::Create(cond, outer, nullptr, compiler);
        Follow(Add(header));
        ScBlock::RemoveEdge(header, header->thenArm);
        Follow(Add(header->thenArm));
        ifs.push_back({header});
        return header;
    }
    void Else() {
        OpenIf& open = ifs.back();
        open.thenEnd = tail;
        ScBlock* arm = ScBlock::Create(compiler);
        open.header->elseArm = arm;
        tail = open.header;
        Follow(Add(arm));
    }
    void EndIf() {
        OpenIf open = ifs.back();
        ifs.pop_back();
        IfFooterBlock* footer = open.header->footer;
        if (open.thenEnd) {
            ScBlock::AddEdge(open.thenEnd, footer);
        } else {
            ScBlock::AddEdge(open.header, footer);
        }
        Follow(Add(footer));
    }

    // A loop on loop constant `constant`, or one that only a break ends (`constant` < 0).
    ScLoopHeader* BeginLoop(int32_t constant) {
        auto* loop = ScBlock::Create<ScLoopHeader>(compiler);
        ScInst* control = ScInst::Create(constant < 0 ? IrOp::EndlessLoop : IrOp::CountedLoop, compiler);
        control->SetOperandNumKind(0, 0, OperandKind::LoopCounter);
        control->SetOperandNumKind(1, constant < 0 ? kEndlessConstant : constant, OperandKind::IntConst);
        control->srcCount = 1;
        loop->noCounter = constant < 0;
        if (constant < 0) {
            compiler->ir.loopConstNumber = kEndlessConstant;
        }
        loop->control = control;
        loop->AppendInst(control);
        Follow(Add(loop));
        loops.push_back(loop);
        return loop;
    }
    void EndLoop() {
        ScLoopHeader* loop = loops.back();
        loops.pop_back();
        Follow(Add(loop->footer));
        ScBlock::AddEdge(loop->footer, loop);
        Follow(Add(loop->postFooter));
    }
    // A break or continue at the end of the current arm.
    void Jump(bool isContinue) {
        ScLoopHeader* loop = loops.back();
        ScBlock* jump = isContinue ? static_cast<ScBlock*>(ScBlock::Create<ScContinueBlock>(compiler, loop))
                                   : ScBlock::Create<ScBreakBlock>(compiler, loop);
        (isContinue ? loop->continueCount : loop->breakCount) += 1;
        Follow(Add(jump));
    }

    VliwAssembler& Assemble() {
        ScBlock::AddEdge(tail, cfg.exitBlock);
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        context->Generate();
        context->generator.CompleteCompile();
        return static_cast<VliwAssembler&>(context->generator);
    }
    ScStatus AssembleStatus() {
        return compiler->RunGuarded([&] { Assemble(); });
    }

    // Runs the image with r0 = (lane, 2, lane / 4, -3) and r1 = (0.5, lane + 1, 4, lane).
    sim::vliw::VliwWave Run(std::span<const uint32_t> image, uint32_t trips = 4) {
        sim::vliw::VliwGpu gpu(
            {.generation = GetParam() <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes,
             .stackEntries = 64});
        for (uint32_t c = 0; c < 32; ++c) {
            gpu.Bindings().loopConstants[c] = {trips, 0, 1};
        }
        gpu.Bindings().loopConstants[kEndlessConstant] = {255, 0, 1};
        gpu.Bindings().booleans = booleans;
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            waves[0].SetRegister(0, lane, {Bits(l), Bits(2.0f), Bits(l / 4), Bits(-3.0f)});
            waves[0].SetRegister(1, lane, {Bits(0.5f), Bits(l + 1), Bits(4.0f), Bits(l)});
            for (uint32_t reg = 2; reg < 12; ++reg) {
                waves[0].SetRegister(reg, lane, {0, 0, 0, 0});
            }
            waves[0].SetRegister(kIndexRegister, lane, {0, lane, 1, 0});
        }
        // Buffer 3 holds 100e + d at dword d of element e.
        gpu.Bindings().vertexBuffers.resize(4);
        gpu.Bindings().vertexBuffers[3].strideDwords = 4;
        for (uint32_t e = 0; e < kLanes; ++e) {
            for (uint32_t d = 0; d < 4; ++d) {
                gpu.Bindings().vertexBuffers[3].dwords.push_back(100 * e + d);
            }
        }
        gpu.RunGroup(image, waves);
        return waves[0];
    }
    static float X(const sim::vliw::VliwWave& wave, uint32_t reg, uint32_t lane) {
        return std::bit_cast<float>(wave.gpr[reg][lane][0]);
    }
    // The opcode of a plain word, or of an ALU-clause word plus 64.
    static uint32_t OpOf(const vliw::VliwFieldAccessors& f, const vliw::VliwWord64& word) {
        return f.CfEncodingClass(word.w) >= 2 ? 64 + f.ClauseOpcode(word.w) : f.CfOpcode(word.w);
    }
    std::vector<uint32_t> Ops(const VliwAssembler& assembler) {
        std::vector<uint32_t> ops;
        for (const vliw::VliwWord64& word : assembler.Program().cf->Words()) {
            ops.push_back(OpOf(assembler.Fields(), word));
        }
        return ops;
    }

    static constexpr int32_t kEndlessConstant = 5;
    // r12 = (0, lane, 1, 0) as integers.
    static constexpr uint32_t kIndexRegister = 12;
    static constexpr uint32_t kClause = 64 + static_cast<uint32_t>(VliwClauseOp::Alu);
    static constexpr uint32_t kClausePush = 64 + static_cast<uint32_t>(VliwClauseOp::AluPushBefore);
    static constexpr uint32_t kClausePop = 64 + static_cast<uint32_t>(VliwClauseOp::AluPopAfter);
    static constexpr uint32_t kClauseElse = 64 + static_cast<uint32_t>(VliwClauseOp::AluElseAfter);
    static constexpr uint32_t kClauseBreak = 64 + static_cast<uint32_t>(VliwClauseOp::AluBreak);

    ScCfg& cfg;
    ScBlock* tail = nullptr;
    ScInst* r0 = nullptr;
    ScInst* r1 = nullptr;
    uint32_t booleans = 0;
    std::vector<OpenIf> ifs;
    std::vector<ScLoopHeader*> loops;
};

// if (lane > 7.5) r2 = (lane + 1) + 1 else r2 = (lane + 1) * 2; then r3 = r2 + 0.5 on every lane.
class IfElseTest : public ControlFlowTest {
protected:
    std::vector<uint32_t> BuildAndCheck(bool fewerWords) {
        if (fewerWords) {
            compiler->SetEnabledFlag(Option::MinimiseControlFlowInstructions);
        } else {
            compiler->ClearEnabledFlag(Option::MinimiseControlFlowInstructions);
        }
        BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f));
        ScInst* a = PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
        Else();
        ScInst* b = PutOp(2, IrOp::MulF32, r1, "yyyy", 2.0f);
        EndIf();
        (void)a;
        (void)b;
        PutOp(3, IrOp::AddF32, Input(2), "xxxx", 0.5f);
        VliwAssembler& assembler = Assemble();
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            const float r2 = lane > 7 ? l + 2 : (l + 1) * 2;
            EXPECT_EQ(X(wave, 2, lane), r2) << lane;
            EXPECT_EQ(X(wave, 3, lane), r2 + 0.5f) << lane;
        }
        EXPECT_EQ(assembler.cfStackDepth, 0);
        EXPECT_EQ(assembler.cfStackMax, assembler.PushCost());
        return Ops(assembler);
    }
};

TEST_P(IfElseTest, APushWordAnElseWordAndAPopWord) {
    using enum VliwCfOp;
    const std::vector<uint32_t> expected = {Number(Push), kClause,     kClause, Number(Else),
                                            kClause,      Number(Pop), kClause, Number(Nop)};
    EXPECT_EQ(BuildAndCheck(false), expected);
}

// The clause of the predicate pushes, the then-arm's clause runs the else, and the pop folds into the else-arm's.
TEST_P(IfElseTest, TheClausesPushElseAndPop) {
    const std::vector<uint32_t> expected = {kClausePush, kClauseElse, kClausePop, kClause, Number(VliwCfOp::Nop)};
    EXPECT_EQ(BuildAndCheck(true), expected);
}

// An IF whose then-arm is empty and whose else-arm holds code gets its arms turned round and its condition inverted,
// so that the branch falls into the arm with code. An IF with code in its then-arm, one with two empty arms, and one
// on an ordered float compare (whose inverse would differ for NaN) keep theirs. The lanes compute what they did before.
TEST_P(ControlFlowTest, AnEmptyThenArmChangesPlacesWithTheElseArm) {
    ScIfHeader* turned = BeginIf(Compare(CompareCondition::FloatEqual, r0, "xxxx", 7.0f));
    ScBlock* emptyArm = turned->thenArm;
    Else();
    ScBlock* codeArm = Here();
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    EndIf();
    ScIfHeader* kept = BeginIf(Compare(CompareCondition::FloatEqual, r0, "xxxx", 3.0f));
    ScBlock* keptThen = Here();
    PutOp(3, IrOp::AddF32, r1, "yyyy", 2.0f);
    Else();
    EndIf();
    ScIfHeader* ordered = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 1.5f));
    ScBlock* orderedThen = ordered->thenArm;
    Else();
    PutOp(4, IrOp::AddF32, r1, "yyyy", 3.0f);
    EndIf();
    ScIfHeader* bothEmpty = BeginIf(Compare(CompareCondition::FloatEqual, r0, "xxxx", 1.0f));
    ScBlock* bothEmptyThen = bothEmpty->thenArm;
    Else();
    EndIf();

    VliwTarget::NormalizeIfArms(cfg);
    EXPECT_EQ(turned->thenArm, codeArm);
    EXPECT_EQ(turned->elseArm, emptyArm);
    EXPECT_EQ(turned->cond->Payload().condition, CompareCondition::FloatNotEqual);
    EXPECT_EQ(kept->thenArm, keptThen);
    EXPECT_EQ(kept->cond->Payload().condition, CompareCondition::FloatEqual);
    EXPECT_EQ(ordered->thenArm, orderedThen);
    EXPECT_EQ(bothEmpty->thenArm, bothEmptyThen);

    const sim::vliw::VliwWave wave = Run(Assemble().Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(X(wave, 2, lane), lane == 7 ? 0.0f : l + 2) << lane;
        EXPECT_EQ(X(wave, 3, lane), lane == 3 ? l + 3 : 0.0f) << lane;
        EXPECT_EQ(X(wave, 4, lane), lane > 1 ? 0.0f : l + 4) << lane;
    }
}

// Two IFs, one in the other, end together: the outer footer's pop folds into the inner one's pop word, which then
// pops both; the push words go past it when no lane is left.
TEST_P(ControlFlowTest, NestedFootersShareOnePopWord) {
    compiler->ClearEnabledFlag(Option::MinimiseControlFlowInstructions);
    compiler->SetEnabledFlag(Option::FoldPops);
    BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 3.5f));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 20.5f));
    PutOp(3, IrOp::AddF32, r1, "yyyy", 2.0f);
    EndIf();
    EndIf();
    PutOp(4, IrOp::AddF32, Input(2), "xxxx", 0.5f);
    VliwAssembler& assembler = Assemble();
    using enum VliwCfOp;
    const std::vector<uint32_t> expected = {Number(Push), kClause,     kClause, Number(Push), kClause,
                                            kClause,      Number(Pop), kClause, Number(Nop)};
    EXPECT_EQ(Ops(assembler), expected);
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    EXPECT_EQ(f.CfPopCount(cf[6].w), 2u);
    EXPECT_EQ(f.CfAddr(cf[3].w), 7u);
    EXPECT_EQ(assembler.cfStackDepth, 0);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(X(wave, 2, lane), lane > 3 ? l + 2 : 0.0f) << lane;
        EXPECT_EQ(X(wave, 3, lane), 0.0f) << lane;
        EXPECT_EQ(X(wave, 4, lane), (lane > 3 ? l + 2 : 0.0f) + 0.5f) << lane;
    }
}

// Three IFs, each in the one before; the stack has room for the outer one only, so the inner two keep their lanes in
// the counter. The innermost has an else-arm of its own and work after its footer. Gives the counter pops left.
class CounterIfTest : public ControlFlowTest {
protected:
    int NestedIfsPastTheStackLimit(bool mergeFooters) {
        if (mergeFooters) {
            compiler->SetEnabledFlag(Option::MergeCounterIfFooters);
        } else {
            compiler->ClearEnabledFlag(Option::MergeCounterIfFooters);
        }
        compiler->ClientHwInfo().vliw.stackEntryLimit = 3;
        BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 3.5f));
        PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
        ScIfHeader* middle = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f));
        PutOp(3, IrOp::MulF32, r1, "yyyy", 2.0f);
        ScIfHeader* inner = BeginIf(Compare(CompareCondition::FloatLessEqual, r0, "xxxx", 11.5f));
        ScInst* low = PutOp(4, IrOp::AddF32, r1, "yyyy", 20.0f);
        Else();
        PutOp(4, IrOp::AddF32, r1, "yyyy", 10.0f);
        EndIf();
        Here();
        PutOp(5, IrOp::AddF32, low, "xxxx", 1.0f);
        Else();
        PutOp(3, IrOp::MulF32, r1, "yyyy", 3.0f);
        EndIf();
        EndIf();
        PutOp(6, IrOp::AddF32, Input(3), "xxxx", 0.5f);
        VliwAssembler& assembler = Assemble();
        EXPECT_TRUE(middle->HasFlag(BlockFlag::CounterForm));
        EXPECT_TRUE(inner->HasFlag(BlockFlag::CounterForm));
        // One push of the outer IF is all the stack holds.
        EXPECT_EQ(assembler.cfStackMax, assembler.PushCost());
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            const float r3 = lane < 4 ? 0.0f : lane < 8 ? (l + 1) * 3 : (l + 1) * 2;
            const float r4 = lane < 8 ? 0.0f : lane < 12 ? l + 21 : l + 11;
            EXPECT_EQ(X(wave, 2, lane), lane < 4 ? 0.0f : l + 2) << lane;
            EXPECT_EQ(X(wave, 3, lane), r3) << lane;
            EXPECT_EQ(X(wave, 4, lane), r4) << lane;
            EXPECT_EQ(X(wave, 5, lane), lane < 8 ? 0.0f : r4 + 1) << lane;
            EXPECT_EQ(X(wave, 6, lane), r3 + 0.5f) << lane;
        }
        int pops = 0;
        for (const ScBlock* block : cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                pops += inst->Is(IrOp::PredPop) ? 1 : 0;
            }
        }
        return pops;
    }
};

TEST_P(CounterIfTest, NestedIfsPastTheStackLimitKeepTheirLanesInTheCounter) {
    EXPECT_EQ(NestedIfsPastTheStackLimit(false), 2);
}

// With the footers merged, the innermost IF's footer leaves its level to the footer that ends the middle one, and the
// lanes come out the same.
TEST_P(CounterIfTest, MergedFootersPopTheLevelsOfNestedIfsTogether) {
    EXPECT_EQ(NestedIfsPastTheStackLimit(true), 1);
}

// IFs on one value each, the inner one past the stack limit: the predicate of the outer one and the counter steps of
// the inner one compare with literals of their own making, which must be the program's literals, not loose ones.
TEST_P(ControlFlowTest, TheLiteralsOfPredicatesAndCounterStepsAreInTheProgram) {
    compiler->ClientHwInfo().vliw.stackEntryLimit = 3;
    cfg.flags.Set(CfgFlag::LiteralsNumbered);
    const auto test = [&](int32_t reg, float bound) {
        ScInst* cond = ScInst::Create(IrOp::IfValue, compiler);
        ScInst* above = Put(reg, Op(IrOp::SetGtF32, "x", {{r0, "xxxx"}, {FloatLiteral(bound)}}));
        cond->SetOperandDef(1, above);
        cond->SetOperandNumKind(1, above->DstNumber(), above->DstKind());
        cond->SetSrcSwizzle(1, "xxxx");
        cond->srcCount = 1;
        cond->EditPayload().condition = CompareCondition::FloatNotEqual;
        return cond;
    };
    BeginIf(test(7, 3.5f));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScIfHeader* inner = BeginIf(test(8, 7.5f));
    PutOp(3, IrOp::MulF32, r1, "yyyy", 2.0f);
    EndIf();
    EndIf();
    PutOp(4, IrOp::AddF32, Input(2), "xxxx", 0.5f);
    const auto programInsts = [&] {
        std::vector<const ScInst*> insts;
        for (const ScBlock* block : cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                insts.push_back(inst);
            }
        }
        return insts;
    };
    const std::vector<const ScInst*> made = programInsts();
    VliwAssembler& assembler = Assemble();
    EXPECT_TRUE(inner->HasFlag(BlockFlag::CounterForm));
    const std::vector<const ScInst*> program = programInsts();
    const auto inProgram = [&](const ScInst* inst) { return std::ranges::find(program, inst) != program.end(); };
    int literalReads = 0;
    for (const ScInst* inst : program) {
        if (std::ranges::find(made, inst) != made.end()) {
            continue;
        }
        for (int i : inst->SrcIndices()) {
            const ScInst* def = inst->GetOperandDef(i);
            if (def && def->Is(IrOp::Literal)) {
                ++literalReads;
                EXPECT_TRUE(inProgram(def)) << inst->opInfo->Name() << " source " << i;
            }
        }
    }
    EXPECT_GT(literalReads, 0);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(X(wave, 2, lane), lane > 3 ? l + 2 : 0.0f) << lane;
        EXPECT_EQ(X(wave, 3, lane), lane > 7 ? (l + 1) * 2 : 0.0f) << lane;
        EXPECT_EQ(X(wave, 4, lane), (lane > 3 ? l + 2 : 0.0f) + 0.5f) << lane;
    }
}

// A fetch cannot be held back by a predicate select: inside an IF of the counter form it runs in a region of the
// stack that leaves active the lanes whose counter is 0.
TEST_P(ControlFlowTest, AFetchInACounterFormIfRunsOnTheLanesOfTheArm) {
    compiler->ClientHwInfo().vliw.stackEntryLimit = 2;
    ScIfHeader* header = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScInst* load = Put(5, Op(IrOp::BufferLoadFormat, "xyzw", {{Input(kIndexRegister), "yyyy"}}));
    load->EditPayload().resource.number = 3;
    load->EditPayload().resource.componentSelect = kIdentitySwizzle;
    EndIf();
    VliwAssembler& assembler = Assemble();
    EXPECT_TRUE(header->HasFlag(BlockFlag::CounterForm));
    const std::vector<uint32_t> ops = Ops(assembler);
    EXPECT_NE(std::ranges::find(ops, kClausePush), ops.end());
    EXPECT_NE(std::ranges::find(ops, Number(VliwCfOp::Pop)), ops.end());
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(X(wave, 2, lane), lane > 7 ? static_cast<float>(lane) + 2 : 0.0f) << lane;
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(wave.gpr[5][lane][c], lane > 7 ? 100 * lane + c : 0u) << lane << " " << c;
        }
    }
}

// An IF on boolean constant 4 jumps over the arm that does not run, whichever it is.
TEST_P(ControlFlowTest, AnIfOnABooleanConstantJumpsOverTheOtherArm) {
    ScInst* cond = ScInst::Create(IrOp::IfBool, compiler);
    ScInst* constant = OfKind(OperandKind::BoolConst, 4);
    cond->SetOperandDef(1, constant);
    cond->SetOperandNumKind(1, 4, OperandKind::BoolConst);
    cond->srcCount = 1;
    cond->EditPayload().condition = CompareCondition::FloatNotEqual;
    auto* header = ScIfHeader::CreateShort(cond, nullptr, compiler);
    Follow(Add(header));
    ScBlock::RemoveEdge(header, header->thenArm);
    Follow(Add(header->thenArm));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScBlock* thenEnd = tail;
    ScBlock* arm = ScBlock::Create(compiler);
    header->elseArm = arm;
    tail = header;
    Follow(Add(arm));
    PutOp(2, IrOp::MulF32, r1, "yyyy", 2.0f);
    ScBlock::AddEdge(thenEnd, header->footer);
    Follow(Add(header->footer));
    PutOp(3, IrOp::AddF32, Input(2), "xxxx", 0.5f);
    VliwAssembler& assembler = Assemble();
    for (const bool set : {true, false}) {
        booleans = set ? 1u << 4 : 0u;
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            EXPECT_EQ(X(wave, 3, lane), (set ? l + 2 : (l + 1) * 2) + 0.5f) << lane;
        }
    }
}

TEST_P(ControlFlowTest, AnIfAtTheStackLimitFailsTheCompile) {
    compiler->ClientHwInfo().vliw.stackEntryLimit = 1;
    BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 3.5f));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    EndIf();
    EXPECT_EQ(AssembleStatus(), ScStatus::ControlFlowStackOverflow);
}

// A loop of six trips: r2 counts the trips, a lane breaks once r2 + lane > 10.5, and from the fourth trip on it
// continues before r3 counts; r5 marks the lanes that continued.
class LoopTest : public ControlFlowTest {
protected:
    void BuildAndCheck(bool fewerWords, bool counterForm, bool fillerBesideEachWord = false) {
        if (fillerBesideEachWord) {
            compiler->SetSupportedFlag(Option::FetchFifoOverflowWorkaround);
            compiler->SetEnabledFlag(Option::FetchFifoOverflowWorkaround);
        }
        if (fewerWords) {
            compiler->SetEnabledFlag(Option::MinimiseControlFlowInstructions);
        } else {
            compiler->ClearEnabledFlag(Option::MinimiseControlFlowInstructions);
        }
        if (counterForm) {
            compiler->ClientHwInfo().vliw.stackEntryLimit = 2;
        }
        ScLoopHeader* loop = BeginLoop(counterForm ? -1 : 3);
        ScInst* r2 = Input(2);
        ScInst* count = PutOp(2, IrOp::AddF32, r2, "xxxx", 1.0f);
        ScInst* sum = Put(4, Op(IrOp::AddF32, "x", {{count, "xxxx"}, {r0, "xxxx"}}));
        // The break tests for not equal, whose opposite is a test too; the continue's float ordering has none.
        ScIfHeader* exit =
            BeginIf(Compare(CompareCondition::FloatNotEqual,
                            Put(7, Op(IrOp::SetGtF32, "x", {{sum, "xxxx"}, {FloatLiteral(10.5f)}})), "xxxx", 0.0f));
        Jump(false);
        Else();
        EndIf();
        if (!counterForm) {
            BeginIf(Compare(CompareCondition::FloatGreater, count, "xxxx", 3.5f));
            PutOp(5, IrOp::AddF32, r1, "xxxx", 6.5f);
            Jump(true);
            EndIf();
        }
        PutOp(3, IrOp::AddF32, Input(3), "xxxx", 1.0f);
        EndLoop();
        VliwAssembler& assembler = Assemble();
        EXPECT_EQ(loop->HasFlag(BlockFlag::CounterForm), counterForm);
        EXPECT_EQ(exit->HasFlag(BlockFlag::CounterForm), counterForm);
        EXPECT_EQ(assembler.cfStackDepth, 0);
        const std::vector<uint32_t> ops = Ops(assembler);
        const auto has = [&](uint32_t op) { return std::ranges::find(ops, op) != ops.end(); };
        EXPECT_EQ(has(Number(VliwCfOp::LoopStart)), !counterForm);
        EXPECT_EQ(has(Number(VliwCfOp::LoopBreak)), !counterForm && !fewerWords);
        EXPECT_EQ(has(kClauseBreak), fewerWords);
        EXPECT_EQ(has(Number(VliwCfOp::LoopContinue)), !counterForm);
        const sim::vliw::VliwWave wave = Run(assembler.Image(), 6);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const int32_t l = static_cast<int32_t>(lane);
            // The trip in which the lane breaks; past the last trip when it does not.
            const int32_t breaks = std::max(1, 11 - l);
            const int32_t trips = counterForm ? breaks : std::min(6, breaks);
            const bool broke = breaks <= trips;
            int32_t counted = 0;
            for (int32_t k = 1; k <= trips; ++k) {
                counted += !(broke && k == breaks) && (counterForm || k <= 3);
            }
            EXPECT_EQ(X(wave, 2, lane), static_cast<float>(trips)) << lane;
            EXPECT_EQ(X(wave, 3, lane), static_cast<float>(counted)) << lane;
            if (!counterForm) {
                EXPECT_EQ(X(wave, 5, lane), trips > 4 || (trips == 4 && !broke) ? 7.0f : 0.0f) << lane;
            }
        }
        if (fillerBesideEachWord) {
            // Words come in pairs of a word and a filler: the filler after a clause or export word, before others.
            const auto& f = assembler.Fields();
            const auto& cf = *assembler.Program().cf;
            const uint32_t filler = f.CfOpcodeFor(vliw::VliwCfRole::Filler);
            const auto isFiller = [&](uint32_t i) {
                return f.CfEncodingClass(cf[i].w) == 0 && f.CfOpcode(cf[i].w) == filler && cf[i].w[0] == 0;
            };
            ASSERT_EQ(cf.Count() % 2, 0u);
            for (uint32_t i = 0; i < cf.Count(); i += 2) {
                const bool first = f.CfEncodingClass(cf[i].w) != 0;
                EXPECT_TRUE(first ? isFiller(i + 1) : isFiller(i)) << i;
            }
        }
        if (!counterForm) {
            // The loop-start word points past the loop-end word, which points back at the body.
            const auto& f = assembler.Fields();
            const auto& cf = *assembler.Program().cf;
            for (uint32_t i = 0; i < cf.Count(); ++i) {
                if (f.CfEncodingClass(cf[i].w) == 0 && f.CfOpcode(cf[i].w) == Number(VliwCfOp::LoopStart)) {
                    const uint32_t end = f.CfAddr(cf[i].w) - 1;
                    EXPECT_EQ(f.CfOpcode(cf[end].w), Number(VliwCfOp::LoopEnd));
                    EXPECT_EQ(f.CfAddr(cf[end].w), i + 1);
                    EXPECT_EQ(f.CfConst(cf[i].w), 3u);
                }
            }
        }
    }
};

TEST_P(LoopTest, BreakAndContinueWords) {
    BuildAndCheck(false, false);
}
TEST_P(LoopTest, BreakAndContinueInClauses) {
    BuildAndCheck(true, false);
}
TEST_P(LoopTest, ALoopPastTheStackLimitLeavesByJumps) {
    BuildAndCheck(false, true);
}
// Under the fetch-queue workaround a filler stands beside every word, and the words that address others address
// them where they now are.
TEST_P(LoopTest, AFillerBesideEachWordKeepsTheLoopsResults) {
    BuildAndCheck(false, false, true);
}
TEST_P(LoopTest, AFillerBesideEachWordKeepsTheResultsOfALoopOfJumps) {
    BuildAndCheck(false, true, true);
}

// A break on a value equal to itself: a number is, and the lane leaves in the first trip; NaN is not, and the lane
// runs every trip. The first loop tests NaN (infinity less infinity), the second the lane; r3 and r5 count the trips
// that did not break.
TEST_P(ControlFlowTest, ABreakOnAFloatEqualToItselfStaysForNaN) {
    const auto loopOn = [&](ScInst* value, int32_t counter) {
        BeginLoop(3);
        ScInst* cond = Compare(CompareCondition::FloatEqual, value, "xxxx", 0.0f);
        cond->SetOperandDef(2, value);
        cond->SetOperandNumKind(2, value->DstNumber(), value->DstKind());
        cond->SetSrcSwizzle(2, "xxxx");
        BeginIf(cond);
        Jump(false);
        Else();
        EndIf();
        PutOp(counter, IrOp::AddF32, Input(counter), "xxxx", 1.0f);
        EndLoop();
    };
    ScInst* infinite = PutOp(2, IrOp::AddF32, r0, "xxxx", std::numeric_limits<float>::infinity());
    loopOn(PutOp(6, IrOp::AddF32, infinite, "xxxx", -std::numeric_limits<float>::infinity()), 3);
    loopOn(r0, 5);
    VliwAssembler& assembler = Assemble();
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_TRUE(std::isnan(X(wave, 6, lane))) << lane;
        EXPECT_EQ(X(wave, 3, lane), 4.0f) << lane;
        EXPECT_EQ(X(wave, 5, lane), 0.0f) << lane;
    }
}

// r2 = lane + 2, then a call of a subroutine that adds 100 to it; r3 = r2 * 2 after the return.
TEST_P(ControlFlowTest, ACallRunsTheSubroutineAndReturns) {
    auto* entry = ScBlock::Create<ScSubrEntryBlock>(compiler, 7u);
    auto* call = ScBlock::Create<ScCallBlock>(compiler, 7u);
    call->subrEntry = entry;
    entry->callers.PushBack(call);
    ScInst* before = PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    Follow(Add(call));
    PutOp(3, IrOp::MulF32, Input(2), "xxxx", 2.0f);
    ScBlock::AddEdge(tail, cfg.exitBlock);
    tail = nullptr;
    auto* exit = ScBlock::Create<ScSubrExitBlock>(compiler, entry);
    entry->subrExit = exit;
    cfg.InsertBlockAfter(cfg.exitBlock, entry);
    cfg.InsertBlockAfter(entry, exit);
    ScBlock::AddEdge(entry, exit);
    entry->AppendInst(Op(IrOp::AddF32, "x", {{before, "xxxx"}, {FloatLiteral(100.0f)}}));
    entry->LastInst()->SetOperandNumKind(0, 2, OperandKind::Temp);
    auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
    context->Generate();
    context->generator.CompleteCompile();
    auto& assembler = static_cast<VliwAssembler&>(context->generator);
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t callWord = 0;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) == 0 && f.CfOpcode(cf[i].w) == Number(VliwCfOp::Call)) {
            callWord = i;
        }
    }
    // The call was emitted before the subroutine, whose entry then gave it its address.
    EXPECT_GT(f.CfAddr(cf[callWord].w), callWord);
    EXPECT_FALSE(assembler.hasUnresolvedCall);
    EXPECT_EQ(f.CfOpcode(cf.Back().w), Number(VliwCfOp::Return));
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(X(wave, 2, lane), l + 102) << lane;
        EXPECT_EQ(X(wave, 3, lane), (l + 102) * 2) << lane;
    }
}

// A subroutine emitted after its call starts with the call's stack units reserved, so the deepest use of the stack is
// the call's unit and the push of the IF inside the subroutine, plus the reserve of two that a push asks for. The
// subroutine's IF adds 100 on lanes past 7.
// A barrier block whose instruction the target designates becomes the marked-call word alone, with no other field
// set, counted on the stack as a call; the program around it runs as before. Neither generation designates one.
TEST_P(ControlFlowTest, TheTargetsMarkedInstructionTakesTheMarkedCallWordInPlaceOfItsBarrier) {
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScInst* fence = ScInst::Create(IrOp::Fence, compiler);
    Follow(Add(ScBlock::Create<BarrierBlock>(compiler, fence)));
    PutOp(3, IrOp::MulF32, r0, "xxxx", 2.0f);
    Target().DesignateMarkedInst(fence);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t marked = 0;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfOpcode(cf[i].w) != Number(VliwCfOp::MarkedCall)) {
            continue;
        }
        ++marked;
        vliw::VliwWord64 alone;
        f.SetCfOpcode(alone.w, Number(VliwCfOp::MarkedCall));
        EXPECT_EQ(cf[i].w[0], alone.w[0]);
        EXPECT_EQ(cf[i].w[1], alone.w[1]);
    }
    EXPECT_EQ(marked, 1u);
    EXPECT_TRUE(assembler.extraCallWordDone);
    constexpr int32_t kCallUnits = 1;
    EXPECT_EQ(assembler.cfStackMax, kCallUnits);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(X(wave, 2, lane), l + 2) << lane;
        EXPECT_EQ(X(wave, 3, lane), l * 2) << lane;
    }
}

TEST_P(ControlFlowTest, TheStackOfASubroutineCalledBeforeItIsTheCallsAndItsOwn) {
    compiler->ClearEnabledFlag(Option::MinimiseControlFlowInstructions);
    auto* entry = ScBlock::Create<ScSubrEntryBlock>(compiler, 7u);
    auto* call = ScBlock::Create<ScCallBlock>(compiler, 7u);
    call->subrEntry = entry;
    entry->callers.PushBack(call);
    ScInst* before = PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    Follow(Add(call));
    ScBlock::AddEdge(tail, cfg.exitBlock);
    tail = nullptr;
    cfg.InsertBlockAfter(cfg.exitBlock, entry);
    ScIfHeader* header =
        ScIfHeader::Create(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f), nullptr, nullptr, compiler);
    cfg.InsertBlockAfter(entry, header);
    ScBlock::AddEdge(entry, header);
    ScBlock* arm = header->thenArm;
    cfg.InsertBlockAfter(header, arm);
    arm->AppendInst(Op(IrOp::AddF32, "x", {{before, "xxxx"}, {FloatLiteral(100.0f)}}));
    arm->LastInst()->SetOperandNumKind(0, 2, OperandKind::Temp);
    IfFooterBlock* footer = header->footer;
    cfg.InsertBlockAfter(arm, footer);
    ScBlock::AddEdge(header, footer);
    ScBlock::AddEdge(arm, footer);
    auto* exit = ScBlock::Create<ScSubrExitBlock>(compiler, entry);
    entry->subrExit = exit;
    cfg.InsertBlockAfter(footer, exit);
    ScBlock::AddEdge(footer, exit);
    auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
    context->Generate();
    context->generator.CompleteCompile();
    auto& assembler = static_cast<VliwAssembler&>(context->generator);
    EXPECT_FALSE(assembler.hasUnresolvedCall);
    constexpr int32_t kCallUnits = 1;
    constexpr int32_t kPushReserve = 2;
    EXPECT_EQ(assembler.StackSize(), kCallUnits + assembler.PushCost() + kPushReserve);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(X(wave, 2, lane), lane > 7 ? l + 102 : l + 2) << lane;
    }
}

// The main program calls B, which calls A; A is laid out before B, so A's entry comes before B's call, which takes
// A's start when it is emitted. A adds 100 to r2, B doubles it after the call. A subroutine that reserved nothing for
// a call emitted later gives the stack its nesting over the main program's: A's call unit over the main's.
TEST_P(ControlFlowTest, ACallEmittedAfterItsSubroutineTakesItsStart) {
    const auto subroutine = [&](uint32_t label, ScBlock* after) {
        auto* entry = ScBlock::Create<ScSubrEntryBlock>(compiler, label);
        auto* exit = ScBlock::Create<ScSubrExitBlock>(compiler, entry);
        entry->subrExit = exit;
        cfg.InsertBlockAfter(after, entry);
        cfg.InsertBlockAfter(entry, exit);
        ScBlock::AddEdge(entry, exit);
        return entry;
    };
    const auto callOf = [&](ScSubrEntryBlock* entry) {
        auto* call = ScBlock::Create<ScCallBlock>(compiler, entry->label);
        call->subrEntry = entry;
        entry->callers.PushBack(call);
        return call;
    };
    ScInst* before = PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScSubrEntryBlock* a = subroutine(7, cfg.exitBlock);
    ScSubrEntryBlock* b = subroutine(8, a->subrExit);
    Follow(Add(callOf(b)));
    ScBlock::AddEdge(tail, cfg.exitBlock);
    tail = nullptr;
    a->AppendInst(Op(IrOp::AddF32, "x", {{before, "xxxx"}, {FloatLiteral(100.0f)}}));
    a->LastInst()->SetOperandNumKind(0, 2, OperandKind::Temp);
    ScCallBlock* inner = callOf(a);
    cfg.InsertBlockAfter(b, inner);
    ScBlock::RemoveEdge(b, b->subrExit);
    ScBlock::AddEdge(b, inner);
    ScBlock::AddEdge(inner, b->subrExit);
    b->subrExit->AppendInst(Op(IrOp::MulF32, "x", {{Input(2), "xxxx"}, {FloatLiteral(2.0f)}}));
    b->subrExit->LastInst()->SetOperandNumKind(0, 2, OperandKind::Temp);
    auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
    context->Generate();
    context->generator.CompleteCompile();
    auto& assembler = static_cast<VliwAssembler&>(context->generator);
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    std::vector<uint32_t> calls;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) == 0 && f.CfOpcode(cf[i].w) == Number(VliwCfOp::Call)) {
            calls.push_back(i);
        }
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(assembler.hasUnresolvedCall);
    // B's call goes back to A, which starts before it; the main program's goes forward to B.
    EXPECT_LT(f.CfAddr(cf[calls[1]].w), calls[1]);
    EXPECT_GT(f.CfAddr(cf[calls[0]].w), calls[0]);
    constexpr int32_t kCallUnits = 1;
    EXPECT_EQ(assembler.StackSize(), kCallUnits * 32 + kCallUnits);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(X(wave, 2, lane), (static_cast<float>(lane) + 102) * 2) << lane;
    }
}

// Emission checks the nesting of every block against the target's limit once the generator is done with them.
TEST_P(ControlFlowTest, ABlockNestedOneLoopPastTheLimitFailsTheCompile) {
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScBlock* body = tail;
    ScBlock::AddEdge(tail, cfg.exitBlock);
    const int32_t limit = cfg.Target().Limits().maxLoopIterations;
    body->nestLevel = limit;
    EXPECT_EQ(compiler->RunGuarded([&] { EmitBlocks(cfg); }), ScStatus::Ok);
    body->nestLevel = limit + 1;
    EXPECT_EQ(compiler->RunGuarded([&] { EmitBlocks(cfg); }), ScStatus::LoopsTooDeep);
}

// The dispatch of a jump table has no word that would choose the case, and the global wave operations none that
// would do what they ask: each fails the compile instead of leaving a word that does nothing.
TEST_P(ControlFlowTest, AJumpTableOrAGlobalWaveOperationFailsTheCompile) {
    for (const IrOp op : {IrOp::TableJump, IrOp::GwsSignal, IrOp::GwsWait, IrOp::GwsBarrier, IrOp::GwsInit}) {
        ScInst* inst = ScInst::Create(op, compiler);
        inst->SetOperandDef(1, r0);
        inst->SetOperandNumKind(1, 0, OperandKind::Temp);
        inst->srcCount = 1;
        Here()->AppendInst(inst);
        EXPECT_EQ(AssembleStatus(), ScStatus::UnsupportedInstruction) << static_cast<int>(op);
        inst->RemoveFromList();
    }
}

// An IF that compares one channel of a constant-buffer value with 0 names that constant to the client, with the kind
// of its test: 1 for equality, 2 and 3 for the orderings. A float test, a test against another value and a value read
// in several channels name nothing.
TEST_P(ControlFlowTest, AnIfOnAConstantAgainstZeroNamesTheConstant) {
    struct Case {
        CompareCondition relation;
        Swizzle swizzle;
        float against;
        bool viaValue;  // The IF tests a compare's result for non-zero.
        int kind;       // -1: nothing is named.
    };
    const std::vector<Case> cases = {{CompareCondition::SignedGreater, "yyyy", 0.0f, false, 3},
                                     {CompareCondition::IntEqual, "yyyy", 0.0f, false, 1},
                                     {CompareCondition::SignedLess, "yyyy", 0.0f, false, 2},
                                     {CompareCondition::SignedGreaterEqual, "yyyy", 0.0f, true, 2},
                                     {CompareCondition::FloatEqual, "yyyy", 0.0f, false, -1},
                                     {CompareCondition::IntEqual, "yyyy", 1.0f, false, -1},
                                     {CompareCondition::IntEqual, "xyzw", 0.0f, false, -1}};
    // Each IF reads its own constant, 20 + its place in the list.
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScInst* read = WindowRead(0, 2, 16, 20 + static_cast<int32_t>(i));
        ScInst* cond = nullptr;
        if (c.viaValue) {
            ScInst* test = Put(4, Op(IrOp::CmpGeI32, "x", {{read, c.swizzle}, {FloatLiteral(0.0f)}}));
            cond = ScInst::Create(IrOp::IfValue, compiler);
            cond->SetOperandDef(1, test);
            cond->SetOperandNumKind(1, test->DstNumber(), test->DstKind());
            cond->SetSrcSwizzle(1, "xxxx");
            cond->srcCount = 1;
            cond->EditPayload().condition = CompareCondition::NonZero;
        } else {
            cond = Compare(c.relation, read, c.swizzle, c.against);
        }
        BeginIf(cond);
        PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
        EndIf();
    }
    ASSERT_EQ(AssembleStatus(), ScStatus::Ok);
    std::vector<std::array<int, 4>> named;
    for (const ScConstantHint& hint : compiler->Output().constantHints.Rows()) {
        named.push_back({hint.buffer, hint.row, hint.component, hint.kind});
    }
    std::vector<std::array<int, 4>> expected;
    for (uint32_t i = 0; i < cases.size(); ++i) {
        if (cases[i].kind >= 0) {
            expected.push_back({2, 20 + static_cast<int>(i), 1, cases[i].kind});
        }
    }
    EXPECT_EQ(named, expected);
}

// A jump table has a word for each case value up to the largest, in value order: a jump for a value a case takes, a
// filler for one none takes; the word of the first case is popped first. Cases that share a value, or a case without
// one, fail the compile: a case would have no word to land on.
TEST_P(ControlFlowTest, AJumpTableHasAWordForEachCaseValue) {
    const auto emit = [&](std::initializer_list<uint32_t> values, uint32_t successors) {
        auto* table = ScBlock::Create<ScJumpTable>(compiler, ScInst::Create(IrOp::TableJump, compiler));
        table->FirstInst()->RemoveFromList();  // The dispatch has no word; only the case words are looked at.
        for (uint32_t i = 0; i < successors; ++i) {
            ScBlock::AddEdge(table, ScBlock::Create(compiler));
        }
        for (const uint32_t value : values) {
            table->cases.PushBack(value);
        }
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        auto& assembler = static_cast<VliwAssembler&>(context->generator);
        assembler.SetupStage();
        const ScStatus status = compiler->RunGuarded([&] { assembler.EmitJumpTable(*table); });
        return std::pair<ScStatus, VliwAssembler*>{status, &assembler};
    };
    const uint32_t jump = Number(VliwCfOp::Jump);
    for (const auto& values : {std::vector<uint32_t>{0, 2}, std::vector<uint32_t>{2, 0}}) {
        auto [status, assembler] = emit({values[0], values[1]}, 2);
        ASSERT_EQ(status, ScStatus::Ok);
        const auto& f = assembler->Fields();
        const auto& cf = *assembler->Program().cf;
        ASSERT_EQ(cf.Count(), 3u);
        EXPECT_EQ(f.CfOpcode(cf[0].w), jump);
        EXPECT_EQ(f.CfOpcode(cf[1].w), f.CfOpcodeFor(vliw::VliwCfRole::Filler));
        EXPECT_EQ(f.CfOpcode(cf[2].w), jump);
        ASSERT_EQ(assembler->jumpTableStack.Size(), 2u);
        EXPECT_EQ(assembler->jumpTableStack.Back(), values[0] == 0 ? 0u : 2u);
        EXPECT_EQ(assembler->jumpTableStack[0], values[0] == 0 ? 2u : 0u);
    }
    EXPECT_EQ(emit({1, 1}, 2).first, ScStatus::Unsupported);
    EXPECT_EQ(emit({1}, 2).first, ScStatus::Unsupported);
}

// An IF whose arms' fetches were hoisted keeps its lanes in the counter, unless a fetch inside it, or a break out of a
// loop inside it, needs the stack; the IFs outside that loop are not concerned. The counter form still runs as the
// branch does.
TEST_P(ControlFlowTest, HoistedIfsAreKeptInTheCounterWhereNothingInsideNeedsTheStack) {
    compiler->SetEnabledFlag(Option::MarkPredicatedBlocks);
    ScIfHeader* outer = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 3.5f));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    ScIfHeader* plain = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f));
    PutOp(3, IrOp::MulF32, r1, "yyyy", 2.0f);
    EndIf();
    ScLoopHeader* loop = BeginLoop(-1);
    ScIfHeader* breaking = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 1.5f));
    Jump(false);
    EndIf();
    Jump(false);
    EndLoop();
    ScIfHeader* fetching = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 5.5f));
    ScIfHeader* inner = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 9.5f));
    Here()->SetFlag(BlockFlag::HasMemoryAccess);
    EndIf();
    EndIf();
    EndIf();
    PutOp(4, IrOp::AddF32, Input(2), "xxxx", 0.5f);
    for (ScIfHeader* header : {outer, plain, breaking, fetching, inner}) {
        header->SetFlag(BlockFlag::FetchesHoisted);
    }
    Checker().LegalizeShader(cfg);
    EXPECT_TRUE(plain->HasFlag(BlockFlag::CounterForm));
    EXPECT_FALSE(breaking->HasFlag(BlockFlag::CounterForm));
    EXPECT_FALSE(inner->HasFlag(BlockFlag::CounterForm));
    EXPECT_FALSE(fetching->HasFlag(BlockFlag::CounterForm));
    EXPECT_FALSE(outer->HasFlag(BlockFlag::CounterForm));
    EXPECT_FALSE(loop->HasFlag(BlockFlag::CounterForm));
}

TEST_P(ControlFlowTest, AMarkedIfRunsInTheCounter) {
    compiler->SetEnabledFlag(Option::MarkPredicatedBlocks);
    ScIfHeader* header = BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f));
    PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
    Else();
    PutOp(2, IrOp::MulF32, r1, "yyyy", 2.0f);
    EndIf();
    PutOp(3, IrOp::AddF32, Input(2), "xxxx", 0.5f);
    header->SetFlag(BlockFlag::FetchesHoisted);
    Checker().LegalizeShader(cfg);
    ASSERT_TRUE(header->HasFlag(BlockFlag::CounterForm));
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(assembler.cfStackMax, 0);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        const float r2 = lane > 7 ? l + 2 : (l + 1) * 2;
        EXPECT_EQ(X(wave, 2, lane), r2) << lane;
        EXPECT_EQ(X(wave, 3, lane), r2 + 0.5f) << lane;
    }
}

// One IF for each relation, each adding its own power of two to r2 on the lanes where it holds: the float relations
// compare the lane as a float with 7, the integer ones the lane as an integer. In the counter form, past the stack
// limit, the relations take the compare-and-combine road; in the stack form, the predicate words.
class RelationTest : public ControlFlowTest {
protected:
    void CheckEveryRelation(bool counterForm) {
        if (counterForm) {
            compiler->ClientHwInfo().vliw.stackEntryLimit = 2;
        }
        using enum CompareCondition;
        const std::vector<CompareCondition> relations = {
            FloatEqual, FloatNotEqual, FloatGreater,  FloatGreaterEqual,  FloatLess,  FloatLessEqual,
            IntEqual,   IntNotEqual,   SignedGreater, SignedGreaterEqual, SignedLess, SignedLessEqual};
        ScInst* lane = Input(kIndexRegister);
        ScInst* sum = Input(2);
        std::vector<ScIfHeader*> headers;
        for (size_t i = 0; i < relations.size(); ++i) {
            const bool integer = i >= 6;
            ScInst* cond =
                Compare(relations[i], integer ? lane : r0, integer ? Swizzle("yyyy") : Swizzle("xxxx"), 7.0f);
            if (integer) {
                ScInst* seven = Literal(7, LiteralType::Int);
                cond->SetOperandDef(2, seven);
                cond->SetOperandNumKind(2, seven->DstNumber(), seven->DstKind());
            }
            headers.push_back(BeginIf(cond));
            sum = PutOp(2, IrOp::AddF32, sum, "xxxx", static_cast<float>(1u << i));
            EndIf();
        }
        VliwAssembler& assembler = Assemble();
        for (const ScIfHeader* header : headers) {
            EXPECT_EQ(header->HasFlag(BlockFlag::CounterForm), counterForm);
        }
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t l = 0; l < kLanes; ++l) {
            const std::array<bool, 6> holds = {l == 7, l != 7, l > 7, l >= 7, l < 7, l <= 7};
            uint32_t expected = 0;
            for (size_t i = 0; i < relations.size(); ++i) {
                expected |= holds[i % 6] ? 1u << i : 0u;
            }
            EXPECT_EQ(X(wave, 2, l), static_cast<float>(expected)) << l;
        }
    }
};

TEST_P(RelationTest, EachRelationOfAStackFormIfRunsItsArmWhereItHolds) {
    CheckEveryRelation(false);
}

TEST_P(RelationTest, EachRelationOfACounterFormIfRunsItsArmWhereItHolds) {
    CheckEveryRelation(true);
}

// In a pixel shader the jumps of IFs and the loop starts carry the valid-pixel mark, so that the killed pixels stop;
// those decided by a value that a fetch address depends on do not: the pixels that only help to find derivatives
// must go the same way as the others.
class PixelControlFlowTest : public ControlFlowTest {
protected:
    PixelControlFlowTest() : ControlFlowTest(ShaderStage::Pixel) {}
};

TEST_P(PixelControlFlowTest, JumpsDecidedByAFetchAddressCarryNoValidPixelMark) {
    compiler->SetEnabledFlag(Option::MarkPixelFetches);
    compiler->ClearEnabledFlag(Option::MinimiseControlFlowInstructions);
    for (const bool feedsFetch : {false, true}) {
        ScInst* cond = Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f);
        cond->SetFlag(InstFlag::FeedsFetch, feedsFetch);
        BeginIf(cond)->SetFlag(BlockFlag::SkipJump);
        PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
        Else();
        PutOp(2, IrOp::MulF32, r1, "yyyy", 2.0f);
        EndIf();
    }
    for (const bool feedsFetch : {false, true}) {
        BeginLoop(2)->control->SetFlag(InstFlag::FeedsFetch, feedsFetch);
        PutOp(3, IrOp::AddF32, r1, "yyyy", 1.0f);
        EndLoop();
    }
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    std::vector<uint32_t> marks;
    for (const vliw::VliwWord64& word : assembler.Program().cf->Words()) {
        const uint32_t op = OpOf(f, word);
        if (op == Number(VliwCfOp::Jump) || op == Number(VliwCfOp::Else) || op == Number(VliwCfOp::LoopStart)) {
            marks.push_back(op * 2 + f.CfValidPixelMode(word.w));
        }
    }
    const auto marked = [](VliwCfOp op, bool mark) { return Number(op) * 2 + (mark ? 1 : 0); };
    using enum VliwCfOp;
    const std::vector<uint32_t> expected = {marked(Jump, true),  marked(Else, true),      marked(Jump, false),
                                            marked(Else, false), marked(LoopStart, true), marked(LoopStart, false)};
    EXPECT_EQ(marks, expected);
}

// A pixel shader's last clause, which only writes r3 after the IF, is left out. The pop word, or the IF's last clause
// when it pops, is followed by a filler that carries the end of the program, where the pop word lands; the arms still
// compute r2.
class PixelProgramEndTest : public PixelControlFlowTest {
protected:
    std::vector<uint32_t> BuildAndCheck(bool fewerWords) {
        if (fewerWords) {
            compiler->SetEnabledFlag(Option::MinimiseControlFlowInstructions);
        } else {
            compiler->ClearEnabledFlag(Option::MinimiseControlFlowInstructions);
        }
        BeginIf(Compare(CompareCondition::FloatGreater, r0, "xxxx", 7.5f));
        PutOp(2, IrOp::AddF32, r1, "yyyy", 1.0f);
        Else();
        PutOp(2, IrOp::MulF32, r1, "yyyy", 2.0f);
        EndIf();
        PutOp(3, IrOp::AddF32, Input(2), "xxxx", 0.5f);
        VliwAssembler& assembler = Assemble();
        EXPECT_EQ(assembler.Fields().CfEndOfProgram(assembler.Program().cf->Back().w), 1u);
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            EXPECT_EQ(X(wave, 2, lane), lane > 7 ? l + 2 : (l + 1) * 2) << lane;
            EXPECT_EQ(X(wave, 3, lane), 0.0f) << lane;
        }
        return Ops(assembler);
    }
};

TEST_P(PixelProgramEndTest, APopWordLandsOnTheFillerThatEndsTheProgram) {
    using enum VliwCfOp;
    const std::vector<uint32_t> expected = {Number(Push), kClause,     kClause,    Number(Else),
                                            kClause,      Number(Pop), Number(Nop)};
    EXPECT_EQ(BuildAndCheck(false), expected);
}

TEST_P(PixelProgramEndTest, AClauseThatPopsIsFollowedByTheFiller) {
    const std::vector<uint32_t> expected = {kClausePush, kClauseElse, kClausePop, Number(VliwCfOp::Nop)};
    EXPECT_EQ(BuildAndCheck(true), expected);
}

INSTANTIATE_TEST_SUITE_P(Generations, ControlFlowTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, CounterIfTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, IfElseTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, LoopTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, PixelControlFlowTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, PixelProgramEndTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, RelationTest, testing::Values(1u, 4u, 5u, 6u));

}  // namespace
}  // namespace yub::sc
