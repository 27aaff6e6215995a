#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "driver/device/base/device_child_creation.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/state_objects.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/border_palette.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/draw_emitter.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/ring_pool.h"
#include "driver/hwl/state/sampler.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/table_rings.h"
#include "driver/hwl/state/view_images.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "platform/ddi/records/states.h"
#include "tests/driver/hwl/traced_device_fixture.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

using packets::Opcode;
using sim::DecodedPacket;
using test::Bodies;

constexpr uint32_t kContext = packets::kContextRegBase;
// Where the tests' vertex shader takes its first vertex and instance.
constexpr uint32_t kBaseVertexRegister = packets::kVertexStage.userData + 2;
constexpr uint32_t kStartInstanceRegister = packets::kVertexStage.userData + 3;
constexpr uint32_t kIndex16 = HwlInputAssembler::kIndexFormat16;
constexpr uint32_t kIndex32 = 42;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Descriptor-table kind codes.
constexpr uint32_t kVertexBuffers = HwlDescriptorTables::KindCode(1, 3);
constexpr uint32_t kVertexConstants = HwlDescriptorTables::KindCode(1, 0);
constexpr uint32_t kPixelSamplers = HwlDescriptorTables::KindCode(3, 2);
constexpr uint32_t kStreamOutTable = HwlDescriptorTables::kGlobalBit | 1;

class DrawStateTest : public test::HwlTracedDeviceTest {
protected:
    HwlDevice& Start(const sim::AdapterModel& model = sim::kDefaultAdapter) {
        OpenTraced(model);
        device_->ShaderState()->SetDrawRegisters(kBaseVertexRegister, kStartInstanceRegister);
        return *device_;
    }
    void TearDown() override {
        for (SamplerState* sampler : samplers_) {
            Delete(sampler);
        }
        HwlTracedDeviceTest::TearDown();
    }

    HwlSampler& MakeSampler(const SamplerDesc& desc) {
        SamplerState* made = CreateSamplerState(*device_, {.sampler = desc}, {});
        EXPECT_NE(made, nullptr);
        samplers_.push_back(made);
        return dynamic_cast<HwlSampler&>(*made);
    }

    // The context-register packets that wrote `offset`.
    static size_t ContextWrites(const std::vector<DecodedPacket>& trace, uint32_t offset) {
        size_t count = 0;
        for (const auto& body : Bodies(trace, Opcode::SetContextReg)) {
            count += body[0] == offset - kContext;
        }
        return count;
    }
    sc::BufferDescriptor TableEntry(uint32_t kindCode, uint32_t slot) const {
        const HwlDescriptorTables& tables = *device_->DescriptorTables();
        const std::optional<uint32_t> offset = tables.EntryOffset(kindCode, slot, 1);
        EXPECT_TRUE(offset.has_value());
        sc::BufferDescriptor entry;
        std::memcpy(entry.words.data(), tables.Shadow().data() + offset.value_or(0), sizeof(entry.words));
        return entry;
    }
    uint32_t ReadWord(uint64_t address) { return runtimeAdapter->Kernel().Memory().Read<uint32_t>(address); }

    std::vector<SamplerState*> samplers_;
};

class EachDeviceClass : public DrawStateTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, EachDeviceClass, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The state of each binding reaches the descriptor tables or the command processor's registers, and what a later
// chunk sets replaces it there while the rest stays.
TEST_P(EachDeviceClass, BoundStateAndDrawsReachTheCommandProcessorAcrossChunks) {
    HwlDevice& device = Start(GetParam());
    const HwlChipSettings& s = device.ChipSettings();
    GpuMemoryObject& indices = Allocate(0x1000);
    GpuMemoryObject& vertices = Allocate(0x1000);
    GpuMemoryObject& constants = Allocate(0x1000);
    GpuMemoryObject& streamOut = Allocate(0x1000);

    device.InitialState()->EmitStart();
    HwlInputAssembler& assembler = *device.InputAssembler();
    assembler.SetIndexBuffer(&indices, kIndex16, 0x20);
    assembler.SetVertexBuffer(&vertices, 0x40, 16, 0);
    assembler.WriteAllVertexBuffers();
    HwlConstantBuffers& constantBuffers = *device.ConstantBuffers();
    constantBuffers.SetBufferRange(1, 0, &constants, 0, 2, 4);
    constantBuffers.WriteAll();
    HwlStreamOutTargets& targets = *device.StreamOutTargets();
    targets.SetTarget(0, &streamOut, 0x800, 0);
    const uint32_t strides[] = {4, 0, 0, 0};
    targets.WriteAll(strides);
    SamplerDesc border{.addressModes = {4, 1, 1}, .borderColor = {0, 0, 0, 0.5f}, .maxLod = 15};
    HwlSampler& sampler = MakeSampler(border);
    device.DescriptorTables()->Write(kPixelSamplers, 3, 1, std::as_bytes(std::span(sampler.Words().words)));
    device.Palette()->EmitIfDirty();
    device.Draws().drawIndexedInstanced(device, 36, 2, 3, 5, 7);

    std::vector<DecodedPacket> trace = Run();
    EXPECT_EQ(Register(packets::kPrimitiveRestartIndex), 0xFFFFu);
    EXPECT_EQ(Register(kContext + 0x2B4), 0x800u / 4);
    EXPECT_EQ(Register(kContext + 0x092), static_cast<uint32_t>(streamOut.GetGpuAddress() >> 8));
    const uint64_t palette = device.Palette()->Buffer()->GetGpuAddress();
    EXPECT_EQ(Register(packets::kBorderPalette), static_cast<uint32_t>(palette >> 8));
    EXPECT_EQ(Register(device.Registers().paletteBase), static_cast<uint32_t>(palette >> 8));
    // The tessellation-factor ring keeps its own base register.
    EXPECT_NE(Register(device.Registers().tessFactorBase), static_cast<uint32_t>(palette >> 8));
    if (s.highAddressRegisters) {
        EXPECT_EQ(Register(packets::kBorderPalette + 1), static_cast<uint32_t>(palette >> 40) & 0xFF);
    }
    EXPECT_EQ(Register(kBaseVertexRegister), 5u);
    EXPECT_EQ(Register(kStartInstanceRegister), 7u);
    EXPECT_EQ(Register(packets::kViewportTransformControl), 1087u);
    EXPECT_EQ(Register(packets::kContextRegA100), 0xFFFFFFFFu);
    EXPECT_EQ(Register(packets::kRasterConfig), runtimeAdapter->Kernel().Gpus()[0].caps.configuration.rasterConfig);
    const auto draws = Bodies(trace, Opcode::DrawIndexOffset);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], (std::vector<uint32_t>{(0x1000 - 0x20) / 2 - 3, 3, 36, 0}));
    EXPECT_EQ(Bodies(trace, Opcode::NumInstances), (std::vector<std::vector<uint32_t>>{{2}}));

    // The descriptors that the shaders read.
    const sc::BufferDescriptor vertex = TableEntry(kVertexBuffers, 0);
    EXPECT_EQ(vertex.Address(), vertices.GetGpuAddress() + 0x40);
    EXPECT_EQ(vertex.Get(sc::buffer_field::kStride), 16u);
    EXPECT_EQ(vertex.Get(sc::buffer_field::kRecords), s.fetchOffsetAddressing ? 0x1000u - 0x40 : (0x1000u - 0x40) / 16);
    const sc::BufferDescriptor constant = TableEntry(kVertexConstants, 0);
    EXPECT_EQ(constant.Address(), constants.GetGpuAddress() + 32);
    EXPECT_EQ(constant.Get(sc::buffer_field::kRecords), s.IsGen130() ? 64u : 4u);
    EXPECT_EQ(TableEntry(kVertexConstants, 1).Address(), 0u);
    const sc::BufferDescriptor target = TableEntry(kStreamOutTable, 0);
    EXPECT_EQ(target.Address(), streamOut.GetGpuAddress());
    EXPECT_EQ(target.Get(sc::buffer_field::kStride), 16u);
    EXPECT_EQ(TableEntry(kStreamOutTable, 1).Address(), 0u);
    // Copied out, as the table rings take them into memory.
    GpuMemoryObject& ring = Allocate(0x1000);
    device.DescriptorTables()->CopyOut(kPixelSamplers, 3, 1, {&ring, 0x10});
    Run();
    for (uint32_t word = 0; word < 4; ++word) {
        EXPECT_EQ(ReadWord(ring.GetGpuAddress() + 0x10 + 4 * word), sampler.Words().words[word]) << word;
    }
    EXPECT_EQ(ReadWord(palette), 0u);
    EXPECT_EQ(ReadWord(palette + 12), std::bit_cast<uint32_t>(0.5f));

    // A new chunk: what it sets replaces the old values, what it leaves stays.
    assembler.SetIndexBuffer(&indices, kIndex32, 0);
    assembler.EmitIndexState();
    device.Draws().draw(device, 3, 9);
    trace = Run();
    EXPECT_EQ(Register(packets::kPrimitiveRestartIndex), 0xFFFFFFFFu);
    EXPECT_EQ(Register(kBaseVertexRegister), 9u);
    EXPECT_EQ(Register(kStartInstanceRegister), 0u);
    EXPECT_EQ(Register(kContext + 0x2B4), 0x800u / 4);
    EXPECT_EQ(Register(packets::kBorderPalette), static_cast<uint32_t>(palette >> 8));
    EXPECT_EQ(Bodies(trace, Opcode::DrawAuto), (std::vector<std::vector<uint32_t>>{{3, 2}}));
    EXPECT_EQ(ContextWrites(trace, packets::kPrimitiveRestartIndex), 1u);

    // The same format again leaves the restart index alone: the fresh chunk writes it once, as every chunk does.
    assembler.SetIndexBuffer(&indices, kIndex32, 0);
    assembler.EmitIndexState();
    EXPECT_EQ(ContextWrites(Run(), packets::kPrimitiveRestartIndex), 1u);
}

