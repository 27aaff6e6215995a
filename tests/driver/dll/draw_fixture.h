#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "platform/ddi/records/states.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/draw_shaders.h"
#include "tests/support/driver/graphics_states.h"
#include "tools/dxbc/assembler.h"

// What the draws through the tables share: a colour target that the tests read back, a depth target, a graphics
// pipeline made from shader text, the state that every draw binds, and vertices in a buffer.
namespace yub::test::draw {

inline constexpr uint32_t kWidth = 64;
inline constexpr uint32_t kHeight = 32;
inline constexpr ddi::DxgiFormat kTargetFormat = ddi::DxgiFormat::R8G8B8A8Unorm;
inline constexpr ddi::DxgiFormat kPositionFormat{2};  // Four 32-bit floats.
// What the colour target holds before a draw, in every byte.
inline constexpr uint8_t kUntouched = 0x5A;
inline constexpr uint32_t kUntouchedPixel = kUntouched * 0x01010101u;
// The rows of a copy of the colour target.
inline constexpr uint32_t kRowPitch = kWidth * 4;
inline constexpr ddi::PlacedFootprint kTargetRows = {
    .offset = 0, .format = kTargetFormat, .width = kWidth, .height = kHeight, .depth = 1, .rowPitch = kRowPitch};
inline constexpr ddi::Rect kWholeTarget = {0, 0, kWidth, kHeight};

// The topology types of pipelines, and the topologies of lists.
inline constexpr uint32_t kPointTopologyType = 1;
inline constexpr uint32_t kTriangleTopologyType = 3;
inline constexpr uint32_t kPatchTopologyType = 4;
inline constexpr ddi::PrimitiveTopology kPointList{1};
inline constexpr ddi::PrimitiveTopology kTriangleList{4};
// Resource states of barriers.
inline constexpr uint32_t kRenderTargetState = 0x4;
inline constexpr uint32_t kDepthWriteState = 0x10;
inline constexpr uint32_t kCopySourceState = 0x800;
// The runtime's comparison that always passes.
inline constexpr uint32_t kAlways = 8;

// Red of 0.25 and 0.5, as root constants give it and as the target stores it.
inline constexpr uint32_t kQuarter = 0x3E800000;
inline constexpr uint32_t kHalf = 0x3F000000;
inline constexpr uint32_t kQuarterRed = 64;
inline constexpr uint32_t kHalfRed = 128;

// A buffer that holds the bytes as the CPU wrote them; its address, or 0 when it could not be made.
inline uint64_t Upload(TableDevice& device, const void* data, size_t bytes) {
    const ddi::ResourceHandle buffer = device.CreateBuffer(bytes, 0);
    if (!buffer) {
        return 0;
    }
    const uint64_t address = device.AddressOf(buffer);
    device.Kernel().Memory().WriteBytes(address, data, bytes);
    return address;
}

// A render target of kWidth by kHeight in kTargetFormat, every byte kUntouched, with its view. Its objects go with the
// device.
struct ColourTarget {
    void Create(TableDevice& owner) {
        device = &owner;
        resource = owner.CreateCommitted(DescOf(
            {.width = kWidth, .height = kHeight, .format = kTargetFormat, .flags = ddi::ResourceDesc::RenderTarget}));
        ASSERT_TRUE(resource);
        address = owner.AddressOf(resource);
        ASSERT_NE(address, 0u);
        FillUntouched();
        const ddi::DescriptorHeapHandle heap =
            owner.CreateDescriptorHeap({.type = ddi::DescriptorHeapType::RenderTarget, .count = 1});
        ASSERT_TRUE(heap);
        view = owner.Call(&ddi::DeviceTable::getCpuDescriptorStart, heap);
        const ddi::RenderTargetViewDesc viewDesc = {.format = kTargetFormat,
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = resource,
                                                    .fields = {0, 0, 1}};
        ASSERT_EQ(owner.Call(&ddi::DeviceTable::createRenderTargetView, &viewDesc, view), kOk);
    }

