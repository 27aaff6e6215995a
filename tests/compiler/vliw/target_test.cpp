#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/il/opcode_table.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/compiler/vliw/vliw_fixture.h"
#include "tests/support/compiler/test_client.h"

namespace yub::sc {
namespace {

TEST(VliwTargetTest, EachGenerationHasItsLineage) {
    const struct {
        uint32_t generation;
        bool gen5, chip6, notChip4, writtenChannels;
        int32_t groupLimitAt32;
    } cases[] = {{1, false, false, true, false, 44},
                 {2, false, false, true, false, 44},
                 {4, false, false, false, true, 44},
                 {5, true, false, false, true, 48},
                 {6, true, true, false, true, 44}};
    for (const auto& c : cases) {
        VliwFixture f(c.generation);
        f.compile.hwInfo.waveSize = 32;
        VliwTarget& target = f.Target();
        EXPECT_TRUE(target.IsVliw() && !target.UsesMachineBackEnd());
        EXPECT_EQ(target.IsVliwGen5(), c.gen5);
        EXPECT_EQ(target.IsChip6(), c.chip6);
        EXPECT_EQ(target.IsNotChip4(), c.notChip4);
        EXPECT_EQ(target.RecordsWrittenChannels(), c.writtenChannels);
        std::string lineage;
        for (const bool answer :
             {target.IsBaseGenA(), target.IsBaseGenB(), target.IsBaseGenC(), target.IsGen5A(), target.IsGen5B()}) {
            lineage += answer ? 'y' : '.';
        }
        EXPECT_EQ(lineage, c.gen5 ? "...yy" : "yyy..") << c.generation;
        EXPECT_EQ(target.GetVliwLimit(), c.groupLimitAt32) << c.generation;
        EXPECT_EQ(target.GetRegClass1Limit(), c.gen5 ? 128 : 0);
        // A thread group may share 16 KiB on the second lineage and nothing on the first.
        EXPECT_EQ(target.SharedStorageDwords(), c.gen5 ? 0x1000 : 0);
        EXPECT_EQ(target.GetConstantCacheBankCount(), 2);
        EXPECT_EQ(target.GetChannelOrder(false), (std::array<uint8_t, 4>{1, 2, 0, 3}));
        EXPECT_EQ(target.GetChannelOrder(true), (std::array<uint8_t, 4>{0, 1, 2, 3}));
        EXPECT_EQ(target.TrigInputToRadians(1.0f), c.gen5 ? 6.2831855f : 1.0f);
        // The wave size and the register file are the record's: the lineage has none of its own.
        EXPECT_EQ(target.DefaultWaveSize(), 0);
        EXPECT_EQ(target.MaxGprCount(), 0);
        // The field accessors of the lineage's microcode: the two-source opcode lies one bit lower on the second.
        const vliw::VliwFieldAccessors& accessors = target.CreateFieldAccessors();
        EXPECT_EQ(&accessors, &target.FieldAccessors());
        uint32_t word[2] = {};
        accessors.SetAluOpcode(word, 0x1A);
        EXPECT_EQ(word[1], c.gen5 ? 0x00000D00u : 0x00001A00u);
    }
    static_assert(!VliwTarget::VliwFalseA() && !VliwTarget::VliwFalseC() && VliwTarget::VliwTrueA());
    static_assert(VliwTarget::VliwZeroA(5) == 0 && VliwTarget::GetSeven() == 7);
}

// A first-lineage target whose answers to the lineage questions and the stage steps can be told.
class WatchedTarget final : public VliwTarget {
public:
    explicit WatchedTarget(ScCompiler& compiler) : VliwTarget(compiler) {}

    bool IsGen5B() const override { return gen5B; }
    bool IsStage0ModeB() const override { return stage0ModeB; }
    void Stage0Hook(ScCfg& /*cfg*/) override { steps += "0 "; }
    void Stage1HookB(ScCfg& /*cfg*/) override { steps += "1b "; }
    void ClearStage2Word() override {
        VliwTarget::ClearStage2Word();
        steps += "2 ";
    }
    void Stage2HookA() override { steps += "2a "; }
    void Stage2HookB() override { steps += "2b "; }
    void Stage4Hook() override { steps += "4 "; }
    void Stage5Hook() override { steps += "5 "; }
    void AfterIlStageHook() override { steps += "all "; }
    void Stage0ModeBHook() override { steps += "0-mode-b "; }

