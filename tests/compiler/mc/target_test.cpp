#include <gtest/gtest.h>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/translation_rewrites.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

using test::RunningCompile;

TEST(TargetTest, GenerationsDifferWhereTheyShould) {
    const struct {
        uint32_t generation, ringShift;
        int32_t ldsDwords;
        bool saturatesBytes;
    } cases[] = {{13, 8, 0x2000, false}, {14, 2, 0x4000, false}, {15, 2, 0x4000, true}, {16, 2, 0x4000, true}};
    for (const auto& c : cases) {
        RunningCompile run(c.generation, ShaderStage::Geometry);
        run.hwInfo.flags.Set(ShaderFlag::OnChipGeometry);
        TargetRoot& target = run.compiler.Target();
        EXPECT_EQ(target.RingIndexShift(), c.ringShift);
        EXPECT_EQ(target.SharedStorageDwords(), c.ldsDwords);
        EXPECT_EQ(target.CanSaturate(IrOp::AddI8), c.saturatesBytes);
        EXPECT_TRUE(target.CanSaturate(IrOp::AddI32) && !target.CanSaturate(IrOp::ShrU32));
    }
}

TEST(TargetTest, RegisterTypesAndOutputsDependOnTheStage) {
    const struct {
        ShaderStage stage;
        HwStage hwStage;
        OperandKind output;
        bool rasterised;
        IrOp opcode;
    } cases[] = {{ShaderStage::Vertex, HwStage::Vertex, OperandKind::Varying, true, IrOp::Export},
                 {ShaderStage::Vertex, HwStage::Local, OperandKind::Varying, false, IrOp::Export},
                 {ShaderStage::Domain, HwStage::Export, OperandKind::Varying, false, IrOp::StoreGeometryOutput},
                 {ShaderStage::Geometry, HwStage::Geometry, OperandKind::GeometryOutput, false, IrOp::Export},
                 {ShaderStage::Pixel, HwStage::Pixel, OperandKind::ColorExport, false, IrOp::Export}};
    for (const auto& c : cases) {
        RunningCompile run(15, c.stage);
        run.hwInfo.stage = c.hwStage;
        TargetRoot& target = run.compiler.Target();
        EXPECT_EQ(target.KindOfIlRegType(IlRegType::Output), c.output);
        EXPECT_EQ(target.KindOfIlRegType(IlRegType::InstanceId).has_value(), c.stage != ShaderStage::Pixel);
        EXPECT_EQ(target.FeedsRasterizer(), c.rasterised);
        EXPECT_EQ(target.InterfaceOpcode(), c.opcode);
    }
}

TEST(TargetTest, LiteralRegistersRunOutAndComeBackWithTheNextShader) {
    RunningCompile run;
    TargetRoot& target = run.compiler.Target();
    auto take = [&](bool mayFail) { return target.AllocConstantRegister(OperandKind::IntLiteral, 0, -1, mayFail); };
    EXPECT_EQ(target.AllocConstantRegister(OperandKind::Literal, ToUnderlying(LiteralType::Float), 77, false), 77);
    for (int32_t expected = 2; expected < 128; ++expected) {
        ASSERT_EQ(take(false), expected);
    }
    EXPECT_EQ(take(true), -1);
    EXPECT_EQ(run.compiler.RunGuarded([&] { take(false); }), ScStatus::OutOfConstantRegisters);
    target.BeginShader();
    EXPECT_EQ(take(false), 2);
}

TEST(TargetTest, StreamsTakeTheirRegistersFromTheClient) {
    RunningCompile run(15, ShaderStage::Geometry);
    run.hwInfo.flags.Set(ShaderFlag::StreamOut);
    run.hwInfo.streamOut.entryCount = 2;
    run.hwInfo.streamOut.entries[0] = {.outputRegister = 5, .stream = 2};
    run.hwInfo.streamOut.entries[1] = {.outputRegister = ~0u, .stream = 2};
    McTarget& target = run.compiler.Target().AsMachine();
    target.BeginShader();
    run.compiler.GetCfg().flags.Set(CfgFlag::MultipleStreams);
    EXPECT_EQ(target.StreamRegCount(2), 6);
    EXPECT_EQ(target.StreamRegCount(0), 0);
    target.MarkStreamUsed(2);
    EXPECT_EQ(target.SingleUsedStream(), 2);
    target.MarkStreamUsed(0);
    EXPECT_EQ(target.SingleUsedStream(), -1);
}

