#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/graphics_states.h"
#include "tools/dxbc/assembler.h"

// A tessellated draw through the tables alone: quad patches of four control points, a hull shader that passes them
// through and takes its factors from root constants, a domain shader that places each domain point between the
// corners and exports its coordinates, and a pixel shader that writes them. The target then shows the quad where the
// factors keep the patch, coloured by the domain coordinates, and nothing where they cull it; the same when a
// geometry shader passes each of the domain's triangles through.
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

constexpr char kVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output o0.xyzw
    mov o0, v0
    ret)";
// The edge factors are cb0[0].x, the inside factors cb0[0].y.
constexpr char kHullShader[] = R"(hs_5_0
    hs_decls
    dcl_input_control_point_count 4
    dcl_output_control_point_count 4
    dcl_tessellator_domain domain_quad
    dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw
    dcl_hs_max_tessfactor l(64.0)
    dcl_constantbuffer cb0[1], immediateIndexed
    hs_control_point_phase
    dcl_input vOutputControlPointID
    dcl_input v[4][0].xyzw
    dcl_output o0.xyzw
    mov o0, v[vOutputControlPointID][0]
    ret
    hs_fork_phase
    dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor
    dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor
    dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor
    dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor
    mov o0.x, cb0[0].x
    mov o1.x, cb0[0].x
    mov o2.x, cb0[0].x
    mov o3.x, cb0[0].x
    ret
    hs_fork_phase
    dcl_output_siv o4.x, finalQuadUInsideTessFactor
    dcl_output_siv o5.x, finalQuadVInsideTessFactor
    mov o4.x, cb0[0].y
    mov o5.x, cb0[0].y
    ret)";
// Control points 0 to 3 are the corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1).
constexpr char kDomainShader[] = R"(ds_5_0
    dcl_tessellator_domain domain_quad
    dcl_input vDomain.xy
    dcl_input vicp[4][0].xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_temps 2
    add r0, vicp[1][0], -vicp[0][0]
    mad r0, r0, vDomain.xxxx, vicp[0][0]
    add r1, vicp[3][0], -vicp[2][0]
    mad r1, r1, vDomain.xxxx, vicp[2][0]
    add r1, r1, -r0
    mad o0, r1, vDomain.yyyy, r0
    mov o1.xy, vDomain.xyxx
    mov o1.zw, l(0, 0, 0, 1.0)
    ret)";
// Passes each triangle through, its blue set to 1 to show that the geometry stage ran.
constexpr char kPassThroughGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[3][0].xyzw, position
    dcl_input v[3][1].xyzw
    dcl_inputprimitive triangle
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 3
    mov o0, v[0][0]
    mov o1.xyw, v[0][1]
    mov o1.z, l(1.0)
    emit
    mov o0, v[1][0]
    mov o1.xyw, v[1][1]
    mov o1.z, l(1.0)
    emit
    mov o0, v[2][0]
    mov o1.xyw, v[2][1]
    mov o1.z, l(1.0)
    emit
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
constexpr uint32_t kPatchTopologyType = 4;
constexpr uint32_t kFourPointPatchList = 36;
// The patches tile the square from (-0.5, 0.5) to (0.5, -0.5), which covers pixels 16 to 47 by 8 to 23.
constexpr uint32_t kLeft = 16, kRight = 48, kTop = 8, kBottom = 24;
constexpr uint8_t kUntouched = 0x5A;
constexpr uint32_t kRowPitch = kWidth * 4;
constexpr uint32_t kRenderTargetState = 0x4;
constexpr uint32_t kCopySourceState = 0x800;

struct FactorCase {
    const char* name;
    float edge;
    float inside;
    bool drawn;
    // The patches across and down the square.
    uint32_t across = 1;
    uint32_t down = 1;
    bool throughGeometry = false;
};

