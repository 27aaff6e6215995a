#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "compiler/include/hw/image_descriptor.h"
#include "compiler/include/user_data.h"
#include "driver/device/base/state_objects.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device_late.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/table_rings.h"
#include "driver/hwl/state/view_images.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/device/program_record.h"
#include "driver/shaderxlate/translate.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/driver/hwl/stage_code.h"
#include "tests/driver/hwl/traced_device_fixture.h"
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
    dcl_temps 1; add r0.xyzw, v1.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o0.xyzw, r0.xyzw)";
// More resources than the user-data registers hold: they go to a table, the sampler to registers.
constexpr std::string_view kTexturePixelShader = R"(ps_5_0; dcl_sampler s3
    dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2d (float,float,float,float) t1
    dcl_resource_texture2d (float,float,float,float) t4; dcl_resource_texture2d (float,float,float,float) t5
    dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 2; sample r0.xyzw, v1.xyxx, t0.xyzw, s3
    sample r1.xyzw, v1.xyxx, t1.xyzw, s3; add r0.xyzw, r0.xyzw, r1.xyzw; sample r1.xyzw, v1.xyxx, t4.xyzw, s3
    add r0.xyzw, r0.xyzw, r1.xyzw; sample r1.xyzw, v1.xyxx, t5.xyzw, s3; add o0.xyzw, r0.xyzw, r1.xyzw)";
// Each thread stores its id in its dword of the views: more of them than the user-data registers hold, so that the
// shader reads them from a table.
constexpr std::string_view kComputeShader = R"(cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_raw u2
    dcl_uav_raw u3; dcl_uav_raw u4; dcl_uav_raw u5; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 64, 1, 1
    ishl r0.x, vThreadID.x, l(2); store_raw u0.x, r0.x, vThreadID.x; store_raw u1.x, r0.x, vThreadID.x
    store_raw u2.x, r0.x, vThreadID.x; store_raw u3.x, r0.x, vThreadID.x; store_raw u4.x, r0.x, vThreadID.x
    store_raw u5.x, r0.x, vThreadID.x)";

TEST(UserDataClass, ComesFromTheRegisterBaseAndTheEntryType) {
    using enum sc::UserDataKind;
    using Class = UserDataClass;
    struct Case {
        uint32_t base;
        sc::UserDataKind kind;
        uint32_t stage;
        Class table;
    };
    // A descriptor and a table of its kind read the same table; only the low three bits of the base name the stage.
    for (const Case& c : std::initializer_list<Case>{{0, Resource, 0, Class::Resources},
                                                     {0, ResourceTable, 0, Class::Resources},
                                                     {2, Sampler, 2, Class::Samplers},
                                                     {2, SamplerTable, 2, Class::Samplers},
                                                     {1, ConstantBuffer, 1, Class::ConstantBuffers},
                                                     {1, VertexBufferTable, 1, Class::VertexBuffers},
                                                     {0, Uav, 0, Class::UavsAtBaseZero},
                                                     {3, UavTable, 3, Class::Uavs},
                                                     {8, UavTable, 0, Class::Uavs},
                                                     {1, ExtraResourceTable, 1, Class::ExtraResources},
                                                     {1, StreamOutTable, 1, Class::StreamOut},
                                                     {1, InternalTable, 1, Class::Internal},
                                                     {9, CounterRange, 1, Class::ConstantBuffers}}) {
        EXPECT_EQ(UserDataClassOf(c.base, ToUnderlying(c.kind)),
                  c.stage * kUserDataClassesPerStage + ToUnderlying(c.table))
            << c.base << " " << ToUnderlying(c.kind);
    }
}

TEST(ShaderStateTables, TopologiesAndSamplePositionRows) {
    // The runtime's topologies: a triangle strip, one with adjacency, a list of patches of three control points, and
    // a number that is no topology.
    constexpr uint32_t kTriangleStrip = 5;
    constexpr uint32_t kTriangleStripWithAdjacency = 13;
    constexpr uint32_t kThreePointPatchList = 35;
    constexpr uint32_t kNoTopology = 6;
    using packets::PrimitiveType;
    const auto strip = HwlShaderState::TopologyOf(kTriangleStripWithAdjacency);
    EXPECT_EQ(strip.primitiveType, ToUnderlying(PrimitiveType::TriangleStripAdjacency));
    EXPECT_EQ(strip.verticesPerPrimitive, 6u);
    EXPECT_TRUE(strip.adjacency && strip.strip);
    EXPECT_EQ(HwlShaderState::TopologyOf(kTriangleStrip).primitiveType, ToUnderlying(PrimitiveType::TriangleStrip));
    EXPECT_EQ(HwlShaderState::TopologyOf(kThreePointPatchList).patchControlPoints, 3u);
    EXPECT_EQ(HwlShaderState::TopologyOf(kThreePointPatchList).primitiveType, ToUnderlying(PrimitiveType::Patch));
    EXPECT_EQ(HwlShaderState::TopologyOf(kNoTopology).primitiveType, 0u);

    EXPECT_EQ(HwlShaderState::SamplePositionRow(1, 0), 0u);
    EXPECT_EQ(HwlShaderState::SamplePositionRow(4, -2), 0u);
    EXPECT_EQ(HwlShaderState::SamplePositionRow(2, 5), 16u);
    EXPECT_EQ(HwlShaderState::SamplePositionRow(8, -1), 48u);
    EXPECT_EQ(HwlShaderState::SamplePositionRow(16, 3), 112u);
    EXPECT_EQ(HwlShaderState::SamplePositionRow(6, 0), 0u);

    // Rows of 16 bytes; the second sample of the standard 4-sample pattern sits at (6, -2) sixteenths.
    const auto bytes = HwlShaderState::SamplePositions();
    std::array<float, 4> row{};
    std::memcpy(row.data(), &bytes[(32 + 1) * 16], sizeof row);
    EXPECT_EQ(row, (std::array<float, 4>{6 / 16.0f, -2 / 16.0f, 0, 0}));
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(bytes[i], std::byte{0});
    }
}

// A vertex and a pixel stage of the given shaders on a device, with a geometry stage between them where one is given;
// they are unbound when they go.
struct BoundStages {
    BoundStages(HwlDevice& device, std::string_view vertex, std::string_view pixel, std::string_view geometry = {})
        : device(device), vsCode(vertex), psCode(pixel), vs(device), ps(device) {
        vs.SetCode(vsCode.Code());
        ps.SetCode(psCode.Code());
        if (!geometry.empty()) {
            gsCode.emplace(geometry);
            gs.emplace(device).SetCode(gsCode->Code());
        }
    }
    ~BoundStages() {
        for (DdiStage stage : {DdiStage::Vertex, DdiStage::Geometry, DdiStage::Pixel}) {
            device.BindShaderStage(stage, nullptr);
        }
    }

    // Makes the stages' objects, then binds the stages; false where an object could not be made.
    bool Bind() {
        bool made = true;
        for (HwlPipelineStage* stage : Stages()) {
            const int32_t objects = stage->CreateHardwareObjects();
            EXPECT_GT(objects, 0);
            made = made && objects > 0;
        }
        device.BindShaderStage(DdiStage::Vertex, &vs);
        if (gs) {
            device.BindShaderStage(DdiStage::Geometry, &*gs);
        }
        device.BindShaderStage(DdiStage::Pixel, &ps);
        return made;
    }

    HwlDevice& device;
    StageCode vsCode;
    StageCode psCode;
    std::optional<StageCode> gsCode;
    HwlVertexStage vs;
    HwlPixelStage ps;
    std::optional<HwlGeometryStage> gs;

private:
    std::vector<HwlPipelineStage*> Stages() {
        if (gs) {
            return {&vs, &*gs, &ps};
        }
        return {&vs, &ps};
    }
};

class ShaderStateTest : public test::StageDeviceTest {
protected:
    // The draws here check the registers that the device writes, not what a GPU would make of them.
    ShaderStateTest() { runsDraws_ = false; }

    // Makes the stage's objects from its code and binds it; false when no object could be made.
    template <typename Stage>
    bool Bind(Stage& stage, DdiStage kind, const StageCode& code) {
        stage.SetCode(code.Code());
        if (stage.CreateHardwareObjects() <= 0) {
            return false;
        }
        device_->BindShaderStage(kind, &stage);
        return true;
    }
    // What a draw writes: the validation, then a draw packet.
    void Draw() {
        device_->ValidateState();
        device_->Primary().WriteDrawAuto(3);
        Run();
    }
    // Binds the compute stage and runs one group of it on the simulated GPU, which writes to the target.
    void DispatchOneGroup(HwlComputeStage& cs, GpuMemoryObject& target) {
        device_->BindShaderStage(DdiStage::Compute, &cs);
        device_->Primary().Reserve(0, 1);
        device_->Primary().AddAllocationRef(nullptr, &target, 0, 0, 48, 0, 98, 0, 0);
        runtimeAdapter->Kernel().RunDraws(true);
        device_->Draws().dispatch(*device_, 1, 1, 1);
        Run();
    }
    uint32_t Written() const {
        const CmdChunk& chunk = device_->Primary().Chunk();
        return static_cast<uint32_t>(chunk.Stream(0).write - chunk.Stream(0).base);
    }
    // Puts a raw view of the bytes from `address` on in a slot of the compute stage's unordered-access views.
    void WriteComputeView(uint32_t slot, uint64_t address, uint32_t bytes) {
        const sc::BufferDescriptor view = sc::BufferDescriptor::Make(address, 0, bytes, sc::kRawBufferFormatWord);
        std::array<uint32_t, 8> entry{};
        std::ranges::copy(view.words, entry.begin());
        HwlDescriptorTables& tables = *device_->DescriptorTables();
        // Where the device binds a compute unordered-access view.
        const uint32_t uavs = UnorderedAccessTableKind(ToUnderlying(DdiStage::Compute));
        tables.Write(uavs, slot, 1, std::as_bytes(std::span(entry)).first(tables.EntrySize(uavs)));
    }
    // The words of the simulated GPU's memory from `address` on.
    std::vector<uint32_t> ReadWords(uint64_t address, size_t count) {
        std::vector<uint32_t> words(count);
        for (size_t i = 0; i < count; ++i) {
            words[i] = runtimeAdapter->Kernel().Memory().Read<uint32_t>(address + 4 * i);
        }
        return words;
    }
};