TEST(TargetTest, EachShaderStartsWithCountsOfItsWaveSizeAndAnEmptyQueueOfFlags) {
    const struct {
        int32_t waveSize;
        std::array<int32_t, 8> counts;
    } cases[] = {{16, {8, 1, 8, 8, 2, 2, 2, 0}}, {32, {8, 1, 8, 8, 1, 2, 2, 0}}, {64, {4, 1, 4, 4, 1, 2, 2, 0}}};
    for (const auto& c : cases) {
        RunningCompile run;
        run.hwInfo.waveSize = c.waveSize;
        McTarget& target = run.compiler.Target().AsMachine();
        target.shader.pendingBits = 0b10;
        target.BeginShader();
        EXPECT_EQ(target.shader.waveCounts, c.counts) << c.waveSize;
        EXPECT_EQ(target.shader.pendingBits, 0u);
        EXPECT_TRUE(target.shader.words.Empty());
        // The queue answers whether each flag in turn was clear.
        target.shader.pendingBits = 0b10;
        EXPECT_TRUE(target.PopPendingBit());
        EXPECT_FALSE(target.PopPendingBit());
        EXPECT_TRUE(target.PopPendingBit());
    }
}

class TranslationRewriteTest : public testing::Test, public RunningCompile {
protected:
    TranslationRewriteTest() { cfg.Initialize(); }

    ScInst* Access(IrOp opcode, ScOperand* dst, ScOperand* src, uint32_t index) {
        ScInst* inst = ScInst::CreateWith1Src(opcode, dst, kWriteAll, src, kIdentitySwizzle, &compiler);
        inst->SetSrcIntLiteral(2, index);
        cfg.exitBlock->AppendInst(inst);
        inst->BindOperands();
        return inst;
    }

    std::vector<ScInst*> Moves() {
        std::vector<ScInst*> moves;
        for (ScInst* inst : cfg.exitBlock->Insts()) {
            if (inst->Is(IrOp::Mov)) {
                moves.push_back(inst);
            }
        }
        return moves;
    }

    ScCfg& cfg = compiler.GetCfg();
};

TEST_F(TranslationRewriteTest, KnownConstantsOverrideOneChannelOfTheirLoad) {
    const LiteralConstRecord known[] = {
        {.buffer = 1, .row = 3, .component = 2, .value = 42}, {.buffer = 1, .row = 4}, {.buffer = 0, .row = 3}};
    input.literalConstants = known;
    ScInst* load =
        Access(IrOp::LoadConstant, cfg.NewTemp(), cfg.valueTable->GetOrCreate(OperandKind::ConstBuffer, 1), 3);
    SubstituteClientConstants(cfg);

    ASSERT_EQ(Moves(), std::vector{load->next});
    ScInst* move = load->next;
    EXPECT_EQ(move->GetDst(), load->GetDst());
    EXPECT_EQ(move->writeMask, WriteMask("z"));
    EXPECT_EQ(move->SrcValue(1)->FirstDef()->LiteralBits(move->GetSrcSwizzleComp(1, kChannelZ)), 42u);
}

TEST_F(TranslationRewriteTest, ArraysWithOnlyLiteralIndicesBecomeRegisters) {
    compiler.SetEnabledFlag(Option::SplitSharedMemoryAccesses);
    ScOperand* direct = cfg.valueTable->GetOrCreate(OperandKind::Scratch, 0);
    ScOperand* indexed = cfg.valueTable->GetOrCreate(OperandKind::Scratch, 1);
    cfg.scratchBuffers.At(1) = {.used = true, .relativelyAddressed = true, .size = 9, .writtenChannels = "xy"};
    Access(IrOp::StoreIndexed, direct, cfg.NewTemp(), 2);
    Access(IrOp::LoadIndexed, cfg.NewTemp(), direct, 2);
    Access(IrOp::LoadIndexed, cfg.NewTemp(), direct, 3);
    ScInst* kept = Access(IrOp::LoadIndexed, cfg.NewTemp(), indexed, 2);
    SplitSharedMemoryAccesses(cfg);

    std::vector<ScInst*> moves = Moves();
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[1]->SrcValue(1), moves[0]->GetDst());
    EXPECT_NE(moves[2]->SrcValue(1), moves[0]->GetDst());
    EXPECT_EQ(moves[2]->next, kept);
    EXPECT_EQ(cfg.scratchBuffers.Get(1).size, 5);
}

}  // namespace
}  // namespace yub::sc
