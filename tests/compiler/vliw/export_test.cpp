// The export words of a shader's outputs, against values worked out from the export word layout: word 0 holds the
// array base (bits 0-12), the type (13-14), the exported register (15-21), the index register (23-29) and the element
// size (30-31); word 1 the selects x, y, z, w (3 bits each from bit 0) or the array size (0-11) and component mask
// (12-15), the burst count (17-20), the opcode (23-29) and the barrier (31).

#include <gtest/gtest.h>

#include <bit>
#include <iterator>

#include "compiler/include/compile_output.h"
#include "compiler/include/stage_outputs.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

using vliw::VliwWord64;

constexpr uint32_t kLanes = 16;
constexpr uint32_t kExportOpcode = 39;
constexpr uint32_t kExportDoneOpcode = 40;
constexpr uint32_t kFloatOne = 0x3F800000;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class ExportTest : public testing::TestWithParam<uint32_t>, public VliwFixture {
protected:
    ExportTest() : VliwFixture(GetParam()), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    ScInst* Input(int32_t reg) {
        ScInst* inst = ScInst::Create(IrOp::SystemValue, compiler);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = "xyzw";
        return inst;
    }
    ScInst* Export(OperandKind kind, int32_t number, WriteMask mask, ScInst* value,
                   Swizzle swizzle = kIdentitySwizzle) {
        ScInst* inst = Op(IrOp::Export, mask, {{value, swizzle}});
        inst->ClearFlag(InstFlag::HasDst);
        inst->SetOperandNumKind(0, number, kind);
        body->AppendInst(inst);
        return inst;
    }

    VliwAssembler& Assemble() {
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        context->Generate();
        context->generator.CompleteCompile();
        return static_cast<VliwAssembler&>(context->generator);
    }

    // Runs the image with r0 = (lane, 2, lane / 4, -3) and r1 = (0.5, lane + 1, 4, lane) as floats.
    sim::vliw::VliwWave Run(std::span<const uint32_t> image) {
        sim::vliw::VliwGpu gpu(
            {.generation = GetParam() <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            waves[0].SetRegister(0, lane, {Bits(l), Bits(2.0f), Bits(l / 4), Bits(-3.0f)});
            waves[0].SetRegister(1, lane, {Bits(0.5f), Bits(l + 1), Bits(4.0f), Bits(l)});
        }
        gpu.RunGroup(image, waves);
        return waves[0];
    }

    // The export words of the control-flow stream, in order.
    std::vector<VliwWord64> ExportWords(const VliwAssembler& assembler) {
        const auto& f = assembler.Fields();
        std::vector<VliwWord64> words;
        for (const VliwWord64& word : assembler.Program().cf->Words()) {
            const uint32_t op = f.ExpOpcode(word.w);
            if (f.CfEncodingClass(word.w) < 2 && ((op >= 32 && op <= 35) || op == kExportOpcode || op == 40)) {
                words.push_back(word);
            }
        }
        return words;
    }

    ScCfg& cfg;
    ScBlock* body = nullptr;
};

// Word 1 of an export word with the barrier, from its selects: opcode 39, or 40 for the last export of its kind.
uint32_t SelectWord(uint32_t x, uint32_t y, uint32_t z, uint32_t w, bool last = true) {
    return x | y << 3 | z << 6 | w << 9 | (last ? kExportDoneOpcode : kExportOpcode) << 23 | 1u << 31;
}

TEST_P(ExportTest, APositionGetsZeroAndOneInTheChannelsItDoesNotWrite) {
    Export(OperandKind::PositionExport, 0, "xy", Input(1), "yxzw");
    VliwAssembler& assembler = Assemble();
    const std::vector<VliwWord64> words = ExportWords(assembler);
    ASSERT_EQ(words.size(), 1u);
    // Array base 60, type 1 (position), register 1; selects y, x, 0 (4) and 1.0 (5).
    EXPECT_EQ(words[0].w[0], 60u | 1u << 13 | 1u << 15);
    EXPECT_EQ(words[0].w[1] & ~(1u << 21), SelectWord(1, 0, 4, 5));
    EXPECT_EQ(assembler.exportCfIndex[0], 0);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    ASSERT_EQ(wave.exports.position[60].size(), kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const sim::vliw::VliwExportValue& out = wave.exports.position[60][lane];
        EXPECT_EQ(out.written, 0xF);
        EXPECT_EQ(out.value[0], Bits(static_cast<float>(lane) + 1));
        EXPECT_EQ(out.value[1], Bits(0.5f));
        EXPECT_EQ(out.value[2], 0u);
        EXPECT_EQ(out.value[3], kFloatOne);
    }
}

TEST_P(ExportTest, ParametersTakeSlotsInOrderAndDeclareTheirChannels) {
    // One parameter writing only z, a secondary colour of index 1; one writing x and y of two generic semantics.
    ScInst* colour = Export(OperandKind::Slot, 5, "z", Input(0));
    colour->SetChannelTag(2, Semantic::SecondaryColor, 1);
    ScInst* generic = Export(OperandKind::Slot, 6, "xyw", Input(1), "wzyx");
    generic->SetChannelTag(0, Semantic::Generic, 3);
    generic->SetChannelTag(1, Semantic::Generic, 3);
    generic->SetChannelTag(3, Semantic::Generic, 4);
    // Writes nothing, so it takes no slot.
    Export(OperandKind::Slot, 7, "", Input(1));
    VliwAssembler& assembler = Assemble();
    const std::vector<VliwWord64> words = ExportWords(assembler);
    ASSERT_EQ(words.size(), 2u);
    // Slot 0, type 2 (parameter), register 0: zero in x, y and w, which the override of a secondary colour gives.
    EXPECT_EQ(words[0].w[0], 0u | 2u << 13 | 0u << 15);
    EXPECT_EQ(words[0].w[1] & ~(1u << 21), SelectWord(4, 4, 2, 4, false));
    // Slot 1 from register 1: w, z, 0 (the override of a generic semantic for z), x. It follows an export, so it
    // has no barrier.
    EXPECT_EQ(words[1].w[0], 1u | 2u << 13 | 1u << 15);
    EXPECT_EQ(words[1].w[1] & ~(1u << 21), SelectWord(3, 2, 4, 0) & ~(1u << 31));
    EXPECT_EQ(assembler.parameterCounter, 2u);
    EXPECT_EQ(assembler.exportCfIndex[2], 1);
    const VliwExportFacts& facts = Target().ExportFacts();
    EXPECT_EQ(facts.parameterExportCount, 2u);
    // Index 2 * 1 + 1 of declaration kind 2 for the colour; the generic channels in two runs of kind 6.
    ASSERT_EQ(facts.declCount, 3u);
    EXPECT_EQ(facts.decls[0].reg, 0u);
    EXPECT_EQ(facts.decls[0].kind, 2u);
    EXPECT_EQ(facts.decls[0].index, 3u);
    EXPECT_EQ(facts.decls[0].componentMask, 0x4u);
    EXPECT_EQ(facts.decls[1].reg, 1u);
    EXPECT_EQ(facts.decls[1].kind, 6u);
    EXPECT_EQ(facts.decls[1].index, 3u);
    EXPECT_EQ(facts.decls[1].componentMask, 0x3u);
    EXPECT_EQ(facts.decls[2].index, 4u);
    EXPECT_EQ(facts.decls[2].componentMask, 0x8u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const sim::vliw::VliwExportValue& first = wave.exports.parameter[0][lane];
        EXPECT_EQ(first.written, 0xF);
        EXPECT_EQ(first.value[2], Bits(static_cast<float>(lane) / 4));
        EXPECT_EQ(first.value[0], 0u);
        const sim::vliw::VliwExportValue& second = wave.exports.parameter[1][lane];
        EXPECT_EQ(second.value[0], Bits(static_cast<float>(lane)));
        EXPECT_EQ(second.value[1], Bits(4.0f));
        EXPECT_EQ(second.value[2], 0u);
        EXPECT_EQ(second.value[3], Bits(0.5f));
    }
    EXPECT_TRUE(wave.exports.parameter[2].empty());
}

// Each semantic of a parameter is declared to the next stage as the interface usage of the same meaning.
TEST_P(ExportTest, ParametersDeclareTheUsageOfTheirSemantic) {
    const struct {
        Semantic semantic;
        InterfaceUsage usage;
    } cases[] = {
        {Semantic::Generic, InterfaceUsage::Generic},
        {Semantic::Color, InterfaceUsage::Colour},
        {Semantic::Fog, InterfaceUsage::Fog},
        {Semantic::RenderTargetIndex, InterfaceUsage::RenderTargetArrayIndex},
        {Semantic::ViewportIndex, InterfaceUsage::ViewportArrayIndex},
        {Semantic::ClipDistance, InterfaceUsage::ClipDistance},
        {Semantic::CullDistance, InterfaceUsage::CullDistance},
        {Semantic::PrimitiveId, InterfaceUsage::PrimitiveId},
        {Semantic::IsFrontFace, InterfaceUsage::IsFrontFace},
        {Semantic::SampleIndex, InterfaceUsage::SampleIndex},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ScInst* parameter = Export(OperandKind::Slot, static_cast<int32_t>(i), "x", Input(0));
        parameter->SetChannelTag(0, cases[i].semantic, 0);
    }
    Assemble();
    const VliwExportFacts& facts = Target().ExportFacts();
    ASSERT_EQ(facts.declCount, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(facts.decls[i].kind, static_cast<uint32_t>(ToUnderlying(cases[i].usage)))
            << "semantic " << static_cast<int>(ToUnderlying(cases[i].semantic));
    }
}

TEST_P(ExportTest, PixelOutputsMaskWhatTheyDoNotWriteAndNoteTheFirstColourWord) {
    Export(OperandKind::ColorExport, 1, "xyw", Input(0));
    Export(OperandKind::DepthExport, 0, "x", Input(1));
    VliwAssembler& assembler = Assemble();
    const std::vector<VliwWord64> words = ExportWords(assembler);
    ASSERT_EQ(words.size(), 2u);
    // Colour target 1, type 0 (pixel): z is masked (7).
    EXPECT_EQ(words[0].w[0], 1u | 0u << 13 | 0u << 15);
    EXPECT_EQ(words[0].w[1] & ~(1u << 21), SelectWord(0, 1, 7, 3, false));
    // Depth at 61 from r1.x.
    EXPECT_EQ(words[1].w[0], 61u | 1u << 15);
    EXPECT_EQ(words[1].w[1] & ~(1u << 21), SelectWord(0, 7, 7, 7) & ~(1u << 31));
    EXPECT_EQ(Target().ExportFacts().pixelExportStart, 0);
    EXPECT_EQ(assembler.exportCfIndex[1], 1);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    EXPECT_EQ(wave.exports.pixel[1][3].written, 0xB);
    EXPECT_EQ(wave.exports.pixel[1][3].value[3], Bits(-3.0f));
    EXPECT_EQ(wave.exports.pixel[61][3].written, 0x1);
    EXPECT_EQ(wave.exports.pixel[61][3].value[0], Bits(0.5f));
}

TEST_P(ExportTest, ClipDistancesSetTheirMasks) {
    ScInst* clip = Export(OperandKind::ClipDistance, 1, "xz", Input(0));
    clip->SetChannelTag(0, Semantic::ClipDistance, 0);
    clip->SetChannelTag(2, Semantic::CullDistance, 0);
    VliwAssembler& assembler = Assemble();
    const std::vector<VliwWord64> words = ExportWords(assembler);
    ASSERT_EQ(words.size(), 1u);
    // The second clip vector at 62; type 1; y and w read nothing and give 0.
    EXPECT_EQ(words[0].w[0], 62u | 1u << 13);
    EXPECT_EQ(words[0].w[1] & ~(1u << 21), SelectWord(0, 4, 2, 4));
    EXPECT_EQ(Target().ExportFacts().clipMasks[0], 1u << 4);
    EXPECT_EQ(Target().ExportFacts().clipMasks[1], 1u << 6);
}

TEST_P(ExportTest, StreamOutEntriesMergeIntoRunsOrRotateTheRegister) {
    ScStreamOut& streamOut = compiler->ClientHwInfo().streamOut;
    streamOut.entries[0] = {.outputRegister = 2, .dwordOffset = 3, .buffer = 1, .componentMask = 0x3};
    streamOut.entries[1] = {.outputRegister = 2, .dwordOffset = 4, .buffer = 1, .componentMask = 0x4};
    streamOut.entries[2] = {.outputRegister = 2, .dwordOffset = 1, .buffer = 2, .componentMask = 0xC};
    streamOut.entries[3] = {.outputRegister = 3, .dwordOffset = 5, .buffer = 0, .componentMask = 0xF};
    streamOut.entryCount = 4;
    Export(OperandKind::Slot, 2, "xyzw", Input(1));
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    // The parameter, the merged stream-out word, a rotation clause, the rotated word and the restoring clause.
    ASSERT_GE(cf.Count(), 5u);
    // Buffer 1 (opcode 33) at offset 3, three channels: mask 0x7, array size 2, element size 0, register 1.
    EXPECT_EQ(cf[1].w[0], 3u | 1u << 15);
    EXPECT_EQ(cf[1].w[1], 2u | 0x7u << 12 | 33u << 23 | 1u << 31);
    EXPECT_GE(f.CfEncodingClass(cf[2].w), 2u);
    EXPECT_EQ(f.ClauseCount(cf[2].w), 3u);
    // Buffer 2 at offset 1 from z: the register is rotated by two, so the word writes x and y.
    EXPECT_EQ(cf[3].w[0], 1u | 1u << 15);
    EXPECT_EQ(cf[3].w[1], 1u | 0x3u << 12 | 34u << 23 | 1u << 31);
    EXPECT_GE(f.CfEncodingClass(cf[4].w), 2u);
    // Eight moves: the first four read z, w, x, y into x, y, z, w; the last four put them back.
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 8u);
    for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(f.Src0Sel(alu[j].w), 1u);
        EXPECT_EQ(f.Src0Chan(alu[j].w), (j + 2) % 4);
        EXPECT_EQ(f.DstGpr(alu[j].w), 1u);
        EXPECT_EQ(f.DstChan(alu[j].w), j);
        EXPECT_EQ(f.Last(alu[j].w), j == 3 ? 1u : 0u);
        EXPECT_EQ(f.Src0Chan(alu[4 + j].w), (j + 2) % 4);
        EXPECT_EQ(f.DstChan(alu[4 + j].w), j);
    }
}