    bool gen5B = false;
    bool stage0ModeB = false;
    std::string steps;
};

TEST(VliwTargetTest, AfterTranslationEachStageTakesItsOwnSteps) {
    const struct {
        ShaderStage stage;
        bool multipleStreams, stage0ModeB;
        const char* steps;
    } cases[] = {
        {ShaderStage::Vertex, false, false, "0 all "},        {ShaderStage::Vertex, false, true, "0 all 0-mode-b "},
        {ShaderStage::Pixel, false, false, "1b all "},        {ShaderStage::Geometry, false, false, "2 2a all "},
        {ShaderStage::Geometry, true, false, "2 2b 2a all "}, {ShaderStage::Compute, false, false, "all "},
        {ShaderStage::Hull, false, false, "4 all "},          {ShaderStage::Domain, false, false, "5 all "},
    };
    for (const auto& c : cases) {
        VliwFixture f(1, c.stage);
        f.OneBlockProgram();
        ScCfg& cfg = f.compiler->GetCfg();
        cfg.flags.Set(CfgFlag::MultipleStreams, c.multipleStreams);
        WatchedTarget target(*f.compiler);
        target.stage0ModeB = c.stage0ModeB;
        target.AfterIlTranslation(cfg);
        EXPECT_EQ(target.steps, c.steps) << ToUnderlying(c.stage);
    }
}

// The colour exports are registered at their targets. The second lineage numbers them from 0 in the order of the
// targets, keeping what each channel carries, and enables each target registered; the first keeps the targets'
// numbers and enables every target up to the highest export.
TEST(VliwTargetTest, TheSecondLineageNumbersTheColourExportsAndEnablesTheirTargets) {
    for (const bool gen5B : {false, true}) {
        SCOPED_TRACE(gen5B ? "second lineage" : "first lineage");
        VliwFixture f(1, ShaderStage::Pixel);
        ScBlock* block = f.OneBlockProgram();
        WatchedTarget target(*f.compiler);
        target.gen5B = gen5B;
        ScCfg& cfg = f.compiler->GetCfg();
        std::array<ScInst*, 2> colours{};
        for (size_t i = 0; i < colours.size(); ++i) {
            const int32_t rt = i == 0 ? 1 : 3;
            ScInst* colour = colours[i] = f.OfKind(OperandKind::ColorExport, rt);
            block->AppendInst(colour);
            colour->EditPayload().io.declaredNumber = rt;
            for (int c = 0; c < kNumChannels; ++c) {
                colour->SetChannelTag(c, Semantic::Color, rt, ChannelMode::NoDefault);
            }
            EXPECT_EQ(target.RegisterInstByIndex(*colour), rt);
        }
        target.PrepareBlocks(cfg);
        for (size_t i = 0; i < colours.size(); ++i) {
            const int32_t number = gen5B ? static_cast<int32_t>(i) : i == 0 ? 1 : 3;
            EXPECT_EQ(colours[i]->DstNumber(), number);
            EXPECT_EQ(colours[i]->Payload().io.declaredNumber, number);
            const ChannelTag tag = colours[i]->Payload().io.tags[kChannelW];
            EXPECT_EQ(tag.number, number);
            EXPECT_EQ(tag.semantic, Semantic::Color);
            EXPECT_EQ(tag.mode, gen5B ? ChannelMode::Unused : ChannelMode::NoDefault);
        }
        EXPECT_EQ(cfg.exports.colorExportInst, gen5B ? colours[0] : nullptr);
        EXPECT_EQ(target.IndexedInsts()[1], colours[0]);
        EXPECT_EQ(target.IndexedInsts()[3], colours[1]);
        // The first lineage's exports keep targets 1 and 3, the highest of which enables 0 to 3.
        target.ExportFacts().highestColorTarget = gen5B ? 1 : 3;
        EXPECT_EQ(target.EmitColorEnableMask(), gen5B ? 0b1010u : 0b1111u);
        EXPECT_EQ(target.EmitColorComponentMasks(), gen5B ? 0xF0F0u : 0xFFFFu);
        // A target past the eight abandons the compile.
        ScInst* past = f.OfKind(OperandKind::ColorExport, 8);
        past->EditPayload().io.declaredNumber = 8;
        EXPECT_EQ(f.compiler->RunGuarded([&] { target.RegisterInstByIndex(*past); }), ScStatus::InvalidProgram);
        target.BeginShader();
        EXPECT_EQ(target.IndexedInsts()[1], nullptr);
    }
}

TEST(VliwTargetTest, CreationSurvivesEveryAllocationFailure) {
    for (uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (uint32_t count = 0;; ++count) {
            test::TestClient client(generation);
            client.FailAfter(count);
            ScCompiler* compiler = client.CreateCompiler();
            EXPECT_EQ(compiler == nullptr, client.HasFailed());
            ScCompilerDestroy(compiler);
            EXPECT_EQ(client.LiveBlocks(), 0u);
            if (!client.HasFailed()) {
                // The compiler, the target, its opcode table where it copies one, the checker and the tracker.
                EXPECT_GE(count, generation < 5 ? 5u : 4u);
                break;
            }
        }
    }
}

// The client's stream-out record as the target reads it: the entries by word, zeroes past the last, the entries
// that an output begins, the buffers' strides, and whether stream-out is asked for.
TEST(VliwTargetTest, TheStreamOutRecordAnswersByWord) {
    for (const uint32_t generation : {1u, 5u}) {
        SCOPED_TRACE(generation);
        VliwFixture f(generation, ShaderStage::Vertex);
        ScStreamOut& streamOut = f.compile.hwInfo.streamOut;
        streamOut.entries[0] = {.outputRegister = 3, .dwordOffset = 4, .buffer = 1, .componentMask = 0x6, .stream = 0};
        streamOut.entries[1] = {.outputRegister = 5, .dwordOffset = 0, .buffer = 2, .componentMask = 0xF, .stream = 2};
        // Past the count: never read.
        streamOut.entries[2] = {.outputRegister = 7, .dwordOffset = 9, .buffer = 3, .componentMask = 0x1, .stream = 1};
        streamOut.entryCount = 2;
        streamOut.strides = {16, 0, 8, 12};
        const VliwTarget& target = f.Target();
        EXPECT_FALSE(target.ClientFlagBit3());
        f.compile.hwInfo.flags.Set(ShaderFlag::StreamOut);
        EXPECT_TRUE(target.ClientFlagBit3());
        EXPECT_EQ(target.GetRecordEntryCount(), 2u);
        const struct {
            uint32_t entry;
            std::array<uint32_t, 5> words;
        } entries[] = {{0, {3, 4, 1, 0x6, 0}}, {1, {5, 0, 2, 0xF, 2}}, {2, {}}, {511, {}}, {600, {}}};
        for (const auto& e : entries) {
            const std::array<uint32_t, 5> words = {
                target.GetRecordEntryWord0(e.entry), target.GetRecordEntryWord1(e.entry),
                target.GetRecordEntryWord2(e.entry), target.GetRecordEntryWord3(e.entry),
                target.GetRecordEntryWord4(e.entry)};
            EXPECT_EQ(words, e.words) << "entry " << e.entry;
        }
        EXPECT_TRUE(target.HasRecordEntry(3) && target.HasRecordEntry(5));
        EXPECT_FALSE(target.HasRecordEntry(4) || target.HasRecordEntry(7) || target.HasRecordEntry(0));
        EXPECT_EQ((std::array{target.GetRecordSlotWord(0), target.GetRecordSlotWord(1), target.GetRecordSlotWord(2),
                              target.GetRecordSlotWord(3), target.GetRecordSlotWord(4)}),
                  (std::array<uint32_t, 5>{16, 0, 8, 12, 0}));
        // More entries than the record holds are read as the record's 512.
        streamOut.entryCount = 1000;
        EXPECT_EQ(target.GetRecordEntryCount(), ScStreamOut::kMaxEntries);
    }
}

// The client's registers and words, answered as they stand; the root answers none.
TEST(VliwTargetTest, TheClientsRegistersAndWordsAnswerAsTheyStand) {
    for (const uint32_t generation : {1u, 5u}) {
        SCOPED_TRACE(generation);
        VliwFixture f(generation, ShaderStage::Vertex);
        ScVliwShaderInterface& record = f.compile.hwInfo.vliw;
        const VliwTarget& target = f.Target();
        uint32_t kind = 0;
        EXPECT_EQ(target.GetUserRegA(kind), 0);
        EXPECT_EQ(kind, VliwTarget::kClientRegisterKind);
        EXPECT_FALSE(target.RecordTestA(f.compiler->GetCfg()) || target.RecordTestB());
        record.userRegs = {7, 6, 5, 4, 3, 2, 1};
        record.valueD = 11;
        record.valueF = 12;
        record.valueG = 0xFFFFFFFF;
        record.testA = 0x100;
        record.testB = 1;
        kind = 0;
        EXPECT_EQ((std::array{target.GetUserRegA(kind), target.GetUserRegB(), target.GetUserRegC(),
                              target.GetUserRegD(), target.GetUserRegE(), target.GetUserRegF(), target.GetUserRegG()}),
                  (std::array<int32_t, 7>{7, 6, 5, 4, 3, 2, 1}));
        EXPECT_EQ(kind, 0x80u);
        EXPECT_EQ(target.GetRecordValueD(), 11u);
        EXPECT_EQ(target.GetRecordValueF(), 12u);
        EXPECT_EQ(target.GetRecordValueG(), 0xFFFFFFFFu);
        EXPECT_TRUE(target.RecordTestA(f.compiler->GetCfg()) && target.RecordTestB());
    }
    // A machine target has none of the VLIW record's registers.
    test::TestCompiler machine(13);
    uint32_t kind = 0;
    EXPECT_EQ(machine.compiler.Target().GetUserRegA(kind), -1);
    EXPECT_EQ(kind, ~0u);
    EXPECT_EQ(machine.compiler.Target().GetUserRegG(), -1);
    EXPECT_EQ(machine.compiler.Target().GetRecordValueD(), 0u);
}

// The stage mode word that the output record hands back, and a vertex shader's output control.
TEST(VliwTargetTest, TheOutputRecordTakesTheStageModeAndOutputControl) {
    const struct {
        ShaderStage stage;
        uint32_t mode, control;
        bool modeB;
        uint32_t word, controlWord;
        bool flag;
    } cases[] = {
        {ShaderStage::Vertex, 0, 0, false, 0, 0, false},
        {ShaderStage::Vertex, 1, 0, false, 3, 0, false},
        {ShaderStage::Vertex, 2, 0, false, 1, 0, false},
        {ShaderStage::Vertex, 0, 0b0010, false, 1, 0b0010, false},
        {ShaderStage::Vertex, 0, 0b0110, false, 2, 0b0110, false},
        {ShaderStage::Vertex, 0, 0b1000, false, 0, 0b1000, true},
        // The output control is the vertex shader's of mode 0 alone.
        {ShaderStage::Vertex, 2, 0b1110, false, 1, 0, false},
        {ShaderStage::Domain, 0, 0, false, 0, 0, false},
        {ShaderStage::Domain, 2, 0, true, 1, 0, false},
        {ShaderStage::Domain, 5, 0b0110, false, 3, 0, false},
        {ShaderStage::Geometry, 2, 0b0110, false, 0, 0, false},
    };
    for (const uint32_t generation : {1u, 5u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << generation << " stage " << ToUnderlying(c.stage) << " mode " << c.mode
                                            << " control " << c.control);
            VliwFixture f(generation, c.stage);
            f.compile.hwInfo.vliw.stageMode = c.mode;
            f.compile.hwInfo.vliw.outputControl = c.control;
            VliwTarget& target = f.Target();
            EXPECT_EQ(target.IsStage5ModeB(), c.modeB);
            target.EmitShader();
            const ScVliwProgramInfo& info = f.compiler->Output().vliw;
            EXPECT_EQ(info.stageModeWord, c.word);
            EXPECT_EQ(info.outputControlWord, c.controlWord);
            EXPECT_EQ(info.outputControlFlag, c.flag);
        }
    }
}

// A geometry shader's output record combines two words of the code generator's: the first as it stands, the low
// eleven bits of the second in bits 16-26. Other stages have no such word, and these targets leave both parts 0.
TEST(VliwTargetTest, TheGeometryMaskWordTakesTheMaskInBits16To26) {
    const struct {
        ShaderStage stage;
        uint32_t base, mask, word;
    } cases[] = {
        {ShaderStage::Geometry, 0, 0, 0},
        {ShaderStage::Geometry, 0x12, 0xFC05, 0x04050012},
        {ShaderStage::Geometry, 0, 0x7FF, 0x07FF0000},
        {ShaderStage::Vertex, 0x12, 0xFC05, 0},
    };
    for (const uint32_t generation : {1u, 5u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << generation << " stage " << ToUnderlying(c.stage) << " " << c.mask);
            VliwFixture f(generation, c.stage);
            VliwTarget& target = f.Target();
            target.ProgramCounts().geometryWordBase = c.base;
            target.ProgramCounts().geometryWordMask = c.mask;
            target.EmitShader();
            EXPECT_EQ(f.compiler->Output().vliw.geometryMaskWord, c.word);
        }
    }
}

