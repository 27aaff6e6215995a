#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/isa/operand_codes.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/workarounds.h"
#include "driver/hwl/shader/hwl_compile_context.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/device/program_record.h"
#include "driver/shaderxlate/translate.h"
#include "platform/ddi/records/states.h"
#include "sim/gpu/isa/decoder.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/driver/hwl/stage_code.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

using test::Ctx;
using test::Sh;
using test::StageCode;
constexpr std::string_view kVertexShader = test::kTwoOutputVertexShader;
constexpr std::string_view kGeometryShader = test::kPassThroughGeometryShader;
constexpr std::string_view kPixelShader = R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
    dcl_output o2.xy; dcl_temps 1; add r0.xyzw, v1.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o0.xyzw, r0.xyzw
    mov o2.xy, v1.xyxx)";
constexpr std::string_view kComputeShader = R"(cs_5_0; dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 64, 4, 1
    ishl r0.x, vThreadIDInGroupFlattened.x, l(2); store_raw u0.x, r0.x, vThreadIDInGroupFlattened.x)";
const std::string kHullShader = test::TriangleHullShader(3);
constexpr std::string_view kDomainShader = R"(ds_5_0; dcl_input vDomain.xy; dcl_input vicp[3][0].xyzw
    dcl_output_siv o0.xyzw, position; mul o0, vicp[2][0], vDomain.xxyy)";

class StageShaderTest : public test::StageDeviceTest {
protected:
    // The machine code in the object's GPU memory is what the compiler returned.
    static void ExpectCodeInMemory(const HwlShaderObject& object) {
        const sc::ScCompileOutput& out = object.Output();
        ASSERT_TRUE(object.HasCode());
        ASSERT_GT(out.codeSize, 0u);
        const std::byte* mapped = object.Code()->Map({});
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(std::memcmp(mapped, out.code, out.codeSize), 0);
        object.Code()->Unmap();
    }
};

INSTANTIATE_TEST_SUITE_P(, StageShaderTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The register counts of a compile, as resource word 1 packs them.
void ExpectRsrc1Counts(uint32_t word, const sc::ScProgram& program) {
    using namespace sc::resource_word;
    EXPECT_EQ(kVgprGranulesLessOne.Get(word),
              program.totalVectorRegisters > 0 ? (program.totalVectorRegisters - 1) / 4 : 0);
    EXPECT_EQ(kSgprGranulesLessOne.Get(word), ((program.totalScalarRegisters + 1) * 8 & 0x3C0) >> 6);
    EXPECT_TRUE(kClampNanToZero.Get(word));
}

// The stages of a tessellated draw, compiled and bound for three-point patches; each is held apart, so that a test
// can destroy it while it is bound. The device forgets them as they go.
struct TessellationStages {
    explicit TessellationStages(HwlDevice& device)
        : device(device),
          vs(std::make_unique<HwlVertexStage>(device)),
          hs(std::make_unique<HwlHullStage>(device)),
          ds(std::make_unique<HwlDomainStage>(device)),
          ps(std::make_unique<HwlPixelStage>(device)) {
        vs->SetCode(vsCode.Code());
        hs->SetCode(hsCode.Code());
        ds->SetCode(dsCode.Code());
        ps->SetCode(psCode.Code());
    }
    // Records one draw of a patch; false when a stage does not compile.
    bool CompileAndDraw() {
        const std::pair<DdiStage, HwlPipelineStage*> bound[] = {{DdiStage::Vertex, vs.get()},
                                                                {DdiStage::Hull, hs.get()},
                                                                {DdiStage::Domain, ds.get()},
                                                                {DdiStage::Pixel, ps.get()}};
        for (const auto& [stage, object] : bound) {
            if (object->CreateHardwareObjects() <= 0) {
                return false;
            }
            device.BindShaderStage(stage, object);
        }
        constexpr uint32_t kThreePointPatches = 35;
        device.SetPrimitiveTopology(kThreePointPatches);
        device.ValidateState();
        device.Primary().WriteDrawAuto(3);
        return true;
    }

    HwlDevice& device;
    StageCode vsCode{kVertexShader};
    StageCode hsCode{kHullShader};
    StageCode dsCode{kDomainShader};
    StageCode psCode{kPixelShader};
    std::unique_ptr<HwlVertexStage> vs;
    std::unique_ptr<HwlHullStage> hs;
    std::unique_ptr<HwlDomainStage> ds;
    std::unique_ptr<HwlPixelStage> ps;
};

TEST_P(StageShaderTest, AVertexStageCompilesItsVariantsAndProgramsTheVertexStage) {
    StageCode code(kVertexShader);
    HwlVertexStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlVertexShader* plain = stage.Object(HwlVertexStage::Variant::Plain);
    ASSERT_NE(plain, nullptr);
    ExpectCodeInMemory(*plain);
    EXPECT_EQ(plain->StageKind(), sc::HwStage::Vertex);
    EXPECT_EQ(plain->UserDataBase(), 0x2C4Cu);

    plain->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), AddressWord(*plain->Code()));
    ASSERT_TRUE(Reg(packets::kVertexStage.programWords).has_value());
    ExpectRsrc1Counts(*Reg(packets::kVertexStage.programWords), plain->Output());
    EXPECT_EQ(Reg(packets::kVertexStage.programWords + 1), plain->Output().programWord);
    EXPECT_EQ(Reg(packets::kVertexOutputConfig), plain->Output().vertex.outputConfigWord);
    EXPECT_EQ(Reg(packets::kVertexPositionFormat), plain->Output().vertex.positionFormatWord);
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress + 1).has_value(), device_->ChipSettings().highAddressRegisters);

    // Interface level 12 asks for the stage ahead of tessellation as well.
    HwlVertexShader* local = stage.Object(HwlVertexStage::Variant::Local);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->StageKind(), sc::HwStage::Local);
    local->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kLocalStage.programAddress), AddressWord(*local->Code()));
}

TEST_P(StageShaderTest, APixelStageCompilesAndProgramsThePixelStageWithItsExportFormats) {
    StageCode code(kPixelShader);
    HwlPixelStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlPixelShader* object = stage.Object();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(stage.DefaultObject(), object);
    ExpectCodeInMemory(*object);
    // Targets 0 and 2 are written, both asked for as 16-bit floats.
    EXPECT_EQ(object->InitialExportFormats(), 0x404u);

    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*object->Code()));
    ExpectRsrc1Counts(*Reg(packets::kPixelStage.programWords), object->Output());
    EXPECT_EQ(Reg(packets::kPixelColourExportFormat), 0x404u);
    EXPECT_EQ(Reg(packets::kPixelInputEnable), object->Output().pixel.inputEnableWord);
    EXPECT_EQ(Reg(packets::kColourChannelMask), object->Output().pixel.colourChannelMask);
    EXPECT_EQ(*Reg(packets::kPixelBarycentricControl) >> 16 & 0x100, 0x100u);

    // Binding 32-bit float targets asks for a copy of the code with other exports; target 1, which the shader does
    // not export to, gets no format, or the export of target 2 would go to it. Binding them again reuses the copy.
    HwlPixelShader::TargetState targets;
    for (uint32_t slot : {0u, 2u}) {
        targets.targets[slot] = {.bound = true, .formatWord = 7u << 8 | 10u << 2, .widestChannel = 32};
    }
    object->UpdateExportFormats(targets);
    EXPECT_EQ(object->ExportFormats(), 0x909u);
    EXPECT_EQ(object->VariantCount(), 2u);
    ASSERT_NE(object->CurrentCode(), nullptr);
    EXPECT_NE(object->CurrentCode(), object->Code());
    GpuMemoryObject* variant = object->CurrentCode();
    object->UpdateExportFormats(targets);
    EXPECT_EQ(object->CurrentCode(), variant);
    EXPECT_EQ(object->VariantCount(), 2u);
    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*variant));
    EXPECT_EQ(Reg(packets::kPixelColourExportFormat), 0x909u);
}

