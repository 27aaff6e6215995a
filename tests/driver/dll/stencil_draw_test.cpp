#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/graphics_states.h"
#include "tools/dxbc/assembler.h"

// Draws through the tables on the simulated GPU that write and test the stencil of a depth-stencil target, whose
// stencil lies in a plane of its own: the pixels they leave in the colour target.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

struct Storage {
    template <typename Handle>
    Handle As() const {
        return Handle{bytes.get()};
    }
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]>(1024);
};

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr ddi::DxgiFormat kTargetFormat = ddi::DxgiFormat::R8G8B8A8Unorm;
constexpr ddi::DxgiFormat kPositionFormat{2};  // Four 32-bit floats.
constexpr uint8_t kUntouched = 0x5A;
constexpr uint32_t kUntouchedPixel = 0x5A5A5A5A;
constexpr uint32_t kRowPitch = kWidth * 4;
constexpr uint32_t kRenderTargetState = 0x4;
constexpr uint32_t kCopySourceState = 0x800;
constexpr uint32_t kTriangleTopologyType = 3;
constexpr ddi::PrimitiveTopology kTriangleList{4};
// The runtime's comparisons and stencil operations.
constexpr uint32_t kEqual = 3;
constexpr uint32_t kAlways = 8;
constexpr uint32_t kKeep = 1;
constexpr uint32_t kReplace = 3;
// The planes of a depth-stencil clear.
constexpr uint32_t kClearDepth = 1;
constexpr uint32_t kClearStencil = 2;

// The colours as the target stores them in red: 0.25 and 0.5.
constexpr uint32_t kQuarterRed = 64;
constexpr uint32_t kHalfRed = 128;
constexpr uint32_t kQuarter = 0x3E800000;
constexpr uint32_t kHalf = 0x3F000000;

// The vertex's position, and the colour in cb0[0].
constexpr char kVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    mov o0, v0
    mov o1, cb0[0]
    ret)";
constexpr char kPixelShader[] = R"(ps_5_0
    dcl_input_ps linear v1.xyzw
    dcl_output o0.xyzw
    mov o0, v1
    ret)";

// The two triangles of a rectangle in clip space, from (x0, y0) to (x1, y1).
std::vector<float> Rectangle(float x0, float y0, float x1, float y1) {
    return {x0, y0, 0.5f, 1, x0, y1, 0.5f, 1, x1, y0, 0.5f, 1, x1, y0, 0.5f, 1, x0, y1, 0.5f, 1, x1, y1, 0.5f, 1};
}

// Of the pixels, those that a rectangle from x = -1 to 0 covers.
bool InLeftHalf(uint32_t x) {
    return x < kWidth / 2;
}

struct ColourTarget {
    void Create(test::TableDevice& device) {
        resource = device.CreateCommitted(test::DescOf(
            {.width = kWidth, .height = kHeight, .format = kTargetFormat, .flags = ddi::ResourceDesc::RenderTarget}));
        ASSERT_TRUE(resource);
        std::ranges::fill(device.Kernel().Memory().MappedFrom(device.AddressOf(resource)), std::byte{kUntouched});
        const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 1};
        ASSERT_EQ(device.Call(&DeviceTable::createDescriptorHeap, &heapDesc, heap.As<ddi::DescriptorHeapHandle>()),
                  kOk);
        view = device.Call(&DeviceTable::getCpuDescriptorStart, heap.As<ddi::DescriptorHeapHandle>());
        const ddi::RenderTargetViewDesc viewDesc = {.format = kTargetFormat,
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = resource,
                                                    .fields = {0, 0, 1}};
        ASSERT_EQ(device.Call(&DeviceTable::createRenderTargetView, &viewDesc, view), kOk);
    }

    void CopyOut(test::TableDevice& device, sim::RuntimeCommandList& list) {
        readback = device.CreateBuffer(kRowPitch * kHeight, 0);
        ASSERT_TRUE(readback);
        const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                             .resource = resource,
                                             .subresource = ddi::kAllSubresources,
                                             .stateBefore = kRenderTargetState,
                                             .stateAfter = kCopySourceState};
        list.Call(&CommandListTable::resourceBarriers, 1u, &toCopy);
        ddi::TextureCopyLocation rows{.resource = readback, .type = ddi::CopyLocationType::PlacedFootprint};
        rows.footprint = {.offset = 0,
                          .format = kTargetFormat,
                          .width = kWidth,
                          .height = kHeight,
                          .depth = 1,
                          .rowPitch = kRowPitch};
        ddi::TextureCopyLocation texels{.resource = resource, .type = ddi::CopyLocationType::SubresourceIndex};
        texels.subresource = 0;
        list.Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &texels,
                  static_cast<const ddi::Box*>(nullptr));
    }

    std::vector<uint32_t> Pixels(test::TableDevice& device) {
        return device.Read<uint32_t>(device.AddressOf(readback), kWidth * kHeight);
    }

    void Destroy(test::TableDevice& device) {
        device.Call(&DeviceTable::destroyDescriptorHeap, heap.As<ddi::DescriptorHeapHandle>());
    }

    ddi::ResourceHandle resource{};
    ddi::ResourceHandle readback{};
    Storage heap;
    ddi::CpuDescriptor view{};
};