// Each written channel of an input declaration says by its semantic what the hardware loads into it; the record of
// the inputs of the hardware's own follows it, and the values it does not load itself raise the ordinary registers.
TEST(VliwTargetTest, TheSpecialInputsFollowTheSemanticsOfTheWrittenChannels) {
    const struct {
        const char* name;
        Semantic semantic;
        WriteMask mask;
        FlagSet<InterpFlag> interpolation;
        int32_t reg;
        const char* found;  // p position, f fog, c face, s sample index, e primitive coordinate, a pixel address
        int32_t ordinary;
    } cases[] = {
        {"window position at the centre", Semantic::WindowPosition, "xy", InterpFlag::Center, 3, "p", 4},
        {"position at the centroid", Semantic::Position, "xyzw", {}, 2, "p", 3},
        {"fog", Semantic::Fog, "x", {}, 5, "f", 0},
        {"face", Semantic::Face, "w", {}, 4, "c", 5},
        {"front face", Semantic::IsFrontFace, "y", {}, 1, "c", 2},
        {"sample index", Semantic::SampleIndex, "w", {}, 6, "s", 7},
        {"point sprite", Semantic::PrimitiveCoord, "zw", {}, 7, "e", 0},
        {"primitive type", Semantic::PrimitiveType, "yz", {}, 7, "e", 0},
        {"pixel address", Semantic::VertexAddress, "xyzw", {}, 8, "a", 0},
        {"a semantic past the last special one", static_cast<Semantic>(25), "x", {}, 9, "", 10},
        {"generic", Semantic::Generic, "xyzw", {}, 2, "", 3},
    };
    for (const uint32_t generation : {1u, 5u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", generation " << generation);
            VliwFixture f(generation, ShaderStage::Pixel);
            VliwTarget& target = f.Target();
            target.BeginShader();
            ScInst* input = f.Reg();
            input->writeMask = c.mask;
            for (int channel : kAllChannels) {
                input->SetChannelTag(channel, c.semantic, 0);
            }
            input->EditPayload().io.interpolation = c.interpolation;
            target.RecordSpecialOutput(*input, c.reg);
            const VliwSpecialInputs& got = target.SpecialInputs();
            const std::string found = c.found;
            EXPECT_EQ(got.positionReg, found == "p" ? c.reg : -1);
            EXPECT_EQ(got.fogReg, found == "f" ? c.reg : -1);
            EXPECT_EQ(got.faceReg, found == "c" ? c.reg : -1);
            EXPECT_EQ(got.sampleIndexReg, found == "s" ? c.reg : -1);
            EXPECT_EQ(got.primitiveCoordReg, found == "e" ? c.reg : -1);
            EXPECT_EQ(got.pixelAddressReg, found == "a" ? c.reg : -1);
            EXPECT_EQ(got.maxOrdinaryReg + 1, c.ordinary);
            if (found == "c") {
                EXPECT_EQ(got.faceChannel, static_cast<uint32_t>(c.mask.Written().First()));
            }
        }
    }
    // The position's interpolation, and whether z is read; the last declaration of a kind wins, and the highest
    // ordinary register stays.
    VliwFixture f(1, ShaderStage::Pixel);
    VliwTarget& target = f.Target();
    target.BeginShader();
    ScInst* position = f.Reg();
    position->writeMask = "xy";
    position->SetChannelTag(kChannelX, Semantic::Position, 0);
    position->SetChannelTag(kChannelY, Semantic::Position, 0);
    position->EditPayload().io.interpolation = FlagSet<InterpFlag>{InterpFlag::Sample, InterpFlag::Center};
    target.RecordSpecialOutput(*position, 6);
    EXPECT_TRUE(target.SpecialInputs().positionAtSample);
    EXPECT_FALSE(target.SpecialInputs().positionAtCentroid || target.SpecialInputs().positionReadsZ);
    position->writeMask = "xyz";
    position->SetChannelTag(kChannelZ, Semantic::Position, 0);
    position->EditPayload().io.interpolation = {};
    target.RecordSpecialOutput(*position, 2);
    EXPECT_EQ(target.SpecialInputs().positionReg, 2);
    EXPECT_TRUE(target.SpecialInputs().positionAtCentroid && target.SpecialInputs().positionReadsZ);
    EXPECT_EQ(target.SpecialInputs().maxOrdinaryReg, 6);

    // The output record: the point-sprite register's mode is a bit of the client's word, within four bits.
    ScInst* sprite = f.Reg();
    sprite->writeMask = "zw";
    sprite->SetChannelTag(kChannelZ, Semantic::PrimitiveCoord, 0);
    sprite->SetChannelTag(kChannelW, Semantic::PrimitiveCoord, 0);
    target.RecordSpecialOutput(*sprite, 4);
    for (const auto& [value, mode] : {std::pair{0u, 1u}, {2u, 4u}, {3u, 8u}, {4u, 0u}, {40u, 0u}}) {
        f.compile.hwInfo.vliw.valueE = value;
        EXPECT_EQ(target.GetRecordValueE(), value);
        target.EmitShader();
        const ScVliwSpecialInputs& out = f.compiler->Output().vliw.specialInputs;
        EXPECT_EQ(out.primitiveCoordRegister, 4);
        EXPECT_EQ(out.primitiveCoordMode, mode) << value;
        EXPECT_EQ(out.ordinaryRegisters, 7u);
        EXPECT_TRUE(out.positionAtSample && out.runsPerSample);
    }
    // BeginShader forgets them.
    target.BeginShader();
    EXPECT_EQ(target.SpecialInputs().positionReg, -1);
    EXPECT_EQ(target.SpecialInputs().maxOrdinaryReg, -1);
}