// The pixel shaders of the chips that fetch the first vertex's value before a 16-bit interpolation are compiled with
// that workaround, which also keeps the first step of every interpolation from writing over its barycentric.
TEST_P(StageShaderTest, PixelShadersKeepTheInterpolationWorkaroundOfTheirChip) {
    StageCode code(R"(ps_5_0; dcl_input_ps linear v1.xy; dcl_input_ps linear v2.xy; dcl_output o0.xyzw
        mov o0.xyzw, v1.xyxy; mov o0.zw, v2.xxxy)");
    HwlPixelStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    const sc::ScCompileOutput& out = stage.Object()->Output();
    const ChipId chip = device_->GetAdapter().Info().Chip();
    const auto generation =
        static_cast<sc::McGeneration>(sc::ScChipGenerationFromChipId(sc::ScChipFromFamily(chip.family, chip.revision)));
    const std::span words(static_cast<const uint32_t*>(out.code), out.codeSize / 4);
    uint32_t firstSteps = 0;
    uint32_t overwrites = 0;
    for (size_t at = 0; at < words.size();) {
        const auto [inst, error] = sim::Decode(generation, words.subspan(at));
        ASSERT_TRUE(inst) << error;
        if (inst->op == sc::McOp::VInterpP1F32) {
            ++firstSteps;
            // The barycentric is the first source, by its operand code.
            overwrites += sc::kFirstVgprCode + inst->vdst.value_or(0) == inst->src[0] ? 1 : 0;
        }
        at += inst->wordCount;
    }
    EXPECT_GT(firstSteps, 0u);
    if (IsChipF125Rev129to254(chip.family, chip.revision)) {
        EXPECT_EQ(overwrites, 0u);
    }
}

// A pixel shader with 16-bit inputs, translated with minimum precision honoured, compiles on every chip: those without
// 16-bit interpolation interpolate at 32 bits and round the result to 16.
TEST_P(StageShaderTest, SixteenBitPixelInputsCompileOnEveryChip) {
    constexpr std::string_view kShader =
        R"(ps_5_0; dcl_input_ps linear v1.xy {min16f}; dcl_input_ps linear v2.xy {min16f}
        dcl_output o0.xyzw; mov o0.xy, v1.xyxx {min16f}; mov o0.zw, v2.xxxy {min16f})";
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(kShader), test::SampleOptions(TranslationFlag::MinPrecision), il),
              TranslateStatus::Ok);
    HwlPixelStage stage(*device_);
    stage.SetCode({{il.words.data(), il.words.size()}});
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    const sc::ScCompileOutput& out = stage.Object()->Output();
    const ChipId chip = device_->GetAdapter().Info().Chip();
    const auto generation =
        static_cast<sc::McGeneration>(sc::ScChipGenerationFromChipId(sc::ScChipFromFamily(chip.family, chip.revision)));
    const bool interpolatesHalves = sc::McIsa(generation).IsOpcodeAvailable(sc::McOp::VInterpP2F16);
    const std::span words(static_cast<const uint32_t*>(out.code), out.codeSize / 4);
    uint32_t halfSteps = 0;
    uint32_t roundings = 0;
    for (size_t at = 0; at < words.size();) {
        const auto [inst, error] = sim::Decode(generation, words.subspan(at));
        ASSERT_TRUE(inst) << error;
        halfSteps += inst->op == sc::McOp::VInterpP2F16 ? 1 : 0;
        roundings += inst->op == sc::McOp::VCvtF16F32 ? 1 : 0;
        at += inst->wordCount;
    }
    EXPECT_EQ(halfSteps > 0, interpolatesHalves);
    EXPECT_EQ(roundings > 0, !interpolatesHalves);
}

// A pixel shader that writes depth and no colour exports as the word 0 and draws with its own code, whatever targets
// are bound.
TEST_P(StageShaderTest, APixelShaderThatOnlyWritesDepthKeepsItsOwnCode) {
    StageCode code("ps_5_0; dcl_output oDepth; mov oDepth, l(0.5)");
    HwlPixelStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlPixelShader* object = stage.Object();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->Output().pixel.colourChannelMask, 0u);
    EXPECT_EQ(object->InitialExportFormats(), 0u);
    HwlPixelShader::TargetState targets;
    targets.targets[0] = {.bound = true, .formatWord = 7u << 8 | 10u << 2, .widestChannel = 32};
    for (int repeat = 0; repeat < 2; ++repeat) {
        object->UpdateExportFormats(targets);
        EXPECT_EQ(object->ExportFormats(), 0u);
        EXPECT_EQ(object->CurrentCode(), object->Code());
        EXPECT_EQ(object->VariantCount(), 1u);
    }
    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kPixelColourExportFormat), 0u);
}

// The record that the device layer keeps of a pixel shader, with the patch points of its program.
struct PixelRecord {
    explicit PixelRecord(std::string_view assembly)
        : record(TranslateDeviceShader(dxbc::Assemble(assembly), {.sampleThroughTemp = true})) {
        EXPECT_TRUE(record) << assembly;
    }
    HwlShaderCode Code() const { return {.il = record->Il(), .record = record.get()}; }

    UniquePtr<IlProgramRecord> record;
};

