/*
 * Draws one point or one two-point patch per test and compares the pixels that changed with a map
 * worked out by hand. SetUp opens the device and makes the colour target and the root signature;
 * CreatePipeline or CreateTessellationPipeline then assembles the shaders and makes the pipeline;
 * Draw binds it all, runs the list and reads the target back. Two flags carry state between these
 * steps: streamOut_ from CreatePipeline to Draw, and pipelineMade_ to TearDown. The isoline draw
 * is repeated under two settings that move the patches off chip.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ddi/records/states.h"
#include "platform/registry_control.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/draw_fixture.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/graphics_states.h"
#include "tests/support/driver/object_storage.h"
#include "tools/dxbc/assembler.h"

// Geometry shaders that emit line strips and points, drawn through the tables on the simulated GPU: the pixels that
// their lines and points leave in the colour target, and that only the rasterised stream is drawn.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

using test::Storage;
using test::draw::kHeight;
using test::draw::kTargetFormat;
using test::draw::kWidth;

constexpr ddi::DxgiFormat kPositionFormat{2};  // Four 32-bit floats.
constexpr uint32_t kUntouchedPixel = 0x5A5A5A5A;
// Repeating the fixture's fill byte in all four bytes gives 0x5A5A5A5A. Were the two to differ,
// Draw would take the whole background for drawn pixels.
static_assert(kUntouchedPixel == test::draw::kUntouched * 0x01010101u);
constexpr uint32_t kPointTopologyType = 1;
constexpr ddi::PrimitiveTopology kPointList{1};
constexpr uint32_t kAlways = 8;
// Red of 0.25 from the root constants, as the target stores it.
constexpr uint32_t kQuarter = 0x3E800000;
// 0.25 * 255 is 63.75, which rounds to 64 in the lowest byte; the other three bytes are 0 because
// the remaining constants are.
constexpr uint32_t kQuarterRed = 64;

// The vertex's position, and the colour in cb0[0]; the pixel shader writes the colour.
constexpr char kVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    mov o0, v0
    mov o1, cb0[0]
    ret)";
// Register 1 is where the shader stage before this one puts the colour, after the position in
// register 0. All vertices of a draw have the same colour, so the linear interpolation does not
// change it.
constexpr char kPixelShader[] = R"(ps_5_0
    dcl_input_ps linear v1.xyzw
    dcl_output o0.xyzw
    mov o0, v1
    ret)";

// Two strips from one point: through the pixel centres (8.5, 4.5), (40.5, 4.5) and (40.5, 20.5), then after a cut
// from (50.5, 25.5) to (60.5, 25.5). The clip-space x of a centre c is c / 32 - 1, and y is 1 - c / 16.
constexpr char kLineStripShader[] = R"(gs_5_0
    dcl_input_siv v[1][0].xyzw, position
    dcl_input v[1][1].xyzw
    dcl_inputprimitive point
    dcl_outputtopology linestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 5
    mov o0, l(-0.734375, 0.71875, 0.5, 1.0)
    mov o1, v[0][1]
    emit
    mov o0, l(0.265625, 0.71875, 0.5, 1.0)
    mov o1, v[0][1]
    emit
    mov o0, l(0.265625, -0.28125, 0.5, 1.0)
    mov o1, v[0][1]
    emit
    cut
    mov o0, l(0.578125, -0.59375, 0.5, 1.0)
    mov o1, v[0][1]
    emit
    mov o0, l(0.890625, -0.59375, 0.5, 1.0)
    mov o1, v[0][1]
    emit
    ret)";

// A point to stream 0 at the pixel (20, 10), and points to stream 1 at (5, 3) and (47, 28).
constexpr char kStreamPointsShader[] = R"(gs_5_0
    dcl_input_siv v[1][0].xyzw, position
    dcl_input v[1][1].xyzw
    dcl_inputprimitive point
    dcl_stream m0
    dcl_outputtopology pointlist
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_stream m1
    dcl_outputtopology pointlist
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 3
    mov o0, l(-0.359375, 0.34375, 0.5, 1.0)
    mov o1, v[0][1]
    emit_stream m0
    mov o0, l(-0.828125, 0.78125, 0.5, 1.0)
    mov o1, v[0][1]
    emit_stream m1
    mov o0, l(0.484375, -0.78125, 0.5, 1.0)
    mov o1, v[0][1]
    emit_stream m1
    ret)";

// An isoline patch of two control points, one line cut into four segments: its lines, or with `output_point` its
// points.
constexpr char kVertexPassThroughShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output o0.xyzw
    mov o0, v0
    ret)";
// A detail factor of 4 gives points at u of 0, 0.25, 0.5, 0.75 and 1, and a density of 1 a single
// line with v at 0, so the domain shader's lowering by v has no effect here. One test swaps
// output_line for output_point, so that word has to stay in the text.
constexpr char kIsolineHullShader[] = R"(hs_5_0
    hs_decls
    dcl_input_control_point_count 2
    dcl_output_control_point_count 2
    dcl_tessellator_domain domain_isoline
    dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_line
    dcl_hs_max_tessfactor l(64.0)
    hs_control_point_phase
    dcl_input vOutputControlPointID
    dcl_input v[2][0].xyzw
    dcl_output o0.xyzw
    mov o0, v[vOutputControlPointID][0]
    ret
    hs_fork_phase
    dcl_output_siv o0.x, finalLineDetailTessFactor
    dcl_output_siv o1.x, finalLineDensityTessFactor
    mov o0.x, l(4.0)
    mov o1.x, l(1.0)
    ret)";
// Places each point between the control points by u, and each line half a unit lower for each whole v, coloured by
// cb0[0].
constexpr char kIsolineDomainShader[] = R"(ds_5_0
    dcl_tessellator_domain domain_isoline
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input vDomain.xy
    dcl_input vicp[2][0].xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_temps 1
    add r0, vicp[1][0], -vicp[0][0]
    mad r0, r0, vDomain.xxxx, vicp[0][0]
    mad o0.y, vDomain.y, l(-0.5), r0.y
    mov o0.xzw, r0.xxzw
    mov o1, cb0[0]
    ret)";
constexpr uint32_t kPatchTopologyType = 4;
// From the pixel centre (8.5, 10.5) to (40.5, 10.5), whose quarters fall on the centres at 16.5, 24.5 and 32.5.
constexpr std::array<std::array<float, 4>, 2> kIsolineEnds = {
    {{-0.734375f, 0.34375f, 0.5f, 1}, {0.265625f, 0.34375f, 0.5f, 1}}};
// Patch topologies count up from 33 for one control point, so two are 34.
constexpr ddi::PrimitiveTopology kTwoPointPatchList{34};

using Pixels = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

// One pipeline for each test: the Create methods write into the same Storage members and TearDown
// destroys one object in each, so a second pipeline would overwrite the first without destroying
// it.
class PointAndLineDraws : public test::DirectListTest {
protected:
    void SetUp() override {
        Open();
        // A failed ASSERT returns from the helper alone, so SetUp has to ask before it goes on to
        // use what the helper should have made.
        ASSERT_FALSE(HasFatalFailure());
        target_.Create(*device_);
        ASSERT_FALSE(HasFatalFailure());
        ddi::RootParameter constants;
        constants.type = ddi::RootParameterType::Constants;
        // Shader register 0, space 0, four 32-bit values: this is cb0[0], which Draw fills with
        // the colour.
        constants.constants = {0, 0, 4};
        ddi::RootSignatureDesc signatureDesc = {.parameterCount = 1, .parameters = &constants};
        // Input layout is for the vertex buffer, stream output for the geometry shader made with a
        // declaration. The one signature serves all pipelines here.
        signatureDesc.flags |= ddi::kAllowInputLayout | ddi::kAllowStreamOutput;
        const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
        ASSERT_EQ(device_->Call(&DeviceTable::createRootSignature, &signatureArgs,
                                signatureStorage_.As<ddi::RootSignatureHandle>()),
                  kOk);
        // Set after the creation has succeeded, so that TearDown can tell by it whether there is a
        // signature to destroy.
        signature_ = signatureStorage_.As<ddi::RootSignatureHandle>();
    }

    void TearDown() override {
        // The pipeline goes first, since it was made from the shaders, states and signature that
        // are destroyed after it.
        if (pipelineMade_) {
            device_->Call(&DeviceTable::destroyPipeline, pipeline_.As<ddi::PipelineHandle>());
        }
        for (Storage* shader : {&vs_, &hs_, &ds_, &gs_, &ps_}) {
            device_->Call(&DeviceTable::destroyShader, shader->As<ddi::ShaderHandle>());
        }
        device_->Call(&DeviceTable::destroyElementLayout, elementLayout_.As<ddi::ElementLayoutHandle>());
        device_->Call(&DeviceTable::destroyBlendState, blend_.As<ddi::BlendStateHandle>());
        device_->Call(&DeviceTable::destroyRasterizerState, rasterizer_.As<ddi::RasterizerStateHandle>());
        device_->Call(&DeviceTable::destroyDepthStencilState, depth_.As<ddi::DepthStencilStateHandle>());
        if (signature_) {
            device_->Call(&DeviceTable::destroyRootSignature, signature_);
        }
        DirectListTest::TearDown();
    }

    // The isoline of kIsolineHullShader and kIsolineDomainShader: its segments, each pixel once.
    void ExpectTheIsolineDrawn() {
        CreateTessellationPipeline(kIsolineHullShader);
        ASSERT_FALSE(HasFatalFailure());
        Pixels expected;
        // The line runs from the centre 8.5 to 40.5, but a line does not draw its end pixel, so 8
        // to 39 are left, 32 pixels. The joints at 16, 24 and 32 are filled by the segment that
        // starts there, which leaves no gaps.
        for (uint32_t x = 8; x < 40; ++x) {
            expected[{x, 10}] = kQuarterRed;
        }
        EXPECT_EQ(Draw(kTwoPointPatchList, kIsolineEnds), expected);
        EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
    }

    // A pipeline of the geometry shader over points, into the target; with `rasterised`, the geometry shader is made
    // with a stream-output declaration that rasterises that stream, and draws have a stream-output target.
    void CreatePipeline(const char* geometryShader, std::optional<uint32_t> rasterised = std::nullopt) {
        using Stage = const ddi::StageSignatures;
        const std::vector<uint32_t> gsCode = dxbc::Assemble(geometryShader);
        CreateVertexAndPixelShaders(kVertexShader);
        // Kept for Draw, which binds a stream-output buffer when it is set.
        streamOut_ = rasterised.has_value();
        if (rasterised) {
            // Stream 1's colour into buffer 0.
            static const ddi::StreamOutputEntry entries[] = {
                {.stream = 1, .outputSlot = 0, .registerIndex = 1, .registerMask = 0xF}};
            // The mask 0xF takes four components of 4 bytes, so a captured vertex is 16 bytes.
            static const uint32_t strides[] = {16};
            const ddi::StreamOutputShaderDesc desc = {.code = gsCode.data(),
                                                      .entries = entries,
                                                      .entryCount = 1,
                                                      .strides = strides,
                                                      .strideCount = 1,
                                                      .rasterizedStream = *rasterised};
            ASSERT_EQ(device_->Call(&DeviceTable::createStreamOutputShader, &desc, signature_,
                                    gs_.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                      kOk);
        } else {
            ASSERT_EQ(device_->Call(&DeviceTable::createGeometryShader, gsCode.data(), signature_,
                                    gs_.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                      kOk);
        }
        ddi::CreatePipelineArgs args = PipelineArgs(kPointTopologyType);
        args.geometryShader = gs_.As<ddi::ShaderHandle>();
        ASSERT_EQ(device_->Call(&DeviceTable::createPipeline, &args), kOk);
        // Reached only when the creation succeeded, so TearDown does not destroy a pipeline that
        // was not made.
        pipelineMade_ = true;
    }

    // A pipeline over patches of the hull shader's text, made with `hullShader`, and the isoline domain shader.
    void CreateTessellationPipeline(const std::string& hullShader) {
        using Stage = const ddi::TessellationSignatures;
        // This vertex shader hands on the position alone, which is all the hull shader reads; the
        // colour enters in the domain shader, which reads cb0 itself.
        CreateVertexAndPixelShaders(kVertexPassThroughShader);
        const std::vector<uint32_t> hsCode = dxbc::Assemble(hullShader);
        const std::vector<uint32_t> dsCode = dxbc::Assemble(kIsolineDomainShader);
        ASSERT_EQ(device_->Call(&DeviceTable::createHullShader, hsCode.data(), signature_, hs_.As<ddi::ShaderHandle>(),
                                static_cast<Stage*>(nullptr)),
                  kOk);
        ASSERT_EQ(device_->Call(&DeviceTable::createDomainShader, dsCode.data(), signature_,
                                ds_.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                  kOk);
        ddi::CreatePipelineArgs args = PipelineArgs(kPatchTopologyType);
        args.hullShader = hs_.As<ddi::ShaderHandle>();
        args.domainShader = ds_.As<ddi::ShaderHandle>();
        ASSERT_EQ(device_->Call(&DeviceTable::createPipeline, &args), kOk);
        pipelineMade_ = true;
    }

    // The vertex shader depends on the stages that follow it, while the pixel shader is the same
    // for both kinds of pipeline. Both have to exist before createPipeline, which gets their
    // handles through PipelineArgs.
    void CreateVertexAndPixelShaders(const char* vertexShader) {
        using Stage = const ddi::StageSignatures;
        const std::vector<uint32_t> vsCode = dxbc::Assemble(vertexShader);
        const std::vector<uint32_t> psCode = dxbc::Assemble(kPixelShader);
        ASSERT_EQ(device_->Call(&DeviceTable::createVertexShader, vsCode.data(), signature_,
                                vs_.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)),
                  kOk);
        ASSERT_EQ(device_->Call(&DeviceTable::createPixelShader, psCode.data(), signature_, ps_.As<ddi::ShaderHandle>(),
                                static_cast<Stage*>(nullptr)),
                  kOk);
    }

    // The arguments of a pipeline of the vertex and pixel shaders into the target, with its states made.
    ddi::CreatePipelineArgs PipelineArgs(uint32_t topologyType) {
        // The position fills the whole vertex, four floats or 16 bytes, which is the stride that
        // Draw gives the vertex buffer view.
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device_->Call(&DeviceTable::createElementLayout, &layoutDesc, elementLayout_.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blendDesc = test::OpaqueBlend();
        device_->Call(&DeviceTable::createBlendState, &blendDesc, blend_.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {
            .fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone, .depthClipEnable = 1};
        device_->Call(&DeviceTable::createRasterizerState, &rasterizerDesc,
                      rasterizer_.As<ddi::RasterizerStateHandle>());
        const ddi::DepthStencilDesc depthDesc = {.depthFunc = kAlways};
        device_->Call(&DeviceTable::createDepthStencilState, &depthDesc, depth_.As<ddi::DepthStencilStateHandle>());
        ddi::CreatePipelineArgs args = {.pipeline = pipeline_.As<ddi::PipelineHandle>(),
                                        .vertexShader = vs_.As<ddi::ShaderHandle>(),
                                        .pixelShader = ps_.As<ddi::ShaderHandle>(),
                                        .rootSignature = signature_,
                                        .blendState = blend_.As<ddi::BlendStateHandle>(),
                                        .rasterizerState = rasterizer_.As<ddi::RasterizerStateHandle>(),
                                        .depthStencilState = depth_.As<ddi::DepthStencilStateHandle>(),
                                        .elementLayout = elementLayout_.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = topologyType,
                                        .renderTargetCount = 1,
                                        .nodeMask = 1};
        args.renderTargetFormats[0] = kTargetFormat;
        return args;
    }

    // Draws the vertices through the pipeline and gives the pixels that are no longer untouched.
    Pixels Draw(ddi::PrimitiveTopology topology, std::span<const std::array<float, 4>> vertices) {
        list_->Call(&CommandListTable::setGraphicsRootSignature, signature_);
        list_->Call(&CommandListTable::setPipelineState, pipeline_.As<ddi::PipelineHandle>());
        list_->Call(&CommandListTable::setPrimitiveTopology, topology);
        // The viewport covers the whole target, which makes the clip-space numbers in the shaders
        // land on pixel centres: (-0.359375 + 1) * 32 is 20.5 and (1 - 0.34375) * 16 is 10.5, the
        // pixel (20, 10).
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list_->Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, kWidth, kHeight};
        list_->Call(&CommandListTable::setScissors, 1u, &scissor);
        list_->Call(&CommandListTable::setRenderTargets, &target_.view, 1u, 0u,
                    static_cast<const ddi::CpuDescriptor*>(nullptr));
        const auto bytes = static_cast<uint32_t>(vertices.size_bytes());
        const uint64_t address = device_->AddressOf(device_->CreateBuffer(bytes, 0));
        // The vertices go straight into the simulated memory at the buffer's GPU address. They
        // have to be there before Run, when the recorded draw reads them.
        device_->Kernel().Memory().WriteBytes(address, reinterpret_cast<const uint8_t*>(vertices.data()), bytes);
        const ddi::VertexBufferView vertexView = {address, bytes, 16};
        list_->Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        const uint32_t colour[4] = {kQuarter, 0, 0, 0};
        // This comes after the root signature, because in Direct3D 12 a change of root signature
        // makes the root arguments set before it invalid. The four values fill the four that the
        // signature declares.
        list_->Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(colour), 4u, 0u);
        if (streamOut_) {
            // Room for the stream's vertices, and the filled size after it.
            const ddi::ResourceHandle output = device_->CreateBuffer(4096, 0);
            const uint64_t outputAddress = device_->AddressOf(output);
            // 4000 bytes hold 250 vertices of 16 bytes, far more than the two that stream 1 emits;
            // the filled size lies at offset 4000, still inside the buffer's 4096 bytes.
            const ddi::StreamOutputBufferView outputView = {outputAddress, 4000, outputAddress + 4000};
            list_->Call(&CommandListTable::setStreamOutputTargets, &outputView, 0u, 1u);
        }
        list_->Call(&CommandListTable::draw, static_cast<uint32_t>(vertices.size()), 1u, 0u, 0u);

        // The copy is recorded behind the draw in the same list, and the copied pixels are there
        // to read once Run has executed both.
        target_.RecordCopyOut(*list_);
        Run();
        const std::vector<uint32_t> pixels = target_.CopiedPixels();
        Pixels drawn;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                if (pixels[y * kWidth + x] != kUntouchedPixel) {
                    drawn[{x, y}] = pixels[y * kWidth + x];
                }
            }
        }
        return drawn;
    }

    test::draw::ColourTarget target_;
    Storage signatureStorage_;
    ddi::RootSignatureHandle signature_{};
    Storage vs_, hs_, ds_, gs_, ps_, elementLayout_, blend_, rasterizer_, depth_, pipeline_;
    bool pipelineMade_ = false;
    bool streamOut_ = false;
};

// The point's position does not matter to the picture: both geometry shaders emit fixed positions
// and take just the colour from their input. One point means one run of the geometry shader.
constexpr std::array<std::array<float, 4>, 1> kOnePoint = {{{0, 0, 0.5f, 1}}};

INSTANTIATE_TEST_SUITE_P(, PointAndLineDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PointAndLineDraws, AGeometryShadersLineStripsDrawEachOfTheirPixelsOnce) {
    CreatePipeline(kLineStripShader);
    ASSERT_FALSE(HasFatalFailure());
    Pixels expected;
    // Along row 4 up to the corner's column, down column 40 from the corner, and along row 25 after the cut.
    for (uint32_t x = 8; x < 40; ++x) {
        expected[{x, 4}] = kQuarterRed;
    }
    // Starts at 4, since the corner pixel (40, 4) is the first of the second segment and the
    // left-out end of the first. The second segment's own end, (40, 20), is left out in turn.
    for (uint32_t y = 4; y < 20; ++y) {
        expected[{40, y}] = kQuarterRed;
    }
    // The cut starts a new strip; without it a line from (40, 20) to (50, 25) would add pixels
    // that the map does not have.
    for (uint32_t x = 50; x < 60; ++x) {
        expected[{x, 25}] = kQuarterRed;
    }
    EXPECT_EQ(Draw(kPointList, kOnePoint), expected);
}

TEST_P(PointAndLineDraws, OnlyTheRasterisedStreamOfAGeometryShaderIsDrawn) {
    CreatePipeline(kStreamPointsShader, 1);
    ASSERT_FALSE(HasFatalFailure());
    // The point of stream 0 at (20, 10) is not in the map, and as the map stands for the whole
    // target, a pixel drawn there fails the test.
    EXPECT_EQ(Draw(kPointList, kOnePoint), (Pixels{{{5, 3}, kQuarterRed}, {{47, 28}, kQuarterRed}}));
}

TEST_P(PointAndLineDraws, ATessellatedIsolineDrawsItsSegmentsEachPixelOnce) {
    ExpectTheIsolineDrawn();
}

TEST_P(PointAndLineDraws, ATessellatedIsolineOfPointOutputDrawsItsPoints) {
    std::string hull = kIsolineHullShader;
    // The first match is the declaration of the output primitive. If the word were missing,
    // replace would throw on the position npos, rather than let the test go on with lines.
    hull.replace(hull.find("output_line"), std::string_view("output_line").size(), "output_point");
    CreateTessellationPipeline(hull);
    ASSERT_FALSE(HasFatalFailure());
    Pixels expected;
    // 40 is included here: four segments have five points, and the point at the far end is drawn,
    // while a line leaves out its last pixel.
    for (uint32_t x = 8; x <= 40; x += 8) {
        expected[{x, 10}] = kQuarterRed;
    }
    EXPECT_EQ(Draw(kTwoPointPatchList, kIsolineEnds), expected);
}

// The hardware-layer setting that keeps the patches of tessellated draws off chip: 1 as each group's factors decide,
// 2 always. The hull shader then hands the control points to the domain shader through the off-chip buffer, and
// tells the tessellator where they are in a word before the factors.
constexpr char kTessellationModeSetting[] = "5f330a6d4539b8af17db13ba94702d83e6c9fd4e";

class DynamicOffChipDraws : public PointAndLineDraws {
protected:
    // A fixture's constructor runs before SetUp, so the setting is in the registry by the time
    // SetUp opens the device. Set in a test's body, it would come after the opening.
    DynamicOffChipDraws() {
        platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", kTessellationModeSetting, "1");
    }
};

class AlwaysOffChipDraws : public PointAndLineDraws {
protected:
    AlwaysOffChipDraws() {
        platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", kTessellationModeSetting, "2");
    }
};

// To GoogleTest a derived fixture is a suite of its own, which the instantiation of
// PointAndLineDraws does not reach, so each of the two needs one here.
INSTANTIATE_TEST_SUITE_P(, DynamicOffChipDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(, AlwaysOffChipDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The same pixels as without the setting: where the patches are kept must not change the picture.
TEST_P(DynamicOffChipDraws, ATessellatedIsolineDrawsItsSegmentsEachPixelOnce) {
    ExpectTheIsolineDrawn();
}

// Here the control points go through the off-chip buffer whatever the factors are, and the same 32
// pixels are expected.
TEST_P(AlwaysOffChipDraws, ATessellatedIsolineDrawsItsSegmentsEachPixelOnce) {
    ExpectTheIsolineDrawn();
}

}  // namespace
}  // namespace yub
