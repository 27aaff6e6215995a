#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/graphics_states.h"
#include "tools/dxbc/assembler.h"

// Draws through the tables on the simulated GPU that test the stencil, and that run a geometry shader: the pixels
// they leave in the colour target, and the stencil they leave in the depth target.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

// Storage that the runtime allocates for an object of the driver's.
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
constexpr uint32_t kDepthWriteState = 0x10;
constexpr uint32_t kCopySourceState = 0x800;
constexpr uint32_t kPointTopologyType = 1;
constexpr uint32_t kTriangleTopologyType = 3;
constexpr ddi::PrimitiveTopology kPointList{1};
constexpr ddi::PrimitiveTopology kTriangleList{4};
// The runtime's comparison that always passes.
constexpr uint32_t kAlways = 8;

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

// The colours as the target stores them in red: 0.25 and 0.5.
constexpr uint32_t kQuarterRed = 64;
constexpr uint32_t kHalfRed = 128;
constexpr uint32_t kQuarter = 0x3E800000;
constexpr uint32_t kHalf = 0x3F000000;

// A render target of kWidth by kHeight, every byte kUntouched, with its view.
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

    // Copies the pixels out, row after row, with the list after the transition to a copy source.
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

// A graphics pipeline into one target of kTargetFormat from vertices of four floats, with a root signature of four
// root constants, blending off and nothing culled.
struct Pipeline {
    explicit Pipeline(test::TableDevice& device) : device(device) {}
    ~Pipeline() {
        if (made) {
            device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        }
        for (Storage* shader : {&vs, &gs, &ps}) {
            device.Call(&DeviceTable::destroyShader, shader->As<ddi::ShaderHandle>());
        }
        device.Call(&DeviceTable::destroyElementLayout, elementLayout.As<ddi::ElementLayoutHandle>());
        device.Call(&DeviceTable::destroyBlendState, blend.As<ddi::BlendStateHandle>());
        device.Call(&DeviceTable::destroyRasterizerState, rasterizer.As<ddi::RasterizerStateHandle>());
        device.Call(&DeviceTable::destroyDepthStencilState, depth.As<ddi::DepthStencilStateHandle>());
        device.Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
    }

    void Create(const char* geometryShader, const ddi::DepthStencilDesc& depthDesc, ddi::DxgiFormat depthFormat,
                uint32_t topologyType) {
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
        if (geometryShader) {
            const std::vector<uint32_t> gsCode = dxbc::Assemble(geometryShader);
            ASSERT_EQ(device.Call(&DeviceTable::createGeometryShader, gsCode.data(), Signature(),
                                  gs.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                      kOk);
        }
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device.Call(&DeviceTable::createElementLayout, &layoutDesc, elementLayout.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blendDesc = test::OpaqueBlend();
        device.Call(&DeviceTable::createBlendState, &blendDesc, blend.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {.fillMode = 3, .cullMode = 1, .depthClipEnable = 1};
        device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer.As<ddi::RasterizerStateHandle>());
        device.Call(&DeviceTable::createDepthStencilState, &depthDesc, depth.As<ddi::DepthStencilStateHandle>());
        ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                        .vertexShader = vs.As<ddi::ShaderHandle>(),
                                        .pixelShader = ps.As<ddi::ShaderHandle>(),
                                        .rootSignature = Signature(),
                                        .blendState = blend.As<ddi::BlendStateHandle>(),
                                        .rasterizerState = rasterizer.As<ddi::RasterizerStateHandle>(),
                                        .depthStencilState = depth.As<ddi::DepthStencilStateHandle>(),
                                        .elementLayout = elementLayout.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = topologyType,
                                        .renderTargetCount = 1,
                                        .nodeMask = 1};
        if (geometryShader) {
            args.geometryShader = gs.As<ddi::ShaderHandle>();
        }
        args.renderTargetFormats[0] = kTargetFormat;
        args.depthStencilFormat = depthFormat;
        ASSERT_EQ(device.Call(&DeviceTable::createPipeline, &args), kOk);
        made = true;
    }

    ddi::RootSignatureHandle Signature() { return signature.As<ddi::RootSignatureHandle>(); }
    ddi::PipelineHandle Handle() { return pipeline.As<ddi::PipelineHandle>(); }

    test::TableDevice& device;
    Storage signature, vs, gs, ps, elementLayout, blend, rasterizer, depth, pipeline;
    bool made = false;
};

class StencilAndGeometryDraws : public test::DirectListTest {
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

    // Binds the pipeline, the viewport and scissor over the target, the depth target if any, and the vertices.
    void Bind(Pipeline& pipeline, ddi::PrimitiveTopology topology, const ddi::CpuDescriptor* depthView) {
        list_->Call(&CommandListTable::setGraphicsRootSignature, pipeline.Signature());
        list_->Call(&CommandListTable::setPipelineState, pipeline.Handle());
        list_->Call(&CommandListTable::setPrimitiveTopology, topology);
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list_->Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, kWidth, kHeight};
        list_->Call(&CommandListTable::setScissors, 1u, &scissor);
        list_->Call(&CommandListTable::setRenderTargets, &target_.view, 1u, 0u, depthView);
    }