// The variants of a pixel stage compile the stage's program as its patch points change it: the line variant scales
// its alpha by where the pixel lies across the line, the sampler mask splits sampling into one component at a time.
// The stage's request has the stage's own program again afterwards, and a line draw runs the line variant.
TEST_P(StageShaderTest, PixelStageVariantsCompileThePatchedProgram) {
    PixelRecord code(R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s1, mode_default
        dcl_input_ps linear v1.xy; dcl_output o0.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0.xyzw, s1
        mov o0.xyzw, r0.xyzw)");
    HwlPixelStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlShaderObjectCache& cache = device_->ShaderState()->Cache();
    HwlShaderObject* plain = stage.Object();
    ASSERT_TRUE(plain && plain->IsCompiled());
    HwlShaderObject* line = cache.FindOrCreate({.stage = &stage, .variant = shader_key::kPixelLineCondition}, false);
    ASSERT_TRUE(line && line->IsCompiled());
    EXPECT_NE(line, plain);
    // The line variant loads one more input, where the pixel lies on its primitive, and computes with it.
    const uint32_t plainInputs = plain->Output().pixel.inputEnableWord;
    EXPECT_NE(line->Output().pixel.inputEnableWord & ~plainInputs, 0u);
    EXPECT_GT(line->Output().stats.vectorAlu, plain->Output().stats.vectorAlu);
    // Sampler 1 is in the mask, sampler 0 is not.
    HwlShaderObject* split = cache.FindOrCreate({.stage = &stage, .option = 1u << 1}, false);
    HwlShaderObject* unsplit = cache.FindOrCreate({.stage = &stage, .option = 1u << 0}, false);
    ASSERT_TRUE(split && split->IsCompiled() && unsplit && unsplit->IsCompiled());
    EXPECT_EQ(split->Output().stats.vectorMemory, plain->Output().stats.vectorMemory + 3);
    EXPECT_EQ(unsplit->Output().stats.vectorMemory, plain->Output().stats.vectorMemory);
    EXPECT_EQ(stage.Request().code.il.data(), code.record->Il().data());
    EXPECT_EQ(stage.DefaultObject(), plain);

    StageCode vsCode(kVertexShader);
    HwlVertexStage vs(*device_);
    vs.SetCode(vsCode.Code());
    ASSERT_GT(vs.CreateHardwareObjects(), 0);
    // The registers are what counts here; the simulated GPU does not draw lines.
    runtimeAdapter->Kernel().RunDraws(false);
    HwlRasterizerState rasterizer(*device_);
    rasterizer.Init({.fillMode = ddi::kFillSolid, .flags = HwlRasterizerState::LineRasterB});
    device_->SetRasterizerState(&rasterizer);
    device_->BindShaderStage(DdiStage::Vertex, &vs);
    device_->BindShaderStage(DdiStage::Pixel, &stage);
    for (const auto& [topology, object] : {std::pair(2u, line), std::pair(4u, plain), std::pair(3u, line)}) {
        device_->SetPrimitiveTopology(topology);
        device_->ValidateState();
        device_->Primary().WriteDrawAuto(3);
        Run();
        EXPECT_EQ(device_->ShaderState()->PixelObject(), object) << topology;
        EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*object->Code())) << topology;
    }
    device_->BindShaderStage(DdiStage::Pixel, nullptr);
    device_->BindShaderStage(DdiStage::Vertex, nullptr);
    device_->SetRasterizerState(nullptr);
}

// A stage whose status asks for the device's internal tables gets them made with its objects; one that does not
// leaves them alone.
TEST_P(StageShaderTest, AStageThatReadsTheInternalTablesHasThemMade) {
    StageCode code(kPixelShader);
    HwlShaderState& state = *device_->ShaderState();
    HwlPixelStage plain(*device_);
    plain.SetCode(code.Code());
    ASSERT_GT(plain.CreateHardwareObjects(), 0);
    EXPECT_EQ(state.SamplePositionBuffer(), nullptr);

    HwlPixelStage reading(*device_);
    reading.SetCode(code.Code());
    reading.SetStatusFlags(1);
    ASSERT_GT(reading.CreateHardwareObjects(), 0);
    ASSERT_NE(state.SamplePositionBuffer(), nullptr);
}

TEST_P(StageShaderTest, AGeometryStageCompilesWithItsCopyShaderAndProgramsBothStages) {
    StageCode code(kGeometryShader);
    HwlGeometryStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlGeometryShader* object = stage.Object();
    ASSERT_NE(object, nullptr);
    ExpectCodeInMemory(*object);
    ASSERT_NE(object->CopyCode(), nullptr);
    EXPECT_EQ(stage.Request().hwInfo.flags.Has(sc::ShaderFlag::ChipGeometryOption),
              device_->ChipSettings().geometryOption);

    runtimeAdapter->Kernel().KeepTrace(true);
    object->Emit(device_->Primary());
    Run();
    // The address words: both stages' low words, then (where the chip has them) both high words.
    std::vector<uint32_t> addressRegs;
    for (const sim::DecodedPacket& packet : runtimeAdapter->Kernel().TakeTrace()) {
        const uint32_t reg = packet.body.empty() ? 0 : packets::kShaderRegBase + packet.body[0];
        for (uint32_t low : {packets::kGeometryStage.programAddress, packets::kVertexStage.programAddress}) {
            if (packet.opcode == packets::Opcode::SetShaderReg && (reg == low || reg == low + 1)) {
                addressRegs.push_back(reg);
            }
        }
    }
    runtimeAdapter->Kernel().KeepTrace(false);
    std::vector<uint32_t> expected = {packets::kGeometryStage.programAddress, packets::kVertexStage.programAddress};
    if (device_->ChipSettings().highAddressRegisters) {
        expected.push_back(packets::kGeometryStage.programAddress + 1);
        expected.push_back(packets::kVertexStage.programAddress + 1);
    }
    EXPECT_EQ(addressRegs, expected);
    EXPECT_EQ(Reg(packets::kGeometryMaxVertices), 3u);
    // Three vertices at most: the smallest cut mode, beside the base mode.
    EXPECT_EQ(Reg(packets::kGeometryMode), packets::kGeometryOutputVerticesCode.With(packets::kGeometryModePlain, 3));
    EXPECT_EQ(Reg(packets::kGeometryStage.programAddress), AddressWord(*object->Code()));
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), AddressWord(*object->CopyCode()));
    ExpectRsrc1Counts(*Reg(packets::kGeometryStage.programWords), object->Output());
    ExpectRsrc1Counts(*Reg(packets::kVertexStage.programWords), object->Output().geometry.copyShader);

    HwlGeometryShader::EmitDisable(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kGeometryMode), 0u);
}

TEST_P(StageShaderTest, AComputeStageCompilesOnceAndProgramsTheComputeRegisters) {
    StageCode code(kComputeShader);
    HwlComputeStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlComputeShader* object = stage.GetHardwareObject(false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(stage.GetHardwareObject(false), object);
    ExpectCodeInMemory(*object);
    EXPECT_EQ(object->ThreadCounts(), (std::array<uint32_t, 3>{64, 4, 1}));
    // 256 threads are four waves.
    EXPECT_EQ(object->ResourceLimits() >> 22 & 1, 1u);

    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kComputeProgramAddress), AddressWord(*object->Code()));
    ExpectRsrc1Counts(*Reg(packets::kComputeProgramWords), object->Output());
    EXPECT_EQ(Reg(packets::kComputeThreadGroupSize), 64u);
    EXPECT_EQ(Reg(packets::kComputeThreadGroupSize + 1), 4u);

    // Under a trap handler the written program words say so; the object's own words stay as they were.
    const uint32_t rsrc1 = object->Rsrc1();
    const uint32_t rsrc2 = object->Rsrc2();
    for (const HwlDevice::TrapSettings trap : {HwlDevice::TrapSettings{true, false, false}, {true, true, true}}) {
        device_->SetTrap(trap);
        object->Emit(device_->Primary());
        Run();
        EXPECT_EQ(Reg(packets::kComputeProgramWords + 1), rsrc2 | 1u << 13 | (trap.present ? 1u << 6 : 0));
        EXPECT_EQ(Reg(packets::kComputeProgramWords), rsrc1 | (trap.debug ? 1u << 22 : 0));
    }
    device_->SetTrap({});
    EXPECT_EQ(object->Rsrc1(), rsrc1);
    EXPECT_EQ(object->Rsrc2(), rsrc2);
}