TEST(VliwTargetTest, OnlyWaveSizesThatDivideEvenlyAreTaken) {
    for (uint32_t waveSize : {16u, 32u, 64u, 0u, 48u, 128u}) {
        test::TestCompiler compiler(3);
        compiler.hwInfo.waveSize = waveSize;
        ScCompiler& c = compiler.compiler;
        const ScStatus status = c.RunGuarded([&] { compiler.Begin(); });
        const bool known = waveSize == 16 || waveSize == 32 || waveSize == 64;
        EXPECT_EQ(status, known ? ScStatus::Ok : ScStatus::WaveSizeMismatch) << waveSize;
    }
}

TEST(VliwTargetTest, RegisterCountSharesTheBudgetAmongTheWavesOfAGroup) {
    const struct {
        int32_t groupSize, barriers, localSize;
        uint32_t budget, clauseTemps;
        int32_t expected;
        int32_t otherLocalUses = 0;
    } cases[] = {
        {0, 0, 0, 0, 0, 126},           // No thread group: all registers but the two forwarding ones.
        {64, 1, 0, 0, 4, 122},          // One wave: nothing kept for its barrier.
        {256, 0, 0, 128, 0, 32},        // Four waves without barriers.
        {128, 1, 0, 128, 0, 61},        // Two waves with barriers: 768 / 64 / 2 = 6 kept back.
        {128, 1, 8, 128, 0, 63},        // Scratch beyond the limit keeps one back.
        {128, 1, 1 << 25, 128, 0, 63},  // So does scratch whose size passes 32 bits.
        // Group memory that is not laid out by thread counts as one group's.
        {128, 1, 0, 128, 0, 63, 1},
        {128, 0, 0, 128, 0, 64, 1},  // Without a barrier nothing is kept back.
        {64, 1, 0, 0, 0, 126, 1},    // Nor for one wave.
    };
    for (const auto& c : cases) {
        VliwFixture f(3);
        f.compile.hwInfo.vliw.registerBudget = c.budget;
        f.compile.hwInfo.vliw.clauseTempCount = c.clauseTemps;
        ScCfg& cfg = f.compiler->GetCfg();
        cfg.threadGroup.groupSize = c.groupSize;
        cfg.barrierBlockCount = c.barriers;
        cfg.threadGroup.localSizePerThread = c.localSize;
        cfg.localUseCount = c.otherLocalUses;
        EXPECT_EQ(f.Target().RegisterCount(), c.expected)
            << c.groupSize << " " << c.barriers << " " << c.localSize << " " << c.otherLocalUses;
    }
    VliwFixture f(3);
    f.compile.hwInfo.vliw.registerBudget = 3;
    f.compiler->GetCfg().threadGroup.groupSize = 256;
    EXPECT_EQ(f.Target().RegisterCount(), 0);
    EXPECT_EQ(f.compiler->RunGuarded([&] { f.Target().GetRegisterCount(); }), ScStatus::OutOfRegisters);
}