    void SetVertices(std::span<const float> floats) {
        const uint32_t bytes = static_cast<uint32_t>(floats.size_bytes());
        vertices_ = device_->CreateBuffer(bytes, 0);
        ASSERT_TRUE(vertices_);
        const uint64_t address = device_->AddressOf(vertices_);
        device_->Kernel().Memory().WriteBytes(address, reinterpret_cast<const uint8_t*>(floats.data()), bytes);
        const ddi::VertexBufferView view = {address, bytes, 16};
        list_->Call(&CommandListTable::setVertexBuffers, &view, 0u, 1u);
    }

    void SetColour(uint32_t red) {
        const uint32_t colour[4] = {red, 0, 0, 0};
        list_->Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(colour), 4u, 0u);
    }

    // Runs the list with the copy of the target at its end.
    std::vector<uint32_t> RunAndReadPixels() {
        target_.CopyOut(*device_, *list_);
        Run();
        return target_.Pixels(*device_);
    }

    ColourTarget target_;
    ddi::ResourceHandle vertices_{};
};

INSTANTIATE_TEST_SUITE_P(, StencilAndGeometryDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Each point becomes a square of half a unit on a side, as a strip of two triangles.
constexpr char kQuadGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[1][0].xyzw, position
    dcl_input v[1][1].xyzw
    dcl_inputprimitive point
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 4
    add o0, v[0][0], l(-0.25, -0.25, 0, 0)
    mov o1, v[0][1]
    emit
    add o0, v[0][0], l(-0.25, 0.25, 0, 0)
    mov o1, v[0][1]
    emit
    add o0, v[0][0], l(0.25, -0.25, 0, 0)
    mov o1, v[0][1]
    emit
    add o0, v[0][0], l(0.25, 0.25, 0, 0)
    mov o1, v[0][1]
    emit
    ret)";

// Instance i of the shader moves the square i units to the right and adds a quarter to its red for each.
constexpr char kInstancedGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[1][0].xyzw, position
    dcl_input v[1][1].xyzw
    dcl_input vGSInstanceID
    dcl_inputprimitive point
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 6
    dcl_gsinstances 2
    dcl_temps 2
    mov r1, l(0, 0, 0, 0)
    utof r1.x, vGSInstanceID
    add r0, v[0][0], r1
    mad r1, r1.xxxx, l(0.25, 0, 0, 0), v[0][1]
    add o0, r0, l(-0.25, -0.25, 0, 0)
    mov o1, r1
    emit
    add o0, r0, l(-0.25, 0.25, 0, 0)
    mov o1, r1
    emit
    cut
    add o0, r0, l(-0.25, 0.25, 0, 0)
    mov o1, r1
    emit
    add o0, r0, l(0.25, 0.25, 0, 0)
    mov o1, r1
    emit
    add o0, r0, l(-0.25, -0.25, 0, 0)
    mov o1, r1
    emit
    add o0, r0, l(0.25, -0.25, 0, 0)
    mov o1, r1
    emit
    ret)";

// What a square about the point (centreX, 0) leaves: pixels a quarter of the target wide and of its height.
bool InSquare(uint32_t x, uint32_t y, float centreX) {
    const float px = (x + 0.5f) / kWidth * 2 - 1;
    const float py = 1 - (y + 0.5f) / kHeight * 2;
    return px > centreX - 0.25f && px < centreX + 0.25f && py > -0.25f && py < 0.25f;
}

TEST_P(StencilAndGeometryDraws, AGeometryShaderTurnsEachPointIntoASquare) {
    Pipeline pipeline(*device_);
    pipeline.Create(kQuadGeometryShader, {.depthFunc = kAlways}, ddi::DxgiFormat{}, kPointTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const float points[2][4] = {{-0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}};
    Bind(pipeline, kPointList, nullptr);
    SetVertices(std::span(&points[0][0], 8));
    SetColour(kQuarter);
    list_->Call(&CommandListTable::draw, 2u, 1u, 0u, 0u);
    const std::vector<uint32_t> pixels = RunAndReadPixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool inside = InSquare(x, y, -0.5f) || InSquare(x, y, 0.5f);
            ASSERT_EQ(pixels[y * kWidth + x], inside ? kQuarterRed : kUntouchedPixel) << x << ", " << y;
        }
    }
}

// Two instances of the shader over one point. Each emits a strip of two vertices, which makes no triangle, cuts it,
// and draws its square with a new strip.
TEST_P(StencilAndGeometryDraws, AnInstancedGeometryShaderDrawsOnceForEachOfItsInstances) {
    Pipeline pipeline(*device_);
    pipeline.Create(kInstancedGeometryShader, {.depthFunc = kAlways}, ddi::DxgiFormat{}, kPointTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const float point[4] = {-0.5f, 0, 0, 1};
    Bind(pipeline, kPointList, nullptr);
    SetVertices(point);
    SetColour(kQuarter);
    list_->Call(&CommandListTable::draw, 1u, 1u, 0u, 0u);
    const std::vector<uint32_t> pixels = RunAndReadPixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t expected = InSquare(x, y, -0.5f)  ? kQuarterRed
                                      : InSquare(x, y, 0.5f) ? kHalfRed
                                                             : kUntouchedPixel;
            ASSERT_EQ(pixels[y * kWidth + x], expected) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace yub