    // Every byte of the target's memory kUntouched again.
    void FillUntouched() const {
        std::ranges::fill(device->Kernel().Memory().MappedFrom(address), std::byte{kUntouched});
    }

    // Records the transition to a copy source and the copy of the pixels, row after row, into a buffer of their own.
    void RecordCopyOut(sim::RuntimeCommandList& list) {
        readback = device->CreateBuffer(kRowPitch * kHeight, 0);
        ASSERT_TRUE(readback);
        const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                             .resource = resource,
                                             .subresource = ddi::kAllSubresources,
                                             .stateBefore = kRenderTargetState,
                                             .stateAfter = kCopySourceState};
        list.Call(&ddi::CommandListTable::resourceBarriers, 1u, &toCopy);
        const ddi::TextureCopyLocation rows = RowsLocation(readback, kTargetRows);
        const ddi::TextureCopyLocation texels = SubresourceLocation(resource);
        list.Call(&ddi::CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &texels,
                  static_cast<const ddi::Box*>(nullptr));
    }

    // The pixels that the last copy recorded, once its list has run.
    std::vector<uint32_t> CopiedPixels() const {
        return device->Read<uint32_t>(device->AddressOf(readback), kWidth * kHeight);
    }

    // The pixels, as a list of their own copies them out on the queue.
    std::vector<uint32_t> Pixels(ddi::CommandAllocatorHandle allocator, ddi::QueueHandle queue) {
        const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
        sim::RuntimeCommandList& copy = device->CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
        RecordCopyOut(copy);
        copy.Call(&ddi::CommandListTable::close);
        EXPECT_TRUE(copy.TakeErrors().empty());
        EXPECT_EQ(device->ExecuteAndWait(queue, kUniversalNode, {copy.Handle()}), kOk);
        return CopiedPixels();
    }

    TableDevice* device = nullptr;
    ddi::ResourceHandle resource{};
    uint64_t address = 0;
    ddi::CpuDescriptor view{};
    ddi::ResourceHandle readback{};
};

// A depth-stencil target, kWidth by kHeight of one sample a pixel unless the test asks for others, with its view, in
// the chip's layout or, with layout 1, in rows. Its objects go with the device.
struct DepthTarget {
    void Create(TableDevice& owner, ddi::DxgiFormat depthFormat, uint32_t layout = 0, uint32_t targetWidth = kWidth,
                uint32_t targetHeight = kHeight, uint32_t samples = 1) {
        device = &owner;
        format = depthFormat;
        width = targetWidth;
        height = targetHeight;
        ddi::ResourceDesc desc = DescOf({.width = width,
                                         .height = height,
                                         .format = format,
                                         .flags = ddi::ResourceDesc::DepthStencil,
                                         .samples = samples,
                                         .layout = layout});
        if (placedAlignments == 0) {
            resource = owner.CreateCommitted(desc);
        } else {
            // Placed that many of its alignments into a heap of its own.
            ddi::ResourceAllocationInfo info{};
            owner.Call(&ddi::DeviceTable::getAllocationInfo, &desc, &info);
            ASSERT_GT(info.alignment, 0u);
            const uint64_t offset = placedAlignments * info.alignment;
            const ddi::HeapHandle heap = owner.CreateHeap({.size = offset + info.size,
                                                           .alignment = info.alignment,
                                                           .pool = ddi::MemoryPool::Local,
                                                           .creationNodeMask = 1,
                                                           .visibleNodeMask = 1});
            ASSERT_TRUE(heap);
            desc.heap = heap;
            desc.heapOffset = offset;
            resource = owner.CreateInHeapOrReserved(desc);
        }
        ASSERT_TRUE(resource);
        const ddi::DescriptorHeapHandle heap =
            owner.CreateDescriptorHeap({.type = ddi::DescriptorHeapType::DepthStencil, .count = 1});
        ASSERT_TRUE(heap);
        view = owner.Call(&ddi::DeviceTable::getCpuDescriptorStart, heap);
        const ddi::DepthStencilViewDesc viewDesc = {
            .format = format, .dimension = ddi::ViewDimension::Texture2D, .resource = resource};
        ASSERT_EQ(owner.Call(&ddi::DeviceTable::createDepthStencilView, &viewDesc, view), kOk);
    }