INSTANTIATE_TEST_SUITE_P(, ShaderStateTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The chips of family 120 with revisions 40 to 59, whose pixel waves the driver limits: of the simulated adapters,
// the one of revision 40.
class PixelWaveLimitTest : public ShaderStateTest {};

INSTANTIATE_TEST_SUITE_P(, PixelWaveLimitTest, testing::Values(sim::kAdapterModels[3]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShaderStateTest, TheCacheKeepsOneObjectForEachKeyAndDropsAStagesObjectsWithIt) {
    StageCode code(kVertexShader);
    HwlShaderObjectCache& cache = device_->ShaderState()->Cache();
    const uint32_t before = cache.Count(ToUnderlying(DdiStage::Vertex));
    {
        HwlVertexStage stage(*device_);
        stage.SetCode(code.Code());
        // Pipeline creation fills the stage's compile request and makes the plain object.
        ASSERT_GT(stage.CreateHardwareObjects(), 0);
        const uint32_t made = cache.Count(ToUnderlying(DdiStage::Vertex)) - before;
        const HwlShaderKey plain = {.stage = &stage};
        HwlShaderObject* first = cache.FindOrCreate(plain, false);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(stage.Object(HwlVertexStage::Variant::Plain), first);
        EXPECT_EQ(cache.FindOrCreate(plain, false), first);
        EXPECT_EQ(first->Key(), plain);
        // A key that differs in its variant only is another object.
        const HwlShaderKey other = {.stage = &stage, .variant = 1, .flags = 1u << 3};
        HwlShaderObject* second = cache.FindOrCreate(other, false);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(static_cast<HwlVertexShader*>(second)->GetVariant(), HwlVertexStage::Variant::Export);
        EXPECT_EQ(cache.FindOrCreate(other, false), second);
        EXPECT_EQ(cache.Count(ToUnderlying(DdiStage::Vertex)), before + made + 1);

        // An object that writes through a stream-output declaration goes with the declaration.
        const HwlStreamOutDecl declaration;
        const HwlShaderKey streamed = {.stage = &stage, .streamOut = &declaration, .flags = 1u << 3};
        ASSERT_NE(cache.FindOrCreate(streamed, false), nullptr);
        EXPECT_EQ(cache.Count(ToUnderlying(DdiStage::Vertex)), before + made + 2);
        cache.RemoveByStreamOut(&declaration);
        EXPECT_EQ(cache.Count(ToUnderlying(DdiStage::Vertex)), before + made + 1);
        EXPECT_EQ(cache.FindOrCreate(other, false), second);
    }
    EXPECT_EQ(cache.Count(ToUnderlying(DdiStage::Vertex)), before);
}

TEST_P(ShaderStateTest, ADrawWritesTheBoundStateAndASecondDrawWritesNothingAgain) {
    BoundStages stages(*device_, kVertexShader, kPixelShader);
    ASSERT_TRUE(stages.Bind());
    device_->SetPrimitiveTopology(4);
    const HwlViewport viewports[] = {{.x = 0.5f, .y = -0.5f, .width = 10, .height = 20}};
    device_->SetViewports(0, viewports);
    const HwlRect scissors[] = {{.left = 2, .top = 3, .right = 100, .bottom = 8}};
    device_->SetScissorRects(0, scissors);
    runtimeAdapter->Kernel().KeepTrace(true);
    Draw();
    const std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
    runtimeAdapter->Kernel().KeepTrace(false);

    const HwlShaderState& state = *device_->ShaderState();
    HwlVertexShader* vertex = state.VertexObject();
    HwlPixelShader* pixel = state.PixelObject();
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(vertex->GetVariant(), HwlVertexStage::Variant::Plain);
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), AddressWord(*vertex->Code()));
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*pixel->CurrentCode()));
    EXPECT_EQ(Reg(packets::kStageEnables), 0u);
    // The viewport truncates to 0..10 by 0..20; the scissor clips it to 2..10 by 3..8.
    EXPECT_EQ(Reg(packets::kViewportScissors), 2u | 3u << 16 | HwlScissorImage::kTopLeftFlag);
    EXPECT_EQ(Reg(packets::kViewportScissors + 1), 10u | 8u << 16);
    // The pixel stage's one input finds the vertex stage's second output.
    ASSERT_EQ(state.PixelInputCount(), 1u);
    EXPECT_EQ(Reg(packets::kPixelInputControl), state.PixelInputs()[0]);
    EXPECT_EQ(state.PixelInputs()[0] & 0x20, 0u);
    EXPECT_EQ(Reg(packets::kPrimitiveGroup).value_or(0) & 0xFFFF, device_->ChipSettings().primitiveGroupSize - 1);
    // The first chips take the primitive type in a configuration register beside the group and tessellation words;
    // the later ones take all three in a draw preamble.
    const bool byRegisters = device_->ChipSettings().IsGen110();
    const std::vector<std::vector<uint32_t>> preambles = test::Bodies(trace, packets::Opcode::DrawPreamble);
    std::vector<std::vector<uint32_t>> typeWrites = test::Bodies(trace, packets::Opcode::SetConfigReg);
    std::erase_if(typeWrites, [](const std::vector<uint32_t>& body) {
        return body[0] != packets::kFirstPrimitiveTypeRegister - packets::kConfigRegBase;
    });
    EXPECT_EQ(preambles.empty(), byRegisters);
    EXPECT_EQ(typeWrites.empty(), !byRegisters);
    for (const std::vector<uint32_t>& body : preambles) {
        EXPECT_EQ(body[0], 4u);
    }
    for (const std::vector<uint32_t>& body : typeWrites) {
        EXPECT_EQ(body, (std::vector<uint32_t>{0x256, 4}));
    }
    for (const std::vector<uint32_t>& body : test::Bodies(trace, packets::Opcode::SetUConfigReg)) {
        EXPECT_NE(body[0], packets::kSecondPrimitiveTypeRegister - packets::kUConfigRegBase);
    }
    EXPECT_EQ(Reg(packets::kSecondPrimitiveTypeRegister), 4u);
    EXPECT_FALSE(Reg(packets::kUConfigRegBase + packets::kFirstPrimitiveTypeRegister));

    // Nothing changed: the validation writes nothing.
    const uint32_t before = Written();
    device_->ValidateState();
    EXPECT_EQ(Written(), before);

    // A write of the vertex stage's address that nobody asked for stays: only the topology is written again.
    device_->Primary().WriteShaderReg(packets::kVertexStage.programAddress, 0x1234);
    device_->Primary().WriteShaderReg(packets::kPixelStage.programAddress, 0x5678);
    device_->SetPrimitiveTopology(35);
    Draw();
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), 0x1234u);
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), 0x5678u);
    EXPECT_EQ(state.CurrentTopology().patchControlPoints, 3u);
    EXPECT_EQ(Reg(packets::kSecondPrimitiveTypeRegister), 9u);
    EXPECT_EQ(Reg(packets::kPrimitiveGroup).value_or(0) & 0xFFFF, 256u / 3 - 1);
    EXPECT_EQ(Reg(packets::kTessellationConfig), 3u << 8);

    // Binding the pixel stage again writes the pixel stage, and still not the vertex stage.
    device_->BindShaderStage(DdiStage::Pixel, &stages.ps);
    Draw();
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*pixel->CurrentCode()));
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), 0x1234u);

    // A constant buffer alone takes the light path: no register is written, only tables would be.
    const uint32_t light = Written();
    device_->ConstantBufferChanged(DdiStage::Pixel, 3);
    EXPECT_NE(state.ChangeMask() & 0x10, 0u);
    device_->ValidateState();
    EXPECT_EQ(Written(), light);
    EXPECT_EQ(state.ChangeMask(), 0u);
    EXPECT_EQ(device_->DirtyWord(), 0u);
}