// A depth-stencil target of kWidth by kHeight with its view.
struct DepthTarget {
    void Create(test::TableDevice& device, ddi::DxgiFormat depthFormat) {
        format = depthFormat;
        resource = device.CreateCommitted(test::DescOf(
            {.width = kWidth, .height = kHeight, .format = format, .flags = ddi::ResourceDesc::DepthStencil}));
        ASSERT_TRUE(resource);
        const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::DepthStencil, .count = 1};
        ASSERT_EQ(device.Call(&DeviceTable::createDescriptorHeap, &heapDesc, heap.As<ddi::DescriptorHeapHandle>()),
                  kOk);
        view = device.Call(&DeviceTable::getCpuDescriptorStart, heap.As<ddi::DescriptorHeapHandle>());
        const ddi::DepthStencilViewDesc viewDesc = {
            .format = format, .dimension = ddi::ViewDimension::Texture2D, .resource = resource};
        ASSERT_EQ(device.Call(&DeviceTable::createDepthStencilView, &viewDesc, view), kOk);
    }

    void Destroy(test::TableDevice& device) {
        device.Call(&DeviceTable::destroyDescriptorHeap, heap.As<ddi::DescriptorHeapHandle>());
    }

    ddi::DxgiFormat format{};
    ddi::ResourceHandle resource{};
    Storage heap;
    ddi::CpuDescriptor view{};
};

// A pipeline into one target of kTargetFormat and a depth target, the depth test off, with a root signature of four
// root constants.
struct Pipeline {
    explicit Pipeline(test::TableDevice& device) : device(device) {}
    ~Pipeline() {
        if (made) {
            device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        }
        device.Call(&DeviceTable::destroyShader, vs.As<ddi::ShaderHandle>());
        device.Call(&DeviceTable::destroyShader, ps.As<ddi::ShaderHandle>());
        device.Call(&DeviceTable::destroyElementLayout, elementLayout.As<ddi::ElementLayoutHandle>());
        device.Call(&DeviceTable::destroyBlendState, blend.As<ddi::BlendStateHandle>());
        device.Call(&DeviceTable::destroyRasterizerState, rasterizer.As<ddi::RasterizerStateHandle>());
        device.Call(&DeviceTable::destroyDepthStencilState, depth.As<ddi::DepthStencilStateHandle>());
        device.Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
    }

    // The stencil test with `function`, and `pass` on both faces for the pixels that pass it.
    void Create(ddi::DxgiFormat depthFormat, uint32_t function, uint32_t pass) {
        ddi::RootParameter constants;
        constants.type = ddi::RootParameterType::Constants;
        constants.constants = {0, 0, 4};
        ddi::RootSignatureDesc signatureDesc = {.parameterCount = 1, .parameters = &constants};
        signatureDesc.flags |= ddi::kAllowInputLayout;
        const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
        ASSERT_EQ(
            device.Call(&DeviceTable::createRootSignature, &signatureArgs, signature.As<ddi::RootSignatureHandle>()),
            kOk);
        using Stage = const ddi::StageSignatures;
        const std::vector<uint32_t> vsCode = dxbc::Assemble(kVertexShader);
        const std::vector<uint32_t> psCode = dxbc::Assemble(kPixelShader);
        ASSERT_EQ(device.Call(&DeviceTable::createVertexShader, vsCode.data(), Signature(), vs.As<ddi::ShaderHandle>(),
                              static_cast<Stage*>(nullptr)),
                  kOk);
        ASSERT_EQ(device.Call(&DeviceTable::createPixelShader, psCode.data(), Signature(), ps.As<ddi::ShaderHandle>(),
                              static_cast<Stage*>(nullptr)),
                  kOk);
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device.Call(&DeviceTable::createElementLayout, &layoutDesc, elementLayout.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blendDesc = test::OpaqueBlend();
        device.Call(&DeviceTable::createBlendState, &blendDesc, blend.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {.fillMode = 3, .cullMode = 1, .depthClipEnable = 1};
        device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer.As<ddi::RasterizerStateHandle>());
        const ddi::StencilFaceDesc face = {.failOp = kKeep, .depthFailOp = kKeep, .passOp = pass, .func = function};
        const ddi::DepthStencilDesc depthDesc = {.depthFunc = kAlways,
                                                 .stencilEnable = 1,
                                                 .stencilReadMask = 0xFF,
                                                 .stencilWriteMask = 0xFF,
                                                 .front = face,
                                                 .back = face};
        device.Call(&DeviceTable::createDepthStencilState, &depthDesc, depth.As<ddi::DepthStencilStateHandle>());
        ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                        .vertexShader = vs.As<ddi::ShaderHandle>(),
                                        .pixelShader = ps.As<ddi::ShaderHandle>(),
                                        .rootSignature = Signature(),
                                        .blendState = blend.As<ddi::BlendStateHandle>(),
                                        .rasterizerState = rasterizer.As<ddi::RasterizerStateHandle>(),
                                        .depthStencilState = depth.As<ddi::DepthStencilStateHandle>(),
                                        .elementLayout = elementLayout.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = kTriangleTopologyType,
                                        .renderTargetCount = 1,
                                        .nodeMask = 1};
        args.renderTargetFormats[0] = kTargetFormat;
        args.depthStencilFormat = depthFormat;
        ASSERT_EQ(device.Call(&DeviceTable::createPipeline, &args), kOk);
        made = true;
    }