// A range of constants reaches no further than its memory: one that runs past the end is cut there, one that starts
// past it binds nothing but keeps the memory listed; the record count is in constants, or in bytes on the chips that
// count bytes.
TEST_F(DrawStateTest, AConstantRangeReachesNoFurtherThanItsMemory) {
    HwlDevice& device = Start();
    GpuMemoryObject& memory = Allocate(0x100);
    const uint64_t size = memory.GetSize();
    HwlConstantBuffers& buffers = *device.ConstantBuffers();
    const uint32_t pixel = ToUnderlying(DdiStage::Pixel);
    const uint32_t last = static_cast<uint32_t>(size / 16) - 4;
    buffers.SetBufferRange(pixel, 2, &memory, 0, last, 8);
    const HwlConstantBuffers::Record& cut = buffers.At(pixel, 2);
    EXPECT_EQ(cut.allocation, &memory);
    EXPECT_EQ(cut.address, memory.GetGpuAddress() + 16 * last);
    EXPECT_EQ(cut.size, 64u);
    EXPECT_EQ(cut.descriptor.Get(sc::buffer_field::kRecords), device.ChipSettings().IsGen130() ? 64u : 4u);

    buffers.SetBufferRange(pixel, 2, &memory, 0, static_cast<uint32_t>(size / 16) + 1, 1);
    const HwlConstantBuffers::Record& beyond = buffers.At(pixel, 2);
    EXPECT_EQ(beyond.allocation, &memory);
    EXPECT_EQ(beyond.address, 0u);
    EXPECT_EQ(beyond.size, 0u);
    EXPECT_EQ(beyond.descriptor.Get(sc::buffer_field::kRecords), 0u);

    buffers.SetBufferRange(pixel, 2, nullptr, 0, 0, 1);
    EXPECT_EQ(buffers.At(pixel, 2).allocation, nullptr);
}

// The count that stream output wrote is kept in the buffer's last eight bytes; appending continues from it, and a
// draw from stream output takes it.
TEST_F(DrawStateTest, StreamOutputKeepsItsFilledSizeInsideTheBuffer) {
    HwlDevice& device = Start();
    GpuMemoryObject& buffer = Allocate(0x400);
    const uint64_t filledSize = buffer.GetGpuAddress() + 0x400 - 8;
    HwlStreamOutTargets& targets = *device.StreamOutTargets();

    targets.SetTarget(1, &buffer, 0x300, 0x40);
    targets.UnbindTarget(1);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x10u);
    EXPECT_EQ(targets.At(1).buffer, nullptr);

    runtimeAdapter->Kernel().Memory().Write(filledSize, uint32_t{0x2C});
    targets.SetTarget(1, &buffer, 0x300, HwlStreamOutTargets::kAppend);
    targets.UnbindTarget(1);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x2Cu);

    device.InputAssembler()->SetVertexBuffer(&buffer, 0x20, 12, 0);
    device.Draws().drawAuto(device);
    const std::vector<DecodedPacket> trace = Run();
    EXPECT_EQ(Register(kContext + 0x2CB), 0x2Cu);
    EXPECT_EQ(Register(kContext + 0x2CA), 0x20u / 4);
    EXPECT_EQ(Register(kContext + 0x2CC), 12u / 4);
    EXPECT_EQ(Bodies(trace, Opcode::DrawAuto), (std::vector<std::vector<uint32_t>>{{0, 0x42}}));
    // The instance count of the draw comes before the stream-output source.
    const auto instances = std::ranges::find(trace, Opcode::NumInstances, &DecodedPacket::opcode);
    const auto source = std::ranges::find_if(trace, [](const DecodedPacket& packet) {
        return packet.opcode == Opcode::SetContextReg && packet.body[0] == 0x2CA;
    });
    EXPECT_LT(instances, source);

    // Clearing a target empties its descriptor and size but leaves its binding.
    targets.SetTarget(2, &buffer, 0x100, 0);
    targets.ClearTarget(2);
    Run();
    EXPECT_EQ(targets.At(2).buffer, &buffer);
    EXPECT_EQ(Register(kContext + 0x2BC), 0u);
    EXPECT_EQ(Register(kContext + 0x07E), static_cast<uint32_t>(buffer.GetGpuAddress() >> 8));
}

// A chunk that ends saves the filled size of every bound stream-output target, and the next chunk loads it again,
// so that stream output goes on across chunks where it stopped.
TEST_F(DrawStateTest, StreamOutputCarriesItsFilledSizeAcrossChunks) {
    HwlDevice& device = Start();
    GpuMemoryObject& buffer = Allocate(0x400);
    const uint64_t filledSize = buffer.GetGpuAddress() + 0x400 - 8;
    HwlStreamOutTargets& targets = *device.StreamOutTargets();
    targets.SetTarget(0, &buffer, 0x300, 0x40);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x10u);
    // What the next chunk starts from is what the memory holds when it begins.
    runtimeAdapter->Kernel().Memory().Write(filledSize, uint32_t{0x2C});
    device.Primary().EmitPendingState(0, 0, 0);
    targets.UnbindTarget(0);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x2Cu);
}

// A fresh chunk programs the index buffer again, with its type and size, and lists the vertex buffers once more.
TEST_F(DrawStateTest, AFreshChunkProgramsTheIndexBufferAgain) {
    HwlDevice& device = Start();
    GpuMemoryObject& indices = Allocate(0x100);
    device.InputAssembler()->SetIndexBuffer(&indices, HwlInputAssembler::kIndexFormat16, 0x10);
    Run();
    device.Primary().EmitPendingState(0, 0, 0);
    const std::vector<DecodedPacket> trace = Run();
    const std::vector<std::vector<uint32_t>> bases = Bodies(trace, Opcode::IndexBase);
    ASSERT_EQ(bases.size(), 1u);
    const auto base = packets::ReadBody<Opcode::IndexBase>(bases[0]);
    EXPECT_EQ(base.addressLow | uint64_t{base.addressHigh} << 32, indices.GetGpuAddress() + 0x10);
    const std::vector<std::vector<uint32_t>> types = Bodies(trace, Opcode::IndexType);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0][0], 0u);
    const std::vector<std::vector<uint32_t>> sizes = Bodies(trace, Opcode::IndexBufferSize);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0][0], (0x100u - 0x10u) / 2);
}

// A command buffer's first chunk starts its registers afresh: the context control names the groups that the shadow
// keeps, the shadow's reloads follow, then the start sequence. A later chunk of the buffer writes no start sequence
// and takes the registers back from the shadow, which holds what the last chunk left in them.
TEST_P(EachDeviceClass, AChunkBeginsWithTheShadowsReloadsAndTheStartSequence) {
    HwlDevice& device = Start(GetParam());
    const HwlRegisterShadow& shadow = *device.RegisterShadow();
    ASSERT_NE(shadow.Features(), 0u);
    Run();
    ASSERT_EQ(device.Primary().Reset(), kOk);
    device.Primary().EmitPendingState(0, 0, 0);
    const std::vector<DecodedPacket> first = Run();
    // The reloads: the config registers (or the user-config ones after a flush) from the first two regions, the
    // context registers, the graphics stages' shader registers, then the compute stage's.
    const auto reloads = [&](const std::vector<DecodedPacket>& trace) {
        std::vector<std::pair<Opcode, uint64_t>> found;
        for (const DecodedPacket& packet : trace) {
            if (packet.opcode == Opcode::ReloadRegisters || packet.opcode == Opcode::LoadContextRegisters ||
                packet.opcode == Opcode::LoadShaderRegisters) {
                found.emplace_back(packet.opcode, packet.body[0] | uint64_t{packet.body[1] & 0xFFFF} << 32);
            }
        }
        return found;
    };
    const uint64_t base = shadow.Buffer()->GetGpuAddress();
    const HwlRegisterShadow::Region configRegion = shadow.Features() & HwlRegisterShadow::Config
                                                       ? HwlRegisterShadow::kConfigRegion
                                                       : HwlRegisterShadow::kUConfigRegion;
    const std::vector<std::pair<Opcode, uint64_t>> expected = {
        {Opcode::ReloadRegisters, base + shadow.RegionOffset(configRegion)},
        {Opcode::LoadContextRegisters, base + shadow.RegionOffset(HwlRegisterShadow::kContextRegion)},
        {Opcode::LoadShaderRegisters, base + shadow.RegionOffset(HwlRegisterShadow::kShaderRegion)},
        {Opcode::LoadShaderRegisters, base + shadow.RegionOffset(HwlRegisterShadow::kShaderRegion)}};
    EXPECT_EQ(reloads(first), expected);
    ASSERT_FALSE(first.empty());
    const auto control = [](const std::vector<DecodedPacket>& trace) {
        const auto bodies = Bodies(trace, Opcode::ContextControl);
        return bodies.empty() ? std::vector<uint32_t>{} : bodies[0];
    };
    const uint32_t groups = shadow.Features();
    EXPECT_EQ(control(first), (std::vector<uint32_t>{1u << 31 | groups, 1u << 31 | groups}));
    // The start sequence: its first register, the cleared one and the clip rule, after the last reload.
    const auto lastReload = std::find_if(first.rbegin(), first.rend(), [](const DecodedPacket& packet) {
        return packet.opcode == Opcode::LoadShaderRegisters;
    });
    const std::vector<DecodedPacket> afterReloads(lastReload.base(), first.end());
    EXPECT_EQ(ContextWrites(afterReloads, packets::kContextRegA080), 1u);
    EXPECT_EQ(ContextWrites(afterReloads, packets::kDrawClearedRegister), 1u);
    EXPECT_EQ(ContextWrites(afterReloads, packets::kClipRule), 1u);
    EXPECT_EQ(Register(packets::kClipRule), 0xFFFFu);
    EXPECT_EQ(Register(packets::kContextRegA2F9), packets::kContextRegA2F9Start);

    // A value that the next chunk must find again.
    device.Primary().WriteContextReg(packets::kClipRule, 0x1234);
    Run();
    device.Primary().EmitPendingState(0, 0, 0);
    const std::vector<DecodedPacket> next = Run();
    EXPECT_EQ(control(next), (std::vector<uint32_t>{groups, 1u << 31 | groups}));
    EXPECT_EQ(ContextWrites(next, packets::kContextRegA080), 0u);
    EXPECT_EQ(ContextWrites(next, packets::kClipRule), 0u);
    EXPECT_EQ(reloads(next), expected);
    EXPECT_EQ(Register(packets::kClipRule), 0x1234u);
    // What the shadow's context region holds of the register.
    EXPECT_EQ(
        ReadWord(base + shadow.RegionOffset(HwlRegisterShadow::kContextRegion) + (packets::kClipRule - kContext) * 4),
        0x1234u);
}