// The stream-out entries that the client configures, a gap among them, reach the exports.
TEST_P(ExportTest, TheClientsStreamOutEntriesCopyTheExport) {
    ScStreamOut& streamOut = compiler->ClientHwInfo().streamOut;
    streamOut.entries[0] = {.outputRegister = ~0u, .dwordOffset = 0, .buffer = 0, .componentMask = 0xF};
    streamOut.entries[1] = {.outputRegister = 2, .dwordOffset = 6, .buffer = 3, .componentMask = 0x3};
    streamOut.entryCount = 2;
    Export(OperandKind::Slot, 2, "xyzw", Input(1));
    VliwAssembler& assembler = Assemble();
    const auto& cf = *assembler.Program().cf;
    ASSERT_GE(cf.Count(), 2u);
    // Buffer 3 (opcode 35) at offset 6, x and y of register 1; the word ends the program.
    EXPECT_EQ(cf[1].w[0], 6u | 1u << 15);
    EXPECT_EQ(cf[1].w[1] & ~(1u << 21), 1u | 0x3u << 12 | 35u << 23 | 1u << 31);
}

TEST_P(ExportTest, AnExportMarkedWithoutStreamOutWritesNoCopy) {
    ScStreamOut& streamOut = compiler->ClientHwInfo().streamOut;
    streamOut.entries[0] = {.outputRegister = 0, .dwordOffset = 0, .buffer = 0, .componentMask = 0xF};
    streamOut.entryCount = 1;
    ScInst* position = Export(OperandKind::PositionExport, 0, "xyzw", Input(0));
    position->EditPayload().io.outputFlags.Set(OutputFlag::NoStreamOut);
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(ExportWords(assembler).size(), 1u);
}

