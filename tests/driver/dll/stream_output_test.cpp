/*
 * Draws a few vertices through stream-output pipelines on the simulated GPU and compares the
 * buffers with records worked out on the CPU. StreamOutPipeline builds the shaders, states and
 * pipeline, while the fixture owns the colour target and has helpers that record into list_ and
 * read memory back. A test makes its buffers with NewOutput, records Bind, SetVertices, SetOutputs
 * and the draws, and then calls Run. Filled sizes are stored when the buffers are unbound, so
 * UnbindOutputs has to be recorded before Run in a test that reads them. Reading back is valid
 * only after Run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/draw_shaders.h"
#include "tests/support/driver/graphics_states.h"
#include "tools/dxbc/assembler.h"

// Stream output through the tables alone: a pipeline with a stream-output declaration draws on the simulated GPU, and
// the buffers, their filled sizes and the stream-output statistics hold what its vertices make.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

using test::Storage;

constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 32;
// The target, its view and the pipeline all take this format, so they cannot disagree.
constexpr ddi::DxgiFormat kTargetFormat = ddi::DxgiFormat::R8G8B8A8Unorm;
constexpr ddi::DxgiFormat kPositionFormat{2};  // Four 32-bit floats.
// A pipeline is made for a topology type, and the list then sets the exact topology. The triangle
// type serves both kTriangleList and kTriangleStrip, which lets one pipeline draw both.
constexpr uint32_t kPointTopologyType = 1;
constexpr uint32_t kTriangleTopologyType = 3;
constexpr ddi::PrimitiveTopology kPointList{1};
constexpr ddi::PrimitiveTopology kTriangleList{4};
constexpr ddi::PrimitiveTopology kTriangleStrip{5};
// What the stream-output buffers hold before a draw, in every byte.
constexpr std::byte kUntouched{0x5A};
// The query heap and query types of the stream-output statistics of stream 0.
constexpr uint32_t kStreamOutHeap = 3;
// The type for another stream is this plus the stream's number: the query on stream 1 uses 4 + 1 =
// 5.
constexpr uint32_t kFirstStreamOutQuery = 4;

// The position, and the position times (2, 3, 4, 5) of which the declarations take x and y.
constexpr char kVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    mov o0, v0
    mul o1, v0, l(2.0, 3.0, 4.0, 5.0)
    ret)";
constexpr const char* kPixelShader = test::kColourPixelShader;
// The position and the scaled x and y of each vertex.
constexpr ddi::StreamOutputEntry kVertexEntries[] = {{0, 0, 0, 0xF}, {0, 0, 1, 0x3}};
// In an entry the third number is the output register and the last is the mask of its components.
// Mask 0xF of o0 takes four floats and mask 0x3 of o1 takes two, so a vertex fills 6 * 4 = 24
// bytes.
constexpr uint32_t kVertexStride = 24;

// Each point makes a triangle about it on stream 0, which is rasterised, and itself again on stream 1 with w = 7.
constexpr char kTwoStreamGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[1][0].xyzw, position
    dcl_input v[1][1].xyzw
    dcl_inputprimitive point
    dcl_stream m0
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_stream m1
    dcl_outputtopology pointlist
    dcl_output o2.xyzw
    dcl_maxout 4
    add o0, v[0][0], l(-0.25, -0.25, 0, 0)
    mov o1, v[0][1]
    emit_stream m0
    add o0, v[0][0], l(0, 0.25, 0, 0)
    mov o1, v[0][1]
    emit_stream m0
    add o0, v[0][0], l(0.25, -0.25, 0, 0)
    mov o1, v[0][1]
    emit_stream m0
    mov o2.xyz, v[0][0].xyzx
    mov o2.w, l(7.0)
    emit_stream m1
    ret)";
// Stream 0's positions to buffer 0, stream 1's point to buffer 1.
constexpr ddi::StreamOutputEntry kGeometryEntries[] = {{0, 0, 0, 0xF}, {1, 1, 2, 0xF}};
// One stride for each buffer. Both streams write one whole register for a vertex, which is four
// floats or 16 bytes.
constexpr uint32_t kGeometryStrides[] = {16, 16};

// Two instances over each point: each makes a triangle whose vertices carry the instance and the point's x.
constexpr char kInstancedGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[1][0].xyzw, position
    dcl_input v[1][1].xyzw
    dcl_input vGSInstanceID
    dcl_inputprimitive point
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 3
    dcl_gsinstances 2
    dcl_temps 1
    mov r0, l(0, 0, 0, 0)
    utof r0.x, vGSInstanceID
    mov r0.y, v[0][0].x
    add o0, v[0][0], l(-0.25, -0.25, 0, 0)
    mov o1, r0
    emit
    add o0, v[0][0], l(0, 0.25, 0, 0)
    mov o1, r0
    emit
    add o0, v[0][0], l(0.25, -0.25, 0, 0)
    mov o1, r0
    emit
    ret)";
// Only x and y of o1 are streamed, which hold the instance number and the point's x. The position
// in o0 is left out of the buffer.
constexpr ddi::StreamOutputEntry kInstanceEntries[] = {{0, 0, 1, 0x3}};
// Two floats for each vertex.
constexpr uint32_t kInstanceStride = 8;

using Vertex = std::array<float, 4>;

// The floats that the vertex shader's declaration writes for a vertex.
std::vector<float> VertexRecord(const Vertex& v) {
    // Must follow kVertexShader and kVertexEntries: a change to the factors or masks there needs
    // the same change here. The vertex (-0.5, 0.5, 0.25, 1) gives -0.5, 0.5, 0.25, 1, -1, 1.5.
    // Such values are exact in a float, so the tests can compare with plain equality.
    return {v[0], v[1], v[2], v[3], 2 * v[0], 3 * v[1]};
}

// A pipeline that draws into one target of kTargetFormat from vertices of four floats, through a stream-output
// declaration, with blending off and nothing culled.
struct StreamOutPipeline {
    explicit StreamOutPipeline(test::TableDevice& device) : device(device) {}
    ~StreamOutPipeline() {
        // The pipeline goes first, before the shaders and states it was made from, and the root
        // signature goes last, since the shaders were created with it too.
        if (made) {
            device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        }
        for (Storage* shader : {&vs, &so, &ps}) {
            device.Call(&DeviceTable::destroyShader, shader->As<ddi::ShaderHandle>());
        }
        device.Call(&DeviceTable::destroyElementLayout, elementLayout.As<ddi::ElementLayoutHandle>());
        device.Call(&DeviceTable::destroyBlendState, blend.As<ddi::BlendStateHandle>());
        device.Call(&DeviceTable::destroyRasterizerState, rasterizer.As<ddi::RasterizerStateHandle>());
        device.Call(&DeviceTable::destroyDepthStencilState, depth.As<ddi::DepthStencilStateHandle>());
        device.Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
    }

    // The declaration goes with the geometry shader when there is one, else it stands alone after the vertex shader.
    void Create(const char* geometryShader, std::span<const ddi::StreamOutputEntry> entries,
                std::span<const uint32_t> strides, uint32_t topologyType) {
        // The signature has no parameters. The flags are needed because the pipeline reads
        // vertices through an element layout and writes stream output.
        ddi::RootSignatureDesc signatureDesc = {.flags = ddi::kAllowInputLayout | ddi::kAllowStreamOutput};
        const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
        ASSERT_EQ(device.Call(&DeviceTable::createRootSignature, &signatureArgs, Signature()), kOk);
        using Stage = const ddi::StageSignatures;
        const std::vector<uint32_t> vsCode = dxbc::Assemble(kVertexShader);
        const std::vector<uint32_t> psCode = dxbc::Assemble(kPixelShader);
        ASSERT_EQ(device.Call(&DeviceTable::createVertexShader, vsCode.data(), Signature(), vs.As<ddi::ShaderHandle>(),
                              static_cast<Stage*>(nullptr)),
                  kOk);
        ASSERT_EQ(device.Call(&DeviceTable::createPixelShader, psCode.data(), Signature(), ps.As<ddi::ShaderHandle>(),
                              static_cast<Stage*>(nullptr)),
                  kOk);
        // Kept in a local variable because desc only points at the code, which has to stay alive
        // until createStreamOutputShader returns. The same holds for the caller's entries and
        // strides; a temporary array as an argument lives long enough.
        const std::vector<uint32_t> gsCode = geometryShader ? dxbc::Assemble(geometryShader) : std::vector<uint32_t>{};
        // A null code pointer stands for the case without a geometry shader. Entries and strides
        // are passed either way.
        const ddi::StreamOutputShaderDesc desc = {.code = geometryShader ? gsCode.data() : nullptr,
                                                  .entries = entries.data(),
                                                  .entryCount = static_cast<uint32_t>(entries.size()),
                                                  .strides = strides.data(),
                                                  .strideCount = static_cast<uint32_t>(strides.size())};
        ASSERT_EQ(device.Call(&DeviceTable::createStreamOutputShader, &desc, Signature(), so.As<ddi::ShaderHandle>(),
                              static_cast<Stage*>(nullptr)),
                  kOk);
        // One element of four floats, which feeds v0 of the vertex shader and matches the layout
        // of Vertex.
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = kPositionFormat};
        const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
        device.Call(&DeviceTable::createElementLayout, &layoutDesc, elementLayout.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blendDesc = test::OpaqueBlend();
        device.Call(&DeviceTable::createBlendState, &blendDesc, blend.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizerDesc = {
            .fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone, .depthClipEnable = 1};
        device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer.As<ddi::RasterizerStateHandle>());
        const ddi::DepthStencilDesc depthDesc{};
        device.Call(&DeviceTable::createDepthStencilState, &depthDesc, depth.As<ddi::DepthStencilStateHandle>());
        // The stream-output shader takes the geometry shader's place in the pipeline, even when it
        // has no code of its own.
        ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                        .vertexShader = vs.As<ddi::ShaderHandle>(),
                                        .pixelShader = ps.As<ddi::ShaderHandle>(),
                                        .geometryShader = so.As<ddi::ShaderHandle>(),
                                        .rootSignature = Signature(),
                                        .blendState = blend.As<ddi::BlendStateHandle>(),
                                        .rasterizerState = rasterizer.As<ddi::RasterizerStateHandle>(),
                                        .depthStencilState = depth.As<ddi::DepthStencilStateHandle>(),
                                        .elementLayout = elementLayout.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = topologyType,
                                        .renderTargetCount = 1,
                                        .nodeMask = 1};
        args.renderTargetFormats[0] = kTargetFormat;
        ASSERT_EQ(device.Call(&DeviceTable::createPipeline, &args), kOk);
        // Reached only when createPipeline succeeded, so the destructor never destroys a pipeline
        // that was not made.
        made = true;
    }

    ddi::RootSignatureHandle Signature() { return signature.As<ddi::RootSignatureHandle>(); }
    ddi::PipelineHandle Handle() { return pipeline.As<ddi::PipelineHandle>(); }

    // A reference, so the device must outlive this object. The tests keep the pipeline as a local
    // variable, which is destroyed before the fixture's TearDown.
    test::TableDevice& device;
    // Storage for the driver's objects. A handle can be taken from it before the object is created
    // there, which is how the create calls learn where to build.
    Storage signature, vs, so, ps, elementLayout, blend, rasterizer, depth, pipeline;
    bool made = false;
};

// A stream-output buffer of `size` bytes, every byte kUntouched, with its filled size in the eight bytes after it.
struct OutputBuffer {
    uint64_t FilledSizeAddress() const { return address + size; }

    ddi::ResourceHandle resource{};
    uint64_t address = 0;
    uint64_t size = 0;
};

class StreamOutputDraws : public test::DirectListTest {
protected:
    void SetUp() override {
        Open();
        // A fatal assertion inside Open returns only from Open, so SetUp has to check for it
        // before it uses device_.
        ASSERT_FALSE(HasFatalFailure());
        target_ = device_->CreateCommitted(test::DescOf(
            {.width = kWidth, .height = kHeight, .format = kTargetFormat, .flags = ddi::ResourceDesc::RenderTarget}));
        ASSERT_TRUE(target_);
        // A heap of a single descriptor, so its start is the view that Bind sets.
        const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 1};
        ASSERT_EQ(device_->Call(&DeviceTable::createDescriptorHeap, &heapDesc, heap_.As<ddi::DescriptorHeapHandle>()),
                  kOk);
        view_ = device_->Call(&DeviceTable::getCpuDescriptorStart, heap_.As<ddi::DescriptorHeapHandle>());
        const ddi::RenderTargetViewDesc viewDesc = {.format = kTargetFormat,
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = target_,
                                                    .fields = {0, 0, 1}};
        ASSERT_EQ(device_->Call(&DeviceTable::createRenderTargetView, &viewDesc, view_), kOk);
    }
    // The objects made through device_ are destroyed while it still exists, ahead of the base
    // teardown.
    void TearDown() override {
        for (Storage& heap : queryHeaps_) {
            device_->Call(&DeviceTable::destroyQueryHeap, heap.As<ddi::QueryHeapHandle>());
        }
        device_->Call(&DeviceTable::destroyDescriptorHeap, heap_.As<ddi::DescriptorHeapHandle>());
        DirectListTest::TearDown();
    }

    // Records the state for a draw into list_, except for vertices and outputs. With bindTarget
    // false, setRenderTargets is not called at all, which differs from a call with zero targets.
    void Bind(StreamOutPipeline& pipeline, ddi::PrimitiveTopology topology, bool bindTarget = true) {
        list_->Call(&CommandListTable::setGraphicsRootSignature, pipeline.Signature());
        list_->Call(&CommandListTable::setPipelineState, pipeline.Handle());
        list_->Call(&CommandListTable::setPrimitiveTopology, topology);
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list_->Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, kWidth, kHeight};
        list_->Call(&CommandListTable::setScissors, 1u, &scissor);
        if (bindTarget) {
            list_->Call(&CommandListTable::setRenderTargets, &view_, 1u, 0u,
                        static_cast<const ddi::CpuDescriptor*>(nullptr));
        }
    }

    // The vertices are written to memory at once from the CPU, while only the binding is recorded
    // in the list. Each call makes a new buffer, so a later call does not overwrite vertices that
    // a recorded draw still has to read.
    void SetVertices(std::span<const Vertex> vertices) {
        const auto bytes = static_cast<uint32_t>(vertices.size_bytes());
        const ddi::ResourceHandle buffer = device_->CreateBuffer(bytes, 0);
        ASSERT_TRUE(buffer);
        const uint64_t address = device_->AddressOf(buffer);
        device_->Kernel().Memory().WriteBytes(address, vertices.data(), bytes);
        const ddi::VertexBufferView view = {address, bytes, sizeof(Vertex)};
        list_->Call(&CommandListTable::setVertexBuffers, &view, 0u, 1u);
    }

    // A buffer whose filled size starts at `filled` bytes.
    OutputBuffer NewOutput(uint64_t size, uint32_t filled = 0) {
        OutputBuffer output{.size = size};
        // The eight extra bytes hold the filled size. They lie outside the size given to the
        // stream-output view, so vertex data has no room to reach them.
        output.resource = device_->CreateBuffer(size + 8, 0);
        // An expectation and not an assertion, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(output.resource);
        output.address = device_->AddressOf(output.resource);
        // The pattern lets UntouchedFrom tell bytes that were never written from bytes written as
        // zero.
        std::ranges::fill(device_->Kernel().Memory().MappedFrom(output.address).first(size), kUntouched);
        // The GPU starts writing at this offset. With `filled` at 48, the first record lands 48
        // bytes into the buffer.
        device_->Kernel().Memory().Write(output.FilledSizeAddress(), uint64_t{filled});
        return output;
    }

    void SetOutputs(std::span<const OutputBuffer> outputs) {
        std::vector<ddi::StreamOutputBufferView> views;
        for (const OutputBuffer& output : outputs) {
            // The position in `outputs` is the buffer slot, counted from 0. It has to match the
            // slot that the declaration's entries name.
            views.push_back({output.address, output.size, output.FilledSizeAddress()});
        }
        list_->Call(&CommandListTable::setStreamOutputTargets,
                    static_cast<const ddi::StreamOutputBufferView*>(views.data()), 0u,
                    static_cast<uint32_t>(views.size()));
    }
    // Unbinding the buffers stores their filled sizes.
    void UnbindOutputs(uint32_t count) {
        // Null views clear the slots from 0 up to `count`, so `count` should be the number of
        // buffers that SetOutputs bound.
        list_->Call(&CommandListTable::setStreamOutputTargets, static_cast<const ddi::StreamOutputBufferView*>(nullptr),
                    0u, count);
    }

    ddi::QueryHeapHandle QueryHeap(uint32_t count) {
        // The storage stays in queryHeaps_ so that TearDown can destroy the query heap after the
        // test body has ended.
        Storage& heap = queryHeaps_.emplace_back();
        const ddi::QueryHeapDesc desc = {.type = kStreamOutHeap, .count = count, .nodeMask = 1};
        EXPECT_EQ(device_->Call(&DeviceTable::createQueryHeap, &desc, heap.As<ddi::QueryHeapHandle>()), kOk);
        return heap.As<ddi::QueryHeapHandle>();
    }

    // `from` is an offset in bytes, while `count` is a number of floats.
    std::vector<float> Floats(const OutputBuffer& output, uint64_t from, size_t count) {
        return device_->Read<float>(output.address + from, count);
    }
    // The size is in bytes. Only the low four of the eight stored bytes are read, which is enough
    // for buffers this small.
    uint32_t FilledSize(const OutputBuffer& output) {
        return device_->Read<uint32_t>(output.FilledSizeAddress(), 1)[0];
    }
    // Whether every byte from `from` on is as it was before the draw.
    bool UntouchedFrom(const OutputBuffer& output, uint64_t from) {
        // The span ends at output.size, so the filled size behind it, which a draw does change, is
        // not compared. `from` must not exceed output.size.
        const std::span<const std::byte> bytes =
            device_->Kernel().Memory().MappedFrom(output.address).first(output.size).subspan(from);
        return std::ranges::all_of(bytes, [](std::byte b) { return b == kUntouched; });
    }

    ddi::ResourceHandle target_{};
    Storage heap_;
    ddi::CpuDescriptor view_{};
    std::vector<Storage> queryHeaps_;
};

INSTANTIATE_TEST_SUITE_P(, StreamOutputDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The corners of a square, each with its own z, so that a record in the buffer shows which vertex
// it came from.
constexpr Vertex kQuad[] = {
    {-0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0.25f, 1}, {0.5f, -0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.75f, 1}};

// A vertex shader's outputs go to the buffer as its declaration names them, a whole primitive after the other from
// the filled size on: a strip as the triangles it makes, with the winding of each kept.
TEST_P(StreamOutputDraws, AVertexShaderWritesItsPrimitivesFromTheFilledSizeOn) {
    struct Case {
        const char* name;
        ddi::PrimitiveTopology topology;
        std::vector<Vertex> vertices;
        std::vector<uint32_t> written;  // The vertices in the order that the buffer holds them.
        uint32_t filledBefore;
    };
    // The numbers in `written` index the case's own vertices, not kQuad. The strip of four
    // vertices makes the triangles 0, 1, 2 and 2, 1, 3: the second would be 1, 2, 3 in plain
    // order, and its first two vertices swap to keep the winding.
    const std::vector<Case> cases = {
        {"list", kTriangleList, {kQuad[0], kQuad[1], kQuad[2], kQuad[2], kQuad[1], kQuad[3]}, {0, 1, 2, 3, 4, 5}, 0},
        {"appended list", kTriangleList, {kQuad[0], kQuad[1], kQuad[2]}, {0, 1, 2}, 2 * kVertexStride},
        {"strip", kTriangleStrip, {kQuad[0], kQuad[1], kQuad[2], kQuad[3]}, {0, 1, 2, 2, 1, 3}, 0},
    };
    StreamOutPipeline pipeline(*device_);
    pipeline.Create(nullptr, kVertexEntries, std::array{kVertexStride}, kTriangleTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case records into a new list, and the fixture's helpers reach it through list_, so
        // this comes before them.
        list_ = &device_->CreateList(allocator_, ddi::CommandListType::Direct, kDirect);
        const OutputBuffer output = NewOutput(1024, c.filledBefore);
        Bind(pipeline, c.topology);
        SetVertices(c.vertices);
        SetOutputs(std::span(&output, 1));
        list_->Call(&CommandListTable::draw, static_cast<uint32_t>(c.vertices.size()), 1u, 0u, 0u);
        UnbindOutputs(1);
        ASSERT_NO_FATAL_FAILURE(Run());

        std::vector<float> expected;
        for (uint32_t v : c.written) {
            const std::vector<float> record = VertexRecord(c.vertices[v]);
            expected.insert(expected.end(), record.begin(), record.end());
        }
        // In the appended case three vertices take 72 bytes after the 48 already counted, so the
        // filled size ends at 120 and the bytes from there on keep their pattern.
        const uint32_t bytes = kVertexStride * static_cast<uint32_t>(c.written.size());
        EXPECT_EQ(Floats(output, c.filledBefore, expected.size()), expected);
        EXPECT_EQ(FilledSize(output), c.filledBefore + bytes);
        EXPECT_TRUE(UntouchedFrom(output, c.filledBefore + bytes));
        // An appending draw must also leave alone what lies before its starting point.
        if (c.filledBefore != 0) {
            EXPECT_TRUE(std::ranges::all_of(device_->Kernel().Memory().MappedFrom(output.address).first(c.filledBefore),
                                            [](std::byte b) { return b == kUntouched; }));
        }
    }
}

// A buffer with room for five vertices takes the first triangle of each draw and no more, while the statistics count
// every triangle as needing room.
TEST_P(StreamOutputDraws, APrimitiveThatDoesNotFitIsNotWrittenButIsCounted) {
    StreamOutPipeline pipeline(*device_);
    pipeline.Create(nullptr, kVertexEntries, std::array{kVertexStride}, kTriangleTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const ddi::QueryHeapHandle heap = QueryHeap(1);
    // Room for one result of two 64-bit counters.
    const ddi::ResourceHandle results = device_->CreateBuffer(16);
    ASSERT_TRUE(results);
    const std::vector<Vertex> vertices = {kQuad[0], kQuad[1], kQuad[2], kQuad[2], kQuad[1], kQuad[3]};
    // 120 bytes. The first triangle takes 72 and leaves 48, which is too little for any of the
    // three triangles that follow.
    const OutputBuffer output = NewOutput(5 * kVertexStride);
    Bind(pipeline, kTriangleList);
    SetVertices(vertices);
    SetOutputs(std::span(&output, 1));
    const ddi::QueryType stream0{kFirstStreamOutQuery};
    // One query spans both draws, so its counters add up the primitives of the two.
    list_->Call(&CommandListTable::beginQuery, heap, 0u, stream0);
    list_->Call(&CommandListTable::draw, 6u, 1u, 0u, 0u);
    list_->Call(&CommandListTable::draw, 6u, 1u, 0u, 0u);
    list_->Call(&CommandListTable::endQuery, heap, 0u, stream0);
    UnbindOutputs(1);
    list_->Call(&CommandListTable::resolveQueryData, heap, stream0, 0u, 1u, results, uint64_t{0});
    ASSERT_NO_FATAL_FAILURE(Run());

    std::vector<float> expected;
    for (uint32_t v = 0; v < 3; ++v) {
        const std::vector<float> record = VertexRecord(vertices[v]);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(Floats(output, 0, expected.size()), expected);
    EXPECT_EQ(FilledSize(output), 3 * kVertexStride);
    // The last 48 bytes could hold two more vertices, but a triangle is written whole or not at
    // all, so they keep their pattern.
    EXPECT_TRUE(UntouchedFrom(output, 3 * kVertexStride));
    // Written, then needed.
    EXPECT_EQ(device_->Read<uint64_t>(device_->AddressOf(results), 2), (std::vector<uint64_t>{1, 4}));
}

// A geometry shader writes each stream to its own buffer: stream 0's triangles, stream 1's points.
TEST_P(StreamOutputDraws, AGeometryShaderWritesEachStreamToItsBuffers) {
    StreamOutPipeline pipeline(*device_);
    // The topology type is that of the input, which is points, although stream 0 puts out triangle
    // strips.
    pipeline.Create(kTwoStreamGeometryShader, kGeometryEntries, kGeometryStrides, kPointTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const ddi::QueryHeapHandle heap = QueryHeap(1);
    const ddi::ResourceHandle results = device_->CreateBuffer(16);
    ASSERT_TRUE(results);
    const std::vector<Vertex> points = {{-0.5f, 0, 0.25f, 1}, {0.5f, 0, 0.5f, 1}};
    const std::array outputs = {NewOutput(256), NewOutput(256)};
    Bind(pipeline, kPointList);
    SetVertices(points);
    SetOutputs(outputs);
    // Counts stream 1 alone; the triangles of stream 0 do not enter the result.
    const ddi::QueryType stream1{kFirstStreamOutQuery + 1};
    list_->Call(&CommandListTable::beginQuery, heap, 0u, stream1);
    list_->Call(&CommandListTable::draw, 2u, 1u, 0u, 0u);
    list_->Call(&CommandListTable::endQuery, heap, 0u, stream1);
    // Both buffers are unbound, as the filled size of each is read below.
    UnbindOutputs(2);
    list_->Call(&CommandListTable::resolveQueryData, heap, stream1, 0u, 1u, results, uint64_t{0});
    ASSERT_NO_FATAL_FAILURE(Run());

    std::vector<float> triangles;
    std::vector<float> copies;
    for (const Vertex& p : points) {
        // The same three offsets, in the same order, as the shader adds before it emits to stream
        // 0. They have to change together.
        for (const auto& [dx, dy] : {std::pair{-0.25f, -0.25f}, std::pair{0.0f, 0.25f}, std::pair{0.25f, -0.25f}}) {
            triangles.insert(triangles.end(), {p[0] + dx, p[1] + dy, p[2], p[3]});
        }
        copies.insert(copies.end(), {p[0], p[1], p[2], 7.0f});
    }
    EXPECT_EQ(Floats(outputs[0], 0, triangles.size()), triangles);
    // Two points with three vertices each at 16 bytes make 96 bytes.
    EXPECT_EQ(FilledSize(outputs[0]), 6 * 16u);
    EXPECT_TRUE(UntouchedFrom(outputs[0], 6 * 16));
    EXPECT_EQ(Floats(outputs[1], 0, copies.size()), copies);
    // Stream 1 emits one vertex for each point, which makes 32 bytes.
    EXPECT_EQ(FilledSize(outputs[1]), 2 * 16u);
    EXPECT_TRUE(UntouchedFrom(outputs[1], 2 * 16));
    // Two points were written and two needed room, since both fit in the buffer.
    EXPECT_EQ(device_->Read<uint64_t>(device_->AddressOf(results), 2), (std::vector<uint64_t>{2, 2}));
}

// The instances of a point write after one another, before the next point's.
TEST_P(StreamOutputDraws, TheInstancesOfAGeometryShaderWriteInTheOrderOfTheirPrimitives) {
    StreamOutPipeline pipeline(*device_);
    pipeline.Create(kInstancedGeometryShader, kInstanceEntries, std::array{kInstanceStride}, kPointTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Vertex> points = {{-0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}};
    const OutputBuffer output = NewOutput(256);
    Bind(pipeline, kPointList);
    SetVertices(points);
    SetOutputs(std::span(&output, 1));
    list_->Call(&CommandListTable::draw, 2u, 1u, 0u, 0u);
    UnbindOutputs(1);
    ASSERT_NO_FATAL_FAILURE(Run());

    std::vector<float> expected;
    // The loops nest in the order of the buffer: point, then instance, then vertex. The records
    // are (0, -0.5) three times, (1, -0.5) three times, and then the same with 0.5 for the second
    // point.
    for (const Vertex& p : points) {
        for (const float instance : {0.0f, 1.0f}) {
            for (int v = 0; v < 3; ++v) {
                expected.insert(expected.end(), {instance, p[0]});
            }
        }
    }
    EXPECT_EQ(Floats(output, 0, expected.size()), expected);
    // Two points, two instances and three vertices make 12 records of 8 bytes, or 96 bytes.
    EXPECT_EQ(FilledSize(output), 12 * kInstanceStride);
}

// The targets may be set before the pipeline that writes them, and a pipeline that writes stream output may draw with
// no targets at all: its primitives then go nowhere.
TEST_P(StreamOutputDraws, TargetsMayComeBeforeThePipelineOrNotAtAll) {
    StreamOutPipeline pipeline(*device_);
    pipeline.Create(nullptr, kVertexEntries, std::array{kVertexStride}, kTriangleTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Vertex> vertices = {kQuad[0], kQuad[1], kQuad[2]};

    list_ = &device_->CreateList(allocator_, ddi::CommandListType::Direct, kDirect);
    const OutputBuffer output = NewOutput(1024);
    // Recorded ahead of Bind on purpose: at this point the list has neither a root signature nor a
    // pipeline, and the outputs must still be in force at the draw.
    SetOutputs(std::span(&output, 1));
    Bind(pipeline, kTriangleList);
    SetVertices(vertices);
    list_->Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    UnbindOutputs(1);
    ASSERT_NO_FATAL_FAILURE(Run());
    std::vector<float> expected;
    for (const Vertex& v : vertices) {
        const std::vector<float> record = VertexRecord(v);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(Floats(output, 0, expected.size()), expected);
    EXPECT_EQ(FilledSize(output), 3 * kVertexStride);

    // The second half uses a new list that never sets stream-output targets. It has no buffer to
    // compare, so the check is that Run ends without a fatal failure.
    list_ = &device_->CreateList(allocator_, ddi::CommandListType::Direct, kDirect);
    Bind(pipeline, kTriangleList);
    SetVertices(vertices);
    list_->Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
}

// A list that never binds render targets or a depth target still draws: its primitives stream out, and nothing is
// drawn.
TEST_P(StreamOutputDraws, AListThatNeverBindsTargetsStreamsOut) {
    StreamOutPipeline pipeline(*device_);
    pipeline.Create(nullptr, kVertexEntries, std::array{kVertexStride}, kTriangleTopologyType);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Vertex> vertices = {kQuad[0], kQuad[1], kQuad[2]};
    list_ = &device_->CreateList(allocator_, ddi::CommandListType::Direct, kDirect);
    const OutputBuffer output = NewOutput(1024);
    // The pipeline still declares one render target, but this list never calls setRenderTargets.
    Bind(pipeline, kTriangleList, false);
    SetVertices(vertices);
    SetOutputs(std::span(&output, 1));
    list_->Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    UnbindOutputs(1);
    ASSERT_NO_FATAL_FAILURE(Run());

    std::vector<float> expected;
    for (const Vertex& v : vertices) {
        const std::vector<float> record = VertexRecord(v);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    // The records are the same as with a target bound, so streaming out does not depend on one.
    EXPECT_EQ(Floats(output, 0, expected.size()), expected);
    EXPECT_EQ(FilledSize(output), 3 * kVertexStride);
}

}  // namespace
}  // namespace yub