// A stage's tables reach it through its rings: the draw copies each table that changed out of the constant RAM into
// a fresh block, and the stage's user-data registers point at the block.
TEST_P(ShaderStateTest, ADrawPointsTheStageAtCopiesOfTheTablesThatChanged) {
    BoundStages stages(*device_, kVertexShader, kTexturePixelShader);
    ASSERT_TRUE(stages.Bind());
    device_->SetPrimitiveTopology(4);

    HwlDescriptorTables& tables = *device_->DescriptorTables();
    const uint32_t samplers = HwlDescriptorTables::KindCode(ToUnderlying(DdiStage::Pixel), 2);
    const uint32_t resources = HwlDescriptorTables::KindCode(ToUnderlying(DdiStage::Pixel), 1);
    auto fill = [&](uint32_t kindCode, uint32_t slot, uint32_t seed) {
        std::vector<uint32_t> words(tables.EntrySize(kindCode) / 4);
        for (uint32_t i = 0; i < words.size(); ++i) {
            words[i] = seed + i;
        }
        tables.Write(kindCode, slot, 1, std::as_bytes(std::span(words)));
        return words;
    };
    const std::vector<uint32_t> sampler = fill(samplers, 3, 0x5000);
    const std::vector<uint32_t> view = fill(resources, 5, 0x7000);
    Draw();

    const HwlPixelShader& pixel = *device_->ShaderState()->PixelObject();
    const uint32_t samplerSlot = pixel.FindUserDataSlot(sc::UserDataKind::Sampler);
    const uint32_t viewSlot = pixel.FindUserDataSlot(sc::UserDataKind::ResourceTable);
    ASSERT_NE(samplerSlot, HwlShaderObject::kNoUserDataSlot);
    ASSERT_NE(viewSlot, HwlShaderObject::kNoUserDataSlot);
    const uint32_t samplerReg = pixel.UserDataBase() + samplerSlot;
    const uint32_t viewReg = pixel.UserDataBase() + viewSlot;
    const HwlTableRing& viewRing = *device_->ShaderState()->StageRings(DdiStage::Pixel)->Ring(TableKind::Resources);
    auto address = [&](uint32_t reg) {
        return uint64_t{Reg(reg).value_or(0)} | uint64_t{Reg(reg + 1).value_or(0)} << 32;
    };
    auto registers = [&](uint32_t reg, size_t words) {
        std::vector<uint32_t> out(words);
        for (size_t i = 0; i < words; ++i) {
            out[i] = Reg(reg + static_cast<uint32_t>(i)).value_or(0);
        }
        return out;
    };
    const uint32_t viewBytes = tables.EntrySize(resources);
    const uint64_t viewTable = address(viewReg);
    ASSERT_NE(viewTable, 0u);
    EXPECT_EQ(viewTable, viewRing.Block().memory->GetGpuAddress() + viewRing.Block().offset);
    EXPECT_EQ(ReadWords(viewTable + 5 * viewBytes, view.size()), view);
    // The sampler that the shader takes in registers comes with the table's words.
    EXPECT_EQ(registers(samplerReg, sampler.size()), sampler);
    // Sized for the highest entry read: resources 4 and 5 share a mask bit.
    if (device_->ChipSettings().sizeTablesByChanges) {
        EXPECT_EQ(viewRing.EntryCount(), 6u);
    }

    // Nothing changed: the table stays where it is.
    Draw();
    EXPECT_EQ(address(viewReg), viewTable);

    // A changed view goes to a fresh block; the block that earlier draws read keeps its contents.
    const std::vector<uint32_t> changed = fill(resources, 5, 0x9000);
    const std::vector<uint32_t> newSampler = fill(samplers, 3, 0x3000);
    device_->ShaderState()->MarkSlot(DdiStage::Pixel, SlotClass::Resources, 5);
    device_->ShaderState()->MarkSlot(DdiStage::Pixel, SlotClass::Samplers, 3);
    Draw();
    const uint64_t fresh = address(viewReg);
    EXPECT_NE(fresh, viewTable);
    EXPECT_EQ(ReadWords(fresh + 5 * viewBytes, changed.size()), changed);
    EXPECT_EQ(ReadWords(viewTable + 5 * viewBytes, view.size()), view);
    EXPECT_EQ(registers(samplerReg, newSampler.size()), newSampler);

    // A stage that reads the sample counts of its resources gets the sample positions and its counts, in memory
    // of their own for every change.
    stages.ps.SetStatusFlags(1);
    HwlShaderState& shaderState = *device_->ShaderState();
    shaderState.SetResourceInfo(DdiStage::Pixel, 2, 4, 0);
    device_->BindShaderStage(DdiStage::Pixel, &stages.ps);
    Draw();
    const HwlChipSettings& s = device_->ChipSettings();
    const HwlConstantBuffers& buffers = *device_->ConstantBuffers();
    const uint32_t pixelStage = ToUnderlying(DdiStage::Pixel);
    ASSERT_NE(shaderState.SamplePositionBuffer(), nullptr);
    EXPECT_EQ(buffers.At(pixelStage, s.samplePositionSlot).address,
              shaderState.SamplePositionBuffer()->GetGpuAddress());
    const uint64_t counts = buffers.At(pixelStage, s.stageImageSlot).address;
    ASSERT_NE(counts, 0u);
    EXPECT_EQ(ReadWords(counts + 2 * 16, 4), (std::vector<uint32_t>{4, 32, 0, 0}));
    // As a view's setter does: the counts change with a binding of the stage.
    shaderState.SetResourceInfo(DdiStage::Pixel, 2, 8, 0);
    device_->ConstantBufferChanged(DdiStage::Pixel, 0);
    Draw();
    const uint64_t recounted = buffers.At(pixelStage, s.stageImageSlot).address;
    EXPECT_NE(recounted, counts);
    EXPECT_EQ(ReadWords(recounted + 2 * 16, 2), (std::vector<uint32_t>{8, 48}));
    EXPECT_EQ(ReadWords(counts + 2 * 16, 2), (std::vector<uint32_t>{4, 32}));

    // When the table of the shader rings moves to a fresh block, every stage is pointed at its tables again.
    const uint64_t current = address(viewReg);
    device_->Primary().WriteShaderReg(viewReg, 0x1234);
    shaderState.MarkGlobalEntries(GlobalTable::Internal, 1);
    device_->SetPrimitiveTopology(4);
    Draw();
    EXPECT_EQ(address(viewReg), current);
}

// Without a pixel stage the draw runs the device's own, which writes no colour; it is made once.
TEST_P(ShaderStateTest, ADrawWithoutAPixelStageRunsTheDefaultOne) {
    StageCode vsCode(kVertexShader);
    HwlVertexStage vs(*device_);
    ASSERT_TRUE(Bind(vs, DdiStage::Vertex, vsCode));
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlShaderState& state = *device_->ShaderState();
    ASSERT_NE(state.DefaultPixelStage(), nullptr);
    const HwlPixelShader* pixel = state.PixelObject();
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(&pixel->Stage(), state.DefaultPixelStage());
    EXPECT_TRUE(pixel->IsCompiled());
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*pixel->CurrentCode()));
    EXPECT_EQ(pixel->Output().pixel.inputs.Rows().size(), 0u);
    const HwlPipelineStage* made = state.DefaultPixelStage();
    device_->BindShaderStage(DdiStage::Vertex, &vs);
    Draw();
    EXPECT_EQ(state.DefaultPixelStage(), made);
}

// The family-110 device sets its depth override's re-Z bit from the depth order of the pixel stage it emits; the
// other devices keep the override as it is.
TEST_P(ShaderStateTest, TheFamily110DeviceFollowsThePixelStagesDepthOrder) {
    auto* late = dynamic_cast<HwlDeviceLateC*>(device_);
    if (!late) {
        GTEST_SKIP() << "not a family-110 device";
    }
    constexpr uint32_t kReZBit = 1u << 12;
    BoundStages stages(*device_, kVertexShader, kPixelShader);
    ASSERT_TRUE(stages.Bind());
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlPixelShader* pixel = device_->ShaderState()->PixelObject();
    ASSERT_NE(pixel, nullptr);
    const uint32_t order = (pixel->Output().pixel.depthControlWord >> 4) & 3;
    const bool reZ = order >= 2;
    EXPECT_EQ((Reg(packets::kDepthOverride).value_or(0) & kReZBit) != 0, reZ);
    // Turned the other way, the next emission of the pixel stage turns it back.
    late->UpdateDepthOverrideForMode(reZ ? 0 : 3u << 4);
    device_->BindShaderStage(DdiStage::Pixel, nullptr);
    device_->BindShaderStage(DdiStage::Pixel, &stages.ps);
    Draw();
    EXPECT_EQ((Reg(packets::kDepthOverride).value_or(0) & kReZBit) != 0, reZ);
}

// A geometry stage without code that only streams out runs no geometry stage: the vertex stage writes the stream.
// Hull and domain stages tessellate only behind a vertex stage.
TEST_P(ShaderStateTest, ACombinationTakesOnlyTheStagesThatRun) {
    BoundStages stages(*device_, kVertexShader, kPixelShader);
    ASSERT_TRUE(stages.Bind());
    const HwlStreamOutDecl declaration;
    HwlGeometryStage gs(*device_);
    gs.SetStreamOut(&declaration);
    device_->BindShaderStage(DdiStage::Geometry, &gs);
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlShaderState& state = *device_->ShaderState();
    EXPECT_EQ(state.CombinationWord() & (HwlShaderState::kGeometry | HwlShaderState::kStreamOut),
              HwlShaderState::kStreamOut);
    EXPECT_EQ(state.Keys().vertex.variant, 0u);
    EXPECT_EQ(state.Keys().vertex.streamOut, &declaration);
    device_->BindShaderStage(DdiStage::Geometry, nullptr);

    HwlHullStage hs(*device_);
    HwlDomainStage ds(*device_);
    device_->BindShaderStage(DdiStage::Hull, &hs);
    device_->BindShaderStage(DdiStage::Domain, &ds);
    device_->BindShaderStage(DdiStage::Vertex, nullptr);
    Draw();
    EXPECT_EQ(state.CombinationWord() & HwlShaderState::kTessellation, 0u);
    device_->BindShaderStage(DdiStage::Hull, nullptr);
    device_->BindShaderStage(DdiStage::Domain, nullptr);
}