TEST(VliwTargetTest, OpcodeRowsCarryTheHardwareOpcode) {
    const VliwOpcodeTable& gen5 = VliwOpcodeTable::Gen5Lineage();
    EXPECT_EQ(gen5[IrOp::Mov].FlagWord(), 0x1Au);
    EXPECT_EQ(gen5[IrOp::Mov].MappingWord(), 0xFFFF0019u);
    EXPECT_EQ(gen5[IrOp::AddI32].FlagWord(), 0x401Bu);
    EXPECT_EQ(gen5[IrOp::AddI32].MappingWord(), 0xFFFF0034u);
    // The first lineage shifts in its scalar slot only.
    EXPECT_TRUE(VliwOpcodeTable::FirstLineage()[IrOp::Shl].Has(VliwRowFlag::ScalarSlotOnly));
    EXPECT_FALSE(gen5[IrOp::Shl].Has(VliwRowFlag::ScalarSlotOnly));
    EXPECT_EQ(gen5[static_cast<IrOp>(VliwOpcodeTable::kRowCount + 3)].FlagWord(), 0u);
}

// The IR's table and the microcode's rows are written apart; where both say something about an opcode, they agree.
TEST(VliwTargetTest, OpcodeRowsAgreeWithTheMicrocodeTable) {
    for (auto [ir, generation] : {std::pair(&TargetOpcodeTable::Vliw(), vliw::VliwGeneration::First),
                                  std::pair(&TargetOpcodeTable::VliwGen5(), vliw::VliwGeneration::Second)}) {
        for (uint32_t n = 0; n < VliwOpcodeTable::kRowCount; ++n) {
            const auto op = static_cast<IrOp>(n);
            const VliwHwOperation hw = VliwHwOperationOf(op);
            if (!hw.alu) {
                continue;
            }
            const TargetOpcode& row = (*ir)[op];
            const vliw::VliwAluOpRow& alu = vliw::VliwAluRowOf(hw.form, *hw.alu);
            const std::string name = alu.mnemonic + std::string(" for IR opcode ") + std::to_string(n);
            EXPECT_EQ(row.props.Has(OpProperty::OneChannel), alu.IsScalarSlotOnly(generation)) << name;
            // Three of the 64-bit operations of the channel-pair class take all four slots.
            const bool fourSlots = row.lowerClass == LowerClass::DotProduct ||
                                   (row.lowerClass == LowerClass::Wide &&
                                    (op == IrOp::FrexpF64 || op == IrOp::MulF64 || op == IrOp::FmaF64));
            EXPECT_EQ(fourSlots, alu.slots == vliw::VliwSlots::FourSlots) << name;
            // A double is moved by one move word in each slot of its pair.
            const bool wordPerSlot = op == IrOp::MovF64;
            EXPECT_EQ(row.lowerClass == LowerClass::Wide && !fourSlots && !wordPerSlot,
                      alu.slots == vliw::VliwSlots::ChannelPair)
                << name;
            if (wordPerSlot) {
                EXPECT_EQ(row.lowerClass, LowerClass::Wide) << name;
                EXPECT_EQ(alu.slots, vliw::VliwSlots::Any) << name;
            }
            if (row.props.Has(OpProperty::TwoSourceWord)) {
                EXPECT_EQ(hw.form, vliw::VliwAluForm::TwoSource) << name;
            }
        }
    }
}