// Without a shadow of the registers a fresh chunk writes the bound state again: the viewports and the output control
// among it.
TEST_F(DrawStateTest, WithoutARegisterShadowAFreshChunkWritesTheBoundStateAgain) {
    constexpr std::string_view kRegisterShadowMode = "2d7c2c560115342b47ac6b56fd7505d36648b139";
    SetSetting("NUV", kRegisterShadowMode, "1");
    HwlDevice& device = Start();
    SetSetting("NUV", kRegisterShadowMode, "0");
    ASSERT_EQ(device.ChipSettings().registerShadowMode, 1u);
    Run();
    device.Primary().EmitPendingState(0, 0, 0);
    const std::vector<DecodedPacket> trace = Run();
    EXPECT_EQ(ContextWrites(trace, packets::kViewportTransforms), 1u);
    EXPECT_EQ(ContextWrites(trace, packets::kModeControl), 1u);
}

// Binding a geometry stage of other strides rewrites the descriptors of the bound stream-output targets, and
// leaves their offsets where they are.
TEST_F(DrawStateTest, AGeometryStageOfOtherStridesRewritesTheStreamOutputDescriptors) {
    constexpr std::string_view kGeometryShader = R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_inputprimitive triangle
        dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3
        mov o0.xyzw, v[0][0].xyzw; emit; mov o0.xyzw, v[1][0].xyzw; emit; mov o0.xyzw, v[2][0].xyzw; emit)";
    HwlDevice& device = Start();
    // The stage takes its declaration when its program is translated.
    bool& translate = device.GetAdapter().Chip().Settings().translateShadersAtCreation;
    translate = true;
    GpuMemoryObject& buffer = Allocate(0x400);
    const uint64_t filledSize = buffer.GetGpuAddress() + 0x400 - 8;
    device.StreamOutTargets()->SetTarget(0, &buffer, 0x300, 0x40);
    const std::vector<uint32_t> program = dxbc::Assemble(kGeometryShader);
    const StreamOutputDesc::StreamEntry entries[] = {{.stream = 0, .slot = 0, .registerWord = 0, .mask = 0xF}};
    std::vector<StreamOutputShader*> shaders;
    for (const uint32_t stride : {16u, 32u}) {
        StreamOutputDesc declaration = {.entryCount = 1, .strides = {stride, 0, 0, 0}, .strideCount = 1};
        declaration.streamEntries = entries;
        StreamOutputShader* shader =
            CreateStreamOutputShader(device, {.program = program.data()}, &declaration, RuntimeObjectHandle{});
        ASSERT_NE(shader, nullptr);
        shaders.push_back(shader);
        ASSERT_NE(HardwareStageOf(shader), nullptr);
        ASSERT_NE(HardwareStageOf(shader)->StreamOut(), nullptr);
        device.BindShaderStage(DdiStage::Geometry, HardwareStageOf(shader));
        device.ValidateState();
        EXPECT_EQ(TableEntry(kStreamOutTable, 0).Get(sc::buffer_field::kStride), stride);
    }
    device.StreamOutTargets()->UnbindTarget(0);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x10u);
    device.BindShaderStage(DdiStage::Geometry, nullptr);
    for (StreamOutputShader* shader : shaders) {
        shader->Destroy();
    }
    translate = false;
}

TEST_F(DrawStateTest, DrawsWithoutWorkOrPastTheirArgumentsWriteNothing) {
    HwlDevice& device = Start();
    GpuMemoryObject& arguments = Allocate(256);
    Run();
    device.Draws().draw(device, 0, 4);
    device.Draws().drawInstanced(device, 3, 0, 0, 0);
    device.Draws().drawIndexedInstanced(device, 0, 1, 0, 0, 0);
    device.Draws().drawInstancedIndirect(device, &arguments, 256 - 15);
    device.Draws().drawIndexedInstancedIndirect(device, &arguments, 256 - 19);
    EXPECT_EQ(device.Draws().dispatchIndirect(device, &arguments, 256 - 11), 256u + 1);
    std::vector<DecodedPacket> trace = Run();
    for (Opcode opcode : {Opcode::DrawAuto, Opcode::DrawIndexOffset, Opcode::DrawIndirect, Opcode::DrawIndexIndirect,
                          Opcode::DispatchIndirect, Opcode::NumInstances}) {
        EXPECT_TRUE(Bodies(trace, opcode).empty()) << ToUnderlying(opcode);
    }

    device.Draws().drawInstancedIndirect(device, &arguments, 256 - 16);
    device.Draws().drawIndexedInstancedIndirect(device, &arguments, 256 - 20);
    trace = Run();
    EXPECT_EQ(Bodies(trace, Opcode::DrawIndirect),
              (std::vector<std::vector<uint32_t>>{{256 - 16, kBaseVertexRegister - packets::kShaderRegBase,
                                                   kStartInstanceRegister - packets::kShaderRegBase, 2}}));
    EXPECT_EQ(Bodies(trace, Opcode::DrawIndexIndirect).size(), 1u);
    EXPECT_EQ(Bodies(trace, Opcode::SetBase).size(), 2u);
    // The instance count goes first, then the base of the arguments, then the draw.
    std::vector<Opcode> order;
    for (const DecodedPacket& packet : trace) {
        if (packet.opcode == Opcode::NumInstances || packet.opcode == Opcode::SetBase ||
            packet.opcode == Opcode::DrawIndirect || packet.opcode == Opcode::DrawIndexIndirect) {
            order.push_back(packet.opcode);
        }
    }
    EXPECT_EQ(order, (std::vector<Opcode>{Opcode::NumInstances, Opcode::SetBase, Opcode::DrawIndirect,
                                          Opcode::NumInstances, Opcode::SetBase, Opcode::DrawIndexIndirect}));
}

// State set between draws reaches the registers with the next draw, and the draw after it writes it no more.
TEST_F(DrawStateTest, ADrawWritesTheStateThatChangedBeforeIt) {
    HwlDevice& device = Start();
    device.InitialState()->EmitStart();
    const HwlViewport viewports[] = {{.x = 0, .y = 0, .width = 10, .height = 20}};
    device.SetViewports(0, viewports);
    const HwlRect first[] = {{.left = 2, .top = 3, .right = 100, .bottom = 8}};
    device.SetScissorRects(0, first);
    device.Draws().draw(device, 3, 0);
    Run();
    EXPECT_EQ(Register(packets::kViewportScissors), 2u | 3u << 16 | HwlScissorImage::kTopLeftFlag);
    EXPECT_EQ(Register(packets::kViewportScissors + 1), 10u | 8u << 16);

    const HwlRect second[] = {{.left = 4, .top = 5, .right = 6, .bottom = 7}};
    device.SetScissorRects(0, second);
    device.Draws().draw(device, 3, 0);
    EXPECT_EQ(ContextWrites(Run(), packets::kViewportScissors), 1u);
    EXPECT_EQ(Register(packets::kViewportScissors), 4u | 5u << 16 | HwlScissorImage::kTopLeftFlag);
    EXPECT_EQ(Register(packets::kViewportScissors + 1), 6u | 7u << 16);
    EXPECT_FALSE(device.HasChangedState());

    device.Draws().draw(device, 3, 0);
    EXPECT_EQ(ContextWrites(Run(), packets::kViewportScissors), 0u);
}

// A bound rasterizer state decides whether the scissor rectangles clip: without its scissor switch the viewport's own
// rectangle goes out, with it the rectangle clipped by the scissor.
TEST_F(DrawStateTest, TheRasterizerStatesScissorSwitchChoosesTheClippedRectangles) {
    HwlDevice& device = Start();
    device.InitialState()->EmitStart();
    const HwlViewport viewports[] = {{.x = 0, .y = 0, .width = 10, .height = 20}};
    device.SetViewports(0, viewports);
    const HwlRect scissor[] = {{.left = 2, .top = 3, .right = 100, .bottom = 8}};
    HwlRasterizerState unclipped(device);
    unclipped.Init({.flags = HwlRasterizerState::DepthClip});
    HwlRasterizerState clipped(device);
    clipped.Init({.flags = HwlRasterizerState::DepthClip | HwlRasterizerState::ScissorEnable});
    const std::pair<HwlRasterizerState*, std::array<uint32_t, 2>> cases[] = {
        {&unclipped, {HwlScissorImage::kTopLeftFlag, 10u | 20u << 16}},
        {&clipped, {2u | 3u << 16 | HwlScissorImage::kTopLeftFlag, 10u | 8u << 16}},
        {&unclipped, {HwlScissorImage::kTopLeftFlag, 10u | 20u << 16}},
    };
    for (const auto& [rasterizer, corners] : cases) {
        device.BindRasterizerState(rasterizer);
        // Setting the rectangles again leaves the switch to the rasterizer state.
        device.SetScissorRects(0, scissor);
        device.Draws().draw(device, 3, 0);
        Run();
        EXPECT_EQ(Register(packets::kViewportScissors), corners[0]) << (rasterizer == &clipped);
        EXPECT_EQ(Register(packets::kViewportScissors + 1), corners[1]) << (rasterizer == &clipped);
    }
    device.BindRasterizerState(nullptr);
}

// The multisample writes leave the occlusion counting as their caller asked; the next validation that writes neither
// targets nor samples brings it back in line with the open occlusion queries, and writes it once.
TEST_F(DrawStateTest, AValidationBringsTheOcclusionCountingInLineWithTheOpenQueries) {
    HwlDevice& device = Start();
    device.InitialState()->EmitStart();
    const HwlViewport viewports[] = {{.x = 0, .y = 0, .width = 10, .height = 20}};
    struct Case {
        const char* path;
        void (*dirty)(HwlDevice&, std::span<const HwlViewport>);
        bool full;
    };
    const Case cases[] = {
        {"light", [](HwlDevice&, std::span<const HwlViewport>) {}, false},
        {"full", [](HwlDevice& device, std::span<const HwlViewport> v) { device.SetViewports(0, v); }, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device.ActiveOcclusionQueries(), 0u);
        device.WriteMsaaState(4, 0, true);
        Run();
        ASSERT_EQ(Register(packets::kCountControl).value_or(0) & 2u, 2u) << c.path;
        c.dirty(device, std::span(viewports));
        ASSERT_EQ((device.DirtyWord() & ~dirty::kLightFirst) != 0, c.full) << c.path;
        device.ValidateState();
        EXPECT_EQ(ContextWrites(Run(), packets::kCountControl), 1u) << c.path;
        EXPECT_EQ(Register(packets::kCountControl).value_or(2) & 2u, 0u) << c.path;
        device.ValidateState();
        EXPECT_EQ(ContextWrites(Run(), packets::kCountControl), 0u) << c.path;
    }
    // With a query open, the counting stays on.
    device.CountOcclusionQuery(true);
    device.WriteMsaaState(4, 0, false);
    Run();
    device.ValidateState();
    EXPECT_EQ(ContextWrites(Run(), packets::kCountControl), 1u);
    EXPECT_EQ(Register(packets::kCountControl).value_or(0) & 2u, 2u);
    device.CountOcclusionQuery(false);
}