    ddi::RootSignatureHandle Signature() { return signature.As<ddi::RootSignatureHandle>(); }
    ddi::PipelineHandle Handle() { return pipeline.As<ddi::PipelineHandle>(); }

    test::TableDevice& device;
    Storage signature, vs, ps, elementLayout, blend, rasterizer, depth, pipeline;
    bool made = false;
};

class StencilDraws : public test::DirectListTest {
protected:
    void SetUp() override {
        Open();
        ASSERT_FALSE(HasFatalFailure());
        target_.Create(*device_);
    }
    void TearDown() override {
        target_.Destroy(*device_);
        DirectListTest::TearDown();
    }

    // Binds the pipeline, the viewport and scissor over the target and both targets, and draws `vertices` with the
    // stencil reference and colour given.
    void Draw(Pipeline& pipeline, const DepthTarget& depth, std::span<const float> vertices, uint32_t reference,
              uint32_t red) {
        list_->Call(&CommandListTable::setGraphicsRootSignature, pipeline.Signature());
        list_->Call(&CommandListTable::setPipelineState, pipeline.Handle());
        list_->Call(&CommandListTable::setPrimitiveTopology, kTriangleList);
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list_->Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, kWidth, kHeight};
        list_->Call(&CommandListTable::setScissors, 1u, &scissor);
        list_->Call(&CommandListTable::setRenderTargets, &target_.view, 1u, 0u, &depth.view);
        list_->Call(&CommandListTable::setStencilReference, reference);
        const uint32_t bytes = static_cast<uint32_t>(vertices.size_bytes());
        const ddi::ResourceHandle buffer = device_->CreateBuffer(bytes, 0);
        ASSERT_TRUE(buffer);
        const uint64_t address = device_->AddressOf(buffer);
        device_->Kernel().Memory().WriteBytes(address, reinterpret_cast<const uint8_t*>(vertices.data()), bytes);
        const ddi::VertexBufferView view = {address, bytes, 16};
        list_->Call(&CommandListTable::setVertexBuffers, &view, 0u, 1u);
        const uint32_t colour[4] = {red, 0, 0, 0};
        list_->Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(colour), 4u, 0u);
        list_->Call(&CommandListTable::draw, static_cast<uint32_t>(vertices.size() / 4), 1u, 0u, 0u);
    }

    void Clear(const DepthTarget& depth, uint32_t planes, uint8_t stencil, std::span<const ddi::Rect> rectangles) {
        list_->Call(&CommandListTable::clearDepthStencilView, depth.view, planes, 1.0f, stencil,
                    static_cast<uint32_t>(rectangles.size()), rectangles.empty() ? nullptr : rectangles.data());
    }

    std::vector<uint32_t> RunAndReadPixels() {
        target_.CopyOut(*device_, *list_);
        Run();
        EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
        return target_.Pixels(*device_);
    }

    void ReplaceThenTestEqual(ddi::DxgiFormat format);
    void ClearStencilThenTestEqual(ddi::DxgiFormat format);

    ColourTarget target_;
};

INSTANTIATE_TEST_SUITE_P(, StencilDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// A draw over the left half replaces the stencil there; a draw over the whole target that tests for that value
// colours only the left half.
void StencilDraws::ReplaceThenTestEqual(ddi::DxgiFormat format) {
    DepthTarget depth;
    depth.Create(*device_, format);
    ASSERT_FALSE(HasFatalFailure());
    Pipeline replace(*device_), equal(*device_);
    replace.Create(format, kAlways, kReplace);
    equal.Create(format, kEqual, kKeep);
    ASSERT_FALSE(HasFatalFailure());
    Clear(depth, kClearDepth | kClearStencil, 0, {});
    Draw(replace, depth, Rectangle(-1, -1, 0, 1), 5, kQuarter);
    Draw(equal, depth, Rectangle(-1, -1, 1, 1), 5, kHalf);
    const std::vector<uint32_t> pixels = RunAndReadPixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(pixels[y * kWidth + x], InLeftHalf(x) ? kHalfRed : kUntouchedPixel) << x << ", " << y;
        }
    }
    depth.Destroy(*device_);
}