const FactorCase kFactorCases[] = {
    {"Integer3", 3, 3, true},
    {"EdgesFinerThanInside", 4, 1, true},
    {"ZeroCulls", 0, 3, false},
    {"NanCulls", std::numeric_limits<float>::quiet_NaN(), 3, false},
    {"ManyPatchesInGroups", 2, 2, true, 8, 4},
    {"Integer3ThroughGeometry", 3, 3, true, 1, 1, true},
    {"ZeroCullsThroughGeometry", 0, 3, false, 1, 1, true},
    {"ManyPatchesThroughGeometry", 2, 2, true, 8, 4, true},
};

// The four corners of each patch, row after row of patches: (u, v) = (0, 0), (1, 0), (0, 1), (1, 1).
std::vector<std::array<float, 4>> PatchCorners(uint32_t across, uint32_t down) {
    std::vector<std::array<float, 4>> corners;
    for (uint32_t row = 0; row < down; ++row) {
        for (uint32_t column = 0; column < across; ++column) {
            const float left = -0.5f + static_cast<float>(column) / across;
            const float right = -0.5f + static_cast<float>(column + 1) / across;
            const float top = 0.5f - static_cast<float>(row) / down;
            const float bottom = 0.5f - static_cast<float>(row + 1) / down;
            for (const auto& [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
                corners.push_back({x, y, 0, 1});
            }
        }
    }
    return corners;
}

class TessellatedDraw : public test::TableTest,
                        public testing::WithParamInterface<std::tuple<sim::AdapterModel, FactorCase>> {};

INSTANTIATE_TEST_SUITE_P(, TessellatedDraw,
                         testing::Combine(testing::ValuesIn(sim::kAdapterModels), testing::ValuesIn(kFactorCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The five shaders' pipeline, or six with the geometry shader, with its root signature of four constants that every
// stage sees.
struct TessellationObjects {
    TessellationObjects(test::TableDevice& device, bool throughGeometry)
        : device(device), throughGeometry(throughGeometry) {}
    ~TessellationObjects() {
        if (made) {
            device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        }
        for (const Storage* shader : {&vs, &hs, &ds, &ps}) {
            device.Call(&DeviceTable::destroyShader, shader->As<ddi::ShaderHandle>());
        }
        if (throughGeometry) {
            device.Call(&DeviceTable::destroyShader, gs.As<ddi::ShaderHandle>());
        }
        device.Call(&DeviceTable::destroyElementLayout, elementLayout.As<ddi::ElementLayoutHandle>());
        device.Call(&DeviceTable::destroyBlendState, blend.As<ddi::BlendStateHandle>());
        device.Call(&DeviceTable::destroyRasterizerState, rasterizer.As<ddi::RasterizerStateHandle>());
        device.Call(&DeviceTable::destroyDepthStencilState, depth.As<ddi::DepthStencilStateHandle>());
        device.Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
    }

    template <auto kEntry, typename Signatures>
    void CreateShader(const char* text, const Storage& storage) {
        code.push_back(dxbc::Assemble(text));
        ASSERT_EQ(device.Call(kEntry, code.back().data(), signature.As<ddi::RootSignatureHandle>(),
                              storage.As<ddi::ShaderHandle>(), static_cast<const Signatures*>(nullptr)),
                  kOk);
    }

    void Create() {
        ddi::RootParameter constants;
        constants.type = ddi::RootParameterType::Constants;
        constants.constants = {0, 0, 4};
        ddi::RootSignatureDesc signatureDesc = {.parameterCount = 1, .parameters = &constants};
        signatureDesc.flags |= ddi::kAllowInputLayout;
        const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
        ASSERT_EQ(
            device.Call(&DeviceTable::createRootSignature, &signatureArgs, signature.As<ddi::RootSignatureHandle>()),
            kOk);
        CreateShader<&DeviceTable::createVertexShader, ddi::StageSignatures>(kVertexShader, vs);
        CreateShader<&DeviceTable::createHullShader, ddi::TessellationSignatures>(kHullShader, hs);
        CreateShader<&DeviceTable::createDomainShader, ddi::TessellationSignatures>(kDomainShader, ds);
        CreateShader<&DeviceTable::createPixelShader, ddi::StageSignatures>(kPixelShader, ps);
        if (throughGeometry) {
            CreateShader<&DeviceTable::createGeometryShader, ddi::StageSignatures>(kPassThroughGeometryShader, gs);
        }
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device.Call(&DeviceTable::createElementLayout, &layoutDesc, elementLayout.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blendDesc = test::OpaqueBlend();
        device.Call(&DeviceTable::createBlendState, &blendDesc, blend.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {.fillMode = 3, .cullMode = 1, .depthClipEnable = 1};
        device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer.As<ddi::RasterizerStateHandle>());
        const ddi::DepthStencilDesc depthDesc{};
        device.Call(&DeviceTable::createDepthStencilState, &depthDesc, depth.As<ddi::DepthStencilStateHandle>());
        ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                        .vertexShader = vs.As<ddi::ShaderHandle>(),
                                        .pixelShader = ps.As<ddi::ShaderHandle>(),
                                        .rootSignature = signature.As<ddi::RootSignatureHandle>(),
                                        .blendState = blend.As<ddi::BlendStateHandle>(),
                                        .rasterizerState = rasterizer.As<ddi::RasterizerStateHandle>(),
                                        .depthStencilState = depth.As<ddi::DepthStencilStateHandle>(),
                                        .elementLayout = elementLayout.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = kPatchTopologyType,
                                        .renderTargetCount = 1,
                                        .nodeMask = 1};
        args.hullShader = hs.As<ddi::ShaderHandle>();
        args.domainShader = ds.As<ddi::ShaderHandle>();
        if (throughGeometry) {
            args.geometryShader = gs.As<ddi::ShaderHandle>();
        }
        args.renderTargetFormats[0] = kTargetFormat;
        ASSERT_EQ(device.Call(&DeviceTable::createPipeline, &args), kOk);
        made = true;
    }

    test::TableDevice& device;
    bool throughGeometry;
    std::vector<std::vector<uint32_t>> code;
    Storage signature, vs, hs, ds, gs, ps, elementLayout, blend, rasterizer, depth, pipeline;
    bool made = false;
};

TEST_P(TessellatedDraw, CoversTheQuadWhereTheFactorsKeepThePatch) {
    const auto& [model, factors] = GetParam();
    sim::RuntimeAdapter adapter(model);
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    sim::KernelDriver& kernel = adapter.Kernel();
    {
        test::TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);

        const ddi::ResourceHandle target = device.CreateCommitted(test::DescOf(
            {.width = kWidth, .height = kHeight, .format = kTargetFormat, .flags = ddi::ResourceDesc::RenderTarget}));
        ASSERT_TRUE(target);
        std::ranges::fill(kernel.Memory().MappedFrom(device.AddressOf(target)), std::byte{kUntouched});
        Storage heap;
        const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 1};
        ASSERT_EQ(device.Call(&DeviceTable::createDescriptorHeap, &heapDesc, heap.As<ddi::DescriptorHeapHandle>()),
                  kOk);
        const ddi::CpuDescriptor view =
            device.Call(&DeviceTable::getCpuDescriptorStart, heap.As<ddi::DescriptorHeapHandle>());
        const ddi::RenderTargetViewDesc viewDesc = {.format = kTargetFormat,
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = target,
                                                    .fields = {0, 0, 1}};
        ASSERT_EQ(device.Call(&DeviceTable::createRenderTargetView, &viewDesc, view), kOk);

        const std::vector<std::array<float, 4>> corners = PatchCorners(factors.across, factors.down);
        const auto cornerBytes = static_cast<uint32_t>(corners.size() * sizeof corners[0]);
        const ddi::ResourceHandle vertices = device.CreateBuffer(cornerBytes, 0);
        ASSERT_TRUE(vertices);
        const uint64_t verticesAddress = device.AddressOf(vertices);
        kernel.Memory().WriteBytes(verticesAddress, reinterpret_cast<const uint8_t*>(corners.data()), cornerBytes);

        TessellationObjects objects(device, factors.throughGeometry);
        objects.Create();
        ASSERT_FALSE(HasFatalFailure());

        const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
        const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
        const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
        ASSERT_TRUE(allocator && queue);
        sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
        list.Call(&CommandListTable::setGraphicsRootSignature, objects.signature.As<ddi::RootSignatureHandle>());
        list.Call(&CommandListTable::setPipelineState, objects.pipeline.As<ddi::PipelineHandle>());
        list.Call(&CommandListTable::setPrimitiveTopology, ddi::PrimitiveTopology{kFourPointPatchList});
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list.Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, kWidth, kHeight};
        list.Call(&CommandListTable::setScissors, 1u, &scissor);
        list.Call(&CommandListTable::setRenderTargets, &view, 1u, 0u, static_cast<const ddi::CpuDescriptor*>(nullptr));
        const ddi::VertexBufferView vertexView = {verticesAddress, cornerBytes, sizeof corners[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        const uint32_t constants[4] = {std::bit_cast<uint32_t>(factors.edge), std::bit_cast<uint32_t>(factors.inside),
                                       0, 0};
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, constants, 4u, 0u);
        list.Call(&CommandListTable::draw, static_cast<uint32_t>(corners.size()), 1u, 0u, 0u);

        const ddi::ResourceHandle readback = device.CreateBuffer(kRowPitch * kHeight, 0);
        ASSERT_TRUE(readback);
        const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                             .resource = target,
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
        ddi::TextureCopyLocation texels{.resource = target, .type = ddi::CopyLocationType::SubresourceIndex};
        texels.subresource = 0;
        list.Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &texels,
                  static_cast<const ddi::Box*>(nullptr));
        list.Call(&CommandListTable::close);
        EXPECT_TRUE(list.TakeErrors().empty());
        ASSERT_EQ(device.ExecuteAndWait(queue, test::kUniversalNode, {list.Handle()}), kOk);
        ASSERT_EQ(kernel.Fault().value_or(""), "");

        // Inside the square each pixel's red and green are its domain coordinates in its patch, u across and v
        // down, as the corners lie, and its blue is 1 when the geometry shader ran; outside it the target keeps its
        // bytes.
        const std::vector<uint32_t> pixels = device.Read<uint32_t>(device.AddressOf(readback), kWidth * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t pixel = pixels[y * kWidth + x];
                const bool inside = x >= kLeft && x < kRight && y >= kTop && y < kBottom;
                if (!inside || !factors.drawn) {
                    EXPECT_EQ(pixel, kUntouched * 0x01010101u) << x << ", " << y;
                    continue;
                }
                const float across = (x + 0.5f - kLeft) * factors.across / (kRight - kLeft);
                const float down = (y + 0.5f - kTop) * factors.down / (kBottom - kTop);
                const float u = across - std::floor(across);
                const float v = down - std::floor(down);
                EXPECT_NEAR(static_cast<float>(pixel & 0xFF), u * 255, 1.5f) << x << ", " << y;
                EXPECT_NEAR(static_cast<float>(pixel >> 8 & 0xFF), v * 255, 1.5f) << x << ", " << y;
                EXPECT_EQ(pixel >> 16, factors.throughGeometry ? 0xFFFFu : 0xFF00u) << x << ", " << y;
            }
        }
        EXPECT_TRUE(device.Device().TakeErrors().empty());
        device.Call(&DeviceTable::destroyDescriptorHeap, heap.As<ddi::DescriptorHeapHandle>());
    }
    adapter.Close();
}

}  // namespace
}  // namespace yub