// On a chip of four engines the multi-instance register follows the draws, and is written only when it changes.
TEST_F(DrawStateTest, TheMultiInstanceRegisterIsWrittenWhenItsValueChanges) {
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    ASSERT_EQ(device.ChipSettings().engineCount, 4u);
    ASSERT_EQ(device.ChipSettings().engineSwitchMode, HwlChipSettings::kMultiInstanceSmallIndexedDraws);
    Run();
    // Mode 2 sets it for indexed draws small enough for the limit only: a plain draw clears it once.
    device.Draws().draw(device, 3, 0);
    device.Draws().draw(device, 6, 0);
    std::vector<DecodedPacket> trace = Run();
    EXPECT_EQ(ContextWrites(trace, packets::kPrimitiveRestartEnable), 1u);
    EXPECT_EQ(Register(packets::kPrimitiveRestartEnable), 0u);
    EXPECT_EQ(device.DrawEmitter()->InstanceFlag() & 1, 0u);
    device.Draws().drawIndexed(device, 0, 0, 0);
    device.Draws().draw(device, 3, 0);
    EXPECT_EQ(ContextWrites(Run(), packets::kPrimitiveRestartEnable), 0u);
}

// Mode 2 spreads an indexed draw over the engines only while its vertices of all instances stay within twice the
// primitive group that the draw-time validation tracks.
TEST_F(DrawStateTest, ModeTwoHoldsIndexedDrawsAgainstTheTrackedPrimitiveGroup) {
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    ASSERT_EQ(device.ChipSettings().engineSwitchMode, HwlChipSettings::kMultiInstanceSmallIndexedDraws);
    device.SetPrimitiveTopology(4);
    device.ValidateState();
    Run();
    const uint32_t limit = device.ShaderState()->TrackedLimit();
    ASSERT_EQ(limit, device.ChipSettings().primitiveGroupSize - 1);
    struct Case {
        uint32_t indices;
        uint32_t instances;
        uint32_t flag;
    };
    for (const Case& c : {Case{2 * limit, 1, 1}, Case{limit, 3, 0}, Case{limit, 2, 1}, Case{2 * limit + 1, 1, 0}}) {
        device.Draws().drawIndexedInstanced(device, c.indices, c.instances, 0, 0, 0);
        Run();
        EXPECT_EQ(device.DrawEmitter()->InstanceFlag() & 1, c.flag) << c.indices << " x " << c.instances;
    }
}

// Where the chip holds draws against the limit, the count of one instance is what is held, whatever the instances.
TEST_F(DrawStateTest, TheLimitCheckHoldsTheCountOfOneInstance) {
    HwlDevice& device = Start(sim::kAdapterModels[3]);
    // A plain draw leaves the register clear on this chip's engine mode: only the limit sets it.
    ASSERT_NE(device.ChipSettings().engineSwitchMode, HwlChipSettings::kMultiInstanceEveryDraw);
    device.SetPrimitiveTopology(4);
    device.ValidateState();
    Run();
    const uint32_t limit = device.ShaderState()->TrackedLimit();
    ASSERT_GT(limit, 0u);
    struct Case {
        uint32_t vertices;
        uint32_t instances;
        uint32_t flag;
    };
    for (const Case& c : {Case{limit, 3, 1}, Case{limit + 1, 1, 0}, Case{1, 2 * limit, 1}}) {
        device.Draws().drawInstanced(device, c.vertices, c.instances, 0, 0);
        Run();
        EXPECT_EQ(device.DrawEmitter()->InstanceFlag() & 1, c.flag) << c.vertices << " x " << c.instances;
    }
}

TEST_F(DrawStateTest, TheDriversOwnDispatchesFlushBeforeTheyStart) {
    HwlDevice& device = Start();
    GpuMemoryObject& arguments = Allocate(64);
    runtimeAdapter->Kernel().Memory().WriteBytes(arguments.GetGpuAddress(), std::array<uint8_t, 64>{}.data(), 64);
    // The start sequence sets the first group of dispatches.
    device.InitialState()->EmitStart();
    Run();
    device.Draws().dispatchForced(device, 0, 0, 0);
    EXPECT_EQ(device.Draws().dispatchIndirectForced(device, &arguments, 53), 65u);
    EXPECT_EQ(device.Draws().dispatchIndirectForced(device, &arguments, 52), 0u);
    std::vector<DecodedPacket> trace = Run();
    auto syncs = Bodies(trace, Opcode::SurfaceSync);
    std::erase_if(syncs, [](const auto& body) { return body[0] != (1u << 31 | 0x8400000); });
    EXPECT_EQ(syncs.size(), 2u);
    EXPECT_EQ(Bodies(trace, Opcode::Dispatch).size(), 1u);
    EXPECT_EQ(Bodies(trace, Opcode::DispatchIndirect), (std::vector<std::vector<uint32_t>>{{52, 1}}));
}

// The samplers of the latest generation run in the compatibility mode unless a creation flag of the device says no.
TEST_F(DrawStateTest, ACreationFlagTurnsTheSamplersCompatibilityModeOff) {
    Start();
    EXPECT_TRUE(MakeSampler({}).Words().Get(sc::sampler_field::kCompatibilityMode));
    device_ = &HardwareOf(CreateDevice(kOk, ddi::kInterfaceVersion12, 1u << 20));
    EXPECT_FALSE(MakeSampler({}).Words().Get(sc::sampler_field::kCompatibilityMode));
}

TEST_F(DrawStateTest, SamplerWordsFollowTheDescription) {
    Start();
    using namespace sc::sampler_field;
    constexpr uint32_t kAnisotropicLinear = 0x55;
    struct Case {
        uint32_t filter;
        uint32_t maxAnisotropy;
        float bias;
        float minLod;
        uint32_t anisotropy;
        int32_t biasField;
        uint32_t minLodField;
    };
    for (const Case c :
         {Case{kAnisotropicLinear, 17, 0, 0, 0, 0, 0}, Case{kAnisotropicLinear, 16, -40, 100, 4, -8192, 4095},
          Case{kAnisotropicLinear, 2, 40, 1.5f, 1, 8191, 384}, Case{0x15, 16, kNaN, kNaN, 0, 0, 0},
          Case{kAnisotropicLinear, 7, -0.5f, -3, 2, -128, 0}}) {
        const HwlSampler& sampler = MakeSampler({.filter = c.filter,
                                                 .addressModes = {1, 2, 5},
                                                 .mipBias = c.bias,
                                                 .maxAnisotropy = c.maxAnisotropy,
                                                 .comparison = 3,
                                                 .minLod = c.minLod,
                                                 .maxLod = 1000});
        const sc::SamplerDescriptor& w = sampler.Words();
        EXPECT_EQ(w.Get(kMaxAnisotropy), c.anisotropy) << c.maxAnisotropy;
        EXPECT_EQ(w.Get(kLodBias), c.biasField) << c.bias;
        EXPECT_EQ(w.words[2] & 0x3FFF, static_cast<uint32_t>(c.biasField) & 0x3FFF) << c.bias;
        EXPECT_EQ(w.Get(kMinLod), c.minLodField) << c.minLod;
        EXPECT_EQ(w.Get(kMaxLod), 4095u);
        EXPECT_EQ(w.Get(kAddressU), sc::HwAddressMode::Wrap);
        EXPECT_EQ(w.Get(kAddressV), sc::HwAddressMode::Mirror);
        EXPECT_EQ(w.Get(kAddressW), sc::HwAddressMode::MirrorOnce);
        EXPECT_EQ(w.Get(kCompareFunc), sc::HwCompareFunc::Equal);
        EXPECT_EQ(w.Get(kAnisotropyThreshold), c.anisotropy >> 1);
        EXPECT_EQ(w.Get(kMipPerformance), c.anisotropy + 6);
        EXPECT_EQ(w.Get(kPrecisionControls), 7u);
        const bool anisotropic = c.filter == kAnisotropicLinear;
        EXPECT_EQ(w.Get(kMagFilter), anisotropic ? sc::HwFilter::AnisotropicLinear : sc::HwFilter::Linear);
        EXPECT_EQ(w.Get(kMipFilter), sc::HwMipFilter::Linear);
    }
    // Reductions; a comparison leaves the bits as they were.
    SamplerDesc desc{.filter = 0x100 | 0x14};
    HwlSampler& sampler = MakeSampler(desc);
    EXPECT_EQ(sampler.Words().Get(kReduction), sc::HwFilterReduction::Minimum);
    EXPECT_EQ(sampler.Words().Get(kMinFilter), sc::HwFilter::Linear);
    EXPECT_EQ(sampler.Words().Get(kMipFilter), sc::HwMipFilter::Point);
    ASSERT_EQ(sampler.Init({.sampler = {.filter = 0x80}}, {}), kOk);
    EXPECT_EQ(sampler.Words().Get(kReduction), sc::HwFilterReduction::Minimum);
    ASSERT_EQ(sampler.Init({.sampler = {.filter = 0x180}}, {}), kOk);
    EXPECT_EQ(sampler.Words().Get(kReduction), sc::HwFilterReduction::Maximum);

    // The device's LOD bias adds to the sampler's.
    device_->SetLodBias(1.25f);
    sampler.RebuildLodBias();
    EXPECT_EQ(sampler.Words().Get(kLodBias), 320);
    std::array<std::byte, 32> copy{};
    copy.fill(std::byte{0xEE});
    sampler.CopyDescriptor(copy);
    EXPECT_EQ(std::memcmp(copy.data(), sampler.Words().words.data(), 16), 0);
    EXPECT_EQ(copy[16], std::byte{0xEE});
}