    // Records the transition of the first level from depth writes to a copy source.
    void RecordToCopySource(sim::RuntimeCommandList& list) const {
        const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                             .resource = resource,
                                             .subresource = 0,
                                             .stateBefore = kDepthWriteState,
                                             .stateAfter = kCopySourceState};
        list.Call(&ddi::CommandListTable::resourceBarriers, 1u, &toCopy);
    }

    // Records the transition, then the copy of the first level of a 32-bit depth into rows of floats, `pitch` bytes
    // apart, in a buffer of their own.
    void RecordCopyOut(sim::RuntimeCommandList& list, uint32_t pitch) {
        RecordToCopySource(list);
        rowPitch = pitch;
        readback = device->CreateBuffer(uint64_t{rowPitch} * height, 0);
        ASSERT_TRUE(readback);
        const ddi::TextureCopyLocation rows = RowsLocation(readback, {.offset = 0,
                                                                      .format = ddi::DxgiFormat::D32Float,
                                                                      .width = width,
                                                                      .height = height,
                                                                      .depth = 1,
                                                                      .rowPitch = rowPitch});
        const ddi::TextureCopyLocation level = SubresourceLocation(resource);
        list.Call(&ddi::CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &level,
                  static_cast<const ddi::Box*>(nullptr));
    }

    // The depth at (x, y) that the last copy left, once its list has run.
    float CopiedDepth(uint32_t x, uint32_t y) const {
        return device->Read<float>(device->AddressOf(readback) + uint64_t{y} * rowPitch + x * 4, 1)[0];
    }

    TableDevice* device = nullptr;
    ddi::DxgiFormat format{};
    uint32_t width = 0;
    uint32_t height = 0;
    ddi::ResourceHandle resource{};
    ddi::CpuDescriptor view{};
    ddi::ResourceHandle readback{};
    uint32_t rowPitch = 0;
    // Set before Create: the target is placed this many of its alignments into a heap, not committed.
    uint64_t placedAlignments = 0;
};

// The shaders of a pipeline, as text, and what else sets it apart; a stage without text is not part of it.
struct PipelineDesc {
    const char* vertexShader = kConstantColourVertexShader;
    const char* pixelShader = kColourPixelShader;
    const char* geometryShader = nullptr;
    const char* hullShader = nullptr;
    const char* domainShader = nullptr;
    uint32_t topologyType = kTriangleTopologyType;
    ddi::DepthStencilDesc depthStencil{};
    // The format of the depth target, where there is one.
    ddi::DxgiFormat depthFormat{};
    // The colour targets, each of kTargetFormat, and the samples of every target.
    uint32_t renderTargets = 1;
    uint32_t samples = 1;
};

// A graphics pipeline and its root signature, which draws from vertices of four floats into one target of
// kTargetFormat: blending off and nothing culled. What it made goes when it does.
class DrawPipeline {
public:
    explicit DrawPipeline(TableDevice& device) : device_(device) {}
    ~DrawPipeline() {
        DestroyPipeline();
        for (const Storage* shader : {&vs_, &hs_, &ds_, &gs_, &ps_}) {
            if (Made(shader)) {
                device_.Call(&ddi::DeviceTable::destroyShader, shader->As<ddi::ShaderHandle>());
            }
        }
        if (Made(&elementLayout_)) {
            device_.Call(&ddi::DeviceTable::destroyElementLayout, elementLayout_.As<ddi::ElementLayoutHandle>());
            device_.Call(&ddi::DeviceTable::destroyBlendState, blend_.As<ddi::BlendStateHandle>());
            device_.Call(&ddi::DeviceTable::destroyRasterizerState, rasterizer_.As<ddi::RasterizerStateHandle>());
            device_.Call(&ddi::DeviceTable::destroyDepthStencilState, depth_.As<ddi::DepthStencilStateHandle>());
        }
        if (Made(&signature_)) {
            device_.Call(&ddi::DeviceTable::destroyRootSignature, Signature());
        }
    }
    DrawPipeline(const DrawPipeline&) = delete;
    DrawPipeline& operator=(const DrawPipeline&) = delete;