// Without a geometry stage, a pixel stage that reads the primitive id takes it from the vertex stage: both keys carry
// the flag, so that the vertex object passes the id on and the pixel object reads it from there.
TEST_P(ShaderStateTest, APixelStageThatReadsThePrimitiveIdTakesItFromTheVertexStage) {
    StageCode vsCode(kVertexShader);
    StageCode reading(R"(ps_5_0; dcl_input_ps_sgv constant v0.x, primitive_id; dcl_output o0.xyzw
        utof o0.xyzw, v0.xxxx)");
    HwlVertexStage vs(*device_);
    HwlPixelStage ps(*device_);
    ASSERT_TRUE(Bind(vs, DdiStage::Vertex, vsCode));
    ASSERT_TRUE(Bind(ps, DdiStage::Pixel, reading));
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlShaderState& state = *device_->ShaderState();
    ASSERT_NE(state.CombinationWord() & HwlShaderState::kPixelReadsPrimitive, 0u);
    EXPECT_EQ(state.Keys().vertex.flags & shader_key::kPixelReadsPrimitive, shader_key::kPixelReadsPrimitive);
    EXPECT_EQ(state.Keys().pixel.variant, shader_key::kPixelReadsPrimitive);
    device_->BindShaderStage(DdiStage::Pixel, nullptr);
}

// A dispatch finds the view that the compute stage's table holds and the GPU runs it.
TEST_P(ShaderStateTest, ADispatchWritesThroughTheViewOfItsTable) {
    StageCode csCode(kComputeShader);
    HwlComputeStage cs(*device_);
    cs.SetCode(csCode.Code());
    ASSERT_GT(cs.CreateHardwareObjects(), 0);
    GpuMemoryPtr target = test::AllocateMapped(*device_, 4096);
    ASSERT_NE(target, nullptr);
    constexpr uint32_t kViews = 6;
    constexpr uint32_t kViewBytes = 64 * 4;
    for (uint32_t slot = 0; slot < kViews; ++slot) {
        WriteComputeView(slot, target->GetGpuAddress() + slot * kViewBytes, kViewBytes);
    }
    device_->InitialState()->EmitStart();
    DispatchOneGroup(cs, *target);
    const HwlComputeShader& compute = *cs.GetHardwareObject(false);
    EXPECT_NE(compute.FindUserDataSlot(sc::UserDataKind::UavTable), HwlShaderObject::kNoUserDataSlot);
    for (uint32_t slot = 0; slot < kViews; ++slot) {
        for (uint32_t lane = 0; lane < 64; ++lane) {
            ASSERT_EQ(runtimeAdapter->Kernel().Memory().Read<uint32_t>(target->GetGpuAddress() + slot * kViewBytes +
                                                                       4 * lane),
                      lane)
                << slot << " " << lane;
        }
    }
}

// The usage commit records the slots that the objects of the draw read, and separately those of the dispatch, a bit
// for each pair of slots.
TEST_P(ShaderStateTest, TheTableUploadRecordsTheSlotsThatTheDrawAndTheDispatchRead) {
    BoundStages stages(*device_, kVertexShader, kTexturePixelShader);
    StageCode csCode(kComputeShader);
    HwlComputeStage cs(*device_);
    ASSERT_TRUE(stages.Bind());
    cs.SetCode(csCode.Code());
    ASSERT_GT(cs.CreateHardwareObjects(), 0);
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlShaderState& state = *device_->ShaderState();
    // t0 and t1 share the first pair, t4 and t5 the third.
    EXPECT_EQ(state.GraphicsSlotUsage(), (HwlShaderState::SlotUsage{.resources = 0b101, .uavs = 0}));
    EXPECT_EQ(state.ComputeSlotUsage(), HwlShaderState::SlotUsage{});

    // u0 to u5: three pairs. The draw's record stays as it was.
    device_->BindShaderStage(DdiStage::Compute, &cs);
    device_->ValidateState();
    EXPECT_EQ(state.ComputeSlotUsage(), (HwlShaderState::SlotUsage{.resources = 0, .uavs = 0b111}));
    EXPECT_EQ(state.GraphicsSlotUsage().resources, 0b101u);
}

TEST_P(ShaderStateTest, AGeometryStageTakesTheExportVariantAndTheRingRegisters) {
    BoundStages stages(*device_, kVertexShader, kPixelShader, kGeometryShader);
    ASSERT_TRUE(stages.Bind());
    device_->SetPrimitiveTopology(4);
    Draw();

    const HwlShaderState& state = *device_->ShaderState();
    EXPECT_EQ(state.CombinationWord() & HwlShaderState::kGeometry, HwlShaderState::kGeometry);
    ASSERT_NE(state.VertexObject(), nullptr);
    ASSERT_NE(state.GeometryObject(), nullptr);
    EXPECT_EQ(state.VertexObject()->GetVariant(), HwlVertexStage::Variant::Export);
    EXPECT_EQ(Reg(packets::kStageEnables), packets::kStagesWithGeometry);
    EXPECT_EQ(Reg(packets::kGeometryStage.programAddress), AddressWord(*state.GeometryObject()->Code()));
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), AddressWord(*state.GeometryObject()->CopyCode()));
    // The ring stays off the chip: the words of that case.
    const HwlChipSettings& s = device_->ChipSettings();
    EXPECT_EQ(Reg(packets::kGeometryRingCount),
              std::min(s.geometryPrimitiveLimit + s.waveSize, s.geometryPrimitivesPerGroup));
    EXPECT_EQ(Reg(packets::kExportVerticesPerGroup), s.exportVerticesPerGroup);
    EXPECT_EQ(Reg(packets::kGeometryCopyRatio), s.geometryCopyRatio);
    // The first chips keep the on-chip sizes out of the context.
    EXPECT_EQ(Reg(packets::kOnChipGeometrySizes).has_value(), !s.IsGen110());
    // The rings between the stages are sized for the objects, and the shaders find them in the rings' table.
    const HwlShaderRings& rings = *state.Rings();
    ASSERT_NE(rings.EsGs()->Memory(), nullptr);
    ASSERT_NE(rings.GsVs()->Memory(), nullptr);
    EXPECT_EQ(rings.EsGs()->ItemSize(), state.VertexObject()->Output().vertex.ringItemSize);
    EXPECT_EQ(Reg(packets::kRingItemSizes), rings.EsGs()->ItemSize() & 0x7FFF);
    EXPECT_EQ(Reg(packets::kRingItemSizes + 1), rings.GsVs()->ItemSize());
    EXPECT_EQ(rings.EsGs()->Descriptor(0).Address(), rings.EsGs()->Memory()->GetGpuAddress());
    EXPECT_EQ(rings.GsVs()->Descriptor(4).Address(), rings.GsVs()->Memory()->GetGpuAddress());

    // Without the geometry stage the vertex stage runs plain again and the ring words clear.
    device_->BindShaderStage(DdiStage::Geometry, nullptr);
    Draw();
    EXPECT_EQ(state.VertexObject()->GetVariant(), HwlVertexStage::Variant::Plain);
    EXPECT_EQ(Reg(packets::kStageEnables), 0u);
    EXPECT_EQ(Reg(packets::kGeometryRingCount), 0u);
    EXPECT_EQ(Reg(packets::kGeometryMode), 0u);

    // A patch list into the geometry stage: the stage reads the vertex stage's output size from a constant buffer
    // of the driver's own, which a later change replaces with fresh memory.
    device_->BindShaderStage(DdiStage::Geometry, &*stages.gs);
    device_->SetPrimitiveTopology(35);
    Draw();
    const HwlConstantBuffers::Record& record =
        device_->ConstantBuffers()->At(ToUnderlying(DdiStage::Geometry), s.stageRecordSlot);
    ASSERT_NE(record.allocation, nullptr);
    const uint32_t ringItemSize = state.VertexObject()->Output().vertex.ringItemSize;
    EXPECT_EQ(runtimeAdapter->Kernel().Memory().Read<uint32_t>(record.address), ringItemSize * 4);
    EXPECT_GE(record.size, 36u);
    const HwlDescriptorTables& tables = *device_->DescriptorTables();
    const uint32_t offset =
        tables.EntryOffset(HwlDescriptorTables::KindCode(ToUnderlying(DdiStage::Geometry), 0), s.stageRecordSlot, 1)
            .value();
    sc::BufferDescriptor written;
    std::memcpy(written.words.data(), tables.Shadow().data() + offset, sizeof written.words);
    EXPECT_EQ(written.Address(), record.address);
}

// The record that the device layer keeps of a shader, with the interface slots and patch points of its program.
struct StageRecord {
    explicit StageRecord(std::string_view assembly, const DeviceTranslatorOptions& options = {})
        : record(TranslateDeviceShader(dxbc::Assemble(assembly), options)) {
        EXPECT_TRUE(record) << assembly;
    }
    HwlShaderCode Code() const { return {.il = record->Il(), .record = record.get()}; }

    UniquePtr<IlProgramRecord> record;
};

// A pixel stage that samples through a sampler with a fixed border colour draws with the object that splits its
// sampling there; a border sampler in a slot the stage does not sample changes nothing.
TEST_P(ShaderStateTest, ABorderSamplerThatThePixelStageSamplesChoosesTheSplitVariant) {
    StageCode vsCode(kVertexShader);
    // The device layer's record, whose patch points the split variant rewrites.
    StageRecord psCode(kTexturePixelShader, {.sampleThroughTemp = true});
    HwlVertexStage vs(*device_);
    HwlPixelStage ps(*device_);
    ASSERT_TRUE(Bind(vs, DdiStage::Vertex, vsCode));
    ps.SetCode(psCode.Code());
    ASSERT_GT(ps.CreateHardwareObjects(), 0);
    device_->BindShaderStage(DdiStage::Pixel, &ps);
    device_->SetPrimitiveTopology(4);
    SamplerState* black =
        CreateSamplerState(*device_, {.sampler = {.addressModes = {4, 1, 1}, .borderColor = {0, 0, 0, 1}}}, {});
    SamplerState* plain = CreateSamplerState(*device_, {.sampler = {.maxLod = 15}}, {});
    ASSERT_TRUE(black && plain);
    const HwlShaderState& state = *device_->ShaderState();
    struct Case {
        uint32_t slot;
        SamplerState* sampler;
        uint32_t option;
    };
    // The shader samples through s3 only.
    for (const Case& c : {Case{3, plain, 0}, Case{2, black, 0}, Case{3, black, 1u << 3}, Case{3, plain, 0}}) {
        device_->SetSamplers(BindStage::Pixel, c.slot, 1, &c.sampler);
        Draw();
        EXPECT_EQ(state.Keys().pixel.option, c.option) << c.slot;
        EXPECT_EQ(state.Keys().vertex.option, 0u);
        const HwlPixelShader* pixel = state.PixelObject();
        ASSERT_TRUE(pixel && pixel->IsCompiled());
        EXPECT_EQ(pixel == ps.DefaultObject(), c.option == 0) << c.slot;
        EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*pixel->CurrentCode()));
        if (c.option != 0) {
            EXPECT_GT(pixel->Output().stats.vectorMemory, ps.DefaultObject()->Output().stats.vectorMemory);
        }
    }
    SamplerState* none = nullptr;
    device_->SetSamplers(BindStage::Pixel, 2, 1, &none);
    device_->SetSamplers(BindStage::Pixel, 3, 1, &none);
    Delete(black);
    Delete(plain);
}