TEST_F(DrawStateTest, BorderColoursTakePaletteEntriesOnlyWhenTheyAreNotBuiltIn) {
    Start();
    using namespace sc::sampler_field;
    using sc::HwBorderColorType;
    struct Case {
        std::array<float, 4> color;
        HwBorderColorType type;
        uint32_t used;
    };
    for (const Case c :
         {Case{{1, 1, 1, 1}, HwBorderColorType::OpaqueWhite, 0}, Case{{0, 0, 0, 1}, HwBorderColorType::OpaqueBlack, 0},
          Case{{0, 0, 0, 0}, HwBorderColorType::TransparentBlack, 0},
          Case{{kNaN, kNaN, kNaN, kNaN}, HwBorderColorType::Palette, 1},
          Case{{0, 0, 0, 0.5f}, HwBorderColorType::Palette, 2}, Case{{0, 0, 0, 0.5f}, HwBorderColorType::Palette, 3}}) {
        const HwlSampler& sampler = MakeSampler({.addressModes = {1, 4, 1}, .borderColor = c.color});
        EXPECT_EQ(sampler.Words().Get(kBorderColorType), c.type);
        EXPECT_EQ(device_->Palette()->Used(), c.used);
        if (c.type == HwBorderColorType::Palette) {
            EXPECT_EQ(sampler.Words().Get(kBorderColorIndex), c.used - 1);
        }
    }
    // Without a border address mode the border word is not touched.
    EXPECT_EQ(MakeSampler({.borderColor = {0, 0, 0, 0.25f}}).Words().words[3], 0u);
    // A sampler that shares another's colour takes its entry.
    HwlSampler& shared = dynamic_cast<HwlSampler&>(*samplers_[4]);
    HwlSampler& sharing = MakeSampler({});
    sharing.ShareBorderWith(&shared);
    ASSERT_EQ(sharing.Init({.sampler = {.addressModes = {4, 4, 4}, .borderColor = {0.5f, 0, 0, 1}}}, {}), kOk);
    EXPECT_EQ(sharing.Words().Get(kBorderColorIndex), 1u);
    EXPECT_EQ(device_->Palette()->Used(), 3u);

    // A full palette gives opaque black.
    BorderPalette& palette = *device_->Palette();
    while (palette.Used() < palette.Capacity()) {
        ASSERT_NE(palette.AddColor({0.25f, 0, 0, 0}), BorderPalette::kNoEntry);
    }
    EXPECT_EQ(palette.AddColor({0.25f, 0, 0, 0}), BorderPalette::kNoEntry);
    EXPECT_EQ(MakeSampler({.addressModes = {4, 1, 1}, .borderColor = {0.75f, 0, 0, 0}}).Words().Get(kBorderColorType),
              HwBorderColorType::OpaqueBlack);

    // The black-border copy leaves the sampler's own words.
    const HwlSampler& custom = dynamic_cast<const HwlSampler&>(*samplers_[4]);
    custom.WriteWithBlackBorder(5);
    const HwlDescriptorTables& tables = *device_->DescriptorTables();
    sc::SamplerDescriptor written;
    std::memcpy(written.words.data(),
                tables.Shadow().data() + *tables.EntryOffset(HwlDescriptorTables::KindCode(0, 2), 5, 1), 16);
    EXPECT_EQ(written.Get(kBorderColorType), HwBorderColorType::OpaqueBlack);
    EXPECT_EQ(written.Get(kBorderColorIndex), 0u);
    EXPECT_EQ(written.words[0], custom.Words().words[0]);
    EXPECT_EQ(custom.Words().Get(kBorderColorType), HwBorderColorType::Palette);
}

// Compact image descriptors shrink the slots to 28 bytes; the regions follow one another with the slots of
// second descriptors between the pixel and compute stages and between the compute and global kinds.
TEST_F(DrawStateTest, TheDescriptorLayoutFollowsTheSlotSizeAndTheSecondDescriptors) {
    // Readable compression keeps the full-size descriptors.
    SetSetting("ZUF", "862d6414129e7cefadeed2ae91d7a5f12a9820b8", "0");
    SetSetting("NUV", "4d14c641265fd3354cd9a5851ce3d027f2a03bc8", "8");
    Start(sim::kAdapterModels[2]);
    const HwlDescriptorTables& tables = *device_->DescriptorTables();
    ASSERT_TRUE(device_->ChipSettings().compactImageDescriptors);
    const uint32_t compute = 3392 + 640 * 28 + 8 * 28;
    const uint32_t global = compute + 576 + 128 * 28 + 8 * 28;
    struct Case {
        uint32_t stage, kind, offset;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{1, 2, 3904}, Case{1, 3, 576 + 128 * 28}, Case{4, 2, 1408 + 256 * 28},
                          Case{2, 0, 2240 + 384 * 28}, Case{3, 4, 3392 + 640 * 28}, Case{0, 0, compute},
                          Case{0, 4, compute + 576 + 128 * 28}, Case{1, 4, HwlDescriptorTables::kAbsent},
                          Case{0, 3, HwlDescriptorTables::kAbsent}}) {
        EXPECT_EQ(tables.RegionOffset(c.stage, c.kind), c.offset) << c.stage << " " << c.kind;
    }
    EXPECT_EQ(compute, 21536u);
    EXPECT_EQ(tables.GlobalOffset(0), global);
    EXPECT_EQ(tables.GlobalOffset(3), global + 240 + 64 * 28);
    EXPECT_EQ(tables.LayoutSize(), global + 3824);
    // The views' kinds take 28 bytes a slot, the samplers keep 16.
    EXPECT_EQ(*tables.EntryOffset(HwlDescriptorTables::KindCode(1, 1), 2, 1), 320u + 56);
    EXPECT_EQ(*tables.EntryOffset(HwlDescriptorTables::KindCode(1, 2), 2, 1), 3904u + 32);
}

// The restart register is written again only when the index size changes it; a binding that starts at or past its
// buffer's end reads nothing.
TEST_F(DrawStateTest, IndexAndVertexBindingsAtTheirBuffersEnd) {
    HwlDevice& device = Start();
    GpuMemoryObject& buffer = Allocate(0x1000);
    HwlInputAssembler& assembler = *device.InputAssembler();
    device.InitialState()->EmitStart();
    assembler.EmitIndexState();
    EXPECT_FALSE(assembler.IsRestartDirty());
    assembler.SetIndexBuffer(&buffer, HwlInputAssembler::kIndexFormat16, 0);
    EXPECT_FALSE(assembler.IsRestartDirty());
    assembler.SetIndexBuffer(&buffer, 42, 0);
    EXPECT_TRUE(assembler.IsRestartDirty());
    EXPECT_EQ(assembler.IndexCount(), 0x1000u / 4);
    assembler.EmitIndexState();
    Run();
    EXPECT_EQ(Register(packets::kPrimitiveRestartIndex), 0xFFFFFFFFu);
    assembler.SetIndexBuffer(&buffer, 42, 0x1000);
    EXPECT_FALSE(assembler.IsRestartDirty());
    EXPECT_EQ(assembler.IndexCount(), 0u);
    assembler.SetIndexBuffer(&buffer, 42, 0x2000);
    EXPECT_EQ(assembler.IndexCount(), 0u);

    assembler.SetVertexBuffer(&buffer, 0x40, 16, 2);
    using sc::buffer_field::kRecords;
    const bool countsBytes = device.ChipSettings().fetchOffsetAddressing;
    EXPECT_EQ(assembler.Binding(2).descriptor.Get(kRecords), countsBytes ? 0x1000u - 0x40 : (0x1000u - 0x40) / 16);
    assembler.SetVertexBuffer(&buffer, 0x1000, 16, 2);
    const sc::BufferDescriptor& end = assembler.Binding(2).descriptor;
    EXPECT_EQ(end.Get(kRecords), 0u);
    EXPECT_EQ(end.Address(), 0u);
    EXPECT_EQ(end.words[3] & 0x78FFFu, 0u);
}

TEST_F(DrawStateTest, DescriptorTablesRefuseEntriesOutsideTheirRegions) {
    SetSetting("NUV", test::kConstantStreamSetting, "0");
    Start();
    HwlDescriptorTables& tables = *device_->DescriptorTables();
    const std::vector<std::byte> before(tables.Shadow().begin(), tables.Shadow().end());
    const std::array<std::byte, 64> data{std::byte{1}};
    // The vertex stage has no kind 4, the global kinds end at 3, and a slot past the layout's end has no place.
    tables.Write(HwlDescriptorTables::KindCode(1, 4), 0, 1, data);
    tables.Write(HwlDescriptorTables::kGlobalBit | 4, 0, 1, data);
    tables.Write(HwlDescriptorTables::kGlobalBit | 3, 1u << 20, 1, data);
    EXPECT_TRUE(std::ranges::equal(before, tables.Shadow()));
    // A global kind ignores the stage bits.
    EXPECT_EQ(tables.EntryOffset(HwlDescriptorTables::kGlobalBit | 1 | 3 << 4, 2, 1),
              tables.EntryOffset(HwlDescriptorTables::kGlobalBit | 1, 2, 1));
    EXPECT_EQ(tables.EntryOffset(kVertexBuffers, 1, 1), tables.RegionOffset(1, 3) + 16);

    // Without the constant engine, the end of a command buffer writes nothing and the start only makes the
    // descriptors visible.
    ASSERT_TRUE(tables.IsCpuOnly());
    Run();
    tables.Save();
    tables.Restore();
    const std::vector<DecodedPacket> trace = Run();
    EXPECT_EQ(Bodies(trace, Opcode::SurfaceSync).front()[0], 1u << 31 | 0x8000000);
    EXPECT_TRUE(Bodies(trace, Opcode::DumpConstRam).empty());
}

// A table ring whose memory is all in use flushes and takes a block again once the GPU is done with it; what the
// earlier draws read was run before the block was written again.
TEST_F(DrawStateTest, AFullTableRingFlushesAndTakesABlockTheGpuHasFinishedWith) {
    SetSetting("NUV", "fc71b2014f92893e783255a989fe35f9abda8d0c", "256");
    SetSetting("NUV", "0efd03f343cb445c3692660a64c36db244dd778c", "1");
    HwlDevice& device = Start();
    HwlDescriptorTables& tables = *device.DescriptorTables();
    HwlTableRing& ring = *device.ShaderState()->StageRings(DdiStage::Pixel)->Ring(TableKind::Samplers);
    Run();
    auto commit = [&](uint32_t seed) {
        const std::array<uint32_t, 4> words = {seed, seed + 1, seed + 2, seed + 3};
        tables.Write(kPixelSamplers, 15, 1, std::as_bytes(std::span(words)));
        uint64_t pending = uint64_t{1} << 15;
        EXPECT_EQ(ring.Commit(~uint64_t{0}, pending), kOk);
        EXPECT_EQ(pending, 0u);
        return words;
    };
    auto table = [&] {
        const uint64_t address = ring.Block().memory->GetGpuAddress() + ring.Block().offset;
        std::array<uint32_t, 4> words{};
        for (uint32_t word = 0; word < 4; ++word) {
            words[word] = ReadWord(address + 15 * 16 + 4 * word);
        }
        return words;
    };
    // Sixteen samplers fill the pool's one block.
    const auto first = commit(10);
    EXPECT_EQ(ring.EntryCount(), 16u);
    const RingPool::Block taken = ring.Block();
    const uint64_t submissions = runtimeAdapter->Kernel().Submissions();
    const uint32_t id = device.Primary().SubmissionId();
    // The next copy needs the block that the recorded chunk still uses: the chunk goes, and the block is taken
    // again once the GPU has run it.
    const auto second = commit(20);
    EXPECT_GT(runtimeAdapter->Kernel().Submissions(), submissions);
    EXPECT_NE(device.Primary().SubmissionId(), id);
    EXPECT_EQ(ring.Block().memory, taken.memory);
    EXPECT_EQ(ring.Block().offset, 0u);
    EXPECT_EQ(table(), first);
    Run();
    EXPECT_EQ(table(), second);
    EXPECT_EQ(device.RingMemory()->BlockCount(), 1u);
}