TEST(VliwTargetTest, InstallingTheOpcodeTableAgainForgetsChanges) {
    VliwFixture f(2);
    VliwTarget& target = f.Target();
    ASSERT_TRUE(target.PrivateOpcodeTable());
    target.PrivateOpcodeTable()->At(IrOp::Mov).hwOpcode = 7;
    EXPECT_FALSE(target.OpcodeTable() == VliwOpcodeTable::FirstLineage());
    target.InstallOpcodeTable();
    EXPECT_TRUE(target.OpcodeTable() == VliwOpcodeTable::FirstLineage());
    // The second lineage reads its built-in table.
    VliwFixture gen5(6);
    EXPECT_EQ(&gen5.Target().OpcodeTable(), &VliwOpcodeTable::Gen5Lineage());
    EXPECT_FALSE(gen5.Target().PrivateOpcodeTable());
}

// Before the translation the first lineage's chips after the first get their shift rows, and under the client's
// option chips 1 and 2 refuse the doubles that translate one to one, for that compile alone.
TEST(VliwTargetTest, BeforeTranslationTheTablesFollowTheChipAndTheOption) {
    const VliwOpcodeTable& base = VliwOpcodeTable::FirstLineage();
    const IlOp doubles[] = {IlOp::FrexpF64, IlOp::AddF64, IlOp::MulF64,  IlOp::CvtF32ToF64,
                            IlOp::LdexpF64, IlOp::FmaF64, IlOp::CmpNeF64};
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        for (const bool refuse : {true, false}) {
            VliwFixture f(generation);
            VliwTarget& target = f.Target();
            if (refuse) {
                f.compiler->SetSupportedFlag(Option::RejectDoubleMemoryExport);
                f.compiler->SetEnabledFlag(Option::RejectDoubleMemoryExport);
            }
            target.BeforeIlTranslation();
            for (const IrOp shift : {IrOp::ShrI32, IrOp::ShrU32, IrOp::Shl}) {
                const uint32_t expected = generation == 1   ? base[shift].FlagWord()
                                          : generation <= 4 ? 0x411Cu | (base[shift].FlagWord() & 0xFF000000u)
                                                            : VliwOpcodeTable::Gen5Lineage()[shift].FlagWord();
                EXPECT_EQ(target.OpcodeRow(shift).FlagWord(), expected) << generation;
                EXPECT_EQ(target.OpcodeRow(shift).MappingWord(),
                          (generation <= 4 ? base : VliwOpcodeTable::Gen5Lineage())[shift].MappingWord());
            }
            for (const IlOp op : doubles) {
                const IlClass expected =
                    refuse && generation <= 2 ? IlClass::Rejected : IlOpcodeTable::Vliw()[op].translation;
                EXPECT_EQ(target.IlOpcodes()[op].translation, expected) << generation << " " << ToUnderlying(op);
            }
            // Nothing else of the IL table changes, and the next compile starts from the lineage's table again.
            EXPECT_EQ(target.IlOpcodes()[IlOp::CvtF64ToF32].translation,
                      IlOpcodeTable::Vliw()[IlOp::CvtF64ToF32].translation);
            f.compiler->ClearEnabledFlag(Option::RejectDoubleMemoryExport);
            target.BeforeIlTranslation();
            EXPECT_EQ(target.IlOpcodes()[IlOp::AddF64].translation, IlOpcodeTable::Vliw()[IlOp::AddF64].translation);
        }
    }
}

TEST(VliwTargetTest, TheFirstLineageTranslatesThroughItsOwnCopyOfTheIlOpcodeTable) {
    VliwFixture f(2);
    VliwTarget& target = f.Target();
    const IlOpcodeTable* first = target.PrivateIlOpcodeTable();
    ASSERT_TRUE(first);
    EXPECT_EQ(&target.IlOpcodes(), first);
    const size_t blocks = f.compile.client.LiveBlocks();
    target.InstallIlOpcodeTable();
    // The first copy went back to the client.
    EXPECT_EQ(f.compile.client.LiveBlocks(), blocks);
    EXPECT_EQ(&target.IlOpcodes(), target.PrivateIlOpcodeTable());
    for (uint32_t n = 0; n < kIlOpCount; ++n) {
        const IlOpcodeRow& row = target.IlOpcodes()[static_cast<IlOp>(n)];
        EXPECT_EQ(row.translation, IlOpcodeTable::Vliw()[static_cast<IlOp>(n)].translation) << n;
        EXPECT_EQ(row.irOp, IlOpcodeTable::Vliw()[static_cast<IlOp>(n)].irOp) << n;
    }
    VliwFixture gen5(6);
    EXPECT_EQ(&gen5.Target().IlOpcodes(), &IlOpcodeTable::Vliw());
    EXPECT_FALSE(gen5.Target().PrivateIlOpcodeTable());
    test::RunningCompile machine(15);
    EXPECT_EQ(&machine.compiler.Target().IlOpcodes(), &IlOpcodeTable::Machine());
}

// An IF here branches when its compare is false, so the compare chosen for a relation tests its opposite: equal for
// not equal, a swapped greater for greater or equal, greater for less or equal.
TEST(VliwTargetTest, ComparesOfARelationTestItsOpposite) {
    // By relation: not equal, equal, greater or equal, greater, less or equal, less.
    constexpr uint16_t kFloat[] = {38, 41, 39, 40, 39, 40};
    constexpr uint16_t kInteger[] = {203, 208, 204, 205, 204, 205};
    constexpr bool kSwapped[] = {false, false, true, true, false, false};
    for (uint32_t generation : {1u, 5u}) {
        VliwFixture f(generation);
        for (uint8_t relation = 0; relation < 6; ++relation) {
            for (bool integer : {false, true}) {
                const CompareOpcode compare =
                    f.Target().SelectCompareOpcode(static_cast<IlRelation>(relation), integer);
                EXPECT_EQ(ToUnderlying(compare.opcode), (integer ? kInteger : kFloat)[relation]) << int{relation};
                EXPECT_EQ(compare.swapSources, kSwapped[relation]) << int{relation};
            }
        }
    }
}