// Each slot of the interface calls the body that the function table of its selector names; the selectors and the
// unpacked instances reach the shader through the stage's internal table.
TEST_P(ShaderStateTest, ADispatchCallsThroughTheInterfaceTableThatTheDeviceBinds) {
    StageRecord code(R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3
        dcl_function_table ft0 = {fb0, fb1}; dcl_function_table ft1 = {fb2, fb3}
        dcl_interface fp0[2][2] = {ft0, ft1}; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(4)
        mov r1.xyzw, l(0, 0, 0, 0); fcall fp0[0][0]; fcall fp0[1][1]; store_raw u0.xyzw, r0.x, r1.xyzw; ret
        label fb0; iadd r1.x, r1.x, l(1); ret; label fb1; iadd r1.y, r1.y, l(10); ret
        label fb2; iadd r1.z, r1.z, l(100); ret; label fb3; iadd r1.w, r1.w, vThreadIDInGroup.x; ret)");
    HwlComputeStage cs(*device_);
    cs.SetCode(code.Code());
    cs.SetFlags(StageFlag::InternalTable);
    ASSERT_EQ(HwlShaderState::StageTableSlots(cs), 2u);
    ASSERT_GT(cs.CreateHardwareObjects(), 0);
    GpuMemoryPtr target = test::AllocateMapped(*device_, 4096);
    ASSERT_NE(target, nullptr);
    WriteComputeView(0, target->GetGpuAddress(), 8 * 16);
    device_->InitialState()->EmitStart();

    // Slot 0 calls through table 1, slot 1 through table 0. The instance of slot 0 packs 12, 0x123, 43 and 5.
    const uint32_t instances[] = {0x123u | 0xCu << 12 | 0x5u << 16 | 43u << 20, 0x7u};
    const uint32_t selectors[] = {1, 0};
    device_->SetShaderWithInterfaces(BindStage::Compute, nullptr, 2, instances, selectors);
    DispatchOneGroup(cs, *target);

    const HwlConstantBuffers::Record& record =
        device_->ConstantBuffers()->At(ToUnderlying(DdiStage::Compute), device_->ChipSettings().tableConstantSlot);
    ASSERT_NE(record.allocation, nullptr);
    EXPECT_EQ(ReadWords(record.address, 10), (std::vector<uint32_t>{0xC, 0x123, 43, 5, 0, 7, 0, 0, 1, 0}));
    {
        const HwlDescriptorTables& tables = *device_->DescriptorTables();
        const uint32_t offset = tables
                                    .EntryOffset(HwlDescriptorTables::KindCode(ToUnderlying(DdiStage::Compute), 0),
                                                 device_->ChipSettings().tableConstantSlot, 1)
                                    .value();
        sc::BufferDescriptor written;
        std::memcpy(written.words.data(), tables.Shadow().data() + offset, sizeof written.words);
        EXPECT_EQ(written.Address(), record.address);
    }
    for (uint32_t thread = 0; thread < 8; ++thread) {
        EXPECT_EQ(ReadWords(target->GetGpuAddress() + 16 * thread, 4), (std::vector<uint32_t>{0, 10, 100, 0}))
            << thread;
    }
}

// The constants that a program declares in its code come from a table of its own, which its object binds in the
// chip's slot for them: the application's constant buffer 0 stays its own. Both are read at row 1 by a register
// index, which the buffers' descriptors must step in rows of 16 bytes on every chip (and which keeps the compile
// from folding the table into the code).
TEST_P(ShaderStateTest, AProgramsDeclaredConstantsComeFromItsOwnTable) {
    StageRecord code(R"(cs_5_0; dcl_uav_raw u0; dcl_constantbuffer cb0[2], dynamicIndexed
        dcl_immediateConstantBuffer { {11, 12, 13, 14}, {21, 22, 23, 24} }
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 1, 1, 1
        iadd r0.x, vThreadIDInGroup.x, l(1); mov r1.xyzw, icb[r0.x + 0].xyzw; store_raw u0.xyzw, l(0), r1.xyzw
        mov r1.xyzw, cb0[r0.x + 0].xyzw; store_raw u0.xyzw, l(16), r1.xyzw; ret)");
    HwlComputeStage cs(*device_);
    cs.SetCode(code.Code());
    ASSERT_GT(cs.CreateHardwareObjects(), 0);
    GpuMemoryPtr target = test::AllocateMapped(*device_, 4096);
    GpuMemoryPtr constants = test::AllocateMapped(*device_, 4096);
    ASSERT_TRUE(target && constants);
    const std::array<uint32_t, 8> applicationWords = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};
    std::memcpy(constants->Map({}), applicationWords.data(), sizeof applicationWords);
    constants->Unmap();
    WriteComputeView(0, target->GetGpuAddress(), 64);
    HwlConstantBuffers& buffers = *device_->ConstantBuffers();
    const HwlConstantBuffers::Binding binding = {
        .allocation = constants.get(), .address = constants->GetGpuAddress(), .size = 32};
    const uint32_t compute = ToUnderlying(DdiStage::Compute);
    buffers.SetBuffer(compute, 0, &binding);
    buffers.WriteBuffer(compute, 0);
    device_->InitialState()->EmitStart();
    DispatchOneGroup(cs, *target);

    const HwlShaderObject* object = device_->ShaderState()->ComputeObject();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->ConstantTable(), nullptr);
    EXPECT_EQ(buffers.At(compute, device_->ChipSettings().immediateConstantSlot).allocation, object->ConstantTable());
    EXPECT_EQ(ReadWords(target->GetGpuAddress(), 8), (std::vector<uint32_t>{21, 22, 23, 24, 0xB0, 0xB1, 0xB2, 0xB3}));
    buffers.SetBuffer(compute, 0, nullptr);
}

// A program that asks where a sample of its multisampled resource lies reads the resource's first row from the
// stage's image of its resources and the position from the sample-position table, each in the slot that the shader
// state binds it in.
TEST_P(ShaderStateTest, AProgramReadsTheSamplePositionsOfItsResourceFromTheDriversTables) {
    StageRecord code(R"(cs_5_0; dcl_uav_raw u0; dcl_resource_texture2dms(4) (float,float,float,float) t0
        dcl_temps 1; dcl_thread_group 1, 1, 1
        samplepos r0.xy, t0.xyzw, l(1); mov r0.zw, l(0, 0, 0, 0); store_raw u0.xyzw, l(0), r0.xyzw; ret)");
    HwlComputeStage cs(*device_);
    cs.SetCode(code.Code());
    cs.SetStatusFlags(1);
    ASSERT_GT(cs.CreateHardwareObjects(), 0);
    GpuMemoryPtr target = test::AllocateMapped(*device_, 4096);
    ASSERT_NE(target, nullptr);
    WriteComputeView(0, target->GetGpuAddress(), 64);
    HwlDescriptorTables& tables = *device_->DescriptorTables();
    const uint32_t compute = ToUnderlying(DdiStage::Compute);
    // A 4-sample image: its descriptor gives the sample count, the stage's image the pattern's first row.
    sc::ImageDescriptor image;
    image.SetAddress(target->GetGpuAddress() + 1024)
        .Set(sc::image_field::kDataFormat, sc::HwDataFormat::X32)
        .Set(sc::image_field::kType, sc::HwImageType::Multisampled)
        .Set(sc::image_field::kLastLevel, 2)
        .Set(sc::image_field::kWidthLessOne, 7)
        .Set(sc::image_field::kHeightLessOne, 7);
    const uint32_t resources = HwlDescriptorTables::KindCode(compute, 1);
    tables.Write(resources, 0, 1, std::as_bytes(std::span(image.words)).first(tables.EntrySize(resources)));
    device_->ShaderState()->SetResourceInfo(DdiStage::Compute, 0, 4, 0);
    device_->InitialState()->EmitStart();
    DispatchOneGroup(cs, *target);

    const HwlChipSettings& s = device_->ChipSettings();
    const HwlConstantBuffers& buffers = *device_->ConstantBuffers();
    ASSERT_NE(device_->ShaderState()->SamplePositionBuffer(), nullptr);
    ASSERT_EQ(buffers.At(compute, s.samplePositionSlot).allocation, device_->ShaderState()->SamplePositionBuffer());
    ASSERT_NE(buffers.At(compute, s.stageImageSlot).allocation, nullptr);
    std::array<float, 4> written{};
    std::ranges::transform(ReadWords(target->GetGpuAddress(), 4), written.begin(),
                           [](uint32_t word) { return std::bit_cast<float>(word); });
    // Sample 1 of the standard 4-sample pattern lies at (6, -2) sixteenths of a pixel.
    EXPECT_EQ(written, (std::array<float, 4>{0.375f, -0.125f, 0, 0}));
}