// A compute stage that runs the code of a linked stage makes its object from the linked stage's: the same machine
// code, in memory of its own, and it outlives the object it was made from.
TEST_P(StageShaderTest, ALinkedComputeStageRunsTheCodeOfTheStageItIsLinkedTo) {
    StageCode code(kComputeShader);
    auto source = std::make_unique<HwlComputeStage>(*device_);
    source->SetCode(code.Code());
    ASSERT_GT(source->CreateHardwareObjects(), 0);
    HwlComputeStage linked(*device_);
    linked.SetLinks(LinkFlags{LinkFlag::UsesLinkedCode}, source.get());
    ASSERT_GT(linked.CreateHardwareObjects(), 0);
    HwlComputeShader* object = linked.GetHardwareObject(false);
    ASSERT_NE(object, nullptr);
    HwlComputeShader* original = source->GetHardwareObject(false);
    ASSERT_NE(original, nullptr);
    EXPECT_NE(object->Code(), original->Code());
    ExpectCodeInMemory(*object);
    ASSERT_EQ(object->Output().codeSize, original->Output().codeSize);
    EXPECT_EQ(std::memcmp(object->Output().code, original->Output().code, object->Output().codeSize), 0);
    EXPECT_EQ(object->ThreadCounts(), original->ThreadCounts());

    source.reset();
    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kComputeProgramAddress), AddressWord(*object->Code()));
}

// The hull stage's object comes from the device's cache under the key that a tessellated draw asks for, and
// programs the hull stage with the range of its tessellation factors.
TEST_P(StageShaderTest, AHullStageCompilesIntoTheCacheAndProgramsTheHullStage) {
    StageCode code(kHullShader);
    HwlHullStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_GT(stage.CreateHardwareObjects(), 0);
    HwlHullShader* object = stage.Object();
    ASSERT_NE(object, nullptr);
    ExpectCodeInMemory(*object);
    const HwlShaderKey key = {
        .stage = &stage, .variant = 1, .flags = ToUnderlying(device_->ShaderState()->Tessellation())};
    EXPECT_EQ(device_->ShaderState()->Cache().FindOrCreate(key, false), object);
    EXPECT_EQ(object->TessFactorMin(), 1.0f);
    EXPECT_EQ(object->TessFactorMax(), std::min(16.0f, device_->ChipSettings().maxTessellationFactor));

    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kHullStage.programAddress), AddressWord(*object->Code()));
    ASSERT_TRUE(Reg(packets::kHullStage.programWords).has_value());
    EXPECT_EQ(*Reg(packets::kHullStage.programWords), object->Rsrc1());
    EXPECT_EQ(Reg(packets::kHullStage.programWords + 1), object->Rsrc2());
    EXPECT_EQ(Reg(packets::kTessFactorMax), std::bit_cast<uint32_t>(object->TessFactorMax()));
    EXPECT_EQ(Reg(packets::kTessFactorMin), std::bit_cast<uint32_t>(1.0f));
}

// A device without hull and domain stages keeps no tables for them: the final check fails a hull stage's creation,
// unless its link flags skip that check.
TEST_P(StageShaderTest, AHullStageFailsTheFinalCheckWhereTheDeviceKeepsNoHullTables) {
    constexpr uint32_t kVersion10_0 = 0xA0001;
    HwlDevice& device = HardwareOf(CreateDevice(kOk, kVersion10_0));
    ASSERT_EQ(device.ShaderState()->StageRings(DdiStage::Hull), nullptr);
    StageCode code(kHullShader);
    HwlHullStage checked(device);
    checked.SetCode(code.Code());
    EXPECT_EQ(checked.CreateHardwareObjects(), 0);
    HwlHullStage unchecked(device);
    unchecked.SetCode(code.Code());
    unchecked.SetLinks(LinkFlag::SkipFinalCheck, nullptr);
    EXPECT_GT(unchecked.CreateHardwareObjects(), 0);
    HwlHullStage onFullDevice(*device_);
    onFullDevice.SetCode(code.Code());
    EXPECT_GT(onFullDevice.CreateHardwareObjects(), 0);
}

// The hull stage's info follows the partitioning code that the compile reports: pow2 and fractional odd each set
// their flag, integer and fractional even neither.
TEST_P(StageShaderTest, AHullStageTellsThePipelineItsPartitioning) {
    using Flag = HwlHullShader::StageInfo::Flag;
    const struct {
        std::string_view name;
        uint32_t flags;
    } cases[] = {{"partitioning_integer", 0},
                 {"partitioning_pow2", Flag::PatchCountPartitioning},
                 {"partitioning_fractional_odd", Flag::DistributionPartitioning},
                 {"partitioning_fractional_even", 0}};
    for (const auto& c : cases) {
        std::string text(kHullShader);
        text.replace(text.find("partitioning_integer"), std::string_view("partitioning_integer").size(), c.name);
        StageCode code(text);
        HwlHullStage stage(*device_);
        stage.SetCode(code.Code());
        ASSERT_GT(stage.CreateHardwareObjects(), 0) << c.name;
        HwlHullShader::StageInfo info;
        stage.Object()->FillStageInfo(info);
        EXPECT_EQ(info.hullPresent, 1u);
        EXPECT_EQ(info.flags & (Flag::PatchCountPartitioning | Flag::DistributionPartitioning), c.flags) << c.name;
        if (c.flags == Flag::PatchCountPartitioning) {
            EXPECT_EQ(ExtractBits(stage.Object()->Rsrc2(), 10, 4), device_->ChipSettings().onChipPatches & 15)
                << c.name;
        }
    }
}

// Ahead of a geometry stage the domain object runs as the export stage, whose second resource word the geometry
// registers write: it is the domain object's, not that of the vertex object of an earlier draw.
TEST_P(StageShaderTest, ATessellatedGeometryDrawGivesTheExportStageTheDomainObjectsResourceWord) {
    runtimeAdapter->Kernel().RunDraws(false);
    StageCode vsCode(kVertexShader);
    HwlVertexStage vs(*device_);
    vs.SetCode(vsCode.Code());
    ASSERT_GT(vs.CreateHardwareObjects(), 0);
    StageCode gsCode(kGeometryShader);
    HwlGeometryStage gs(*device_);
    gs.SetCode(gsCode.Code());
    ASSERT_GT(gs.CreateHardwareObjects(), 0);
    // A geometry draw without tessellation first: its export stage is the vertex object.
    device_->BindShaderStage(DdiStage::Vertex, &vs);
    device_->BindShaderStage(DdiStage::Geometry, &gs);
    device_->SetPrimitiveTopology(4);
    device_->ValidateState();
    const HwlShaderState& state = *device_->ShaderState();
    ASSERT_NE(state.VertexObject(), nullptr);
    const uint32_t vertexWord = state.VertexObject()->Output().programWord;

    TessellationStages stages(*device_);
    ASSERT_TRUE(stages.CompileAndDraw());
    Run();
    const uint32_t both = HwlShaderState::kGeometry | HwlShaderState::kTessellation;
    ASSERT_EQ(state.CombinationWord() & both, both);
    const HwlDomainShader* domain = state.DomainObject();
    ASSERT_NE(domain, nullptr);
    ASSERT_EQ(domain->GetForm(), HwlDomainShader::Form::Export);
    ASSERT_NE(domain->Output().programWord & 0xFFFFF, vertexWord & 0xFFFFF);
    // Bits 20 to 28 carry the local memory of a ring on the chip.
    EXPECT_EQ(Reg(packets::kExportStage.programWords + 1).value_or(0) & 0xFFFFF,
              domain->Output().programWord & 0xFFFFF);
}