TEST(VliwTargetTest, IndexedLoadsSelectACompare) {
    const auto lessEqual = VliwTarget::SelectIndexedLoadOpcode(3, true);
    ASSERT_TRUE(lessEqual);
    EXPECT_EQ(lessEqual->opcode, IrOp::CmpGeI32);
    EXPECT_TRUE(lessEqual->swapSources);
    const auto greater = VliwTarget::SelectIndexedLoadOpcode(4, false);
    EXPECT_EQ(greater->opcode, IrOp::SetGtF32);
    EXPECT_FALSE(greater->swapSources);
    EXPECT_FALSE(VliwTarget::SelectIndexedLoadOpcode(6, true));
}

TEST(VliwTargetTest, OutputSemanticsAndFoldRanges) {
    for (uint32_t code : {4u, 19u, 20u, 21u}) {
        EXPECT_FALSE(VliwTarget::IsOrdinaryOutputSemantic(code));
    }
    EXPECT_TRUE(VliwTarget::IsOrdinaryOutputSemantic(25) && VliwTarget::IsOrdinaryOutputSemantic(0));
    VliwFixture f(5);
    EXPECT_TRUE(f.Target().IsValueInFoldRange(2, IrOp::AddF32));
    EXPECT_FALSE(f.Target().IsValueInFoldRange(3, IrOp::AddF32));
    EXPECT_FALSE(f.Target().IsValueInFoldRange(0, IrOp::AddI32));
    EXPECT_FALSE(f.Target().IsPlainOpcode(IrOp::FrexpF64));
}

TEST(VliwTargetFoldTest, OnlyDriverConstantsTakeAConstantRegister) {
    VliwFixture f(2);
    EXPECT_EQ(f.Target().AllocConstantRegister(OperandKind::Literal, ToUnderlying(LiteralType::Float), -7, false), -7);
    // The client leaves every constant register free, so the driver's constants take them in order.
    EXPECT_EQ(f.Target().AllocConstantRegister(OperandKind::Literal, ToUnderlying(LiteralType::Untyped), -7, true), 0);
    EXPECT_EQ(f.Target().AllocConstantRegister(OperandKind::Literal, ToUnderlying(LiteralType::Untyped), -7, true), 1);
}

TEST(VliwTargetFoldTest, WhatASourceMayReadInPlace) {
    VliwFixture f(5);
    ScInst* reg = f.Reg();
    ScInst* constant = f.ConstReg(3);
    ScInst* add = f.Op(IrOp::AddF32, WriteMask("x"), {{reg}, {constant}});
    EXPECT_TRUE(VliwTarget::CanFoldSrcOperand(*add, 2, *constant, false, false));
    ScInst* sample = f.Op(IrOp::Sample, WriteMask("xyzw"), {{reg}});
    EXPECT_TRUE(VliwTarget::CanFoldSrcOperand(*sample, 1, *reg, false, false));
    EXPECT_FALSE(VliwTarget::CanFoldSrcOperand(*sample, 1, *constant, false, false));
    ScInst* load = f.Op(IrOp::LoadIndexed, WriteMask("xyzw"), {{reg}, {constant}});
    EXPECT_TRUE(VliwTarget::CanFoldSrcOperand(*load, 2, *constant, false, false));
    ScInst* exportInst = f.Op(IrOp::Export, WriteMask("xyzw"), {{reg}});
    EXPECT_TRUE(VliwTarget::CanFoldSrcOperand(*exportInst, 1, *reg, false, false));
    EXPECT_FALSE(VliwTarget::CanFoldSrcOperand(*exportInst, 1, *reg, true, false));
    EXPECT_FALSE(VliwTarget::CanFoldSrcOperand(*exportInst, 1, *constant, false, false));
}

// Of the indexed loads, the second lineage lets any have other channels; the first chips none; the chip that narrows
// scratch reads only those whose index is a channel that a literal holds.
TEST(VliwTargetTest, WhichIndexedLoadsMayChangeTheirChannels) {
    enum class Index { Register, LiteralChannel, MissingLiteralChannel, SpreadLiteral };
    for (const uint32_t generation : {1u, 2u, 3u, 4u, 5u, 6u}) {
        for (const Index index :
             {Index::Register, Index::LiteralChannel, Index::MissingLiteralChannel, Index::SpreadLiteral}) {
            VliwFixture f(generation);
            ScInst* array = f.Reg();
            ScInst* def = index == Index::Register ? f.Reg() : f.Literal(2, LiteralType::Int);
            if (index == Index::MissingLiteralChannel) {
                def->EditPayload().literal.present = ChannelFlags::FirstN(1);
            }
            const Swizzle swizzle = index == Index::SpreadLiteral ? Swizzle("xyyy") : Swizzle("yyyy");
            ScInst* load = f.Op(IrOp::LoadIndexed, WriteMask("x"), {{array}, {def, swizzle}});
            const bool expected = generation >= 5 || (generation == 4 && index == Index::LiteralChannel);
            EXPECT_EQ(f.Target().AllowsMaskChange(*load), expected)
                << "generation " << generation << " index " << ToUnderlying(index);
            EXPECT_TRUE(f.Target().AllowsMaskChange(*f.Op(IrOp::Mov, WriteMask("x"), {{def, swizzle}})));
        }
    }
}

