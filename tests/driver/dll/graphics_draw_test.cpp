#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "platform/ddi/records/states.h"
#include "support/bits.h"
#include "tests/driver/dll/table_fixture.h"

// A draw through the tables alone: a render-target texture and its view, a graphics pipeline from DXBC, viewport,
// scissor, vertex buffer and root constants, then what the command processor holds after the submission and the
// pixels that the draw left in the target.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using packets::Opcode;

// Storage that the runtime allocates for an object of the driver's; state objects take more than other objects.
struct Storage {
    template <typename Handle>
    Handle As() const {
        return Handle{bytes.get()};
    }
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]>(1024);
};

constexpr char kVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    add o0, v0, cb0[0]
    mov o1, cb0[0]
    ret)";
constexpr char kPixelShader[] = R"(ps_5_0
    dcl_input_ps linear v1.xyzw
    dcl_output o0.xyzw
    mov o0, v1
    ret)";

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr ddi::DxgiFormat kTargetFormat = ddi::DxgiFormat::R8G8B8A8Unorm;
constexpr ddi::DxgiFormat kPositionFormat{2};  // Four 32-bit floats.
constexpr uint32_t kTriangleListTopology = 4;
constexpr uint32_t kTriangleTopologyType = 3;
constexpr uint32_t kConstants[4] = {0x3E800000, 0xBE800000, 0, 0};  // 0.25, -0.25, 0, 0
constexpr float kVertices[3][4] = {{-1, -1, 0, 1}, {0, 1, 0, 1}, {1, -1, 0, 1}};
// What the target holds before the draw, in every byte.
constexpr uint8_t kUntouched = 0x5A;
// The colour that the pixel shader exports, (0.25, -0.25, 0, 0), as a normalised target stores it.
constexpr uint32_t kDrawnPixel = 64;
// The rows of the copy of the target.
constexpr uint32_t kRowPitch = kWidth * 4;

// Whether the centre of pixel (x, y) lies inside the triangle that the vertices and constants make, once the viewport
// maps it onto the target; none for a centre on an edge, which the fill rule decides.
std::optional<bool> Covers(uint32_t x, uint32_t y) {
    float points[3][2];
    for (int v = 0; v < 3; ++v) {
        points[v][0] = (kVertices[v][0] + 0.25f + 1) * (kWidth / 2.0f);
        points[v][1] = (1 - (kVertices[v][1] - 0.25f)) * (kHeight / 2.0f);
    }
    const float px = x + 0.5f;
    const float py = y + 0.5f;
    int positive = 0;
    for (int v = 0; v < 3; ++v) {
        const float* a = points[v];
        const float* b = points[(v + 1) % 3];
        const float edge = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        if (edge == 0) {
            return std::nullopt;
        }
        positive += edge > 0;
    }
    return positive == 0 || positive == 3;
}

// Context registers of the first colour target, the first viewport and the first scissor.
constexpr uint32_t kContext = packets::kContextRegBase;
constexpr uint32_t kColorBase = kContext + 0x318;
constexpr uint32_t kColorPitch = kColorBase + 1;
constexpr uint32_t kColorInfo = kColorBase + 4;
constexpr uint32_t kViewportXScale = kContext + 271;
constexpr uint32_t kScissorTopLeft = kContext + 148;
constexpr uint32_t kScissorBottomRight = kScissorTopLeft + 1;
// The colour format of four 8-bit channels, in bits 2-6 of the colour information.
constexpr uint32_t kColorFormat8888 = 10;
// Resource states of barriers.
constexpr uint32_t kRenderTargetState = 0x4;
constexpr uint32_t kCopySourceState = 0x800;

class GraphicsDraw : public test::TableTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, GraphicsDraw, testing::ValuesIn(sim::kAdapterModels, sim::kAdapterModels + 6),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of a section of a pipeline blob, found by name; none when it is missing.
std::optional<std::vector<uint8_t>> ElfSection(const std::vector<uint8_t>& blob, std::string_view name) {
    auto u32 = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, blob.data() + at, 4);
        return value;
    };
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(blob[at] | blob[at + 1] << 8); };
    const uint32_t sections = u32(32);
    const uint32_t names = u32(sections + 40 * u16(50) + 16);
    for (uint32_t i = 0; i < u16(48); ++i) {
        const size_t header = sections + 40 * size_t{i};
        if (reinterpret_cast<const char*>(blob.data() + names + u32(header)) == name) {
            const uint32_t offset = u32(header + 16);
            return std::vector<uint8_t>(blob.begin() + offset, blob.begin() + offset + u32(header + 20));
        }
    }
    return std::nullopt;
}

// Where the bytes occur in the haystack; none when they do not.
std::optional<size_t> Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    const auto found = std::ranges::search(haystack, needle);
    return found.empty() ? std::nullopt : std::optional<size_t>(found.begin() - haystack.begin());
}