    // The signature always allows the input layout.
    void Create(ddi::RootSignatureDesc signatureDesc, const PipelineDesc& desc) {
        signatureDesc.flags |= ddi::kAllowInputLayout;
        const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
        ASSERT_EQ(device_.Call(&ddi::DeviceTable::createRootSignature, &signatureArgs, Signature()), kOk);
        made_.push_back(&signature_);
        using Stage = ddi::StageSignatures;
        using Tessellation = ddi::TessellationSignatures;
        CreateShader<&ddi::DeviceTable::createVertexShader, Stage>(desc.vertexShader, vs_);
        CreateShader<&ddi::DeviceTable::createHullShader, Tessellation>(desc.hullShader, hs_);
        CreateShader<&ddi::DeviceTable::createDomainShader, Tessellation>(desc.domainShader, ds_);
        CreateShader<&ddi::DeviceTable::createGeometryShader, Stage>(desc.geometryShader, gs_);
        CreateShader<&ddi::DeviceTable::createPixelShader, Stage>(desc.pixelShader, ps_);
        if (testing::Test::HasFatalFailure()) {
            return;
        }

        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device_.Call(&ddi::DeviceTable::createElementLayout, &layoutDesc,
                     elementLayout_.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blendDesc = OpaqueBlend();
        device_.Call(&ddi::DeviceTable::createBlendState, &blendDesc, blend_.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {
            .fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone, .depthClipEnable = 1};
        device_.Call(&ddi::DeviceTable::createRasterizerState, &rasterizerDesc,
                     rasterizer_.As<ddi::RasterizerStateHandle>());
        device_.Call(&ddi::DeviceTable::createDepthStencilState, &desc.depthStencil,
                     depth_.As<ddi::DepthStencilStateHandle>());
        made_.push_back(&elementLayout_);

        ddi::CreatePipelineArgs args = {.pipeline = Handle(),
                                        .vertexShader = vs_.As<ddi::ShaderHandle>(),
                                        .pixelShader = ps_.As<ddi::ShaderHandle>(),
                                        .rootSignature = Signature(),
                                        .blendState = blend_.As<ddi::BlendStateHandle>(),
                                        .rasterizerState = rasterizer_.As<ddi::RasterizerStateHandle>(),
                                        .depthStencilState = depth_.As<ddi::DepthStencilStateHandle>(),
                                        .elementLayout = elementLayout_.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = desc.topologyType,
                                        .renderTargetCount = desc.renderTargets,
                                        .sampleCount = desc.samples,
                                        .nodeMask = 1};
        if (desc.hullShader) {
            args.hullShader = hs_.As<ddi::ShaderHandle>();
            args.domainShader = ds_.As<ddi::ShaderHandle>();
        }
        if (desc.geometryShader) {
            args.geometryShader = gs_.As<ddi::ShaderHandle>();
        }
        for (uint32_t target = 0; target < desc.renderTargets; ++target) {
            args.renderTargetFormats[target] = kTargetFormat;
        }
        args.depthStencilFormat = desc.depthFormat;
        ASSERT_EQ(device_.Call(&ddi::DeviceTable::createPipeline, &args), kOk);
        made_.push_back(&pipeline_);
    }

    // A signature of one parameter: `count` root constants, which the shaders read as cb0.
    void CreateWithConstants(uint32_t count, const PipelineDesc& desc) {
        ddi::RootParameter constants;
        constants.type = ddi::RootParameterType::Constants;
        constants.constants = {0, 0, count};
        Create({.parameterCount = 1, .parameters = &constants}, desc);
    }

    // The pipeline goes before the objects that it was made of.
    void DestroyPipeline() {
        if (const auto made = std::ranges::find(made_, &pipeline_); made != made_.end()) {
            device_.Call(&ddi::DeviceTable::destroyPipeline, Handle());
            made_.erase(made);
        }
    }

    ddi::RootSignatureHandle Signature() const { return signature_.As<ddi::RootSignatureHandle>(); }
    ddi::PipelineHandle Handle() const { return pipeline_.As<ddi::PipelineHandle>(); }

private:
    bool Made(const Storage* storage) const { return std::ranges::find(made_, storage) != made_.end(); }

    template <auto kEntry, typename Signatures>
    void CreateShader(const char* text, Storage& storage) {
        if (text == nullptr) {
            return;
        }
        const std::vector<uint32_t> code = dxbc::Assemble(text);
        ASSERT_EQ(device_.Call(kEntry, code.data(), Signature(), storage.As<ddi::ShaderHandle>(),
                               static_cast<const Signatures*>(nullptr)),
                  kOk);
        made_.push_back(&storage);
    }

    TableDevice& device_;
    Storage signature_, vs_, hs_, ds_, gs_, ps_, elementLayout_, blend_, rasterizer_, depth_, pipeline_;
    // What was made, of the storage above; the element layout stands for the four states.
    std::vector<const Storage*> made_;
};

// What a draw binds beside its pipeline and the colour target.
struct DrawState {
    ddi::PrimitiveTopology topology = kTriangleList;
    ddi::Rect scissor = kWholeTarget;
    const ddi::CpuDescriptor* depthView = nullptr;
};

// The signature and the pipeline, the topology, viewport 0 over the whole target, scissor 0, and the target as the one
// colour target, beside the depth target where there is one.
inline void SetDrawState(sim::RuntimeCommandList& list, ddi::RootSignatureHandle signature,
                         ddi::PipelineHandle pipeline, const ColourTarget& target, const DrawState& state = {}) {
    list.Call(&ddi::CommandListTable::setGraphicsRootSignature, signature);
    list.Call(&ddi::CommandListTable::setPipelineState, pipeline);
    list.Call(&ddi::CommandListTable::setPrimitiveTopology, state.topology);
    const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
    list.Call(&ddi::CommandListTable::setViewports, 1u, &viewport);
    list.Call(&ddi::CommandListTable::setScissors, 1u, &state.scissor);
    list.Call(&ddi::CommandListTable::setRenderTargets, &target.view, 1u, 0u, state.depthView);
}

inline void SetDrawState(sim::RuntimeCommandList& list, const DrawPipeline& pipeline, const ColourTarget& target,
                         const DrawState& state = {}) {
    SetDrawState(list, pipeline.Signature(), pipeline.Handle(), target, state);
}

// Uploads the vertices of four floats each and binds them as vertex buffer 0; the buffer's address, or 0.
inline uint64_t SetVertices(TableDevice& device, sim::RuntimeCommandList& list, std::span<const float> floats) {
    const auto bytes = static_cast<uint32_t>(floats.size_bytes());
    const uint64_t address = Upload(device, floats.data(), bytes);
    EXPECT_NE(address, 0u);
    const ddi::VertexBufferView view = {address, bytes, 4 * sizeof(float)};
    list.Call(&ddi::CommandListTable::setVertexBuffers, &view, 0u, 1u);
    return address;
}

// A device with a direct queue and one list, and the colour target, for the tests that draw into it.
class DrawListTest : public DirectListTest {
protected:
    // The device, its queue and the list, and the colour target.
    void OpenWithTarget() {
        ASSERT_NO_FATAL_FAILURE(Open());
        target_.Create(*device_);
    }
    // The same without the list, for tests that record lists of their own.
    void OpenQueueWithTarget() {
        ASSERT_NO_FATAL_FAILURE(OpenQueue());
        target_.Create(*device_);
    }

    // The colour in red, as the first of four root constants.
    void SetColour(sim::RuntimeCommandList& list, uint32_t red) {
        const uint32_t colour[4] = {red, 0, 0, 0};
        list.Call(&ddi::CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(colour), 4u, 0u);
    }

    // Runs the list with the copy of the target at its end.
    std::vector<uint32_t> RunAndReadPixels() {
        target_.RecordCopyOut(*list_);
        Run();
        return target_.CopiedPixels();
    }

    ColourTarget target_;
};

}  // namespace yub::test::draw