// Patches that do not fit the off-chip buffer even once stay on the chip: once the stages' off-chip objects are
// compiled (by the first draw), the next draw's keys take the on-chip mode. Granularity 13 halves the buffer of 8,192
// dwords down to one; the full buffer holds the patches and keeps the off-chip mode.
TEST_P(StageShaderTest, PatchesThatDoNotFitTheOffChipBufferOnceStayOnTheChip) {
    constexpr std::string_view kOffchipGranularitySetting = "7f5b2feed3f67c0f81e9ecb26dfb21e1a8b322f5";
    using Mode = HwlShaderState::TessellationMode;
    for (const auto& [granularity, mode] : {std::pair{"0", Mode::OffChip}, std::pair{"13", Mode::OnChip}}) {
        SetSetting("NUV", kOffchipGranularitySetting, granularity);
        OpenHwl(GetParam());
        device_ = &HardwareOf(CreateDevice(kOk));
        if (device_->ChipSettings().onChipPatches == 0) {
            GTEST_SKIP() << "every patch goes off the chip";
        }
        runtimeAdapter->Kernel().RunDraws(false);
        TessellationStages stages(*device_);
        ASSERT_TRUE(stages.CompileAndDraw());
        ASSERT_TRUE(stages.CompileAndDraw());
        Run();
        EXPECT_EQ(device_->ShaderState()->Keys().hull.flags, ToUnderlying(mode)) << granularity;
    }
}

// A tessellated draw takes the hull stage's object from the cache and programs the hull stage with it.
TEST_P(StageShaderTest, ATessellatedDrawProgramsTheHullStage) {
    runtimeAdapter->Kernel().RunDraws(false);
    TessellationStages stages(*device_);
    ASSERT_TRUE(stages.CompileAndDraw());
    Run();
    const HwlHullShader* hull = stages.hs->Object();
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(Reg(packets::kHullStage.programAddress), AddressWord(*hull->Code()));
    EXPECT_EQ(Reg(packets::kHullStage.programWords), hull->Rsrc1());
    EXPECT_EQ(Reg(packets::kTessFactorMax), std::bit_cast<uint32_t>(hull->TessFactorMax()));

    // The patches of a group: as many as the local memory, the factor ring and the chip's cap allow.
    const HwlShaderState& state = *device_->ShaderState();
    const HwlChipSettings& s = device_->ChipSettings();
    const sc::ScHullOutput& patch = hull->Patch();
    EXPECT_EQ(patch.inputPointCount, 3u);
    EXPECT_EQ(patch.outputPointCount, 3u);
    EXPECT_EQ(patch.domain, sc::TessDomain::Triangle);
    ASSERT_NE(patch.tessFactorBytes, 0u);
    const uint32_t mode = ToUnderlying(state.Tessellation());
    const uint32_t stride = state.VertexObject()->Output().vertex.localStride;
    const bool outputsOff = mode == 2 && patch.outputStride != 0;
    const uint32_t perPatch =
        stride * 3 + (outputsOff ? 0 : patch.storedPointCount * patch.outputStride + patch.patchConstantCount * 16);
    const uint32_t budget = mode == 0 ? 32768 : s.offchipBufferDwords * 4;
    uint32_t fit = budget / perPatch;
    if (mode == 1 && fit * perPatch + 4 >= budget) {
        --fit;
    }
    const uint32_t ring = s.tessFactorsPerEngine * 4;
    uint32_t n = std::min({256u / 3, fit, ring / patch.tessFactorBytes,
                           s.patchesPerGroupOverride != 0 ? s.patchesPerGroupOverride : s.maxPatchesPerGroup});
    if (mode != 0) {
        n = std::min((ring - 4 * n) / patch.tessFactorBytes, n);
    }
    EXPECT_EQ(state.PatchesPerGroup(), n);
    EXPECT_EQ(state.TessellationLocalBytes(), perPatch * n + (mode == 1 ? 4 : 0));
    const uint32_t config = n | 3u << 8 | 3u << 14;
    EXPECT_EQ(state.TessellationConfigWord(), config);
    EXPECT_EQ(state.PrimitiveGroupWord() & 0xFFFF, n - 1);
    if (s.IsGen130()) {
        EXPECT_EQ(Reg(packets::kPrimitiveGroup).value_or(0) & 0xFFFF, n - 1);
        EXPECT_EQ(Reg(packets::kTessellationConfig), config);
    }
    // The stages of tessellation without a geometry stage, and the patches through memory off the chip.
    EXPECT_EQ(Reg(packets::kStageEnables), 0x45u | (mode != 0 ? 1u << 8 : 0));
    // The domain, partitioning and output topology of the compile.
    const uint32_t param = hull->TessParam();
    EXPECT_EQ(param & 0xFF, 1u | patch.partitioning << 2 | patch.outputTopology << 5);
    EXPECT_EQ(Reg(packets::kTessellationParameters), param);
    // The export stage asks for the group's local memory.
    const uint32_t granule = s.IsGen110() ? 64 : 128;
    const uint32_t dwords = state.TessellationLocalBytes() / 4;
    EXPECT_EQ(state.HookWord() >> 7 & 0x1FF, (dwords + granule - 1) / granule);
    EXPECT_EQ(Reg(packets::kLocalStage.programWords + 1), state.HookWord());
    // Where the local stage's wave mask is written at all (by the start sequence, or between the two writes of the
    // local-stage word on the chips that write it twice), it is the start sequence's.
    if (const std::optional<uint32_t> mask = Reg(packets::kLocalStage.limitWord)) {
        EXPECT_NE(*mask, 0u);
        EXPECT_EQ(*mask, device_->InitialState()->LocalStageMask());
    }

    // The hull and domain stages find their patches' layout in the driver's constant buffer.
    const HwlShaderState::GeometryConstants& constants = state.GeometryConstantRecord();
    const bool stored = patch.outputStride != 0;
    EXPECT_EQ(constants.inputStride, stride);
    EXPECT_EQ(constants.outputStride, stored ? patch.outputStride : stride);
    EXPECT_EQ(constants.patches, n);
    EXPECT_EQ(constants.patchConstantBytes, patch.patchConstantCount * 16);
    EXPECT_EQ(constants.patchConstantsBase,
              n * 3 * stride + (stored ? n * patch.storedPointCount * patch.outputStride : 0));
    const uint32_t clamp =
        (param >> 10 & 15) != 0 ? std::bit_cast<uint32_t>(4.0f * n * s.offchipTessFactorScale) : 0xFF800000u;
    EXPECT_EQ(constants.factorClamp, clamp);
    const HwlConstantBuffers::Record& hullRecord =
        device_->ConstantBuffers()->At(ToUnderlying(DdiStage::Hull), s.stageRecordSlot);
    const HwlConstantBuffers::Record& domainRecord =
        device_->ConstantBuffers()->At(ToUnderlying(DdiStage::Domain), s.stageRecordSlot);
    ASSERT_NE(hullRecord.allocation, nullptr);
    EXPECT_EQ(domainRecord.address, hullRecord.address);
    const auto words = std::bit_cast<std::array<uint32_t, sizeof constants / sizeof(uint32_t)>>(constants);
    for (uint32_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(runtimeAdapter->Kernel().Memory().Read<uint32_t>(hullRecord.address + 4 * i), words[i]) << i;
    }
    // The factor ring is made for the hull stage.
    ASSERT_NE(state.Rings()->TessFactor(), nullptr);
    EXPECT_NE(state.Rings()->TessFactor()->Memory(), nullptr);
    if (mode != 0) {
        EXPECT_EQ(state.Rings()->Offchip()->ItemSize(), s.offchipBuffers);
    }

    // A fresh chunk programs the hull stage and the tessellator again.
    device_->FlushAndWaitIdle();
    device_->Primary().WriteShaderReg(packets::kHullStage.programAddress, 0);
    device_->Primary().WriteContextReg(packets::kTessellationParameters, 0);
    device_->ShaderState()->ReemitAll();
    Run();
    EXPECT_EQ(Reg(packets::kHullStage.programAddress), AddressWord(*hull->Code()));
    EXPECT_EQ(Reg(packets::kTessellationParameters), param);
}