TEST_P(GraphicsDraw, LeavesThePipelineTargetViewportAndRootArgumentsInTheRegisters) {
    sim::RuntimeAdapter adapter(GetParam());
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    sim::KernelDriver& kernel = adapter.Kernel();
    {
        test::TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);

        // The render target and its view.
        ddi::ResourceDesc targetDesc{};
        targetDesc.dimension = ddi::ResourceDimension::Texture2D;
        targetDesc.width = kWidth;
        targetDesc.height = kHeight;
        targetDesc.depthOrArraySize = 1;
        targetDesc.mipLevels = 1;
        targetDesc.format = kTargetFormat;
        targetDesc.sampleCount = 1;
        targetDesc.flags = ddi::ResourceDesc::RenderTarget;
        const ddi::ResourceHandle target = device.CreateCommitted(targetDesc);
        ASSERT_TRUE(target);
        const uint64_t targetAddress = device.AddressOf(target);
        ASSERT_NE(targetAddress, 0u);
        Storage rtvHeap;
        const ddi::DescriptorHeapDesc rtvHeapDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 1};
        ASSERT_EQ(
            device.Call(&DeviceTable::createDescriptorHeap, &rtvHeapDesc, rtvHeap.As<ddi::DescriptorHeapHandle>()),
            kOk);
        const ddi::CpuDescriptor rtv =
            device.Call(&DeviceTable::getCpuDescriptorStart, rtvHeap.As<ddi::DescriptorHeapHandle>());
        const ddi::RenderTargetViewDesc viewDesc = {.format = kTargetFormat,
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = target,
                                                    .fields = {0, 0, 1}};
        ASSERT_EQ(device.Call(&DeviceTable::createRenderTargetView, &viewDesc, rtv), kOk);

        // The vertex buffer.
        const ddi::ResourceHandle vertices = device.CreateBuffer(sizeof kVertices, 0);
        ASSERT_TRUE(vertices);
        const uint64_t verticesAddress = device.AddressOf(vertices);
        kernel.Memory().WriteBytes(verticesAddress, reinterpret_cast<const uint8_t*>(kVertices), sizeof kVertices);

        // Root constants for the vertex shader's cb0, and the pipeline.
        ddi::RootParameter constants;
        constants.type = ddi::RootParameterType::Constants;
        constants.constants = {0, 0, 4};
        const ddi::RootSignatureDesc signatureDesc = {
            .parameterCount = 1, .parameters = &constants, .flags = ddi::kAllowInputLayout};
        const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
        Storage signature, vs, ps, elementLayout, blend, rasterizer, depth, pipeline;
        ASSERT_EQ(
            device.Call(&DeviceTable::createRootSignature, &signatureArgs, signature.As<ddi::RootSignatureHandle>()),
            kOk);
        using Stage = const ddi::StageSignatures;
        const std::vector<uint32_t> vsCode = dxbc::Assemble(kVertexShader);
        const std::vector<uint32_t> psCode = dxbc::Assemble(kPixelShader);
        ASSERT_EQ(device.Call(&DeviceTable::createVertexShader, vsCode.data(), signature.As<ddi::RootSignatureHandle>(),
                              vs.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                  kOk);
        ASSERT_EQ(device.Call(&DeviceTable::createPixelShader, psCode.data(), signature.As<ddi::RootSignatureHandle>(),
                              ps.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                  kOk);
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device.Call(&DeviceTable::createElementLayout, &layoutDesc, elementLayout.As<ddi::ElementLayoutHandle>());
        ddi::BlendDesc blendDesc{};
        for (auto& t : blendDesc.targets) {
            t = {.sourceBlend = 2,
                 .destinationBlend = 1,
                 .blendOp = 1,
                 .sourceBlendAlpha = 2,
                 .destinationBlendAlpha = 1,
                 .blendOpAlpha = 1,
                 .writeMask = 0xF};
        }
        device.Call(&DeviceTable::createBlendState, &blendDesc, blend.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {.fillMode = 3, .cullMode = 1, .depthClipEnable = 1};
        device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer.As<ddi::RasterizerStateHandle>());
        const ddi::DepthStencilDesc depthDesc = {};
        device.Call(&DeviceTable::createDepthStencilState, &depthDesc, depth.As<ddi::DepthStencilStateHandle>());
        ddi::CreatePipelineArgs pipelineArgs = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                                .vertexShader = vs.As<ddi::ShaderHandle>(),
                                                .pixelShader = ps.As<ddi::ShaderHandle>(),
                                                .rootSignature = signature.As<ddi::RootSignatureHandle>(),
                                                .blendState = blend.As<ddi::BlendStateHandle>(),
                                                .rasterizerState = rasterizer.As<ddi::RasterizerStateHandle>(),
                                                .depthStencilState = depth.As<ddi::DepthStencilStateHandle>(),
                                                .elementLayout = elementLayout.As<ddi::ElementLayoutHandle>(),
                                                .topologyType = kTriangleTopologyType,
                                                .renderTargetCount = 1,
                                                .nodeMask = 1};
        pipelineArgs.renderTargetFormats[0] = kTargetFormat;
        ASSERT_EQ(device.Call(&DeviceTable::createPipeline, &pipelineArgs), kOk);

        // The recording.
        const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
        const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
        const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
        ASSERT_TRUE(allocator && queue);
        sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
        list.Call(&CommandListTable::setGraphicsRootSignature, signature.As<ddi::RootSignatureHandle>());
        list.Call(&CommandListTable::setPipelineState, pipeline.As<ddi::PipelineHandle>());
        list.Call(&CommandListTable::setPrimitiveTopology, ddi::PrimitiveTopology{kTriangleListTopology});
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list.Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {4, 2, 60, 30};
        list.Call(&CommandListTable::setScissors, 1u, &scissor);
        list.Call(&CommandListTable::setRenderTargets, &rtv, 1u, 0u, static_cast<const ddi::CpuDescriptor*>(nullptr));
        const ddi::VertexBufferView vertexView = {verticesAddress, sizeof kVertices, sizeof kVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, kConstants, 4u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        list.Call(&CommandListTable::close);
        EXPECT_TRUE(list.TakeErrors().empty());

        const std::span<std::byte> targetBytes = kernel.Memory().MappedFrom(targetAddress);
        std::ranges::fill(targetBytes, std::byte{kUntouched});
        kernel.KeepTrace(true);
        ASSERT_EQ(device.ExecuteAndWait(queue, test::kUniversalNode, {list.Handle()}), kOk);
        EXPECT_EQ(kernel.Fault().value_or(""), "");
        const std::vector<sim::DecodedPacket> trace = kernel.TakeTrace();
        kernel.KeepTrace(false);
        const auto draw = std::ranges::find(trace, Opcode::DrawAuto, &sim::DecodedPacket::opcode);
        ASSERT_NE(draw, trace.end());
        EXPECT_EQ(draw->body, (std::vector<uint32_t>{3, 2}));
        auto reg = [&](uint32_t offset) { return kernel.Register(test::kUniversalNode, offset); };

        // The program addresses lead to the pipeline's shader memory, as its blob saves it: each stage's code lies
        // there, and the two lie as far apart as the addresses say.
        size_t blobSize = 0;
        void* blob = nullptr;
        ASSERT_EQ(device.Call(&DeviceTable::savePipeline, 0u, pipeline.As<ddi::PipelineHandle>(), &blobSize, &blob),
                  kOk);
        const std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
        device.Call(&DeviceTable::freePipelineBlob, 0u, blobSize, blob);
        const std::optional<std::vector<uint8_t>> memory = ElfSection(bytes, ".hwlVoGfxPSOShaderMemGpu0");
        ASSERT_TRUE(memory);
        std::optional<uint64_t> programs[2];
        std::optional<size_t> offsets[2];
        for (int i = 0; i < 2; ++i) {
            const packets::StageRegisters& stage = i == 0 ? packets::kVertexStage : packets::kPixelStage;
            const std::optional<uint32_t> low = reg(stage.programAddress);
            ASSERT_TRUE(low) << i;
            programs[i] = uint64_t{*low} << 8 | uint64_t{reg(stage.programAddress + 1).value_or(0) & 0xFF} << 40;
            offsets[i] = Find(*memory, kernel.Memory().ReadArray<uint8_t>(*programs[i], 32));
            ASSERT_TRUE(offsets[i]) << i;
        }
        EXPECT_EQ(*programs[1] - *programs[0], *offsets[1] - *offsets[0]);

        // The vertex stage's user data hold the root constants, and the address of a vertex-buffer table whose
        // first descriptor addresses the vertex buffer with its stride.
        std::vector<uint32_t> userData;
        for (uint32_t r = 0; r < packets::kStageUserDataCount; ++r) {
            userData.push_back(reg(packets::kVertexStage.userData + r).value_or(0));
        }
        EXPECT_NE(std::ranges::search(userData, kConstants).begin(), userData.end());
        bool tableFound = false;
        for (uint32_t r = 4; r + 1 < userData.size() && !tableFound; ++r) {
            const uint64_t table = Join64(userData[r], userData[r + 1]);
            if (table == 0 || table % 4 != 0 || kernel.Memory().MappedFrom(table).size() < 16) {
                continue;
            }
            const std::vector<uint32_t> descriptor = kernel.Memory().ReadArray<uint32_t>(table, 4);
            tableFound = descriptor[0] == Low32(verticesAddress) &&
                         (descriptor[1] & 0xFFFF) == (High32(verticesAddress) & 0xFFFF) &&
                         descriptor[1] >> 16 == sizeof kVertices[0];
        }
        EXPECT_TRUE(tableFound);

        // The colour target: base, pitch and format.
        EXPECT_EQ(reg(kColorBase), static_cast<uint32_t>(targetAddress >> 8));
        ASSERT_TRUE(reg(kColorPitch));
        EXPECT_GE((*reg(kColorPitch) & 0x7FF) + 1, kWidth / 8);
        EXPECT_EQ(ExtractBits(reg(kColorInfo).value_or(0), 2, 5), kColorFormat8888);

        // Viewport 0 maps [-1, 1] onto the target, and the scissor is the one set.
        const auto floatAt = [&](uint32_t r) { return std::bit_cast<float>(reg(r).value_or(0)); };
        EXPECT_EQ(floatAt(kViewportXScale), kWidth / 2.0f);
        EXPECT_EQ(floatAt(kViewportXScale + 1), kWidth / 2.0f);
        EXPECT_EQ(floatAt(kViewportXScale + 2), -(kHeight / 2.0f));
        EXPECT_EQ(floatAt(kViewportXScale + 3), kHeight / 2.0f);
        EXPECT_EQ(reg(kScissorTopLeft).value_or(0) & 0x7FFF7FFF, 4u | 2u << 16);
        EXPECT_EQ(reg(kScissorBottomRight), 60u | 30u << 16);

        // The pixels, copied out of the target by a second list: the shader's colour where the triangle covers a
        // pixel inside the scissor, the old bytes everywhere else.
        const ddi::ResourceHandle readback = device.CreateBuffer(kRowPitch * kHeight, 0);
        ASSERT_TRUE(readback);
        sim::RuntimeCommandList& copy = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
        const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                             .resource = target,
                                             .subresource = ddi::kAllSubresources,
                                             .stateBefore = kRenderTargetState,
                                             .stateAfter = kCopySourceState};
        copy.Call(&CommandListTable::resourceBarriers, 1u, &toCopy);
        ddi::TextureCopyLocation rows{.resource = readback, .type = ddi::CopyLocationType::PlacedFootprint};
        rows.footprint = {.offset = 0,
                          .format = kTargetFormat,
                          .width = kWidth,
                          .height = kHeight,
                          .depth = 1,
                          .rowPitch = kRowPitch};
        ddi::TextureCopyLocation texels{.resource = target, .type = ddi::CopyLocationType::SubresourceIndex};
        texels.subresource = 0;
        copy.Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &texels,
                  static_cast<const ddi::Box*>(nullptr));
        copy.Call(&CommandListTable::close);
        EXPECT_TRUE(copy.TakeErrors().empty());
        ASSERT_EQ(device.ExecuteAndWait(queue, test::kUniversalNode, {copy.Handle()}), kOk);
        EXPECT_EQ(kernel.Fault().value_or(""), "");
        const std::vector<uint32_t> pixels = device.Read<uint32_t>(device.AddressOf(readback), kWidth * kHeight);
        constexpr uint32_t kUntouchedPixel = kUntouched * 0x01010101u;
        uint32_t drawn = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t pixel = pixels[y * kWidth + x];
                const bool inScissor = x >= 4 && x < 60 && y >= 2 && y < 30;
                const std::optional<bool> covered = Covers(x, y);
                if (!inScissor || covered == false) {
                    EXPECT_EQ(pixel, kUntouchedPixel) << x << ", " << y;
                } else if (covered) {
                    EXPECT_EQ(pixel, kDrawnPixel) << x << ", " << y;
                } else {
                    EXPECT_TRUE(pixel == kDrawnPixel || pixel == kUntouchedPixel) << x << ", " << y;
                }
                drawn += pixel == kDrawnPixel;
            }
        }
        EXPECT_GT(drawn, 500u);

        device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        device.Call(&DeviceTable::destroyShader, vs.As<ddi::ShaderHandle>());
        device.Call(&DeviceTable::destroyShader, ps.As<ddi::ShaderHandle>());
        device.Call(&DeviceTable::destroyElementLayout, elementLayout.As<ddi::ElementLayoutHandle>());
        device.Call(&DeviceTable::destroyBlendState, blend.As<ddi::BlendStateHandle>());
        device.Call(&DeviceTable::destroyRasterizerState, rasterizer.As<ddi::RasterizerStateHandle>());
        device.Call(&DeviceTable::destroyDepthStencilState, depth.As<ddi::DepthStencilStateHandle>());
        device.Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
        device.Call(&DeviceTable::destroyDescriptorHeap, rtvHeap.As<ddi::DescriptorHeapHandle>());
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
    adapter.Close();
}

}  // namespace
}  // namespace yub