// Clearing the stencil alone, of the whole view and then of the left half, sets what an Equal test compares with.
void StencilDraws::ClearStencilThenTestEqual(ddi::DxgiFormat format) {
    DepthTarget depth;
    depth.Create(*device_, format);
    ASSERT_FALSE(HasFatalFailure());
    Pipeline equal(*device_);
    equal.Create(format, kEqual, kKeep);
    ASSERT_FALSE(HasFatalFailure());
    Clear(depth, kClearStencil, 3, {});
    const ddi::Rect leftHalf = {0, 0, kWidth / 2, kHeight};
    Clear(depth, kClearStencil, 9, std::span(&leftHalf, 1));
    Draw(equal, depth, Rectangle(-1, -1, 1, 1), 9, kQuarter);
    Draw(equal, depth, Rectangle(-1, -1, 1, 1), 3, kHalf);
    const std::vector<uint32_t> pixels = RunAndReadPixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(pixels[y * kWidth + x], InLeftHalf(x) ? kQuarterRed : kHalfRed) << x << ", " << y;
        }
    }
    depth.Destroy(*device_);
}

// The stencil that a draw replaced over the left half, copied out of the second plane as rows of bytes.
TEST_P(StencilDraws, TheStencilPlaneCopiesOutAsRowsOfBytes) {
    constexpr ddi::DxgiFormat kFormat = ddi::DxgiFormat::D24UnormS8Uint;
    constexpr ddi::DxgiFormat kStencilBytes{62};  // 8-bit unsigned integers.
    constexpr uint32_t kStencilSubresource = 1;
    constexpr uint32_t kStencilRowPitch = 256;
    constexpr uint32_t kDepthWriteState = 0x10;
    DepthTarget depth;
    depth.Create(*device_, kFormat);
    ASSERT_FALSE(HasFatalFailure());
    Pipeline replace(*device_);
    replace.Create(kFormat, kAlways, kReplace);
    ASSERT_FALSE(HasFatalFailure());
    Clear(depth, kClearDepth | kClearStencil, 2, {});
    Draw(replace, depth, Rectangle(-1, -1, 0, 1), 7, kQuarter);
    const ddi::ResourceHandle readback = device_->CreateBuffer(kStencilRowPitch * kHeight, 0);
    ASSERT_TRUE(readback);
    const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                         .resource = depth.resource,
                                         .subresource = ddi::kAllSubresources,
                                         .stateBefore = kDepthWriteState,
                                         .stateAfter = kCopySourceState};
    list_->Call(&CommandListTable::resourceBarriers, 1u, &toCopy);
    ddi::TextureCopyLocation rows{.resource = readback, .type = ddi::CopyLocationType::PlacedFootprint};
    rows.footprint = {.offset = 0,
                      .format = kStencilBytes,
                      .width = kWidth,
                      .height = kHeight,
                      .depth = 1,
                      .rowPitch = kStencilRowPitch};
    ddi::TextureCopyLocation plane{.resource = depth.resource, .type = ddi::CopyLocationType::SubresourceIndex};
    plane.subresource = kStencilSubresource;
    list_->Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &plane, static_cast<const ddi::Box*>(nullptr));
    Run();
    EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
    const std::vector<uint8_t> bytes = device_->Read<uint8_t>(device_->AddressOf(readback), kStencilRowPitch * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(bytes[y * kStencilRowPitch + x], InLeftHalf(x) ? 7 : 2) << x << ", " << y;
        }
    }
    depth.Destroy(*device_);
}

TEST_P(StencilDraws, AnEqualTestDrawsOnlyWhereAReplaceWroteTheReference24BitDepth) {
    ReplaceThenTestEqual(ddi::DxgiFormat::D24UnormS8Uint);
}

TEST_P(StencilDraws, AnEqualTestDrawsOnlyWhereAReplaceWroteTheReferenceFloatDepth) {
    ReplaceThenTestEqual(ddi::DxgiFormat::D32FloatS8X24Uint);
}

TEST_P(StencilDraws, AnEqualTestReadsTheStencilThatAStencilOnlyClearLeft24BitDepth) {
    ClearStencilThenTestEqual(ddi::DxgiFormat::D24UnormS8Uint);
}

TEST_P(StencilDraws, AnEqualTestReadsTheStencilThatAStencilOnlyClearLeftFloatDepth) {
    ClearStencilThenTestEqual(ddi::DxgiFormat::D32FloatS8X24Uint);
}

}  // namespace
}  // namespace yub