// Bit 0 of context register 0x2AD: a pixel stage that reads the viewport index, drawn with more than one sample.
TEST_P(ShaderStateTest, APixelStageThatReadsTheViewportIndexSetsTheBitOnMultisampledDraws) {
    StageCode vsCode(kVertexShader);
    StageCode reading(R"(ps_5_0; dcl_input_ps_siv constant v0.x, viewport_array_index; dcl_output o0.xyzw
        utof o0.xyzw, v0.xxxx)");
    StageCode plain(kPixelShader);
    HwlVertexStage vs(*device_);
    ASSERT_TRUE(Bind(vs, DdiStage::Vertex, vsCode));
    device_->SetPrimitiveTopology(4);
    for (const auto& [code, samples, bit] :
         {std::tuple(&reading, 4u, 1u), std::tuple(&reading, 1u, 0u), std::tuple(&plain, 4u, 0u)}) {
        HwlPixelStage ps(*device_);
        ps.SetCode(code->Code());
        ps.SetSampleCount(samples);
        ASSERT_GT(ps.CreateHardwareObjects(), 0);
        device_->BindShaderStage(DdiStage::Pixel, &ps);
        Draw();
        ASSERT_TRUE(Reg(packets::kPixelViewportIndexWord).has_value());
        EXPECT_EQ(*Reg(packets::kPixelViewportIndexWord) & 1, bit) << samples;
        EXPECT_EQ(device_->ShaderState()->PixelViewportIndexWord() & 1, bit);
        device_->BindShaderStage(DdiStage::Pixel, nullptr);
    }
}

// Stages that keep an indexed array in scratch memory, written at indexes that vary by thread.
constexpr std::string_view kScratchVertexShader = R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw; dcl_temps 2; dcl_indexableTemp x0[128], 4; ftou r0.x, v0.x; and r0.x, r0.x, l(127)
    mov x0[r0.x + 0].xyzw, v0.xyzw; xor r0.z, r0.x, l(1); mov x0[r0.z + 0].xyzw, l(1.0, 1.0, 1.0, 1.0)
    mov r1.xyzw, x0[r0.x + 0].xyzw; mov o0.xyzw, v0.xyzw; mov o1.xyzw, r1.xyzw)";
// The pixel stage's array is large enough that the ring's memory, not its count of waves per unit, sets how many
// waves it serves.
constexpr std::string_view kScratchPixelShader = R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
    dcl_temps 2; dcl_indexableTemp x0[1024], 4; ftou r0.x, v1.x; and r0.x, r0.x, l(1023)
    mov x0[r0.x + 0].xyzw, v1.xyzw; xor r0.z, r0.x, l(1); mov x0[r0.z + 0].xyzw, l(2.0, 2.0, 2.0, 2.0)
    mov o0.xyzw, x0[r0.x + 0].xyzw)";

// When the stage that feeds the rasteriser and the pixel stage both take scratch memory, the pixel waves are held to
// what the scratch ring gives each array of each engine.
TEST_P(PixelWaveLimitTest, StagesThatBothTakeScratchHoldThePixelWavesToTheScratchRing) {
    const HwlChipSettings& s = device_->ChipSettings();
    ASSERT_TRUE(s.IsGen120OrLater());
    ASSERT_NE(s.pixelWaveLimit, 0u);
    ASSERT_EQ(s.pixelWaveLimitOverride, 0u);
    StageCode plainCode(kVertexShader);
    StageCode scratchCode(kScratchVertexShader);
    StageCode psCode(kScratchPixelShader);
    HwlVertexStage plain(*device_);
    HwlVertexStage scratch(*device_);
    HwlPixelStage ps(*device_);
    ASSERT_TRUE(Bind(scratch, DdiStage::Vertex, scratchCode) && Bind(plain, DdiStage::Vertex, plainCode) &&
                Bind(ps, DdiStage::Pixel, psCode));
    const HwlShaderState& state = *device_->ShaderState();
    device_->SetPrimitiveTopology(4);
    Draw();
    ASSERT_GT(state.PixelObject()->Output().scratchWords, 0u);
    ASSERT_EQ(state.VertexObject()->Output().scratchWords, 0u);
    const uint32_t unheld = Reg(packets::kVertexLateAllocation).value_or(0);

    device_->BindShaderStage(DdiStage::Vertex, &scratch);
    Draw();
    ASSERT_GT(state.VertexObject()->Output().scratchWords, 0u);
    const uint32_t ringWaves = Reg(packets::kGraphicsScratchRing).value_or(0) & 0xFFF;
    const uint32_t perArray = ringWaves / (s.arraysPerEngine * s.engineCount);
    const uint32_t held = Reg(packets::kVertexLateAllocation).value_or(0);
    // A wave count at or under the chip's limit lowers it to one less, and the register takes one less again.
    ASSERT_GE(perArray, 2u);
    EXPECT_EQ(held, std::min(unheld, perArray - 2)) << ringWaves;
    EXPECT_LT(held, unheld);
}

// Every commit ends with each shader ring's commit, which writes the ring's registers again: a draw that changes only
// the topology puts back the scratch word that a stray write replaced.
TEST_P(ShaderStateTest, EveryCommitWritesTheRingsRegistersAgain) {
    BoundStages stages(*device_, kScratchVertexShader, kPixelShader);
    ASSERT_TRUE(stages.Bind());
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlScratchRing& ring = *device_->ShaderState()->Rings()->ScratchGraphics();
    ASSERT_NE(ring.RingWord(), 0u);
    ASSERT_EQ(Reg(packets::kGraphicsScratchRing), ring.RingWord());
    device_->Primary().WriteContextReg(packets::kGraphicsScratchRing, 0x1234);
    device_->SetPrimitiveTopology(5);
    Draw();
    EXPECT_EQ(Reg(packets::kGraphicsScratchRing), ring.RingWord());
}

// A vertex stage that writes the viewport index, bound after the viewports were, reaches all of them: their
// rectangles are written without the viewports being set again.
TEST_P(ShaderStateTest, AStageThatWritesTheViewportIndexTakesTheBoundViewportsInUse) {
    const HwlViewport viewports[] = {{.x = 0, .y = 0, .width = 64, .height = 32, .minDepth = 0, .maxDepth = 1},
                                     {.x = 16, .y = 8, .width = 32, .height = 16, .minDepth = 0, .maxDepth = 1}};
    const HwlRect scissors[] = {{.left = 0, .top = 0, .right = 1000, .bottom = 1000},
                                {.left = 0, .top = 0, .right = 1000, .bottom = 1000}};
    device_->SetViewports(0, viewports);
    device_->SetScissorRects(0, scissors);
    device_->SetPrimitiveTopology(4);
    StageCode plainCode(kVertexShader);
    StageCode indexCode(R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;
        dcl_output_siv o1.x, viewport_array_index; mov o0.xyzw, v0.xyzw; mov o1.x, l(1))");
    StageCode psCode(kPixelShader);
    HwlVertexStage plain(*device_);
    HwlPixelStage ps(*device_);
    ASSERT_TRUE(Bind(plain, DdiStage::Vertex, plainCode));
    ASSERT_TRUE(Bind(ps, DdiStage::Pixel, psCode));
    Draw();
    // Only the first viewport is in use: the second one's rectangle is not written.
    const uint32_t secondRect = packets::kViewportScissors + 2;
    const uint32_t secondTopLeft = 16u | 8u << 16 | 1u << 31;
    EXPECT_NE(Reg(secondRect), secondTopLeft);

    HwlVertexStage writing(*device_);
    ASSERT_TRUE(Bind(writing, DdiStage::Vertex, indexCode));
    Draw();
    // The second viewport's rectangle: from 16, 8 to 48, 24, with the top-left flag.
    EXPECT_EQ(Reg(secondRect), secondTopLeft);
    EXPECT_EQ(Reg(secondRect + 1), 48u | 24u << 16);
    device_->BindShaderStage(DdiStage::Vertex, nullptr);
    device_->BindShaderStage(DdiStage::Pixel, nullptr);
}

// With the rings between the geometry stages on the chip, the export stage's local memory holds both parts and the
// geometry stage finds its part after the export stage's.
using OnChipGeometryTest = test::HwlDeviceTest;

TEST_F(OnChipGeometryTest, RingsBetweenTheStagesShareTheLocalMemory) {
    SetSetting("NUV", "b4f51860c4b306d75ac308bc1d59a9af23c855bb", "0");
    OpenHwl();
    runtimeAdapter->Kernel().RunDraws(false);
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    ASSERT_FALSE(device.ChipSettings().offchipGeometry);
    BoundStages stages(device, kVertexShader, kPixelShader, kGeometryShader);
    ASSERT_TRUE(stages.Bind());
    device.SetPrimitiveTopology(4);
    device.ValidateState();
    device.Primary().WriteDrawAuto(3);
    device.FlushAndWaitIdle();
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");

    const HwlShaderState& state = *device.ShaderState();
    ASSERT_NE(state.GeometryObject(), nullptr);
    ASSERT_NE(state.Keys().geometry.variant & shader_key::kOnChipGeometry, 0u);
    ASSERT_EQ(state.GeometryObject()->GsMode() >> 21 & 3, 3u);
    const HwlShaderState::GeometrySizing& sizing = state.Sizing();
    EXPECT_NE(sizing.localSize, 0u);
    EXPECT_EQ(Register(packets::kExportStage.programWords + 1).value_or(0) >> 20 & 0x1FF, sizing.localSize / 128);
    EXPECT_EQ(Register(packets::kExportStage.programWords + 1).value_or(0) & 0xFFFFF,
              state.VertexObject()->Rsrc2() & 0xFFFFF);
}

