/*
 * Runs single lowering passes directly on small hand-built programs and inspects the IR they leave
 * behind, without running any shader. The tests go through one fixture, which supplies a compile,
 * its control-flow graph and one straight-line block to fill. A test first sets the shared state
 * on the graph that the pass reads, such as the scratch bytes in use or the free registers, then
 * calls the pass, then checks instructions and that same state. Since the passes change the graph
 * in place, a table-driven test builds a new program for every row.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/input_relocation.h"
#include "compiler/passes/interface_registers.h"
#include "compiler/passes/scratch_lowering.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// Entry, one block, exit.
struct StraightProgram {
    // Initialize comes first because the lines after it use the graph's entry and exit blocks. The
    // edges make control run entry, body, exit.
    explicit StraightProgram(ShaderStage stage) : host(15, stage) {
        cfg.Initialize();
        body = ScBlock::Create(&compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    // Tests link instructions by passing the same operand as the destination of one call and the
    // source of another. Binding follows the append, so the instruction already has its place in
    // the block.
    ScInst* Emit(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src, Swizzle swizzle = kIdentitySwizzle) {
        ScInst* inst = ScInst::CreateWith1Src(opcode, dst, mask, src, swizzle, &compiler);
        body->AppendInst(inst);
        inst->BindOperands();
        return inst;
    }
    // Looks at the body only; instructions that a test puts in the entry block are not counted.
    int Count(IrOp opcode) const { return std::ranges::count(body->Insts(), opcode, &ScInst::Opcode); }

    // Declaration order matters here: the two references below are initialised from this member,
    // so it has to be built before them.
    test::RunningCompile host;
    ScCompiler& compiler = host.compiler;
    ScCfg& cfg = compiler.GetCfg();
    ScBlock* body;
};

TEST(ImplicitOperands, APartialWriteIsTiedOnlyWhenItsOtherChannelsAreRead) {
    StraightProgram p(ShaderStage::Compute);
    ScOperand* wide = p.cfg.NewTemp();
    ScOperand* narrow = p.cfg.NewTemp();
    // Only x of the wide temp is written here, and the next move reads its y, so the old value
    // must survive through the tie. The narrow temp is read only in x, the channel its move
    // writes, so that move keeps its single source.
    const ScInst* tied = p.Emit(IrOp::Mov, wide, "x", narrow, "xxxx");
    const ScInst* free = p.Emit(IrOp::Mov, narrow, "x", wide, "yyyy");
    const ScInst* read = p.Emit(IrOp::LdsRead, p.cfg.NewTemp(), kWriteAll, narrow, "xxxx");
    AddImplicitOperands(p.cfg);
    EXPECT_TRUE(tied->HasTiedSrc());
    EXPECT_EQ(free->srcCount, 1);
    // Sources are numbered from 1, so the index srcCount names the last one, which the pass has
    // added.
    EXPECT_EQ(read->SrcKind(read->srcCount), OperandKind::Lds);
}

TEST(ImplicitOperands, AWriteToAnIndexedOutputReachesEveryElement) {
    StraightProgram p(ShaderStage::Vertex);
    p.cfg.io.varyingKind = OperandKind::Varying;
    // The pair is a first and a last index, both included: 3 and 5 cover elements 3, 4 and 5.
    p.cfg.io.varyings.declared = {3, 5};
    const ScInst* inst =
        p.Emit(IrOp::Mov, p.cfg.valueTable->GetOrCreate(OperandKind::OutputIndexed, 0), "xy", p.cfg.NewTemp());
    AddImplicitOperands(p.cfg);
    for (int32_t index : {3, 4, 5}) {
        inst = inst->next;
        // The projections follow the move directly, in index order. A mismatch ends the test here,
        // as the later checks and the next step of the walk depend on this instruction.
        ASSERT_TRUE(inst->Is(IrOp::Project) && inst->HasTiedSrc());
        EXPECT_EQ(inst->dstIndex, index);
        EXPECT_EQ(inst->GetDst()->index, index);
        EXPECT_EQ(inst->writeMask, WriteMask("xy"));
    }
}

TEST(ScratchLowering, DerivativesShareOneSlotWithinTheBytesClaimed) {
    StraightProgram p(ShaderStage::Pixel);
    p.Emit(IrOp::DerivY, p.cfg.NewTemp(), "xz", p.cfg.NewTemp());
    p.Emit(IrOp::DerivX, p.cfg.NewTemp(), "y", p.cfg.NewTemp());
    // The 20 bytes already in use are rounded up to an offset of 32, and one slot of 256 bytes
    // follows, which gives 288. A slot for each derivative would end higher.
    p.cfg.scratchBytesUsed = 20;
    p.compiler.SetEnabledFlag(Option::SoftwareGradients);
    LowerScratchOps(p.cfg);
    EXPECT_EQ(p.Count(IrOp::DerivX) + p.Count(IrOp::DerivY), 0);
    // One lane difference is made for each written channel: two for xz and one for y.
    EXPECT_EQ(p.Count(IrOp::LdsLaneDifference), 3);
    EXPECT_EQ(p.cfg.scratchLoweringOffset, 32);
    EXPECT_EQ(p.cfg.scratchBytesUsed, 32 + 256);
    EXPECT_EQ(VerifyIr(p.cfg), "");
}

// The slot lies wholly within the shared memory of the target; a target that computes derivatives itself needs none,
// unless the pixel stage is asked for its own.
TEST(ScratchLowering, ClaimOnlyASlotThatFits) {
    // With 256 bytes left the slot fits exactly; with 255 it is one byte short.
    for (const auto& [below, status] : {std::pair(256, ScStatus::Ok), std::pair(255, ScStatus::OutOfSharedMemory)}) {
        StraightProgram p(ShaderStage::Pixel);
        p.Emit(IrOp::DerivX, p.cfg.NewTemp(), "x", p.cfg.NewTemp());
        p.compiler.SetEnabledFlag(Option::SoftwareGradients);
        p.cfg.scratchBytesUsed = 4 * static_cast<int32_t>(p.cfg.Target().SharedStorageDwords()) - below;
        // RunGuarded hands back the failure of the pass as a status, so both rows can be compared
        // in the same way.
        EXPECT_EQ(p.compiler.RunGuarded([&] { LowerScratchOps(p.cfg); }), status) << below;
    }
    // Neither half of the condition is enough alone: a pixel program without the option and a
    // compute program with it both keep their derivative.
    for (const auto& [stage, flag] : {std::pair(ShaderStage::Pixel, false), std::pair(ShaderStage::Compute, true)}) {
        StraightProgram p(stage);
        p.Emit(IrOp::DerivX, p.cfg.NewTemp(), "x", p.cfg.NewTemp());
        if (flag) {
            p.compiler.SetEnabledFlag(Option::SoftwareGradients);
        }
        LowerScratchOps(p.cfg);
        EXPECT_EQ(p.Count(IrOp::DerivX), 1);
        // An offset of -1 means that no slot was claimed.
        EXPECT_EQ(p.cfg.scratchLoweringOffset, -1);
    }
}

// The fetched inputs take the free registers from the first that the target gives them (1) on, in their order.
TEST(VertexInputs, TakeTheFirstFreeRegistersInTheirOrder) {
    // A value of -1 takes no register beforehand. With register 1 taken, the two inputs move up to
    // 2 and 3.
    for (const auto& [taken, expected] : {std::pair{-1, std::vector<int32_t>{1, 2}}, {1, {2, 3}}}) {
        StraightProgram p(ShaderStage::Vertex);
        if (taken >= 0) {
            p.cfg.freeRegs->ClearBit(taken);
        }
        std::vector<ScInst*> inputs;
        for (int i = 0; i < 2; ++i) {
            inputs.push_back(ScInst::Create(IrOp::VertexInput, &p.compiler));
            inputs.back()->SetFreshTempDst();
            p.cfg.entryBlock->AppendInst(inputs.back());
        }
        p.cfg.Target().RunStageTargetPasses(p.cfg);
        std::vector<int32_t> registers;
        for (const ScInst* input : inputs) {
            EXPECT_TRUE(input->HasFlag(InstFlag::FixedRegister));
            // A set bit means a free register, so each assigned one must have been cleared.
            EXPECT_FALSE(p.cfg.freeRegs->TestBit(input->DstNumber()));
            registers.push_back(input->DstNumber());
        }
        EXPECT_EQ(registers, expected);
        EXPECT_TRUE(p.cfg.flags.Has(CfgFlag::RegisterTaken));
    }
}

TEST(InputRelocation, MovesOnlyInputsThatCrowdTheRegisterFile) {
    // Of 64 registers, 40 inputs leave enough room and stay, while 50 are moved.
    for (const auto& [inputs, stores] : {std::pair{40, 0}, {50, 4}}) {
        StraightProgram p(ShaderStage::Vertex);
        ASSERT_EQ(p.cfg.Target().RegisterCount(), 64);
        p.cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        ScInst* sum = ScInst::Create(IrOp::AddF32, &p.compiler);
        sum->SetFreshTempDst();
        p.body->AppendInst(sum);
        for (int32_t reg = 0; reg < inputs; ++reg) {
            ScInst* input = ScInst::Create(IrOp::VertexInput, &p.compiler);
            input->SetOperandNumKind(0, reg, OperandKind::Temp);
            input->SetFlag(InstFlag::FixedRegister);
            p.cfg.entryBlock->AppendInst(input);
            // Each round overwrites both sources, so in the end the sum reads only the last input,
            // twice.
            sum->SetOperandDef(1, input);
            sum->SetOperandDef(2, input);
        }
        // Gives the block a source position, so that the check below would notice stores that
        // picked it up.
        p.body->headMarker->srcPos = {.line = 3};
        RelocateInputsToScratch(p.cfg);
        EXPECT_EQ(p.Count(IrOp::StoreIndexed), stores);
        // The stores open the block, and so take no position of the shader's. Each takes up to 16 registers, from
        // that of the input its first source reads; its count word is their number less one.
        std::vector<std::pair<int32_t, int32_t>> chunks;
        for (const ScInst* inst : p.body->Insts()) {
            EXPECT_TRUE(!inst->Is(IrOp::StoreIndexed) || !inst->srcPos.IsSet());
            if (inst->Is(IrOp::StoreIndexed)) {
                chunks.emplace_back(inst->GetOperandDef(1)->DstNumber(), inst->Payload().immediate);
            }
        }
        if (stores > 0) {
            // Fifty registers split into 16, 16, 16 and 2, so the last store starts at 48 with a
            // count word of 1.
            EXPECT_EQ(chunks, (std::vector<std::pair<int32_t, int32_t>>{{0, 15}, {16, 15}, {32, 15}, {48, 1}}));
        }
        // One load is enough, as both sources of the sum read the same input.
        EXPECT_EQ(p.Count(IrOp::LoadIndexed), stores > 0);
        EXPECT_EQ(p.cfg.scratchBuffers.Get(0).size, stores > 0 ? inputs : 0);
        EXPECT_EQ(VerifyIr(p.cfg), "");
    }
}

}  // namespace
}  // namespace yub::sc