// A block holds the table up to its highest changed entry, where a bit of a resource mask stands for two entries, and
// never fewer entries than the block before it.
TEST_F(DrawStateTest, ATableRingSizesItsBlocksByTheHighestChangedEntry) {
    HwlDevice& device = Start();
    ASSERT_TRUE(device.ChipSettings().sizeTablesByChanges);
    const HwlStageRings& rings = *device.ShaderState()->StageRings(DdiStage::Pixel);
    HwlTableRing& resources = *rings.Ring(TableKind::Resources);
    HwlTableRing& samplers = *rings.Ring(TableKind::Samplers);
    const uint32_t resourceLimit = device.DescriptorTables()->EntryCount(resources.Index());
    const uint32_t samplerLimit = device.DescriptorTables()->EntryCount(samplers.Index());
    const std::tuple<HwlTableRing*, uint64_t, uint32_t> steps[] = {
        {&resources, uint64_t{1} << 5, std::min(12u, resourceLimit)},
        {&resources, 1, std::min(12u, resourceLimit)},
        {&resources, uint64_t{1} << 63, resourceLimit},
        {&samplers, uint64_t{1} << 5, std::min(6u, samplerLimit)},
        {&samplers, 0, std::min(6u, samplerLimit)},
    };
    for (const auto& [ring, mask, entries] : steps) {
        EXPECT_EQ(ring->Allocate(mask), kOk);
        EXPECT_EQ(ring->EntryCount(), entries) << std::hex << mask;
    }
    Run();
}

// Each chunk leaves the constant RAM in the backup allocation and the next one loads it from there.
TEST_F(DrawStateTest, TheConstantRamSurvivesChunksThroughItsBackup) {
    HwlDevice& device = Start();
    HwlDescriptorTables& tables = *device.DescriptorTables();
    ASSERT_FALSE(tables.IsCpuOnly());
    const std::array<uint32_t, 4> words = {1, 2, 3, 4};
    tables.Write(kPixelSamplers, 2, 1, std::as_bytes(std::span(words)));
    std::vector<DecodedPacket> trace = Run();
    const uint64_t backup = tables.Backup()->GetGpuAddress();
    const auto dumps = Bodies(trace, Opcode::DumpConstRam);
    ASSERT_FALSE(dumps.empty());
    EXPECT_EQ(dumps.back()[1], tables.RamSize() / 4);
    EXPECT_EQ(uint64_t{dumps.back()[2]} | uint64_t{dumps.back()[3]} << 32, backup);
    const uint32_t offset = tables.EntryOffset(kPixelSamplers, 2, 1).value();
    for (uint32_t word = 0; word < 4; ++word) {
        EXPECT_EQ(ReadWord(backup + offset + 4 * word), words[word]);
    }
    device.Draws().draw(device, 3, 0);
    trace = Run();
    const auto loads = Bodies(trace, Opcode::LoadConstRam);
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(uint64_t{loads.front()[0]} | uint64_t{loads.front()[1]} << 32, backup);
    EXPECT_EQ(loads.front()[2], tables.RamSize() / 4);

    // Ten views go to the RAM in one write.
    std::array<uint32_t, 80> views{};
    views[79] = 0x79;
    tables.Write(HwlDescriptorTables::KindCode(3, 1), 0, 10, std::as_bytes(std::span(views)));
    trace = Run();
    // Besides the vertex buffers that the fresh chunk writes again.
    std::vector<std::vector<uint32_t>> writes = Bodies(trace, Opcode::WriteConstRam);
    std::erase_if(writes, [&](const std::vector<uint32_t>& body) {
        return body[0] == tables.EntryOffset(HwlDescriptorTables::KindCode(1, 3), 0, 32).value_or(~0u);
    });
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes.front().size(), 81u);
    EXPECT_EQ(writes.front().back(), 0x79u);
}

// Clearing the condition through the device turns predication off, and the fresh chunk after it keeps it off.
TEST_F(DrawStateTest, ClearingTheConditionTurnsPredicationOff) {
    HwlDevice& device = Start();
    DeviceBase& base = device;
    Run();
    base.SetCondition(nullptr, 1);
    const auto trace = Run();
    const auto bodies = Bodies(trace, Opcode::SetPredication);
    ASSERT_FALSE(bodies.empty());
    for (const auto& body : bodies) {
        EXPECT_EQ(body[0], 0u);
        EXPECT_EQ(packets::kPredicationOperation.Get(body[1]), ToUnderlying(packets::PredicationOperation::Off));
    }
    EXPECT_FALSE(device.Primary().PredicateBit());
}

// Samplers bound through the device go into the descriptor tables and mark their stage's tables as changed.
TEST_F(DrawStateTest, BoundSamplersReachTheTablesAndMarkTheirStage) {
    HwlDevice& device = Start();
    DeviceBase& base = device;
    HwlShaderState& state = *device.ShaderState();
    const HwlSampler& black = MakeSampler({.addressModes = {4, 1, 1}, .borderColor = {0, 0, 0, 1}});
    ASSERT_EQ(black.Words().Get(sc::sampler_field::kBorderColorType), sc::HwBorderColorType::OpaqueBlack);
    SamplerState* bound = samplers_.back();
    state.ClearChangeMask();
    base.SetSamplers(BindStage::Pixel, 3, 1, &bound);
    EXPECT_EQ(state.ChangeMask(), 0x10u);
    EXPECT_EQ(TableEntry(kPixelSamplers, 3).words, (sc::BufferDescriptor{black.Words().words}).words);
    EXPECT_EQ(device.BorderSamplerMask(DdiStage::Pixel), 1u << 3);

    // A sampler without a border colour takes the slot's place and its bit.
    const HwlSampler& plain = MakeSampler({.maxLod = 15});
    SamplerState* replacing = samplers_.back();
    base.SetSamplers(BindStage::Pixel, 3, 1, &replacing);
    EXPECT_EQ(TableEntry(kPixelSamplers, 3).words, (sc::BufferDescriptor{plain.Words().words}).words);
    EXPECT_EQ(device.BorderSamplerMask(DdiStage::Pixel), 0u);

    // The control slots read them back: the bound sampler, and any descriptor of the tables by its kind.
    uint32_t size = 0;
    std::array<uint32_t, 4> words{};
    EXPECT_EQ(device.GetPixelSamplerSize(3, size), kOk);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(device.GetPixelSampler(3, words), kOk);
    EXPECT_EQ(words, plain.Words().words);
    EXPECT_EQ(device.GetPixelSamplerSize(4, size), kFail);
    EXPECT_EQ(device.GetPixelSampler(99, words), kFail);
    std::array<uint32_t, 9> read{};
    EXPECT_EQ(device.ReadDescriptor({3, 1, 3}, read), kOk);
    EXPECT_EQ(read[0], 4u);
    EXPECT_TRUE(std::ranges::equal(std::span(read).subspan(1, 4), plain.Words().words));
    EXPECT_EQ(device.ReadDescriptor({3, 5, 0}, read), kInvalidArg);
    EXPECT_EQ(device.ReadDescriptor({3, 1, 1u << 20}, read), kInvalidArg);
    EXPECT_EQ(device.ReadDescriptor({3, 1, 3}, std::span(read).first(4)), kInvalidArg);
    // Kind 4 is the shader rings' table: the compute scratch for stage 0, the graphics scratch otherwise.
    for (const auto& [stage, entry] : {std::pair{0u, 1u}, std::pair{3u, 0u}}) {
        EXPECT_EQ(device.ReadDescriptor({stage, 4, 7}, read), kOk);
        EXPECT_EQ(read[0], 4u);
        EXPECT_TRUE(std::ranges::equal(std::span(read).subspan(1, 4),
                                       TableEntry(HwlDescriptorTables::kGlobalBit, entry).words));
    }
}

// The drained command mode gives the compute samplers whose border colour comes from the palette the opaque black
// border, those bound before it and those bound while it lasts, and leaving it gives them their own again; a sampler
// with a fixed border colour or none stays as it is.
TEST_F(DrawStateTest, TheDrainedCommandModeSetsThePaletteBorderColoursAside) {
    HwlDevice& device = Start();
    DeviceBase& base = device;
    constexpr uint32_t kComputeSamplers = HwlDescriptorTables::KindCode(0, 2);
    const HwlSampler& palette = MakeSampler({.addressModes = {4, 1, 1}, .borderColor = {0, 0, 0, 0.5f}});
    ASSERT_TRUE(palette.HasPaletteBorder());
    SamplerState* fromPalette = samplers_.back();
    const HwlSampler& white = MakeSampler({.addressModes = {4, 1, 1}, .borderColor = {1, 1, 1, 1}});
    ASSERT_EQ(white.Words().Get(sc::sampler_field::kBorderColorType), sc::HwBorderColorType::OpaqueWhite);
    SamplerState* opaqueWhite = samplers_.back();
    const HwlSampler& plain = MakeSampler({.maxLod = 15});
    SamplerState* unbordered = samplers_.back();
    base.SetSamplers(BindStage::Compute, 2, 1, &fromPalette);
    base.SetSamplers(BindStage::Compute, 4, 1, &opaqueWhite);
    base.SetSamplers(BindStage::Compute, 5, 1, &unbordered);
    const auto borderOf = [&](uint32_t slot) {
        sc::SamplerDescriptor words;
        words.words = TableEntry(kComputeSamplers, slot).words;
        return words.Get(sc::sampler_field::kBorderColorType);
    };
    ASSERT_EQ(borderOf(2), sc::HwBorderColorType::Palette);
    EXPECT_EQ(device.PushCommandMode(0, 1), 0u);
    EXPECT_EQ(borderOf(2), sc::HwBorderColorType::OpaqueBlack);
    EXPECT_EQ(TableEntry(kComputeSamplers, 4).words, (sc::BufferDescriptor{white.Words().words}).words);
    EXPECT_EQ(TableEntry(kComputeSamplers, 5).words, (sc::BufferDescriptor{plain.Words().words}).words);
    // Bound while the mode lasts: the mode's border too, and its own once the mode ends.
    base.SetSamplers(BindStage::Compute, 6, 1, &fromPalette);
    EXPECT_EQ(borderOf(6), sc::HwBorderColorType::OpaqueBlack);
    device.PopCommandMode();
    for (uint32_t slot : {2u, 6u}) {
        EXPECT_EQ(TableEntry(kComputeSamplers, slot).words, (sc::BufferDescriptor{palette.Words().words}).words);
    }
    // Another mode leaves the samplers alone.
    EXPECT_EQ(device.PushCommandMode(0, 2), 0u);
    EXPECT_EQ(borderOf(2), sc::HwBorderColorType::Palette);
    device.PopCommandMode();
    Run();
}