// An on-chip geometry ring whose parts do not fit the local memory is split between them in proportion, the export
// part rounded up to whole input primitives' vertices, and the local memory is the whole budget.
TEST_F(OnChipGeometryTest, RingsThatDoNotFitSplitTheBudgetInProportion) {
    constexpr std::string_view kOnChipGeometry = "b4f51860c4b306d75ac308bc1d59a9af23c855bb";
    constexpr std::string_view kBudget = "88fd36e7ba0969a9ea1a4f34ead12569768e46b0";
    // Sizes the rings of a triangle-list draw on a fresh device and answers what the shader state made of them.
    auto size = [&](std::optional<uint32_t> budget) {
        platform::ClearRegistry();
        SetSetting("NUV", kOnChipGeometry, "0");
        if (budget) {
            SetSetting("NUV", kBudget, std::to_string(*budget));
        }
        OpenHwl();
        runtimeAdapter->Kernel().RunDraws(false);
        HwlDevice& device = HardwareOf(CreateDevice(kOk));
        BoundStages stages(device, kVertexShader, kPixelShader, kGeometryShader);
        stages.Bind();
        device.SetPrimitiveTopology(4);
        device.ValidateState();
        const HwlShaderState& state = *device.ShaderState();
        const uint32_t instances =
            std::max((state.GeometryObject()->Output().geometry.instanceCountWord >> 2) & 0x7F, 1u);
        return std::pair{state.Sizing(), instances};
    };
    const auto [whole, instances] = size(std::nullopt);
    ASSERT_NE(whole.exportItemSize, 0u);
    ASSERT_NE(whole.ringItemSize, 0u);
    const uint32_t budget = whole.localSize / 2;
    const auto [split, sameInstances] = size(budget);
    ASSERT_EQ(split.exportItemSize, whole.exportItemSize);
    ASSERT_EQ(split.ringItemSize, whole.ringItemSize);

    // The Part's arithmetic, for three vertices to an input triangle.
    const uint64_t vertices = 3;
    const uint64_t prim = uint64_t{split.ringItemSize} * instances;
    const uint64_t u = vertices * split.exportItemSize;
    const uint64_t es = ((u * budget / (u + prim)) - 1 + u) / u * u;
    const uint64_t gs = (budget - es) / prim * prim;
    EXPECT_EQ(split.localSize, budget);
    EXPECT_EQ(split.exportLocalBytes, es);
    EXPECT_EQ(split.exportLocalBytes % u, 0u);
    EXPECT_EQ(split.exportVertices, es / split.exportItemSize - (vertices - 1));
    EXPECT_LE(split.primitives, gs / prim);
}

// Behind the tessellator the geometry stage takes triangles, so an input primitive has three vertices and the export
// part loses the vertices of a last, partial one; a chip that counts the patch's control points keeps whole patches.
TEST_F(OnChipGeometryTest, ATessellatedPatchListCountsThreeVerticesUnlessTheChipCountsControlPoints) {
    const std::string kHullShader = test::TriangleHullShader(4);
    constexpr std::string_view kDomainShader = R"(ds_5_0; dcl_input vDomain.xy; dcl_input vicp[3][0].xyzw
    dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; mul o0, vicp[2][0], vDomain.xxyy; mov o1, vicp[1][0])";
    constexpr uint32_t kFourPointPatches = 36;
    struct Case {
        bool controlPoints;
        uint32_t vertices;
    };
    for (const Case c : {Case{false, 3}, Case{true, 4}}) {
        platform::ClearRegistry();
        SetSetting("NUV", "b4f51860c4b306d75ac308bc1d59a9af23c855bb", "0");
        // A budget that holds every group whole.
        SetSetting("NUV", "88fd36e7ba0969a9ea1a4f34ead12569768e46b0", "1048576");
        OpenHwl();
        HwlDevice& device = HardwareOf(CreateDevice(kOk));
        const_cast<HwlChipSettings&>(device.ChipSettings()).patchVerticesAsControlPoints = c.controlPoints;
        StageCode hsCode(kHullShader);
        StageCode dsCode(kDomainShader);
        HwlHullStage hs(device);
        HwlDomainStage ds(device);
        hs.SetCode(hsCode.Code());
        ds.SetCode(dsCode.Code());
        BoundStages stages(device, kVertexShader, kPixelShader, kGeometryShader);
        ASSERT_TRUE(stages.Bind());
        ASSERT_GT(hs.CreateHardwareObjects(), 0);
        ASSERT_GT(ds.CreateHardwareObjects(), 0);
        device.BindShaderStage(DdiStage::Hull, &hs);
        device.BindShaderStage(DdiStage::Domain, &ds);
        device.SetPrimitiveTopology(kFourPointPatches);
        device.ValidateState();

        const HwlShaderState& state = *device.ShaderState();
        ASSERT_NE(state.Keys().geometry.variant & shader_key::kOnChipGeometry, 0u) << c.controlPoints;
        const HwlShaderState::GeometrySizing& sizing = state.Sizing();
        ASSERT_NE(sizing.exportItemSize, 0u);
        const uint32_t groups = device.ChipSettings().onChipPrimitivesPerGroup;
        const uint32_t exportBytes = groups * c.vertices * sizing.exportItemSize;
        EXPECT_EQ(sizing.exportLocalBytes, exportBytes) << c.controlPoints;
        // Whole patches are a multiple of the patch's vertices; otherwise the last two vertices of the export part
        // start no triangle.
        EXPECT_EQ(sizing.exportVertices, c.controlPoints ? groups * c.vertices : groups * c.vertices - 2)
            << c.controlPoints;
        device.BindShaderStage(DdiStage::Hull, nullptr);
        device.BindShaderStage(DdiStage::Domain, nullptr);
    }
}

// A patch list drawn without tessellation is grouped in whole patches, and a wave limit that the settings give is held
// to what the register can take.
using PrimitiveSetupTest = test::HwlDeviceTest;

TEST_F(PrimitiveSetupTest, APatchListWithoutTessellationGroupsWholePatches) {
    SetSetting("NUV", "939f117c2abc8d929a0f1f64e0269c05f5147023", "100");
    OpenHwl(sim::kAdapterModels[3]);
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    ASSERT_TRUE(device.ChipSettings().IsGen120OrLater());
    ASSERT_EQ(device.ChipSettings().pixelWaveLimitOverride, 100u);
    BoundStages stages(device, kVertexShader, kPixelShader);
    ASSERT_TRUE(stages.Bind());
    const HwlShaderState& state = *device.ShaderState();
    for (uint32_t points : {1u, 3u, 5u, 32u}) {
        device.SetPrimitiveTopology(32 + points);
        device.ValidateState();
        EXPECT_EQ(state.PrimitiveGroupWord() & 0xFFFF, 256 / points - 1) << points;
        EXPECT_EQ(packets::kPatchInputPoints.Get(state.TessellationConfigWord()), points) << points;
    }
    device.SetPrimitiveTopology(4);
    device.ValidateState();
    EXPECT_EQ(state.PrimitiveGroupWord() & 0xFFFF, (device.ChipSettings().primitiveGroupSize & 0xFFFF) - 1);
    EXPECT_EQ(state.TessellationConfigWord(), 0u);
    EXPECT_EQ(state.PixelWaveLimit(), 63u);
}

// The register that a stage's counter-range entry names gets the range of its counters in the global data store:
// the base in the upper half, the size of a group in the lower.
TEST_P(ShaderStateTest, AStageThatCountsIsToldWhereItsCountersLie) {
    const HwlAppendCounters* counters = device_->AppendCounters();
    ASSERT_NE(counters, nullptr);
    const sc::UserDataEntry entries[] = {{.kind = sc::UserDataKind::ConstantBuffer, .offset = 2, .extent = 4},
                                         {.kind = sc::UserDataKind::CounterRange, .offset = 6, .extent = 1}};
    const std::tuple<DdiStage, uint32_t, uint32_t> stages[] = {
        {DdiStage::Pixel, packets::kPixelStage.userData, counters->GraphicsRange()},
        {DdiStage::Compute, packets::kComputeUserData, counters->ComputeRange()}};
    const GlobalTableRings globals{};
    for (const auto& [stage, base, range] : stages) {
        HwlStageRings* rings = device_->ShaderState()->StageRings(stage);
        ASSERT_NE(rings, nullptr);
        HwlStageRings::PendingMasks pending{};
        const HwlStageTableUse use = {.userData = entries, .userDataBase = base};
        EXPECT_EQ(rings->Commit(pending, use, 0, globals), kOk);
        Run();
        EXPECT_EQ(Reg(base + 6), range << 16 | 0x100) << ToUnderlying(stage);
    }
    EXPECT_NE(counters->GraphicsRange(), counters->ComputeRange());
}