// The shader's own maximum narrows the device's; a maximum of 0 leaves the device's.
TEST_P(StageShaderTest, AHullShadersTessFactorRangeFollowsItsMaximum) {
    const float limit = device_->ChipSettings().maxTessellationFactor;
    ASSERT_EQ(limit, 64.0f);
    const struct {
        std::string_view factor;
        float expected;
    } cases[] = {{"l(0.0)", limit}, {"l(100.0)", 64.0f}, {"l(16.0)", 16.0f}, {"l(63.5)", 63.5f}};
    for (const auto& c : cases) {
        std::string text(kHullShader);
        text.replace(text.find("l(16.0)"), std::string_view("l(16.0)").size(), c.factor);
        StageCode code(text);
        HwlHullStage stage(*device_);
        stage.SetCode(code.Code());
        ASSERT_GT(stage.CreateHardwareObjects(), 0) << c.factor;
        EXPECT_EQ(stage.Object()->TessFactorMin(), 1.0f) << c.factor;
        EXPECT_EQ(stage.Object()->TessFactorMax(), c.expected) << c.factor;
    }
}

// Creation deferred to the first draw makes no object and succeeds; the status checks run either way, and make the
// tables that the stage reads.
TEST_P(StageShaderTest, AHullStageDefersItsObjectAndRunsItsChecks) {
    constexpr std::string_view kPrecompileModeSetting = "5db3065071daca538b8ca792ecfe39bacbd55d71";
    SetSetting("NUV", kPrecompileModeSetting, "1");
    OpenHwl(GetParam());
    device_ = &HardwareOf(CreateDevice(kOk));
    ASSERT_EQ(device_->Settings().precompileMode, 1u);
    StageCode code(kHullShader);
    for (const uint32_t status : {0u, 1u}) {
        HwlHullStage stage(*device_);
        stage.SetCode(code.Code());
        stage.SetStatusFlags(status);
        EXPECT_EQ(stage.CreateHardwareObjects(), 1) << status;
        EXPECT_EQ(stage.Object(), nullptr) << status;
        EXPECT_EQ(device_->ShaderState()->SamplePositionBuffer() != nullptr, status != 0) << status;
    }
}

// A new stage passes only where the shader state can run it: a device of an interface without the tessellation and
// compute stages keeps no tables for them, so their stages fail, unless their link flags skip the check.
TEST_P(StageShaderTest, AStageThatTheShaderStateCannotRunFailsItsFinalCheck) {
    constexpr uint32_t kVersion10_0 = 0xA0001;
    HwlDevice& older = HardwareOf(CreateDevice(kOk, kVersion10_0));
    StageCode hullCode(kHullShader);
    StageCode computeCode(kComputeShader);
    StageCode pixelCode(kPixelShader);
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        const LinkFlags links = skip ? LinkFlags{LinkFlag::SkipFinalCheck} : LinkFlags{};
        HwlHullStage hull(older);
        hull.SetCode(hullCode.Code());
        hull.SetLinks(links, nullptr);
        HwlComputeStage compute(older);
        compute.SetCode(computeCode.Code());
        compute.SetLinks(links, nullptr);
        EXPECT_EQ(hull.CreateHardwareObjects() > 0, skip);
        EXPECT_EQ(compute.CreateHardwareObjects() > 0, skip);
        HwlPixelStage pixel(older);
        pixel.SetCode(pixelCode.Code());
        pixel.SetLinks(links, nullptr);
        EXPECT_GT(pixel.CreateHardwareObjects(), 0);
    }
    HwlHullStage hull(*device_);
    hull.SetCode(hullCode.Code());
    EXPECT_GT(hull.CreateHardwareObjects(), 0);
}

// The constants that a hull program declares are its internal constants: its object binds them in the hull stage's
// own slot when it is emitted, where the compile reads them, and unbinds them when it goes only while the slot still
// holds them. A hull program without constants leaves the slot empty.
TEST_P(StageShaderTest, AHullShaderBindsTheConstantsItsCodeDeclaresInItsInternalSlot) {
    std::string text(kHullShader);
    text.replace(text.find("hs_decls;"), std::string_view("hs_decls;").size(),
                 "hs_decls; dcl_immediateConstantBuffer { {4.0, 0, 0, 0}, {5.0, 0, 0, 0}, {6.0, 0, 0, 0} };");
    text.replace(text.find("l(4.0); ret; hs_fork_phase"), std::string_view("l(4.0)").size(), "icb[r0.x + 0].x");
    StageCode withConstants(text);
    StageCode withoutConstants(kHullShader);
    HwlConstantBuffers& buffers = *device_->ConstantBuffers();
    const HwlChipSettings& s = device_->ChipSettings();
    const uint32_t hull = ToUnderlying(DdiStage::Hull);
    const uint32_t slot = s.tessellationConstantSlot;
    auto older = std::make_unique<HwlHullStage>(*device_);
    auto newer = std::make_unique<HwlHullStage>(*device_);
    for (HwlHullStage* stage : {older.get(), newer.get()}) {
        stage->SetCode(withConstants.Code());
        ASSERT_GT(stage->CreateHardwareObjects(), 0);
        ASSERT_NE(stage->Object()->InternalConstants(), nullptr);
    }
    const HwlConstantBuffers::Binding& own = *older->Object()->InternalConstants();
    EXPECT_EQ(own.allocation, older->Object()->ConstantTable());
    older->Object()->Emit(device_->Primary());
    EXPECT_EQ(buffers.At(hull, slot).allocation, own.allocation);
    EXPECT_EQ(buffers.At(hull, slot).address, own.address);
    EXPECT_EQ(buffers.At(hull, s.immediateConstantSlot).allocation, nullptr);
    Run();
    for (uint32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(runtimeAdapter->Kernel().Memory().Read<uint32_t>(own.address + 16 * row),
                  std::bit_cast<uint32_t>(4.0f + static_cast<float>(row)))
            << row;
    }

    device_->ShaderState()->ClearChangeMask();
    newer->Object()->Emit(device_->Primary());
    EXPECT_EQ(buffers.At(hull, slot).allocation, newer->Object()->ConstantTable());
    EXPECT_NE(device_->ShaderState()->ChangeMask() & 2u, 0u);
    EXPECT_NE(device_->ShaderState()->SlotMask(DdiStage::Hull, SlotClass::ConstantBuffers) & (uint64_t{1} << slot), 0u);
    Run();
    older.reset();
    EXPECT_EQ(buffers.At(hull, slot).allocation, newer->Object()->ConstantTable());
    newer.reset();
    EXPECT_EQ(buffers.At(hull, slot).allocation, nullptr);

    HwlHullStage plain(*device_);
    plain.SetCode(withoutConstants.Code());
    ASSERT_GT(plain.CreateHardwareObjects(), 0);
    EXPECT_EQ(plain.Object()->InternalConstants(), nullptr);
}