// The extra allocations of a command mode take effect with the next submission: what was recorded before them goes to
// the GPU at once, and they count in every later chunk until the mode ends.
TEST_F(DrawStateTest, ExtraAllocationsSubmitWhatWasRecordedAndLastUntilTheModeEnds) {
    HwlDevice& device = Start();
    GpuMemoryObject& memory = Allocate(0x1000);
    Run();
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    const uint64_t before = kernel.Submissions();
    EXPECT_EQ(device.PushCommandMode(0, 2), 0u);
    device.Primary().Reserve(3, 0);
    device.Primary().WriteContextReg(packets::kViewportScissors, 0x12345);
    ExtraAllocations extra;
    extra.objects[0] = &memory;
    extra.values[1] = 7;
    EXPECT_EQ(device.SetExtraAllocations(extra), 0u);
    EXPECT_EQ(kernel.Submissions(), before + 1);
    EXPECT_EQ(Register(packets::kViewportScissors), 0x12345u);
    EXPECT_EQ(device.Extra().objects[0], &memory);
    EXPECT_EQ(device.Extra().values[1], 7u);
    extra.flags = 1;
    device.SetExtraAllocations(extra);
    // An empty buffer has nothing to submit.
    EXPECT_EQ(kernel.Submissions(), before + 1);
    EXPECT_EQ(device.Extra().flags, 1u);
    device.PopCommandMode();
    EXPECT_EQ(device.Extra().objects[0], nullptr);
    EXPECT_EQ(device.Extra().values[1], 0u);
    EXPECT_EQ(device.Extra().flags, 0u);
    Run();
}

// Where every draw reissues the saved state, entering a command mode reissues it too, so the mode starts from all of
// it; otherwise only what changed is written.
TEST_F(DrawStateTest, ACommandModeReissuesTheSavedStateWhereEveryDrawDoes) {
    constexpr std::string_view kReapplyOnEveryDraw = "524f468ac7bf9a98e6a3ef235b889143a29538d9";
    for (const char* reapply : {"1", "0"}) {
        SetSetting("NUV", kReapplyOnEveryDraw, reapply);
        HwlDevice& device = Start();
        DeviceBase& base = device;
        const ScissorRect rect{{2, 3, 100, 8}};
        base.SetScissorRects(1, 0, &rect);
        device.ValidateState();
        Run();
        EXPECT_EQ(device.PushCommandMode(0, 2), 0u);
        const bool on = std::string_view(reapply) == "1";
        EXPECT_EQ(ContextWrites(Run(), packets::kViewportScissors), on ? 1u : 0u) << reapply;
        device.PopCommandMode();
    }
}

// In scan-converter mode 12 the rasterizer's clip word goes out with the mode's bit; in any other mode nothing.
TEST_F(DrawStateTest, TheScanConverterControlFollowsItsMode) {
    for (const char* mode : {"12", "0"}) {
        SetSetting("NUV", "04203a699ded2da8e65d615de75fa2ac12082f19", mode);
        HwlDevice& device = Start();
        HwlRasterizerState rasterizer(device);
        rasterizer.Init(
            {.fillMode = ddi::kFillSolid, .cullMode = ddi::kCullBack, .flags = HwlRasterizerState::DepthClip});
        device.SetRasterizerState(&rasterizer);
        Run();
        device.EmitScanConverterControl();
        const std::vector<DecodedPacket> trace = Run();
        const bool on = std::string_view(mode) == "12";
        EXPECT_EQ(ContextWrites(trace, packets::kClipperControl), on ? 1u : 0u) << mode;
        if (on) {
            EXPECT_EQ(Register(packets::kClipperControl), rasterizer.ClipWord() | 0x400000);
        }
        device.SetRasterizerState(nullptr);
    }
}

TEST_F(DrawStateTest, InitialStateFollowsTheChip) {
    for (const sim::AdapterModel& model : {sim::kAdapterModels[5], sim::kAdapterModels[2]}) {
        HwlDevice& device = Start(model);
        const HwlChipSettings& s = device.ChipSettings();
        const HwlInitialState& state = *device.InitialState();
        // The device's first chunk begins with the start sequence.
        const std::vector<DecodedPacket> trace = Run();
        EXPECT_EQ(Register(packets::kDefaultScissorPair + 1), 0x40004000u);
        EXPECT_EQ(Register(packets::kContextRegA2F9), 45u);
        EXPECT_EQ(Register(packets::kDrawClearedRegister), 0u);
        EXPECT_EQ(Register(packets::kComputeStartMasks), 0xFFFFFFFFu);
        EXPECT_EQ(ContextWrites(trace, packets::kSecondRasterConfig), s.IsGen120OrLater() ? 1u : 0u);
        EXPECT_EQ(Register(packets::kLaterComputeStartMasks).has_value(), s.IsGen120OrLater());
        EXPECT_EQ(Register(packets::kExportStage.limitWord).has_value(), s.IsGen120OrLater());
        EXPECT_EQ(state.ComputeRegCount(), s.IsGen120OrLater() ? 8u : 4u);
        EXPECT_EQ(state.ArrayConfigCount(), 6 * s.engineCount * s.arraysPerEngine + 5);
        if (s.IsGen110()) {
            // Each array loses its lowest active unit.
            const auto& masks = runtimeAdapter->Kernel().Gpus()[0].caps.configuration.activeUnitMasks;
            const uint32_t mask = masks[0];
            EXPECT_EQ(state.ArrayAt(0, 0).value, mask & (mask - 1));
            // Beside the primitive type, which the shader state writes again at the chunk's start.
            std::vector<std::vector<uint32_t>> configWrites = Bodies(trace, Opcode::SetConfigReg);
            std::erase_if(configWrites, [](const std::vector<uint32_t>& body) {
                return body[0] == packets::kFirstPrimitiveTypeRegister - packets::kConfigRegBase;
            });
            EXPECT_EQ(configWrites.size(), 1 + 2u * s.engineCount * s.arraysPerEngine);
        }
        // The start masks again, two to a packet: the pair of every chip and the later chips' pair.
        device.InitialState()->EmitUserDataBase(device.Primary());
        std::vector<std::vector<uint32_t>> pairs;
        for (const std::vector<uint32_t>& body : Bodies(Run(), Opcode::SetShaderReg)) {
            if (body.size() == 3) {
                pairs.push_back(body);
            }
        }
        std::vector<std::vector<uint32_t>> expected = {
            {packets::kComputeStartMasks - packets::kShaderRegBase, 0xFFFFFFFF, 0xFFFFFFFF}};
        if (s.IsGen120OrLater()) {
            expected.push_back({packets::kLaterComputeStartMasks - packets::kShaderRegBase, 0xFFFFFFFF, 0xFFFFFFFF});
        }
        EXPECT_EQ(pairs, expected);
    }
}

// With units reserved by register and the start register written, each chunk ends by undoing its start: on family 110
// the two flushes and every reservation register cleared, then on every chip the start register set to 1, as a
// register on family 110 and as a config register elsewhere. Only family 120 writes the register's options at the
// start as well. The later chips have no reservation registers that their config-register form could name.
TEST_P(EachDeviceClass, AChunkEndsByUndoingTheStartSequence) {
    SetSetting("NUV", "bfef650872f6d5965077cf9920435427991482c6", "1");
    SetSetting("NUV", "fabbc4ebc85533a1607ca4dca36d6b1253ae764d", "1");
    HwlDevice& device = Start(GetParam());
    const HwlChipSettings& s = device.ChipSettings();
    ASSERT_EQ(s.reserveUnitByRegister, 1u);
    ASSERT_TRUE(s.writeStartRegister);
    const std::vector<DecodedPacket> trace = Run();

    std::vector<size_t> startRegisterWrites;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].opcode == Opcode::CopyData &&
            packets::ReadBody<Opcode::CopyData>(trace[i].body).destinationLow == packets::kStartSequenceRegister) {
            startRegisterWrites.push_back(i);
        }
    }
    ASSERT_EQ(startRegisterWrites.size(), s.IsGen120() ? 2u : 1u);
    const size_t end = startRegisterWrites.back();
    const auto last = packets::ReadBody<Opcode::CopyData>(trace[end].body);
    EXPECT_EQ(packets::kCopySource.Get(last.control), ToUnderlying(packets::DataSource::Immediate));
    EXPECT_EQ(
        packets::kCopyDestination.Get(last.control),
        ToUnderlying(s.IsGen110() ? packets::DataDestination::Register : packets::DataDestination::ConfigRegister));
    EXPECT_EQ(last.sourceLow, 1u);
    if (s.IsGen120()) {
        EXPECT_EQ(packets::ReadBody<Opcode::CopyData>(trace[startRegisterWrites[0]].body).sourceLow, 0x8080001u);
    }

    EXPECT_EQ(Register(packets::kStartSequenceRegister), 1u);
    // Elsewhere the reset is left out: a write of a reservation register would stop the command processor, which
    // Run checks.
    if (!s.IsGen110()) {
        return;
    }
    // Just before it, the flushes and the cleared reservations, in register order.
    constexpr uint32_t kReservations = packets::kUnitReservationCount;
    ASSERT_GE(end, kReservations + 2);
    const size_t first = end - kReservations - 2;
    const auto eventOf = [&](size_t i) {
        EXPECT_EQ(trace[i].opcode, Opcode::EventWrite);
        return trace[i].opcode == Opcode::EventWrite ? packets::kEventType.Get(trace[i].body[0]) : ~0u;
    };
    EXPECT_EQ(eventOf(first), ToUnderlying(packets::EventType::ColorFlush));
    EXPECT_EQ(eventOf(first + 1), ToUnderlying(packets::EventType::CacheFlush));
    for (uint32_t k = 0; k < kReservations; ++k) {
        const DecodedPacket& write = trace[first + 2 + k];
        ASSERT_EQ(write.opcode, Opcode::SetConfigReg) << k;
        EXPECT_EQ(write.body, (std::vector<uint32_t>{packets::kUnitReservations + k - packets::kConfigRegBase, 0}));
        // On family 110 the start reserved a unit of each array in one of them.
        EXPECT_EQ(Register(packets::kUnitReservations + k), 0u);
    }
}