// The counters of unordered-access views live in the global data store while a command buffer runs: each is saved
// to its view's memory at the end of one buffer and loaded back into its own slot at the start of the next, after the
// saves have landed.
TEST_P(ShaderStateTest, AppendCountersReturnToTheirOwnSlotsAcrossCommandBuffers) {
    HwlAppendCounters& counters = *device_->AppendCounters();
    GpuMemoryPtr memory = test::AllocateMapped(*device_, 4096);
    ASSERT_NE(memory, nullptr);
    HwlCounterView first{.memory = memory.get(), .offset = 0};
    HwlCounterView second{.memory = memory.get(), .offset = 16};
    HwlCounterView compute{.memory = memory.get(), .offset = 32};
    const auto word = [&](uint64_t offset) {
        return runtimeAdapter->Kernel().Memory().Read<uint32_t>(memory->GetGpuAddress() + offset);
    };
    const auto set = [&](uint64_t offset, uint32_t value) {
        runtimeAdapter->Kernel().Memory().Write(memory->GetGpuAddress() + offset, value);
    };
    counters.LoadCounter(first, 1, 7, false);
    counters.LoadCounter(second, 2, 9, false);
    counters.LoadCounter(compute, 1, 11, true);
    const HwlCounterView* const graphicsViews[] = {&first, &second};
    const HwlCounterView* const computeViews[] = {&compute};
    counters.SaveAll(graphicsViews, computeViews);
    ASSERT_NE(counters.FenceBuffer(), nullptr);
    EXPECT_TRUE(counters.IsWaitPending());
    Run();
    EXPECT_EQ(word(0), 7u);
    EXPECT_EQ(word(16), 9u);
    EXPECT_EQ(word(32), 11u);

    set(0, 70);
    set(16, 90);
    set(32, 110);
    HwlCounterView* const graphicsRestored[] = {&first, &second};
    HwlCounterView* const computeRestored[] = {&compute};
    counters.RestoreAll(graphicsRestored, computeRestored);
    EXPECT_EQ(counters.FenceValue(), 0u);
    Run();
    set(0, 0);
    set(16, 0);
    set(32, 0);
    counters.SaveAll(graphicsViews, computeViews);
    Run();
    EXPECT_EQ(word(0), 70u);
    EXPECT_EQ(word(16), 90u);
    EXPECT_EQ(word(32), 110u);
}

// The counter of a view with one follows its binding: a start count is loaded where the view is bound, the counter
// is saved where the view leaves its slot, and a kept count comes back from the view's memory. While it is bound,
// every fresh chunk keeps room for its load.
TEST_P(ShaderStateTest, AViewsCounterFollowsItsBinding) {
    if (!device_->KeepsViewCounters()) {
        GTEST_SKIP() << "no view counters below interface level 11.0";
    }
    GpuMemoryPtr memory = test::AllocateMapped(*device_, 4096);
    ASSERT_NE(memory, nullptr);
    const HwlViewLevel level;
    HwlBufferUav view(*device_,
                      {.desc = {.dimension = HwlSurfaceDesc::Buffer}, .memory = memory.get(), .levels = {&level, 1}},
                      {.format = ddi::DxgiFormat::R32Uint, .elementCount = 16, .flags = HwlShaderViewDesc::kCounter});
    ASSERT_EQ(view.Build(), kOk);
    ASSERT_NE(view.CounterView(), nullptr);
    const uint64_t counterAddress = view.Counter()->GetGpuAddress();
    auto& gpuMemory = runtimeAdapter->Kernel().Memory();
    const HwlDevice::ReserveBucket room = device_->CounterLoadRoom();
    const HwlDevice::ReserveBucket empty = device_->Bucket(HwlDevice::ReserveFor::Counters);
    constexpr uint32_t kSlot = 3;

    const struct {
        const char* name;
        uint32_t startCount;
        uint32_t inMemory;
        uint32_t saved;
    } kCases[] = {
        {"a start count", 5, 0, 5},
        {"the count kept", HwlDevice::kKeepCount, 9, 9},
        {"a start count over what the memory holds", 12, 9, 12},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        gpuMemory.Write(counterAddress, c.inMemory);
        device_->CounterViewBound(nullptr, &view, kSlot, c.startCount, true);
        EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Counters).dwords, empty.dwords + room.dwords);
        EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Counters).allocations, empty.allocations + room.allocations);
        // Bound again with its count kept, the view loads nothing and takes no more room.
        device_->CounterViewBound(&view, &view, kSlot, HwlDevice::kKeepCount, true);
        EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Counters).dwords, empty.dwords + room.dwords);
        Run();
        gpuMemory.Write(counterAddress, 0u);
        device_->CounterViewLeaving(&view, nullptr, kSlot, true);
        Run();
        EXPECT_EQ(gpuMemory.Read<uint32_t>(counterAddress), c.saved);
        EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Counters).dwords, empty.dwords);
        EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Counters).allocations, empty.allocations);
    }
    // A slot that held no counter view gives back no room.
    device_->CounterViewLeaving(nullptr, nullptr, kSlot, true);
    EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Counters).dwords, empty.dwords);
}

TEST_P(ShaderStateTest, CountersAndChipIdentity) {
    CounterInfo info;
    device_->GetCounterInfo(info);
    EXPECT_EQ(info.lastDeviceCounter, 0x60000001u);
    uint32_t type = 0, active = 7, units = 0, unitsLength = 4;
    EXPECT_EQ(device_->CheckCounter(0x60000001, &type, &active, &units, &unitsLength), 1u);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(units, 1u);
    EXPECT_EQ(device_->CheckCounter(0x60000002, &type, &active, &units, &unitsLength), 0u);
    EXPECT_EQ(device_->CheckCounter(0x5FFFFFFF, &type, &active, &units, &unitsLength), 0u);

    HwlDevice::ChipIdentity identity{.familyCode = 0, .variant = 99};
    device_->FillChipIdentity(identity);
    const sim::AdapterModel& model = GetParam();
    EXPECT_EQ(identity.familyCode, model.family == 110   ? 12u
                                   : model.family == 120 ? 13u
                                   : model.family == 125 ? 14u
                                   : model.family == 130 ? 15u
                                                         : 16u);
    // F120R20 and F120R40 are listed, F130R20 and F135R1 too; F110R1 is the first family-110 range.
    const uint32_t expected = model.family == 110   ? 28u
                              : model.family == 120 ? (model.revision < 40 ? 33u : 38u)
                              : model.family == 125 ? 36u
                              : model.family == 130 ? 40u
                                                    : 42u;
    EXPECT_EQ(identity.variant, expected);
}

TEST_P(ShaderStateTest, TheFixedEstimateIgnoresWhatIsBoundAndTheCountedOneGrowsWithIt) {
    ChunkEstimate counted;
    device_->EstimateChunkSpace(0x1F, counted);
    ChunkEstimate graphicsOnly;
    device_->EstimateChunkSpace(0x3, graphicsOnly);
    EXPECT_GT(counted.allocations, graphicsOnly.allocations);
    device_->Bucket(HwlDevice::ReserveFor::Counters) = {.dwords = 13, .allocations = 6};
    ChunkEstimate withCounters;
    device_->EstimateChunkSpace(0x3, withCounters);
    EXPECT_EQ(withCounters.dwords, graphicsOnly.dwords + 13);
    EXPECT_EQ(withCounters.allocations, graphicsOnly.allocations + 6);
    // The queries alone reserve their own bucket and nothing of the state.
    device_->Bucket(HwlDevice::ReserveFor::Queries) = {.dwords = 9, .allocations = 3};
    ChunkEstimate queriesOnly;
    device_->EstimateChunkSpace(0x4, queriesOnly);
    EXPECT_EQ(queriesOnly.dwords, 9u);
    EXPECT_EQ(queriesOnly.allocations, 3u);
    EXPECT_EQ(queriesOnly.secondDwords + queriesOnly.thirdDwords, 0u);

    constexpr std::string_view kSpaceEstimateSetting = "3bcdc350d6de7b8370ad4121caec7228a29ba233";
    SetSetting("NUV", kSpaceEstimateSetting, "0");
    OpenHwl(GetParam());
    HwlDevice& fixed = HardwareOf(CreateDevice(kOk));
    SetSetting("NUV", kSpaceEstimateSetting, "1");
    ASSERT_EQ(fixed.ChipSettings().spaceEstimateMode, 0u);
    for (uint32_t groups : {0x1u, 0x4u, 0x1Fu}) {
        ChunkEstimate estimate;
        fixed.EstimateChunkSpace(groups, estimate);
        EXPECT_EQ(estimate.dwords, 1024u);
        EXPECT_EQ(estimate.allocations, 1024u);
    }
}

TEST_P(ShaderStateTest, FlushingNoCachesWritesNothing) {
    const uint32_t before = Written();
    EXPECT_EQ(device_->FlushCaches(0), kOk);
    EXPECT_EQ(Written(), before);
}

// Where the chip asks for it, every commit writes every stage again, also those whose keys did not change.
class AlwaysEmittingShaderStateTest : public ShaderStateTest {
protected:
    void SetUp() override {
        SetSetting("NUV", "c9851bee261ddbfa1d86ce5dcbdd87253135ba55", "1");
        ShaderStateTest::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(, AlwaysEmittingShaderStateTest, testing::Values(sim::kDefaultAdapter),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AlwaysEmittingShaderStateTest, EveryCommitWritesEveryStage) {
    ASSERT_TRUE(device_->ChipSettings().alwaysEmitShaders);
    BoundStages stages(*device_, kVertexShader, kPixelShader);
    ASSERT_TRUE(stages.Bind());
    device_->SetPrimitiveTopology(4);
    Draw();
    const HwlShaderState& state = *device_->ShaderState();
    ASSERT_TRUE(state.VertexObject() && state.PixelObject());
    device_->Primary().WriteShaderReg(packets::kVertexStage.programAddress, 0x1234);
    device_->Primary().WriteShaderReg(packets::kPixelStage.programAddress, 0x5678);
    // Only the topology changes, which by itself writes no stage.
    device_->SetPrimitiveTopology(5);
    Draw();
    EXPECT_EQ(Reg(packets::kVertexStage.programAddress), AddressWord(*state.VertexObject()->Code()));
    EXPECT_EQ(Reg(packets::kPixelStage.programAddress), AddressWord(*state.PixelObject()->CurrentCode()));
}

}  // namespace
}  // namespace yub