// A bound stage that is destroyed takes its objects out of the shader state too: a fresh chunk programs what is left,
// and the next draw runs without what went.
TEST_P(StageShaderTest, ADestroyedBoundStageLeavesNoObjectInTheShaderState) {
    runtimeAdapter->Kernel().RunDraws(false);
    HwlShaderState& state = *device_->ShaderState();
    const struct {
        DdiStage stage;
        std::function<void(TessellationStages&)> destroy;
        std::function<const HwlShaderObject*()> object;
    } cases[] = {
        {DdiStage::Vertex, [](TessellationStages& s) { s.vs.reset(); }, [&] { return state.VertexObject(); }},
        {DdiStage::Hull, [](TessellationStages& s) { s.hs.reset(); }, [&] { return state.HullObject(); }},
        {DdiStage::Domain, [](TessellationStages& s) { s.ds.reset(); }, [&] { return state.DomainObject(); }},
        {DdiStage::Pixel, [](TessellationStages& s) { s.ps.reset(); }, [&] { return state.PixelObject(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUnderlying(c.stage));
        TessellationStages stages(*device_);
        ASSERT_TRUE(stages.CompileAndDraw());
        Run();
        ASSERT_NE(c.object(), nullptr);
        ASSERT_NE(state.CombinationWord() & HwlShaderState::kTessellation, 0u);
        const uint32_t hullCode = AddressWord(*stages.hs->Object()->Code());

        c.destroy(stages);
        EXPECT_EQ(c.object(), nullptr);
        const bool tessellates = c.stage == DdiStage::Pixel;
        EXPECT_EQ((state.CombinationWord() & HwlShaderState::kTessellation) != 0, tessellates);
        device_->Primary().WriteShaderReg(packets::kHullStage.programAddress, 0);
        state.ReemitAll();
        Run();
        EXPECT_EQ(Reg(packets::kHullStage.programAddress), tessellates ? hullCode : 0u);
        device_->ValidateState();
        EXPECT_EQ((state.CombinationWord() & HwlShaderState::kTessellation) != 0, tessellates);
    }

    // A geometry stage goes with the geometry of the combination.
    {
        StageCode vsCode(kVertexShader);
        StageCode gsCode(kGeometryShader);
        HwlVertexStage vs(*device_);
        vs.SetCode(vsCode.Code());
        auto gs = std::make_unique<HwlGeometryStage>(*device_);
        gs->SetCode(gsCode.Code());
        ASSERT_GT(vs.CreateHardwareObjects(), 0);
        ASSERT_GT(gs->CreateHardwareObjects(), 0);
        device_->BindShaderStage(DdiStage::Vertex, &vs);
        device_->BindShaderStage(DdiStage::Geometry, gs.get());
        constexpr uint32_t kTriangleList = 4;
        device_->SetPrimitiveTopology(kTriangleList);
        device_->ValidateState();
        ASSERT_NE(state.GeometryObject(), nullptr);
        ASSERT_NE(state.CombinationWord() & HwlShaderState::kGeometry, 0u);
        gs.reset();
        EXPECT_EQ(state.GeometryObject(), nullptr);
        EXPECT_EQ(state.CombinationWord() & HwlShaderState::kGeometry, 0u);
        state.ReemitAll();
        Run();
    }

    // The compute stage's object goes with its stage as well.
    StageCode code(kComputeShader);
    auto compute = std::make_unique<HwlComputeStage>(*device_);
    compute->SetCode(code.Code());
    ASSERT_GT(compute->CreateHardwareObjects(), 0);
    device_->BindShaderStage(DdiStage::Compute, compute.get());
    device_->ValidateState(true);
    ASSERT_NE(state.ComputeObject(), nullptr);
    compute.reset();
    EXPECT_EQ(state.ComputeObject(), nullptr);
    state.ReemitAll();
    Run();
}

TEST_P(StageShaderTest, ADomainStageCompilesForTheVertexStage) {
    StageCode code(kDomainShader);
    HwlDomainStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_EQ(stage.CreateHardwareObjects(), 1);
    HwlDomainShader* object = stage.Object(HwlDomainStage::Form::Vertex);
    ASSERT_NE(object, nullptr);
    object->FinishJob();
    ExpectCodeInMemory(*object);
    HwlDomainShader::PipelineRecord record;
    object->FillPipelineRecord(record);
    EXPECT_EQ(record.stageKind, ToUnderlying(sc::HwStage::Vertex));

    object->Emit(device_->Primary());
    Run();
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), AddressWord(*object->Code()));
    EXPECT_EQ(Reg(packets::kVertexStage.programWords), object->Rsrc1());
}

// The constants that a domain program declares lie, like the hull stage's, in the tessellation stages' own slot: its
// object binds them there, where the compile reads them, and leaves the other stages' slot for them empty.
TEST_P(StageShaderTest, ADomainShaderBindsTheConstantsItsCodeDeclaresInTheTessellationSlot) {
    std::string text(kDomainShader);
    text.replace(text.find("dcl_output_siv"), 0, "dcl_immediateConstantBuffer { {2.0, 3.0, 4.0, 5.0} }; dcl_temps 1; ");
    text.replace(text.find("mul o0"), 0, "ftou r0.x, vDomain.x; ");
    text.replace(text.find("vDomain.xxyy"), std::string_view("vDomain.xxyy").size(), "icb[r0.x + 0].xyzw");
    StageCode code(text);
    HwlDomainStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_EQ(stage.CreateHardwareObjects(), 1);
    HwlDomainShader* object = stage.Object(HwlDomainStage::Form::Vertex);
    ASSERT_NE(object, nullptr);
    object->FinishJob();
    ASSERT_NE(object->ConstantTable(), nullptr);
    const HwlChipSettings& s = device_->ChipSettings();
    EXPECT_EQ(object->ConstantTableSlot(), s.tessellationConstantSlot);
    HwlConstantBuffers& buffers = *device_->ConstantBuffers();
    const uint32_t domain = ToUnderlying(DdiStage::Domain);
    object->Emit(device_->Primary());
    EXPECT_EQ(buffers.At(domain, s.tessellationConstantSlot).allocation, object->ConstantTable());
    EXPECT_EQ(buffers.At(domain, s.immediateConstantSlot).allocation, nullptr);
    Run();
    EXPECT_EQ(runtimeAdapter->Kernel().Memory().Read<uint32_t>(object->ConstantTable()->GetGpuAddress() + 4),
              std::bit_cast<uint32_t>(3.0f));
}