// After the optimisation, the registers that inputs were given go back to both free sets and the inputs are no
// longer pinned or kept; an indexed read that may reach them, or inputs read by index, keep every one.
TEST(VliwTargetTest, LateLoweringGivesTheInputRegistersBack) {
    enum class Case { Plain, IndexedTemp, IndexedVaryings };
    for (const Case c : {Case::Plain, Case::IndexedTemp, Case::IndexedVaryings}) {
        VliwFixture f(5);
        ScCfg& cfg = f.compiler->GetCfg();
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        ScInst* input = ScInst::Create(IrOp::Input, f.compiler);
        input->SetOperandNumKind(0, 3, OperandKind::Temp);
        input->SetFlag(InstFlag::HasDst);
        input->writeMask = "xyzw";
        input->SetFlag(InstFlag::FixedRegister);
        cfg.entryBlock->AppendInst(input);
        cfg.WorkSetInsert(input);
        cfg.freeRegs->ClearBit(3);
        cfg.secondFreeRegs->ClearBit(3);
        ScInst* reader = f.Op(IrOp::AddF32, "xyzw", {{input}, {input}});
        cfg.exitBlock->AppendInst(reader);
        cfg.WorkSetInsert(reader);
        if (c == Case::IndexedTemp) {
            ScInst* element = f.Op(IrOp::Mov, "x", {{input}});
            element->SetOperandNumKind(0, 0, OperandKind::TempIndexed);
            cfg.exitBlock->AppendInst(element);
        } else if (c == Case::IndexedVaryings) {
            cfg.io.ioFlags.Set(IoFlag::VaryingsIndexed);
        }
        f.Target().LateLowering(cfg);
        const bool released = c == Case::Plain;
        EXPECT_EQ(cfg.freeRegs->TestBit(3), released) << static_cast<int>(c);
        EXPECT_EQ(cfg.secondFreeRegs->TestBit(3), released) << static_cast<int>(c);
        EXPECT_EQ(input->HasFlag(InstFlag::FixedRegister), !released) << static_cast<int>(c);
        EXPECT_EQ(input->HasFlag(InstFlag::Root), !released) << static_cast<int>(c);
        EXPECT_TRUE(input->IsLinked()) << static_cast<int>(c);  // Still read.
    }
}

// A constant whose value the client gives is read as that value in the channel it names, after the load.
TEST(VliwTargetTest, ConstantsThatTheClientGivesAreReadAsTheirValues) {
    VliwFixture fixture(1);
    ScCfg& cfg = fixture.compiler->GetCfg();
    cfg.Initialize();
    const LiteralConstRecord known[] = {{.buffer = 1, .row = 3, .component = 2, .value = 42}, {.buffer = 1, .row = 4}};
    fixture.compile.input.literalConstants = known;
    ScInst* load = ScInst::CreateWith1Src(IrOp::LoadConstant, cfg.NewTemp(), kWriteAll,
                                          cfg.valueTable->GetOrCreate(OperandKind::ConstBuffer, 1), kIdentitySwizzle,
                                          fixture.compiler);
    load->SetSrcIntLiteral(2, 3);
    cfg.exitBlock->AppendInst(load);
    load->BindOperands();
    fixture.Target().AfterIlTranslation(cfg);

    ScInst* move = load->next;
    ASSERT_TRUE(move && move->Is(IrOp::Mov));
    EXPECT_EQ(move->GetDst(), load->GetDst());
    EXPECT_EQ(move->writeMask, WriteMask("z"));
    EXPECT_EQ(move->SrcValue(1)->FirstDef()->LiteralBits(move->GetSrcSwizzleComp(1, kChannelZ)), 42u);
}

// Once registers are assigned, every live constant literal whose first component is present takes the number the
// target gives it: on the VLIW targets a register for untyped bits, its own number for typed ones. The others are not
// asked.
TEST(VliwTargetTest, ConstantLiteralsTakeTheNumbersTheTargetGives) {
    VliwFixture f(5);
    f.OneBlockProgram();
    ScInst* untyped = f.Literal(0x3F800000, LiteralType::Untyped);
    ScInst* typed = f.Literal(7, LiteralType::Int);
    ScInst* noFirst = f.Literal(7, LiteralType::Untyped);
    noFirst->EditPayload().literal.present.Set(0, false);
    ScInst* dead = f.Literal(9, LiteralType::Untyped);
    dead->ClearFlag(InstFlag::Linked);
    ScInst* inlineConst = f.Literal(0, LiteralType::Untyped, OperandKind::InlineConst);
    const std::pair<ScInst*, int32_t> numbered[] = {
        {untyped, -5}, {typed, -6}, {noFirst, -7}, {dead, -8}, {inlineConst, -9}};
    for (const auto& [literal, number] : numbered) {
        literal->SetOperandNumKind(0, number, literal->DstKind());
    }
    f.compiler->GetCfg().RenumberConstantLiterals();
    EXPECT_GE(untyped->DstNumber(), 0);
    for (const auto& [literal, number] : std::span(numbered).subspan(1)) {
        EXPECT_EQ(literal->DstNumber(), number);
    }
}

// The accessors are made in the compiler arena: an arena that gets no more memory abandons the compile there, so the
// emitters never reach accessors that were not made.
TEST(VliwTargetTest, AccessorsThatFindNoMemoryAbandonTheCompile) {
    for (uint32_t generation : {1u, 5u}) {
        VliwFixture f(generation);
        // Takes the arena's chunk to its end, so that the accessors need a chunk of their own.
        f.compiler->GetIrArena().AllocUnset(size_t{1} << 20);
        f.compile.client.FailAfter(0);
        EXPECT_EQ(f.compiler->RunGuarded([&] { f.Target().CreateFieldAccessors(); }), ScStatus::OutOfMemory)
            << generation;
        EXPECT_TRUE(f.compile.client.HasFailed()) << generation;
        f.compile.client.FailAfter(test::TestClient::kNever);
        const vliw::VliwFieldAccessors* made = nullptr;
        EXPECT_EQ(f.compiler->RunGuarded([&] { made = &f.Target().CreateFieldAccessors(); }), ScStatus::Ok);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made, &f.Target().FieldAccessors());
    }
}

}  // namespace
}  // namespace yub::sc