TEST_P(ExportTest, TheOutputRecordCarriesRegistersStackExportsAndDeclarations) {
    ScInst* colour = Export(OperandKind::Slot, 0, "xy", Input(3));
    colour->SetChannelTag(0, Semantic::Generic, 2);
    colour->SetChannelTag(1, Semantic::Generic, 2);
    ScInst* target3 = Export(OperandKind::ColorExport, 3, "xyzw", Input(1));
    target3->EditPayload().io.declaredNumber = 3;
    Target().NoteColorExport(*target3);
    Assemble();
    VliwProgramCounts& counts = Target().ProgramCounts();
    // Register 3 is only read by an export, and still counts.
    EXPECT_EQ(counts.highestRegister, 3);
    Target().EmitShader();
    const ScVliwProgramInfo& info = compiler->Output().vliw;
    EXPECT_EQ(info.registers, 4u);
    EXPECT_EQ(info.stackEntries, 0u);
    EXPECT_EQ(info.averageSlotsPerGroup, 0.0f);
    EXPECT_EQ(info.packingScore, 0.0f);
    ASSERT_EQ(info.outputDecls.count, 1u);
    EXPECT_EQ(info.outputDecls.rows[0].kind, 6u);
    EXPECT_EQ(info.outputDecls.rows[0].index, 2u);
    EXPECT_EQ(info.outputDecls.rows[0].componentMask, 0x3u);
    // Nine stack entries in units of 4 (64 lanes) or 8.
    counts.stackDepth = 9;
    Target().EmitShader();
    EXPECT_EQ(info.stackEntries, Target().WaveSize() == 64 ? 3u : 2u);
    // Colour target 3: the first lineage enables targets 0 to 3, the second only the one exported.
    if (Target().IsVliwGen5()) {
        EXPECT_EQ(Target().EmitColorEnableMask(), 0x8u);
        EXPECT_EQ(Target().EmitColorComponentMasks(), 0xF000u);
    } else {
        EXPECT_EQ(Target().EmitColorEnableMask(), 0xFu);
        EXPECT_EQ(Target().EmitColorComponentMasks(), 0xFFFFu);
    }
}

TEST(VliwPackingScore, RewardsFullGroupsInLongClauses) {
    // Five slots a group, 10 words in 2 clauses, 1 group: x = 1 - 5 / 4 = -0.25, t = 0.75, 10 > min(8, 16).
    EXPECT_NEAR(VliwTarget::PackingScore(5, 10, 2, 1), 2.0f / 3, 1e-5f);
    // Groups of four slots or fewer, too few clauses or words, or no group give 0.
    EXPECT_EQ(VliwTarget::PackingScore(4, 10, 2, 1), 0.0f);
    EXPECT_EQ(VliwTarget::PackingScore(5, 10, 1, 1), 0.0f);
    EXPECT_EQ(VliwTarget::PackingScore(5, 7, 2, 1), 0.0f);
    EXPECT_EQ(VliwTarget::PackingScore(5, 10, 2, 0), 0.0f);
    // Words per group at the limit give 0.
    EXPECT_EQ(VliwTarget::PackingScore(5, 16, 4, 2), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Generations, ExportTest, testing::Values(1u, 4u, 5u, 6u));

}  // namespace
}  // namespace yub::sc