// Append counters need room for both groups of counters before they keep a fence; the profiling port takes the
// counters that its chip has and names the chip's interface version.
TEST_P(EachDeviceClass, SmallDeviceObjectsFollowTheirRangeAndTheChip) {
    HwlDevice& device = Start(GetParam());
    const HwlChipSettings& s = device.ChipSettings();
    HwlAppendCounters narrow(device);
    EXPECT_EQ(narrow.Init(0x1000, 511), kFalse);
    EXPECT_EQ(narrow.FenceBuffer(), nullptr);
    EXPECT_EQ(narrow.GraphicsRange(), narrow.ComputeRange() + 256);
    HwlAppendCounters wide(device);
    EXPECT_EQ(wide.Init(0x1000, 512), kOk);
    EXPECT_NE(wide.FenceBuffer(), nullptr);

    HwlPerfExperimentPort port(device);
    const uint32_t value = 5;
    const uint32_t counters = s.IsGen110() ? 23 : 28;
    EXPECT_EQ(port.SetCounter(counters - 1, &value), 0u);
    EXPECT_EQ(port.SetCounter(counters, &value), HwlPerfExperimentPort::kRefused);
    EXPECT_EQ(port.SetCounter(0, nullptr), HwlPerfExperimentPort::kRefused);
    const HwlPerfExperimentPort::Version version = port.GetVersion();
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, s.IsGen110() ? 3u : 7u);
    Run();
}

// The wave limits of the settings go into 6-bit fields: a limit above 63 is written as 63, in the packed word of
// family 110 and in the stage masks of the later chips.
TEST_P(EachDeviceClass, WaveLimitsAboveTheirFieldAreWrittenAsItsLargest) {
    constexpr const char* kLimits[] = {
        "ed4d5a76757d797e3f17bd01036c46252ae871d7", "a8c6369de3a55ac9e5dc822144e682b05df55bd2",
        "f1e7c6b64b0e268852584f7c7513ef21bc20e88c", "570fa10d1b82cf0f2570468817d976a9b435bd0e",
        "a464715f448e5f040271cf3b57392104a6e46ed2", "443642da0150a498247a3d99f4309f3ebd058c20"};
    const uint32_t values[] = {100, 5, 63, 64, 7, 1000};
    for (uint32_t i = 0; i < std::size(kLimits); ++i) {
        SetSetting("NUV", kLimits[i], std::to_string(values[i]).c_str());
    }
    HwlDevice& device = Start(GetParam());
    const HwlChipSettings& s = device.ChipSettings();
    device.InitialState()->EmitStart();
    Run();
    const uint32_t capped[] = {63, 5, 63, 63, 7, 63};
    if (s.IsGen110()) {
        uint32_t packed = 0;
        for (uint32_t i = 0; i < 5; ++i) {
            packed |= capped[i] << (6 * i);
        }
        EXPECT_EQ(Register(packets::kWaveLimitRegisters), packed);
        EXPECT_EQ(Register(packets::kWaveLimitRegisters + 1), capped[5]);
    }
    if (s.IsGen120OrLater()) {
        EXPECT_EQ(Register(packets::kVertexStage.limitWord), capped[1] << 16 | 0xFFFF);
        EXPECT_EQ(Register(packets::kPixelStage.limitWord), capped[0] << 16 | 0xFFFF);
        EXPECT_EQ(Register(packets::kHullStage.limitWord), capped[4]);
        EXPECT_EQ(Register(packets::kExportStage.limitWord), capped[3] << 16 | 0xFFFF);
        EXPECT_EQ(Register(packets::kLocalStage.limitWord).value_or(0) >> 16, capped[5]);
    }
}

// A stream-output target's record count keeps a wave's worth of records short of the end of the address space: in
// records of the stride on the chips that count bytes, and as a plain count where the stride is 0 or records are
// counted otherwise.
TEST_P(EachDeviceClass, StreamOutputRecordsStopAWaveShortOfTheAddressSpacesEnd) {
    HwlDevice& device = Start(GetParam());
    const HwlChipSettings& s = device.ChipSettings();
    GpuMemoryObject& buffer = Allocate(0x400);
    HwlStreamOutTargets& targets = *device.StreamOutTargets();
    const uint32_t wave = s.waveSize;
    for (const uint32_t strideDwords : {0u, 4u, 3u}) {
        const uint32_t strides[] = {strideDwords};
        targets.BuildDescriptor(0, strides, &buffer);
        const uint32_t stride = strideDwords * 4;
        const uint32_t expected = s.IsGen130() && stride != 0 ? (0xFFFFFFFFu / stride - wave + 1) * stride : 0u - wave;
        EXPECT_EQ(targets.At(0).descriptor.Get(sc::buffer_field::kRecords), expected) << strideDwords;
        EXPECT_EQ(targets.At(0).descriptor.Get(sc::buffer_field::kStride), stride) << strideDwords;
    }
    targets.BuildDescriptor(0, {}, &buffer);
    EXPECT_EQ(targets.At(0).descriptor.Get(sc::buffer_field::kRecords), 0u);
    EXPECT_EQ(targets.At(0).buffer, nullptr);
}

TEST(SampleModes, FollowTheTableOfEachSampleCount) {
    struct Case {
        uint32_t samples, quality;
        SampleMode mode;
    };
    for (const Case c : {Case{1, 0, {0, 0, 0}}, Case{1, 3, {0, 0, 0}}, Case{2, 3, {1, 1, 1}}, Case{2, 4, {1, 2, 1}},
                         Case{2, 5, {1, 1, 1}}, Case{4, 7, {2, 2, 2}}, Case{4, 8, {2, 3, 2}}, Case{4, 16, {2, 4, 2}},
                         Case{4, 20, {2, 2, 2}}, Case{8, 15, {3, 3, 3}}, Case{8, 16, {3, 4, 3}},
                         Case{16, 99, {4, 4, 3}}, Case{3, 0, {0, 0, 0}}}) {
        EXPECT_EQ(SampleModeFor(c.samples, c.quality), c.mode) << c.samples << " " << c.quality;
    }
    EXPECT_EQ(FirstExtendedQuality(2), 4u);
    EXPECT_EQ(FirstExtendedQuality(4), 8u);
    EXPECT_EQ(FirstExtendedQuality(8), 16u);
    EXPECT_EQ(FirstExtendedQuality(16), 0u);
    EXPECT_EQ(FirstExtendedQuality(1), 0u);
}

TEST(EscapeFilter, KnowsItsKeyRanges) {
    for (uint32_t key : {0u, 0x3FFFFFFFu}) {
        EXPECT_TRUE(HwlEscapeFilter::HandlesKeyA(key));
        EXPECT_TRUE(HwlEscapeFilter::HandlesKeyB(key));
    }
    EXPECT_TRUE(HwlEscapeFilter::HandlesKeyA(0x400009FF));
    EXPECT_FALSE(HwlEscapeFilter::HandlesKeyA(0x40000A00));
    EXPECT_TRUE(HwlEscapeFilter::HandlesKeyB(0x40000A00));
    EXPECT_FALSE(HwlEscapeFilter::HandlesKeyB(0x40000C00));
    EXPECT_FALSE(HwlEscapeFilter::HandlesKeyA(0x400007FF));
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// On the chips whose first workaround word has bit 1, the third case of the workaround sequences sends the queue's
// state again: the next draw in the same chunk opens the state groups once more.
TEST_F(DrawStateTest, TheThirdWorkaroundCaseSendsTheQueueStateAgain) {
    HwlDevice& device = Start(sim::kAdapterModels[5]);
    ASSERT_TRUE(device.HasWorkaround(workaround::kNullWave));
    Run();
    auto contextControls = [&](bool withWorkaround) {
        device.Draws().draw(device, 3, 0);
        if (withWorkaround) {
            device.ApplyWorkaroundSequence(3);
        }
        device.Draws().draw(device, 3, 0);
        return Bodies(Run(), Opcode::ContextControl).size();
    };
    EXPECT_EQ(contextControls(false), 1u);
    EXPECT_EQ(contextControls(true), 2u);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// The hooks of the chips of family 120 from revision 40: the draw hook writes the index type, and waits for the
// geometry rings only for tessellated draws; the rasterizer word follows the bound state while its bit is set.
TEST_F(DrawStateTest, TheLaterChipsWorkaroundHooksFollowTheirBits) {
    HwlDevice& device = Start(sim::kAdapterModels[3]);
    ASSERT_TRUE(device.HasWorkaround(workaround::kIndexTypeAtDraw));
    ASSERT_TRUE(device.HasWorkaround(workaround::kDrawEvent));
    ASSERT_TRUE(device.HasWorkaround(workaround::kCopyRasterizerFurtherWord));
    Run();
    device.DrawWorkaroundHook(0, 3, 0);
    std::vector<DecodedPacket> trace = Run();
    // The fresh chunk's own, and the hook's.
    EXPECT_EQ(Bodies(trace, Opcode::IndexType).size(), 2u);
    for (const auto& body : Bodies(trace, Opcode::EventWrite)) {
        EXPECT_NE(packets::kEventType.Get(body[0]), ToUnderlying(packets::EventType::GeometryRingsIdle))
            << "no tessellated draw reads the primitive id";
    }

    const RasterizerStateDesc desc = {.fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone, .further = 7};
    RasterizerState* rasterizer = CreateRasterizerState(device, desc, {});
    ASSERT_NE(rasterizer, nullptr);
    device.UpdateRasterizerWorkaroundWord();
    EXPECT_EQ(device.RasterizerWorkaroundWord(), 0u) << "no rasterizer state bound";
    DeviceBase& base = device;
    base.SetRasterizerState(rasterizer);
    device.UpdateRasterizerWorkaroundWord();
    EXPECT_EQ(device.RasterizerWorkaroundWord(), 7u);
    base.SetRasterizerState(nullptr);
    Delete(rasterizer);
}

}  // namespace
}  // namespace yub