// A domain object that has no code leaves no constant table of an earlier one in the stage's slot.
TEST_P(StageShaderTest, ADomainObjectWithoutCodeEmptiesItsConstantTableSlot) {
    HwlConstantBuffers& buffers = *device_->ConstantBuffers();
    const uint32_t domain = ToUnderlying(DdiStage::Domain);
    const uint32_t slot = device_->ChipSettings().tessellationConstantSlot;
    GpuMemoryRecord table;
    ASSERT_EQ(device_->AllocGpuMemory(256, true, table), kOk);
    const HwlConstantBuffers::Binding binding = {table.memory.get(), table.memory->GetGpuAddress(), 256};
    buffers.SetBuffer(domain, slot, &binding);
    HwlDomainStage stage(*device_);
    HwlDomainShader object(*device_, {.stage = &stage, .variant = ToUnderlying(HwlDomainShader::Form::Vertex)});
    ASSERT_FALSE(object.HasCode());
    object.Emit(device_->Primary());
    EXPECT_EQ(buffers.At(domain, slot).allocation, nullptr);
}

// A device that compiles on its workers (as the test devices do) queues the forms of a domain stage; the draw that
// finds one waits for its compile.
TEST_P(StageShaderTest, ADomainStageCompilesOnTheWorkersOfAnAsynchronousDevice) {
    StageCode code(kDomainShader);
    HwlDomainStage stage(*device_);
    stage.SetCode(code.Code());
    ASSERT_EQ(stage.CreateHardwareObjects(), 1);
    ASSERT_TRUE(static_cast<HwlShaderCompileContext&>(*device_->CompileContext()).IsAsynchronous());
    HwlDomainShader* object = stage.Object(HwlDomainStage::Form::Vertex);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->HasQueuedCompile());
    EXPECT_EQ(CurrentShaderObject(device_->ShaderState()->Cache(), object->Key()), object);
    EXPECT_FALSE(object->HasQueuedCompile());
    EXPECT_TRUE(object->IsCompiled());
    ExpectCodeInMemory(*object);
}

// Stages of an asynchronous device compile on the workers while the creating thread goes on recording and submitting;
// each compile maps the memory of its code, which waits for the submissions that use that memory.
TEST_P(StageShaderTest, StagesCompileOnTheWorkersWhileTheirDeviceSubmits) {
    StageCode domainCode(kDomainShader);
    StageCode computeCode(kComputeShader);
    std::vector<std::unique_ptr<HwlDomainStage>> domains;
    std::vector<std::unique_ptr<HwlComputeStage>> computes;
    std::vector<HwlShaderObject*> objects;
    for (int i = 0; i < 4; ++i) {
        domains.push_back(std::make_unique<HwlDomainStage>(*device_));
        domains.back()->SetCode(domainCode.Code());
        ASSERT_EQ(domains.back()->CreateHardwareObjects(), 1);
        objects.push_back(domains.back()->Object(HwlDomainStage::Form::Vertex));
        computes.push_back(std::make_unique<HwlComputeStage>(*device_));
        computes.back()->SetCode(computeCode.Code());
        ASSERT_EQ(computes.back()->CreateHardwareObjects(), 1);
        objects.push_back(computes.back()->GetHardwareObject(true));
    }
    ASSERT_TRUE(std::ranges::none_of(objects, [](const HwlShaderObject* object) { return object == nullptr; }));
    ASSERT_TRUE(static_cast<HwlShaderCompileContext&>(*device_->CompileContext()).IsAsynchronous());
    const auto compiled = [&] {
        return std::ranges::all_of(objects, [](const HwlShaderObject* object) { return object->IsCompiled(); });
    };
    for (int round = 0; round < 2000 && !compiled(); ++round) {
        device_->FlushAndWaitIdle();
    }
    for (HwlShaderObject* object : objects) {
        object->FinishJob();
        EXPECT_TRUE(object->IsCompiled());
        ExpectCodeInMemory(*object);
    }
    Run();
}

// The vertex objects that write through a stream-output declaration go with the declaration, while the objects of
// the same stage without it stay.
TEST_P(StageShaderTest, AStreamOutputDeclarationTakesItsVertexObjectsWithIt) {
    StageCode vsCode(kVertexShader);
    HwlVertexStage vs(*device_);
    vs.SetCode(vsCode.Code());
    ASSERT_GT(vs.CreateHardwareObjects(), 0);
    HwlShaderObjectCache& cache = device_->ShaderState()->Cache();
    const uint32_t vertexKind = ToUnderlying(DdiStage::Vertex);
    const uint32_t before = cache.Count(vertexKind);
    ASSERT_GT(before, 0u);
    {
        HwlDeviceStreamOutDecl declaration(*device_);
        ASSERT_TRUE(declaration.Build());
        HwlShaderObject* object = cache.FindOrCreate({.stage = &vs, .streamOut = &declaration.Declaration()}, false);
        ASSERT_TRUE(object && object->IsCompiled());
        EXPECT_EQ(cache.Count(vertexKind), before + 1);
    }
    EXPECT_EQ(cache.Count(vertexKind), before);
    Run();
}

// Stages that go while the compiles of their objects are queued or running: each compile is withdrawn or waited for
// before the object that it writes goes.
TEST_P(StageShaderTest, StagesDestroyedWhileTheirCompilesRunLeaveNothingBehind) {
    runtimeAdapter->Kernel().RunDraws(false);
    StageCode domainCode(kDomainShader);
    StageCode computeCode(kComputeShader);
    HwlShaderObjectCache& cache = device_->ShaderState()->Cache();
    const uint32_t domainObjects = cache.Count(ToUnderlying(DdiStage::Domain));
    for (int i = 0; i < 4; ++i) {
        auto domain = std::make_unique<HwlDomainStage>(*device_);
        domain->SetCode(domainCode.Code());
        ASSERT_EQ(domain->CreateHardwareObjects(), 1);
        ASSERT_TRUE(domain->Object(HwlDomainStage::Form::Vertex)->HasQueuedCompile());
        auto compute = std::make_unique<HwlComputeStage>(*device_);
        compute->SetCode(computeCode.Code());
        ASSERT_EQ(compute->CreateHardwareObjects(), 1);
        ASSERT_TRUE(compute->GetHardwareObject(true)->HasQueuedCompile());
        // Both go at once: each compile is still queued, or running on a worker.
        domain.reset();
        compute.reset();
    }
    EXPECT_EQ(cache.Count(ToUnderlying(DdiStage::Domain)), domainObjects);
    // The device still compiles and draws.
    TessellationStages stages(*device_);
    ASSERT_TRUE(stages.CompileAndDraw());
    Run();
}

}  // namespace
}  // namespace yub
