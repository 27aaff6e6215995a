#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/memory/address/metadata_codes.h"
#include "platform/ddi/records/states.h"
#include "platform/registry_control.h"
#include "sim/kmd/adapter_models.h"
#include "support/bits.h"
#include "tests/driver/dll/draw_fixture.h"
#include "tests/support/driver/graphics_states.h"
#include "tests/support/driver/pipeline_blob.h"
#include "tests/support/reference/interpreter.h"
#include "tools/dxbc/assembler.h"

// A draw through the tables alone: a render-target texture and its view, a graphics pipeline from DXBC, viewport,
// scissor, vertex buffer and root constants, then what the command processor holds after the submission and the
// pixels that the draw left in the target.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using packets::Opcode;
using test::Storage;
using namespace test::draw;

constexpr char kVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    add o0, v0, cb0[0]
    mov o1, cb0[0]
    ret)";

constexpr uint32_t kConstants[4] = {0x3E800000, 0xBE800000, 0, 0};  // 0.25, -0.25, 0, 0
constexpr float kVertices[3][4] = {{-1, -1, 0, 1}, {0, 1, 0, 1}, {1, -1, 0, 1}};
// The colour that the pixel shader exports, (0.25, -0.25, 0, 0), as a normalised target stores it.
constexpr uint32_t kDrawnPixel = kQuarterRed;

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
constexpr uint32_t kColorBase = packets::kColourTarget0.base;
constexpr uint32_t kColorPitch = kColorBase + 1;
constexpr uint32_t kColorInfo = kColorBase + 4;
constexpr uint32_t kViewportXScale = packets::kViewportTransforms;
constexpr uint32_t kScissorTopLeft = packets::kViewportScissors;
constexpr uint32_t kScissorBottomRight = kScissorTopLeft + 1;
// The colour format of four 8-bit channels, in bits 2-6 of the colour information.
constexpr uint32_t kColorFormat8888 = 10;

// The device and its queue, the colour target, and lists that each test records for the queue.
class GraphicsDraw : public DrawListTest {
protected:
    void Submit(sim::RuntimeCommandList& list, std::vector<sim::DecodedPacket>* trace = nullptr) {
        test::Submit(*device_, queue_, list, trace);
    }
    std::vector<uint32_t> Pixels() { return target_.Pixels(allocator_, queue_); }

    // The state over the target, the vertex buffer of kVertices at the address, kConstants as the root constants, and
    // the draw of the triangle that they make.
    void DrawTriangle(sim::RuntimeCommandList& list, ddi::RootSignatureHandle signature, ddi::PipelineHandle pipeline,
                      uint64_t verticesAddress, const DrawState& state = {}) {
        SetDrawState(list, signature, pipeline, target_, state);
        const ddi::VertexBufferView vertexView = {verticesAddress, sizeof kVertices, sizeof kVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, kConstants, 4u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    }

    void DrawNearestTriangles(bool clearThroughMetadata);
};

INSTANTIATE_TEST_SUITE_P(, GraphicsDraw, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// How many pixels, of those whose centre lies clearly inside or outside the triangle that Covers() describes, hold
// neither kDrawnPixel inside nor the given pixel outside.
uint32_t WrongPixels(const std::vector<uint32_t>& pixels, uint32_t outside = kUntouchedPixel) {
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const std::optional<bool> covered = Covers(x, y);
            wrong += covered.has_value() && pixels[y * kWidth + x] != (*covered ? kDrawnPixel : outside);
        }
    }
    return wrong;
}

// Where the bytes occur in the haystack; none when they do not.
std::optional<size_t> Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    const auto found = std::ranges::search(haystack, needle);
    return found.empty() ? std::nullopt : std::optional<size_t>(found.begin() - haystack.begin());
}

TEST_P(GraphicsDraw, LeavesThePipelineTargetViewportAndRootArgumentsInTheRegisters) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    const uint64_t targetAddress = target_.address;
    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);

    // Root constants for the vertex shader's cb0, and the pipeline.
    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());

    sim::RuntimeCommandList& list = NewList();
    DrawTriangle(list, objects.Signature(), objects.Handle(), verticesAddress, {.scissor = {4, 2, 60, 30}});
    std::vector<sim::DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(Submit(list, &trace));
    const auto draw = std::ranges::find(trace, Opcode::DrawAuto, &sim::DecodedPacket::opcode);
    ASSERT_NE(draw, trace.end());
    EXPECT_EQ(draw->body, (std::vector<uint32_t>{3, 2}));
    auto reg = [&](uint32_t offset) { return kernel.Register(test::kUniversalNode, offset); };

    // The program addresses lead to the pipeline's shader memory, as its blob saves it: each stage's code lies
    // there, and the two lie as far apart as the addresses say.
    size_t blobSize = 0;
    void* blob = nullptr;
    ASSERT_EQ(device.Call(&DeviceTable::savePipeline, 0u, objects.Handle(), &blobSize, &blob), kOk);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
    device.Call(&DeviceTable::freePipelineBlob, 0u, blobSize, blob);
    const std::optional<std::vector<uint8_t>> memory = test::ElfSection(bytes, ".hwlVoGfxPSOShaderMemGpu0");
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
    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(kernel.Fault().value_or(""), "");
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

    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// The pixel stage's registers: an input that the vertex stage writes reads the vertex stage's parameter, one that it
// does not write gets the unwritten slot 32, and the written target takes its export format.
TEST_P(GraphicsDraw, ThePixelStageRegistersFollowItsInputsAndExports) {
    constexpr char kTwoInputs[] = R"(ps_5_0
        dcl_input_ps linear v1.xyzw
        dcl_input_ps linear v2.xyzw
        dcl_output o0.xyzw
        add o0, v1, v2
        ret)";
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);
    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader, .pixelShader = kTwoInputs});
    ASSERT_FALSE(HasFatalFailure());
    sim::RuntimeCommandList& list = NewList();
    DrawTriangle(list, objects.Signature(), objects.Handle(), verticesAddress, {});
    ASSERT_NO_FATAL_FAILURE(Submit(list));
    auto reg = [&](uint32_t offset) { return kernel.Register(test::kUniversalNode, offset).value_or(0xBAD); };
    EXPECT_NE(reg(packets::kPixelColourExportFormat) & 0xF, 0u);
    EXPECT_EQ(reg(packets::kPixelColourExportFormat) >> 4, 0u);
    constexpr uint32_t kSlotMask = 63;
    constexpr uint32_t kUnwrittenSlot = 32;
    const uint32_t slots[] = {reg(packets::kPixelInputControl) & kSlotMask,
                              reg(packets::kPixelInputControl + 1) & kSlotMask};
    EXPECT_EQ(std::ranges::count(slots, kUnwrittenSlot), 1) << slots[0] << " " << slots[1];
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// The target's pixel where the triangle covers it, as the reference interpreter runs the two shaders: each vertex with
// the root constants as cb0, then a pixel whose input is the vertices' second output, which is the same at every
// vertex and so at every place between them.
std::optional<uint32_t> ReferencePixel() {
    test::reference::Bindings bindings;
    test::reference::Resource constants;
    constants.words.assign(std::begin(kConstants), std::end(kConstants));
    bindings.constantBuffers[{0, 0}] = constants;
    std::vector<test::reference::Invocation> vertices(3);
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t c = 0; c < 4; ++c) {
            vertices[v].inputs[0][c] = test::reference::Value::Float(kVertices[v][c]);
        }
    }
    if (!test::reference::RunGraphics(dxbc::Decode(dxbc::Assemble(kVertexShader)), bindings, vertices).IsDefined()) {
        return std::nullopt;
    }
    for (const test::reference::Invocation& vertex : vertices) {
        if (vertex.outputs.at(1) != vertices[0].outputs.at(1)) {
            return std::nullopt;
        }
    }
    std::vector<test::reference::Invocation> quad(4);
    for (test::reference::Invocation& pixel : quad) {
        pixel.inputs[1] = vertices[0].outputs.at(1);
    }
    if (!test::reference::RunGraphics(dxbc::Decode(dxbc::Assemble(test::kColourPixelShader)), bindings, quad)
             .IsDefined()) {
        return std::nullopt;
    }
    uint32_t pixel = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const float value = std::clamp(quad[0].outputs.at(0)[c].AsFloat(), 0.0f, 1.0f);
        pixel |= static_cast<uint32_t>(value * 255 + 0.5f) << 8 * c;
    }
    return pixel;
}

// The programs that the registers point to, run with the root constants as user data, colour the covered pixels as the
// interpreter runs the shaders; a pipeline saved, destroyed and loaded again draws the same pixels from code at another
// address.
TEST_P(GraphicsDraw, APipelineLoadedFromItsBlobDrawsTheSamePixels) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);
    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());

    std::optional<uint32_t> program;
    auto drawWith = [&](ddi::PipelineHandle pipeline) {
        target_.FillUntouched();
        sim::RuntimeCommandList& list = NewList();
        DrawTriangle(list, objects.Signature(), pipeline, verticesAddress);
        Submit(list);
        program = kernel.Register(test::kUniversalNode, packets::kVertexStage.programAddress);
        return Pixels();
    };
    const std::vector<uint32_t> created = drawWith(objects.Handle());
    const std::optional<uint32_t> createdProgram = program;
    ASSERT_TRUE(createdProgram);
    const std::optional<uint32_t> expected = ReferencePixel();
    ASSERT_TRUE(expected);
    EXPECT_GT(std::ranges::count(created, *expected), 500);

    size_t blobSize = 0;
    void* blob = nullptr;
    ASSERT_EQ(device.Call(&DeviceTable::savePipeline, 0u, objects.Handle(), &blobSize, &blob), kOk);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
    device.Call(&DeviceTable::freePipelineBlob, 0u, blobSize, blob);
    // A pipeline in between may take the shader memory that the first one leaves.
    objects.DestroyPipeline();
    Storage other;
    ASSERT_EQ(
        device.Call(&DeviceTable::loadPipeline, 0u, bytes.size(), bytes.data(), other.As<ddi::PipelineHandle>(), 0u),
        kOk);
    Storage loaded;
    ASSERT_EQ(
        device.Call(&DeviceTable::loadPipeline, 0u, bytes.size(), bytes.data(), loaded.As<ddi::PipelineHandle>(), 0u),
        kOk);
    const std::vector<uint32_t> reloaded = drawWith(loaded.As<ddi::PipelineHandle>());
    EXPECT_NE(program, createdProgram);
    EXPECT_EQ(std::ranges::count(reloaded, *expected), std::ranges::count(created, *expected));
    EXPECT_TRUE(reloaded == created);
    device.Call(&DeviceTable::destroyPipeline, loaded.As<ddi::PipelineHandle>());
    device.Call(&DeviceTable::destroyPipeline, other.As<ddi::PipelineHandle>());
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// A pixel shader that declares four colour outputs and writes only some of them draws each written one into its own
// target and leaves the others as they were: the exports of the written outputs are numbered without the others, and
// the pipeline gives a format to the targets that they reach alone.
TEST_P(GraphicsDraw, APixelShaderThatLeavesTargetsUnwrittenDrawsEachWrittenTargetItsOwnColour) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    test::TableDevice& device = *device_;
    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);
    constexpr uint32_t kTargets = 4;
    std::array<ColourTarget, kTargets> targets;
    std::array<ddi::CpuDescriptor, kTargets> views;
    for (uint32_t t = 0; t < kTargets; ++t) {
        ASSERT_NO_FATAL_FAILURE(targets[t].Create(device));
        views[t] = targets[t].view;
    }
    // Target t takes the red (t + 1) / 4 where it is written.
    constexpr uint32_t kReds[kTargets] = {64, 128, 191, 255};
    const std::vector<std::vector<uint32_t>> writtenSets = {{1, 3}, {0, 2}, {3}};
    for (const std::vector<uint32_t>& written : writtenSets) {
        std::string text = "ps_5_0; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw";
        std::string name;
        for (uint32_t t : written) {
            text += "; mov o" + std::to_string(t) + ", l(" + std::to_string(0.25 * (t + 1)) + ", 0, 0, 0)";
            name += " o" + std::to_string(t);
        }
        SCOPED_TRACE(name);
        DrawPipeline objects(device);
        objects.CreateWithConstants(4,
                                    {.vertexShader = kVertexShader, .pixelShader = text.c_str(), .renderTargets = 4});
        ASSERT_FALSE(HasFatalFailure());
        sim::RuntimeCommandList& list = NewList();
        SetDrawState(list, objects, target_);
        list.Call(&CommandListTable::setRenderTargets, static_cast<const ddi::CpuDescriptor*>(views.data()), kTargets,
                  0u, static_cast<const ddi::CpuDescriptor*>(nullptr));
        const ddi::VertexBufferView vertexView = {verticesAddress, sizeof kVertices, sizeof kVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, kConstants, 4u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        ASSERT_NO_FATAL_FAILURE(Submit(list));
        for (uint32_t t = 0; t < kTargets; ++t) {
            const bool writes = std::ranges::find(written, t) != written.end();
            const std::vector<uint32_t> pixels = targets[t].Pixels(allocator_, queue_);
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const std::optional<bool> covered = Covers(x, y);
                    const uint32_t expected = writes && covered.value_or(false) ? kReds[t] : kUntouchedPixel;
                    wrong += covered.has_value() && pixels[y * kWidth + x] != expected;
                }
            }
            EXPECT_EQ(wrong, 0u) << "target " << t;
            EXPECT_GT(std::ranges::count(pixels, kReds[t]), writes ? 500 : -1) << "target " << t;
            targets[t].FillUntouched();
        }
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
}

// A list keeps its state across a copy: a copy into a texture between the pipeline and the draw, which the driver
// runs as an operation of its own, leaves the draw the pixels it draws without the copy.
TEST_P(GraphicsDraw, ACopyBetweenThePipelineAndTheDrawLeavesTheSamePixels) {
    constexpr uint32_t kTextureRowPitch = 256;
    constexpr uint32_t kCopyDestinationState = 0x400;
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    test::TableDevice& device = *device_;
    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);
    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());
    const ddi::ResourceHandle texture =
        device.CreateCommitted(test::DescOf({.width = 8, .height = 8, .format = kTargetFormat}));
    ASSERT_TRUE(texture);
    const ddi::ResourceHandle rows = device.CreateBuffer(8 * kTextureRowPitch, 0);
    ASSERT_TRUE(rows);

    auto drawWith = [&](bool copies) {
        target_.FillUntouched();
        sim::RuntimeCommandList& list = NewList();
        SetDrawState(list, objects.Signature(), objects.Handle(), target_);
        if (copies) {
            const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                                 .resource = texture,
                                                 .subresource = ddi::kAllSubresources,
                                                 .stateBefore = 0,
                                                 .stateAfter = kCopyDestinationState};
            list.Call(&CommandListTable::resourceBarriers, 1u, &toCopy);
            const ddi::TextureCopyLocation to = test::SubresourceLocation(texture);
            const ddi::TextureCopyLocation from = test::RowsLocation(rows, {.offset = 0,
                                                                            .format = kTargetFormat,
                                                                            .width = 8,
                                                                            .height = 8,
                                                                            .depth = 1,
                                                                            .rowPitch = kTextureRowPitch});
            list.Call(&CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                      static_cast<const ddi::Box*>(nullptr));
        }
        const ddi::VertexBufferView vertexView = {verticesAddress, sizeof kVertices, sizeof kVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, kConstants, 4u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        Submit(list);
        EXPECT_EQ(adapter_.Kernel().Fault(), std::nullopt);
        return Pixels();
    };
    const std::vector<uint32_t> plain = drawWith(false);
    EXPECT_EQ(WrongPixels(plain), 0u);
    EXPECT_TRUE(drawWith(true) == plain);
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// A draw that faults the GPU loses the device: the queue stops waiting for the work that will never write its fence
// slot, so that the next list, whose geometry stage makes the queue wait for the GPU to grow its rings, returns, and
// the kernel reports the fault.
TEST_P(GraphicsDraw, AFaultLosesTheDeviceWithoutAWaitForEver) {
    // Where nothing is mapped.
    constexpr uint64_t kUnmappedAddress = 0x7F0000000000;
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    test::TableDevice& device = *device_;
    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);
    DrawPipeline plain(device);
    plain.CreateWithConstants(4, {.vertexShader = kVertexShader});
    DrawPipeline throughGeometry(device);
    throughGeometry.CreateWithConstants(
        4, {.vertexShader = kVertexShader, .geometryShader = test::kPassThroughGeometryShader});
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& [objects, address] : {std::pair{&plain, kUnmappedAddress}, {&throughGeometry, verticesAddress}}) {
        sim::RuntimeCommandList& list = NewList();
        SetDrawState(list, objects->Signature(), objects->Handle(), target_);
        const ddi::VertexBufferView vertexView = {address, sizeof kVertices, sizeof kVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, kConstants, 4u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        list.Call(&CommandListTable::close);
        device.ExecuteAndWait(queue_, test::kUniversalNode, {list.Handle()});
    }
    EXPECT_NE(adapter_.Kernel().Fault(), std::nullopt);
}

constexpr char kTexturedVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    mov o0, v0
    mov o1, l(0.25, 0.75, 0, 0)
    ret)";
// Samples the second level of t0 through s0 at the coordinates that the vertex shader passes on.
constexpr char kTexturedPixelShader[] = R"(ps_5_0
    dcl_sampler s0, mode_default
    dcl_resource_texture2d (float,float,float,float) t0
    dcl_input_ps linear v1.xy
    dcl_output o0.xyzw
    sample_l o0.xyzw, v1.xyxx, t0.xyzw, s0, l(1.0)
    ret)";
// A triangle that covers the whole target.
constexpr float kCoveringVertices[3][4] = {{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}};
constexpr uint32_t kTextureWidth = 16;
constexpr uint32_t kTextureLevels = 2;
// Each texel holds its level, x and y: red 0x80, green y, blue x and alpha 0x10 more than the level.
constexpr uint32_t TexelOf(uint32_t level, uint32_t x, uint32_t y) {
    return 0x80 | y << 8 | x << 16 | (0x10 + level) << 24;
}
// Point filtering, wrapped coordinates, every level.
constexpr uint32_t kPointFilter = 0;
constexpr uint32_t kWrap = 1;
constexpr float kAllLevels = 1000;
constexpr uint32_t kPixelShaderResourceState = 0x80;
constexpr uint32_t kCopyDestinationState = 0x400;

// A pixel shader that samples a tiled texture of two levels, filled level by level through copies, with a sampler
// from a table of the sampler heap and with a static sampler of the root signature: every pixel takes the texel of
// the second level at the coordinates that the vertex shader passes.
TEST_P(GraphicsDraw, APixelShaderSamplesTheSecondLevelOfATiledTexture) {
    ASSERT_NO_FATAL_FAILURE(OpenQueue());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;

    // The texture, and its levels from a buffer of rows.
    const ddi::ResourceHandle texture = device.CreateCommitted(test::DescOf(
        {.width = kTextureWidth, .height = kTextureWidth, .format = kTargetFormat, .mips = kTextureLevels}));
    ASSERT_TRUE(texture);
    constexpr uint32_t kUploadPitch = 256;
    constexpr uint32_t kLevelBytes = kUploadPitch * kTextureWidth;
    const ddi::ResourceHandle upload = device.CreateBuffer(kLevelBytes * kTextureLevels, 0);
    ASSERT_TRUE(upload);
    std::vector<uint32_t> rows(kLevelBytes * kTextureLevels / 4, 0);
    for (uint32_t level = 0; level < kTextureLevels; ++level) {
        for (uint32_t y = 0; y < kTextureWidth >> level; ++y) {
            for (uint32_t x = 0; x < kTextureWidth >> level; ++x) {
                rows[(level * kLevelBytes + y * kUploadPitch) / 4 + x] = TexelOf(level, x, y);
            }
        }
    }
    kernel.Memory().WriteBytes(device.AddressOf(upload), reinterpret_cast<const uint8_t*>(rows.data()),
                               rows.size() * 4);
    sim::RuntimeCommandList& fill = NewList();
    for (uint32_t level = 0; level < kTextureLevels; ++level) {
        const ddi::TextureCopyLocation from = test::RowsLocation(upload, {.offset = level * kLevelBytes,
                                                                          .format = kTargetFormat,
                                                                          .width = kTextureWidth >> level,
                                                                          .height = kTextureWidth >> level,
                                                                          .depth = 1,
                                                                          .rowPitch = kUploadPitch});
        const ddi::TextureCopyLocation to = test::SubresourceLocation(texture, level);
        fill.Call(&CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from, static_cast<const ddi::Box*>(nullptr));
    }
    const ddi::ResourceBarrier toShader = {.type = ddi::BarrierType::Transition,
                                           .resource = texture,
                                           .subresource = ddi::kAllSubresources,
                                           .stateBefore = kCopyDestinationState,
                                           .stateAfter = kPixelShaderResourceState};
    fill.Call(&CommandListTable::resourceBarriers, 1u, &toShader);
    ASSERT_NO_FATAL_FAILURE(Submit(fill));

    // The view of both levels, and a sampler, in shader-visible heaps.
    const ddi::DescriptorHeapHandle views =
        device.CreateDescriptorHeap({.type = ddi::DescriptorHeapType::View,
                                     .count = 1,
                                     .flags = ddi::DescriptorHeapDesc::kFlagShaderVisible,
                                     .nodeMask = 1});
    const ddi::DescriptorHeapHandle samplers =
        device.CreateDescriptorHeap({.type = ddi::DescriptorHeapType::Sampler,
                                     .count = 1,
                                     .flags = ddi::DescriptorHeapDesc::kFlagShaderVisible,
                                     .nodeMask = 1});
    ASSERT_TRUE(views && samplers);
    ddi::ShaderResourceViewDesc view{};
    view.format = kTargetFormat;
    view.dimension = ddi::ViewDimension::Texture2D;
    view.resource = texture;
    view.componentMapping = ddi::kDefaultComponentMapping;
    view.texture = {.mostDetailedMip = 0, .firstArraySlice = 0, .mipCount = kTextureLevels, .arraySize = 1};
    ASSERT_EQ(device.Call(&DeviceTable::createShaderResourceView, &view,
                          device.Call(&DeviceTable::getCpuDescriptorStart, views)),
              kOk);
    const ddi::SamplerDesc samplerDesc = {
        .filter = kPointFilter, .addressU = kWrap, .addressV = kWrap, .addressW = kWrap, .maxLod = kAllLevels};
    ASSERT_EQ(device.Call(&DeviceTable::createSampler, &samplerDesc,
                          device.Call(&DeviceTable::getCpuDescriptorStart, samplers)),
              kOk);

    const uint64_t verticesAddress = Upload(device, kCoveringVertices, sizeof kCoveringVertices);
    ASSERT_NE(verticesAddress, 0u);

    // The texel of the second level under the coordinates (0.25, 0.75).
    const uint32_t expected = TexelOf(1, (kTextureWidth >> 1) / 4, (kTextureWidth >> 1) * 3 / 4);
    const ddi::DescriptorRange srvRange = {ddi::DescriptorRangeType::Srv, 1, 0, 0, 0};
    const ddi::DescriptorRange samplerRange = {ddi::DescriptorRangeType::Sampler, 1, 0, 0, 0};
    for (const bool staticSampler : {false, true}) {
        SCOPED_TRACE(staticSampler ? "a static sampler" : "a sampler of the heap");
        ddi::RootParameter parameters[2];
        parameters[0].type = parameters[1].type = ddi::RootParameterType::DescriptorTable;
        parameters[0].table = {1, &srvRange};
        parameters[1].table = {1, &samplerRange};
        parameters[0].visibility = parameters[1].visibility = ddi::ShaderVisibility::Pixel;
        ddi::StaticSampler rootSampler;
        rootSampler.state[0] = kPointFilter;
        std::fill_n(rootSampler.state + 1, 3, kWrap);
        rootSampler.state[9] = std::bit_cast<uint32_t>(kAllLevels);
        rootSampler.visibility = ddi::ShaderVisibility::Pixel;
        DrawPipeline objects(device);
        objects.Create({.parameterCount = staticSampler ? 1u : 2u,
                        .parameters = parameters,
                        .staticSamplerCount = staticSampler ? 1u : 0u,
                        .staticSamplers = &rootSampler},
                       {.vertexShader = kTexturedVertexShader, .pixelShader = kTexturedPixelShader});
        ASSERT_FALSE(HasFatalFailure());
        // A target of its own for each sampler, which no earlier draw wrote.
        ColourTarget target;
        target.Create(device);
        ASSERT_FALSE(HasFatalFailure());

        sim::RuntimeCommandList& list = NewList();
        const ddi::DescriptorHeapHandle heaps[] = {views, samplers};
        list.Call(&CommandListTable::setDescriptorHeaps, 2u, heaps);
        SetDrawState(list, objects, target);
        list.Call(&CommandListTable::setGraphicsRootTable, 0u, device.Call(&DeviceTable::getGpuDescriptorStart, views));
        if (!staticSampler) {
            list.Call(&CommandListTable::setGraphicsRootTable, 1u,
                      device.Call(&DeviceTable::getGpuDescriptorStart, samplers));
        }
        const ddi::VertexBufferView vertexView = {verticesAddress, sizeof kCoveringVertices,
                                                  sizeof kCoveringVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        Submit(list);

        const std::vector<uint32_t> pixels = target.Pixels(allocator_, queue_);
        EXPECT_EQ(kernel.Fault().value_or(""), "");
        EXPECT_EQ(std::ranges::count(pixels, expected), kWidth * kHeight)
            << std::hex << "first pixel " << pixels[0] << ", expected " << expected;
    }
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// Moves the vertices by cb0[0] and colours them with cb0[1].
constexpr char kDepthVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[2], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    add o0, v0, cb0[0]
    mov o1, cb0[1]
    ret)";
constexpr float kDepthBefore = 0.5f;
constexpr uint32_t kLessComparison = 2;

// Three draws of a triangle over the whole target against a depth target of 0.5 with the test "less": the first, at
// 0.75, leaves nothing; the second, at 0.25, colours every pixel and writes its depth; the third, at 0.375, is hidden
// behind the second. The depth target holds 0.5 in memory, or holds 0.125 and is cleared to 0.5 through its depth
// metadata, which the draws must then read. After the transition that expands its metadata, the list copies the depth
// out as rows of floats, whatever tiling the depth unit keeps it in.
void GraphicsDraw::DrawNearestTriangles(bool clearThroughMetadata) {
    if (clearThroughMetadata) {
        // The depth clear mode that takes whole clears to the metadata.
        platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", "9bc788b1eec57cbc66f522b87af888f9b020bde0", "4");
    }
    ASSERT_NO_FATAL_FAILURE(OpenWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;

    // The depth target and its view, every element of its level at the value before.
    DepthTarget depth;
    depth.Create(device, ddi::DxgiFormat::D32Float, clearThroughMetadata ? 1u : 0u);
    ASSERT_FALSE(HasFatalFailure());
    ddi::SubresourceLayout level{};
    device.Call(&DeviceTable::getSubresourceLayout, depth.resource, 0u, &level);
    const std::span<std::byte> depthBytes =
        kernel.Memory().MappedFrom(device.AddressOf(depth.resource)).subspan(level.offset, level.depthPitch);
    // Nearer than every triangle: only the cleared metadata lets the second triangle pass.
    const float before = clearThroughMetadata ? 0.125f : kDepthBefore;
    for (size_t at = 0; at + 4 <= depthBytes.size(); at += 4) {
        std::memcpy(depthBytes.data() + at, &before, 4);
    }

    const ddi::DepthStencilDesc test = {.depthEnable = 1, .depthWriteMask = 1, .depthFunc = kLessComparison};
    DrawPipeline objects(device);
    objects.CreateWithConstants(
        8, {.vertexShader = kDepthVertexShader, .depthStencil = test, .depthFormat = ddi::DxgiFormat::D32Float});
    ASSERT_FALSE(HasFatalFailure());

    sim::RuntimeCommandList& list = *list_;
    if (clearThroughMetadata) {
        constexpr uint32_t kDepthPlane = 1;
        list.Call(&CommandListTable::clearDepthStencilView, depth.view, kDepthPlane, kDepthBefore, uint8_t{0}, 0u,
                  static_cast<const ddi::Rect*>(nullptr));
    }
    SetDrawState(list, objects, target_, {.depthView = &depth.view});
    SetVertices(device, list, std::span(&kCoveringVertices[0][0], 12));
    // Depth and colour of each draw; the colours are 64, 128 and 192 in red as the target stores them.
    const float draws[3][8] = {
        {0, 0, 0.75f, 0, 0.25f, 0, 0, 0}, {0, 0, 0.25f, 0, 0.5f, 0, 0, 0}, {0, 0, 0.375f, 0, 0.75f, 0, 0, 0}};
    for (const auto& draw : draws) {
        uint32_t words[8];
        std::memcpy(words, draw, sizeof words);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(words), 8u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
    }
    depth.RecordCopyOut(list, kRowPitch);
    Run();

    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(std::ranges::count(pixels, 128u), kWidth * kHeight) << std::hex << "first pixel " << pixels[0];
    // Each element of the target took the second triangle's depth.
    const std::vector<float> depths = device.Read<float>(device.AddressOf(depth.readback), kWidth * kHeight);
    EXPECT_EQ(std::ranges::count(depths, 0.25f), kWidth * kHeight) << "first element " << depths[0];
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

TEST_P(GraphicsDraw, TheDepthTestKeepsTheNearestTriangle) {
    DrawNearestTriangles(false);
}

TEST_P(GraphicsDraw, TheDepthTestReadsADepthClearedThroughTheMetadata) {
    DrawNearestTriangles(true);
}

// A stencil test through the view of a depth format with a stencil plane, cleared through the metadata to depth 0.5
// and stencil 2: a draw over the left half replaces the stencil with 7, and a draw over the whole target at 0.25
// under the tests "less" and "equal 7" colours the left half alone. The transition before the copies takes what the
// metadata hold of the right half into the surface, in both planes: the stencil plane copies out with 7 in the left
// half and 2 in the right, where the expansion once left the stencil as it found it in memory.
TEST_P(GraphicsDraw, AStencilTestThroughADepthViewReadsAndWritesItsStencil) {
    // The depth clear mode that takes whole clears to the metadata.
    platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", "9bc788b1eec57cbc66f522b87af888f9b020bde0", "4");
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    constexpr uint32_t kKeep = 1, kReplace = 3, kEqual = 3, kAlways = 8;
    constexpr uint32_t kHalf = kWidth / 2 * kHeight;
    const ddi::StencilFaceDesc replace = {.failOp = kKeep, .depthFailOp = kKeep, .passOp = kReplace, .func = kAlways};
    const ddi::StencilFaceDesc equal = {.failOp = kKeep, .depthFailOp = kKeep, .passOp = kKeep, .func = kEqual};
    const ddi::DepthStencilDesc replaceTest = {
        .stencilEnable = 1, .stencilReadMask = 0xFF, .stencilWriteMask = 0xFF, .front = replace, .back = replace};
    const ddi::DepthStencilDesc equalTest = {.depthEnable = 1,
                                             .depthWriteMask = 1,
                                             .depthFunc = kLessComparison,
                                             .stencilEnable = 1,
                                             .stencilReadMask = 0xFF,
                                             .stencilWriteMask = 0xFF,
                                             .front = equal,
                                             .back = equal};
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D32FloatS8X24Uint, ddi::DxgiFormat::D24UnormS8Uint}) {
        SCOPED_TRACE(testing::Message() << "format " << ToUnderlying(format));
        DepthTarget depth;
        depth.Create(device, format);
        ASSERT_FALSE(HasFatalFailure());
        DrawPipeline first(device);
        first.CreateWithConstants(
            8, {.vertexShader = kDepthVertexShader, .depthStencil = replaceTest, .depthFormat = format});
        DrawPipeline second(device);
        second.CreateWithConstants(
            8, {.vertexShader = kDepthVertexShader, .depthStencil = equalTest, .depthFormat = format});
        ASSERT_FALSE(HasFatalFailure());

        sim::RuntimeCommandList& list = NewList();
        constexpr uint32_t kDepthAndStencil = 3;
        list.Call(&CommandListTable::clearDepthStencilView, depth.view, kDepthAndStencil, kDepthBefore, uint8_t{2}, 0u,
                  static_cast<const ddi::Rect*>(nullptr));
        const auto draw = [&](const DrawPipeline& objects, const ddi::Rect& scissor, float z, float red) {
            SetDrawState(list, objects, target_, {.scissor = scissor, .depthView = &depth.view});
            list.Call(&CommandListTable::setStencilReference, 7u);
            SetVertices(device, list, std::span(&kCoveringVertices[0][0], 12));
            const float constants[8] = {0, 0, z, 0, red, 0, 0, 0};
            uint32_t words[8];
            std::memcpy(words, constants, sizeof words);
            list.Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(words), 8u, 0u);
            list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        };
        draw(first, {0, 0, kWidth / 2, kHeight}, 0.75f, 0.25f);
        draw(second, kWholeTarget, 0.25f, 0.5f);
        const ddi::ResourceBarrier toCopy = {.type = ddi::BarrierType::Transition,
                                             .resource = depth.resource,
                                             .subresource = ddi::kAllSubresources,
                                             .stateBefore = kDepthWriteState,
                                             .stateAfter = kCopySourceState};
        list.Call(&CommandListTable::resourceBarriers, 1u, &toCopy);
        const ddi::ResourceHandle stencilRows = device.CreateBuffer(uint64_t{kRowPitch} * kHeight, 0);
        ASSERT_TRUE(stencilRows);
        constexpr ddi::DxgiFormat kStencilBytes{62};
        constexpr uint32_t kStencilPlane = 1;
        const ddi::TextureCopyLocation rows = test::RowsLocation(stencilRows, {.offset = 0,
                                                                               .format = kStencilBytes,
                                                                               .width = kWidth,
                                                                               .height = kHeight,
                                                                               .depth = 1,
                                                                               .rowPitch = kRowPitch});
        const ddi::TextureCopyLocation plane = test::SubresourceLocation(depth.resource, kStencilPlane);
        list.Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &plane,
                  static_cast<const ddi::Box*>(nullptr));
        // The depth plane of the float format copies out as floats.
        const bool floatDepth = format == ddi::DxgiFormat::D32FloatS8X24Uint;
        if (floatDepth) {
            depth.readback = device.CreateBuffer(uint64_t{kRowPitch} * kHeight, 0);
            ASSERT_TRUE(depth.readback);
            depth.rowPitch = kRowPitch;
            const ddi::TextureCopyLocation depthRows =
                test::RowsLocation(depth.readback, {.offset = 0,
                                                    .format = ddi::DxgiFormat::D32Float,
                                                    .width = kWidth,
                                                    .height = kHeight,
                                                    .depth = 1,
                                                    .rowPitch = kRowPitch});
            const ddi::TextureCopyLocation depthPlane = test::SubresourceLocation(depth.resource, 0);
            list.Call(&CommandListTable::copyTextureRegion, &depthRows, 0u, 0u, 0u, &depthPlane,
                      static_cast<const ddi::Box*>(nullptr));
        }
        Submit(list);
        ASSERT_EQ(kernel.Fault().value_or(""), "");

        const std::vector<uint32_t> pixels = Pixels();
        EXPECT_EQ(std::ranges::count(pixels, 128u), kHalf) << "first pixel " << std::hex << pixels[0];
        const std::vector<uint8_t> stencil =
            device.Read<uint8_t>(device.AddressOf(stencilRows), size_t{kRowPitch} * kHeight);
        uint32_t replaced = 0;
        uint32_t kept = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t value = stencil[size_t{y} * kRowPitch + x];
                replaced += x < kWidth / 2 && value == 7;
                kept += x >= kWidth / 2 && value == 2;
            }
        }
        EXPECT_EQ(replaced, kHalf);
        EXPECT_EQ(kept, kHalf) << "the right half starts with " << int{stencil[kWidth / 2]};
        if (floatDepth) {
            EXPECT_EQ(depth.CopiedDepth(0, 0), 0.25f);
            EXPECT_EQ(depth.CopiedDepth(kWidth - 1, kHeight - 1), kDepthBefore);
        }
    }
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// A depth pre-pass: a pipeline without a pixel shader or colour targets draws a triangle over the whole target, at
// 0.25 and under the test "less", into a depth target of 2 and of 4 samples a pixel cleared to 0.5. Every sample of
// every pixel takes the triangle's depth; such a pipeline once drew sample 0 of each pixel alone.
TEST_P(GraphicsDraw, ADepthOnlyPipelineWritesEverySampleOfAMultisampledDepthTarget) {
    ASSERT_NO_FATAL_FAILURE(OpenQueue());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    const ddi::DepthStencilDesc test = {.depthEnable = 1, .depthWriteMask = 1, .depthFunc = kLessComparison};
    const uint64_t verticesAddress = Upload(device, kCoveringVertices, sizeof kCoveringVertices);
    ASSERT_NE(verticesAddress, 0u);
    for (const uint32_t samples : {2u, 4u}) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        DepthTarget depth;
        depth.Create(device, ddi::DxgiFormat::D32Float, 0, kWidth, kHeight, samples);
        ASSERT_FALSE(HasFatalFailure());
        DrawPipeline objects(device);
        objects.CreateWithConstants(8, {.vertexShader = kDepthVertexShader,
                                        .pixelShader = nullptr,
                                        .depthStencil = test,
                                        .depthFormat = ddi::DxgiFormat::D32Float,
                                        .renderTargets = 0,
                                        .samples = samples});
        ASSERT_FALSE(HasFatalFailure());

        sim::RuntimeCommandList& list = NewList();
        constexpr uint32_t kDepthPlane = 1;
        list.Call(&CommandListTable::clearDepthStencilView, depth.view, kDepthPlane, kDepthBefore, uint8_t{0}, 0u,
                  static_cast<const ddi::Rect*>(nullptr));
        list.Call(&CommandListTable::setGraphicsRootSignature, objects.Signature());
        list.Call(&CommandListTable::setPipelineState, objects.Handle());
        list.Call(&CommandListTable::setPrimitiveTopology, kTriangleList);
        const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
        list.Call(&CommandListTable::setViewports, 1u, &viewport);
        list.Call(&CommandListTable::setScissors, 1u, &kWholeTarget);
        list.Call(&CommandListTable::setRenderTargets, static_cast<const ddi::CpuDescriptor*>(nullptr), 0u, 0u,
                  static_cast<const ddi::CpuDescriptor*>(&depth.view));
        const ddi::VertexBufferView vertexView = {verticesAddress, sizeof kCoveringVertices,
                                                  sizeof kCoveringVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        const float constants[8] = {0, 0, 0.25f, 0, 0, 0, 0, 0};
        uint32_t words[8];
        std::memcpy(words, constants, sizeof words);
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(words), 8u, 0u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        // The transition takes what the depth metadata holds into the surface.
        depth.RecordToCopySource(list);
        Submit(list);
        EXPECT_EQ(kernel.Fault().value_or(""), "");

        // The level takes its pitch for each sample: whatever their tiling, each sample of each pixel is there once,
        // and every one took the triangle's depth.
        ddi::SubresourceLayout level{};
        device.Call(&DeviceTable::getSubresourceLayout, depth.resource, 0u, &level);
        const uint64_t elements = uint64_t{kWidth} * kHeight * samples;
        const std::vector<float> depths = device.Read<float>(device.AddressOf(depth.resource) + level.offset,
                                                             static_cast<size_t>(level.depthPitch / 4 * samples));
        EXPECT_EQ(static_cast<uint64_t>(std::ranges::count(depths, 0.25f)), elements)
            << "of " << depths.size() << " elements";
    }
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// An indirect draw of up to two records, of which the count buffer allows one: that record's first vertex picks the
// triangle of the ordinary draw out of a buffer that starts with a triangle over the whole target.
TEST_P(GraphicsDraw, IndirectDrawsTakeTheirArgumentsAndCountFromBuffers) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    float vertices[6][4];
    std::memcpy(vertices[0], kCoveringVertices, sizeof kCoveringVertices);
    std::memcpy(vertices[3], kVertices, sizeof kVertices);
    const ddi::ResourceHandle vertexBuffer = device.CreateBuffer(sizeof vertices, 0);
    const ddi::ResourceHandle arguments = device.CreateBuffer(64, 0);
    const ddi::ResourceHandle count = device.CreateBuffer(16, 0);
    ASSERT_TRUE(vertexBuffer && arguments && count);
    kernel.Memory().WriteBytes(device.AddressOf(vertexBuffer), reinterpret_cast<const uint8_t*>(vertices),
                               sizeof vertices);
    // At offset 16: {vertices, instances, first vertex, first instance} twice; the count at offset 4.
    const uint32_t records[12] = {0, 0, 0, 0, 3, 1, 3, 0, 3, 1, 0, 0};
    kernel.Memory().WriteBytes(device.AddressOf(arguments), records, sizeof records);
    const uint32_t counts[2] = {7, 1};
    kernel.Memory().WriteBytes(device.AddressOf(count), counts, sizeof counts);

    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());
    const ddi::IndirectArgumentDesc argument = {.type = ddi::IndirectArgumentType::Draw};
    const ddi::CommandSignatureDesc desc = {
        .byteStride = 16, .argumentCount = 1, .arguments = &argument, .nodeMask = 1};
    Storage signature;
    ASSERT_EQ(device.Call(&DeviceTable::createCommandSignature, &desc, signature.As<ddi::CommandSignatureHandle>()),
              kOk);

    sim::RuntimeCommandList& list = *list_;
    SetDrawState(list, objects, target_);
    const ddi::VertexBufferView vertexView = {device.AddressOf(vertexBuffer), sizeof vertices, sizeof vertices[0]};
    list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
    list.Call(&CommandListTable::setGraphicsRootConstants, 0u, kConstants, 4u, 0u);
    list.Call(&CommandListTable::executeIndirect, signature.As<ddi::CommandSignatureHandle>(), 2u, arguments,
              uint64_t{16}, count, uint64_t{4});
    Run();

    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(WrongPixels(pixels), 0u) << "first pixel " << std::hex << pixels[0];
    device.Call(&DeviceTable::destroyCommandSignature, signature.As<ddi::CommandSignatureHandle>());
}

// Signatures with arguments before their draw run through the internal pass: each argument record sets the root
// constants that move the triangle, and a vertex buffer or an index buffer of its own, before its draw. The second
// record, where there is one, would cover the whole target, but the count buffer or the maximum stops it.
struct ArgumentDrawCase {
    const char* name;
    bool vertexBufferArgument;
    bool indexed;
    bool indexBufferArgument;
    // The constants lie in the spill table, beside others that the list set.
    bool spilled = false;
};
constexpr ArgumentDrawCase kArgumentDraws[] = {
    {"VertexBufferThenDraw", true, false, false},
    {"IndexBufferThenIndexedDraw", false, true, true},
    {"IndexedDrawOfTheListsIndexBuffer", false, true, false},
    {"SpilledConstantsThenDraw", true, false, false, true},
};
// The vertex shader of the spilled case moves the triangle by the sum of cb0[0], which the list sets, and cb1[0],
// which the argument records set; neither fits in the user data.
constexpr char kSumVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[4], immediateIndexed
    dcl_constantbuffer cb1[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_temps 1
    add r0, cb0[0], cb1[0]
    add o0, v0, r0
    mov o1, r0
    ret)";
// The two equal parts of the offset that the spilled case adds up.
constexpr uint32_t kHalfConstants[4] = {0x3E000000, 0xBE000000, 0, 0};
constexpr uint32_t kR32Uint = 42;
// The first instance of every record, which the vertex shader does not read.
constexpr uint32_t kFirstInstance = 0x55;
constexpr uint32_t kR16Uint = 57;

TEST_P(GraphicsDraw, IndirectDrawsSetTheArgumentsOfEachRecordBeforeItsDraw) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    // Vertices 0-2 cover the whole target, 3-5 are the triangle that Covers() describes.
    float vertices[6][4];
    std::memcpy(vertices[0], kCoveringVertices, sizeof kCoveringVertices);
    std::memcpy(vertices[3], kVertices, sizeof kVertices);
    const ddi::ResourceHandle vertexBuffer = device.CreateBuffer(sizeof vertices, 0);
    const ddi::ResourceHandle indexBuffer = device.CreateBuffer(64, 0);
    const ddi::ResourceHandle arguments = device.CreateBuffer(256, 0);
    const ddi::ResourceHandle count = device.CreateBuffer(16, 0);
    ASSERT_TRUE(vertexBuffer && indexBuffer && arguments && count);
    const uint64_t verticesAddress = device.AddressOf(vertexBuffer);
    const uint64_t indicesAddress = device.AddressOf(indexBuffer);
    kernel.Memory().WriteBytes(verticesAddress, reinterpret_cast<const uint8_t*>(vertices), sizeof vertices);
    // 32-bit indices {9, 3, 4, 5} from byte 0, 16-bit indices {9, 9, 3, 4, 5} from byte 32: the draws start at
    // index 1 and 2.
    const uint32_t wide[4] = {9, 3, 4, 5};
    const uint16_t narrow[5] = {9, 9, 3, 4, 5};
    kernel.Memory().WriteBytes(indicesAddress, wide, sizeof wide);
    kernel.Memory().WriteBytes(indicesAddress + 32, narrow, sizeof narrow);
    const uint32_t counts[2] = {7, 1};
    kernel.Memory().WriteBytes(device.AddressOf(count), counts, sizeof counts);

    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());
    ddi::RootParameter spilledConstants[2];
    spilledConstants[0].type = spilledConstants[1].type = ddi::RootParameterType::Constants;
    spilledConstants[0].constants = {0, 0, 16};
    spilledConstants[1].constants = {1, 0, 4};
    DrawPipeline spilledObjects(device);
    spilledObjects.Create({.parameterCount = 2, .parameters = spilledConstants}, {.vertexShader = kSumVertexShader});
    ASSERT_FALSE(HasFatalFailure());

    for (const ArgumentDrawCase& c : kArgumentDraws) {
        SCOPED_TRACE(c.name);
        target_.FillUntouched();
        DrawPipeline& drawn = c.spilled ? spilledObjects : objects;
        std::vector<ddi::IndirectArgumentDesc> argumentDescs = {
            {.type = ddi::IndirectArgumentType::Constants, .words = {c.spilled ? 1u : 0u, 0, 4}}};
        if (c.vertexBufferArgument) {
            argumentDescs.push_back({.type = ddi::IndirectArgumentType::VertexBufferView, .words = {0, 0, 0}});
        }
        if (c.indexBufferArgument) {
            argumentDescs.push_back({.type = ddi::IndirectArgumentType::IndexBufferView});
        }
        argumentDescs.push_back(
            {.type = c.indexed ? ddi::IndirectArgumentType::DrawIndexed : ddi::IndirectArgumentType::Draw});
        // Two records: the triangle at the constants' offset, then one over the whole target.
        std::vector<uint32_t> records;
        for (uint32_t record = 0; record < 2; ++record) {
            const bool first = record == 0;
            if (first) {
                const uint32_t* moved = c.spilled ? kHalfConstants : kConstants;
                records.insert(records.end(), moved, moved + 4);
            } else {
                records.insert(records.end(), {0, 0, 0, 0});
            }
            if (c.vertexBufferArgument) {
                const uint64_t from = verticesAddress + (first ? sizeof kCoveringVertices : 0);
                records.insert(records.end(), {Low32(from), High32(from), sizeof kVertices, sizeof kVertices[0]});
            }
            if (c.indexBufferArgument) {
                records.insert(records.end(), {Low32(indicesAddress), High32(indicesAddress), 16, kR32Uint});
            }
            if (c.indexed) {
                const uint32_t start = c.indexBufferArgument ? 1 : 2;
                // The second record's indices 0-2 of vertex 0-2 are reached through its base vertex.
                records.insert(records.end(), {3, 1, start, first ? 0u : static_cast<uint32_t>(-3), kFirstInstance});
            } else {
                records.insert(records.end(), {3, 1, 0, kFirstInstance});
            }
        }
        const uint32_t stride = static_cast<uint32_t>(records.size() * 4 / 2);
        kernel.Memory().WriteBytes(device.AddressOf(arguments), records.data(), records.size() * 4);
        const ddi::CommandSignatureDesc desc = {.byteStride = stride,
                                                .argumentCount = static_cast<uint32_t>(argumentDescs.size()),
                                                .arguments = argumentDescs.data(),
                                                .nodeMask = 1,
                                                .rootSignature = drawn.Signature()};
        Storage signature;
        ASSERT_EQ(device.Call(&DeviceTable::createCommandSignature, &desc, signature.As<ddi::CommandSignatureHandle>()),
                  kOk);

        sim::RuntimeCommandList& list = NewList();
        SetDrawState(list, drawn, target_);
        // Without a vertex-buffer argument the draws read the list's buffer, which starts with the covering
        // triangle; with one, the list's buffer is the covering triangle alone.
        const ddi::VertexBufferView vertexView = {
            verticesAddress, static_cast<uint32_t>(c.vertexBufferArgument ? sizeof kCoveringVertices : sizeof vertices),
            sizeof vertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        const ddi::IndexBufferView indexView = {indicesAddress + 32, 10, ddi::DxgiFormat{kR16Uint}};
        list.Call(&CommandListTable::setIndexBuffer, &indexView);
        const uint32_t none[4] = {};
        list.Call(&CommandListTable::setGraphicsRootConstants, 0u, c.spilled ? kHalfConstants : none, 4u, 0u);
        // The count buffer stops the vertex-buffer case after one record, the maximum the others.
        const bool counted = c.vertexBufferArgument;
        list.Call(&CommandListTable::executeIndirect, signature.As<ddi::CommandSignatureHandle>(), counted ? 2u : 1u,
                  arguments, uint64_t{0}, counted ? count : ddi::ResourceHandle{}, uint64_t{4});
        std::vector<sim::DecodedPacket> trace;
        ASSERT_NO_FATAL_FAILURE(Submit(list, &trace));

        // One draw, as the first record gave it.
        const Opcode drawOpcode = c.indexed ? Opcode::DrawIndex : Opcode::DrawAuto;
        EXPECT_EQ(std::ranges::count(trace, drawOpcode, &sim::DecodedPacket::opcode), 1);
        const auto draw = std::ranges::find(trace, drawOpcode, &sim::DecodedPacket::opcode);
        ASSERT_NE(draw, trace.end());
        if (c.indexed) {
            const uint64_t start = c.indexBufferArgument ? indicesAddress + 4 : indicesAddress + 32 + 4;
            EXPECT_EQ(draw->body, (std::vector<uint32_t>{3, Low32(start), High32(start), 3, 0}));
            const auto type =
                std::ranges::find(trace.rbegin(), trace.rend(), Opcode::IndexType, &sim::DecodedPacket::opcode);
            ASSERT_NE(type, trace.rend());
            EXPECT_EQ(type->body.at(0) & 3, c.indexBufferArgument ? 1u : 0u);
        } else {
            EXPECT_EQ(draw->body, (std::vector<uint32_t>{3, 2}));
        }
        // The first instance of the record that ran, in the user data of the stage that runs the vertex shader,
        // beside its first vertex; read before the pixels, whose read-back draws its own expansion.
        bool firstInstanceSet = false;
        for (const packets::StageRegisters& stage : {packets::kVertexStage, packets::kExportStage}) {
            for (uint32_t r = 1; r < packets::kStageUserDataCount; ++r) {
                firstInstanceSet |= kernel.Register(test::kUniversalNode, stage.userData + r) == kFirstInstance &&
                                    kernel.Register(test::kUniversalNode, stage.userData + r - 1) == 0u;
            }
        }
        EXPECT_TRUE(firstInstanceSet);
        const std::vector<uint32_t> pixels = Pixels();
        EXPECT_EQ(WrongPixels(pixels), 0u) << "first pixel " << std::hex << pixels[0];
        device.Call(&DeviceTable::destroyCommandSignature, signature.As<ddi::CommandSignatureHandle>());
    }
}

// The list's graphics state slots that no draw above uses: a root constant buffer gives the vertex shader its cb0 and
// so moves the triangle as root constants do; root views leave their addresses in the user data of the stages;
// the blend factor and a stream-output target reach their registers; and a reset of the root arguments clears the
// user data of every stage.
TEST_P(GraphicsDraw, RootViewsTheBlendFactorAndStreamOutputReachTheRegisters) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    const ddi::ResourceHandle vertices = device.CreateBuffer(sizeof kVertices, 0);
    const ddi::ResourceHandle constants = device.CreateBuffer(256, 0);
    const ddi::ResourceHandle views = device.CreateBuffer(4096, 0);
    const ddi::ResourceHandle streamOut = device.CreateBuffer(512, 0);
    ASSERT_TRUE(vertices && constants && views && streamOut);
    kernel.Memory().WriteBytes(device.AddressOf(vertices), reinterpret_cast<const uint8_t*>(kVertices),
                               sizeof kVertices);
    kernel.Memory().WriteBytes(device.AddressOf(constants), kConstants, sizeof kConstants);

    constexpr uint32_t kCbv = 0, kSrv = 1, kUav = 2;
    ddi::RootParameter parameters[3];
    parameters[kCbv].type = ddi::RootParameterType::Cbv;
    parameters[kCbv].descriptor = {0, 0};
    parameters[kSrv].type = ddi::RootParameterType::Srv;
    parameters[kSrv].descriptor = {0, 0};
    parameters[kUav].type = ddi::RootParameterType::Uav;
    parameters[kUav].descriptor = {0, 0};
    DrawPipeline objects(device);
    objects.Create({.parameterCount = 3, .parameters = parameters}, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t srv = device.AddressOf(views) + 0x100;
    const uint64_t uav = device.AddressOf(views) + 0x800;
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "set");
        target_.FillUntouched();
        sim::RuntimeCommandList& list = NewList();
        SetDrawState(list, objects, target_);
        const ddi::VertexBufferView vertexView = {device.AddressOf(vertices), sizeof kVertices, sizeof kVertices[0]};
        list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
        list.Call(&CommandListTable::setGraphicsRootConstantBuffer, kCbv, device.AddressOf(constants));
        list.Call(&CommandListTable::setGraphicsRootShaderResource, kSrv, srv);
        list.Call(&CommandListTable::setGraphicsRootUnorderedAccess, kUav, uav);
        list.Call(&CommandListTable::setBlendFactor, factor);
        const ddi::StreamOutputBufferView output = {device.AddressOf(streamOut), 256,
                                                    device.AddressOf(streamOut) + 256};
        list.Call(&CommandListTable::setStreamOutputTargets, &output, 0u, 1u);
        list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        if (reset) {
            list.Call(&CommandListTable::resetRootArguments);
        }
        std::vector<sim::DecodedPacket> trace;
        ASSERT_NO_FATAL_FAILURE(Submit(list, &trace));
        auto reg = [&](uint32_t offset) { return kernel.Register(test::kUniversalNode, offset).value_or(0xBAD); };

        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(reg(packets::kBlendConstant + c), std::bit_cast<uint32_t>(factor[c])) << "blend factor " << c;
        }
        EXPECT_EQ(reg(kContext + 0x2B4), 256u / 4) << "stream-output size";
        EXPECT_EQ(std::ranges::count(trace, Opcode::StreamOutBuffer, &sim::DecodedPacket::opcode), 1);

        // The user data of the vertex and pixel stages: the addresses of the shader-resource and unordered-access
        // views while they are set (the constant buffer goes as a descriptor), zeros after a reset.
        auto holds = [&](uint64_t address) {
            for (const packets::StageRegisters& stage :
                 {packets::kVertexStage, packets::kExportStage, packets::kPixelStage}) {
                for (uint32_t r = 0; r + 1 < packets::kStageUserDataCount; ++r) {
                    if (reg(stage.userData + r) == Low32(address) && reg(stage.userData + r + 1) == High32(address)) {
                        return true;
                    }
                }
            }
            return false;
        };
        EXPECT_EQ(holds(srv), !reset);
        EXPECT_EQ(holds(uav), !reset);
        if (reset) {
            constexpr uint32_t kFirstRootUserData = 4;
            for (const packets::StageRegisters& stage : {packets::kVertexStage, packets::kPixelStage}) {
                for (uint32_t r = kFirstRootUserData; r < packets::kStageUserDataCount; ++r) {
                    EXPECT_EQ(reg(stage.userData + r), 0u) << std::hex << stage.userData + r;
                }
            }
        }

        // The constant buffer moved the triangle. The registers above are read first: the read-back of the
        // pixels draws the expansion of the target's colour mask.
        const std::vector<uint32_t> pixels = Pixels();
        EXPECT_EQ(WrongPixels(pixels), 0u);
    }
}

// A clear of the whole target goes to its colour mask: the target's memory keeps what it held until a draw or the
// expansion before it is copied puts the colour there. A draw into a cleared block keeps the clear colour around its
// own pixels, and a later clear of a rectangle takes a draw that does the same.
TEST_P(GraphicsDraw, FastClearsOfTheColourMaskReachEveryPixelThroughDrawsAndTheExpansion) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    // The layout's first level, whose bytes the clear leaves as they are.
    ddi::SubresourceLayout level{};
    device.Call(&DeviceTable::getSubresourceLayout, target_.resource, 0u, &level);

    const uint64_t verticesAddress = Upload(device, kVertices, sizeof kVertices);
    ASSERT_NE(verticesAddress, 0u);
    DrawPipeline objects(device);
    objects.CreateWithConstants(4, {.vertexShader = kVertexShader});
    ASSERT_FALSE(HasFatalFailure());

    // (0.2, 0.4, 0.6, 1.0) and (1, 0, 0, 1) as the target stores them.
    const float wholeColour[] = {0.2f, 0.4f, 0.6f, 1.0f};
    constexpr uint32_t kWholePixel = 0xFF996633;
    const float rectColour[] = {1.0f, 0.0f, 0.0f, 1.0f};
    constexpr uint32_t kRectPixel = 0xFF0000FF;
    const ddi::Rect rect = {40, 20, 61, 27};

    auto record = [&](bool withDraw, bool withRect) {
        sim::RuntimeCommandList& list = NewList();
        list.Call(&CommandListTable::clearRenderTargetView, target_.view, wholeColour, 0u,
                  static_cast<const ddi::Rect*>(nullptr));
        if (withDraw) {
            DrawTriangle(list, objects.Signature(), objects.Handle(), verticesAddress);
        }
        if (withRect) {
            list.Call(&CommandListTable::clearRenderTargetView, target_.view, rectColour, 1u, &rect);
        }
        Submit(list);
    };

    // The clear alone writes none of the level's bytes.
    record(false, false);
    const std::span<const std::byte> bytes = kernel.Memory().MappedFrom(target_.address + level.offset);
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + level.depthPitch, std::byte{kUntouched}),
              static_cast<std::ptrdiff_t>(level.depthPitch));
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(std::ranges::count(pixels, kWholePixel), kWidth * kHeight) << std::hex << pixels[0];

    record(true, true);
    pixels = Pixels();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t pixel = pixels[y * kWidth + x];
            const bool inRect = static_cast<int32_t>(x) >= rect.left && static_cast<int32_t>(x) < rect.right &&
                                static_cast<int32_t>(y) >= rect.top && static_cast<int32_t>(y) < rect.bottom;
            if (inRect) {
                ASSERT_EQ(pixel, kRectPixel) << x << ", " << y;
            } else if (const std::optional<bool> covered = Covers(x, y)) {
                ASSERT_EQ(pixel, *covered ? kDrawnPixel : kWholePixel)
                    << std::hex << pixel << " at " << std::dec << x << ", " << y;
            }
        }
    }

    // A copy of a whole subresource over a cleared target leaves the copied texels: the copy marks the colour
    // mask written, so the expansion keeps them.
    record(false, false);
    const ddi::ResourceHandle upload = device.CreateBuffer(kRowPitch * kHeight, 0);
    ASSERT_TRUE(upload);
    std::vector<uint32_t> texels(kWidth * kHeight);
    for (uint32_t i = 0; i < texels.size(); ++i) {
        texels[i] = 0x01020304u * (i % 7 + 1);
    }
    kernel.Memory().WriteBytes(device.AddressOf(upload), reinterpret_cast<const uint8_t*>(texels.data()),
                               texels.size() * 4);
    {
        sim::RuntimeCommandList& list = NewList();
        const ddi::TextureCopyLocation rows = test::RowsLocation(upload, kTargetRows);
        const ddi::TextureCopyLocation into = test::SubresourceLocation(target_.resource);
        list.Call(&CommandListTable::copyTextureRegion, &into, 0u, 0u, 0u, &rows,
                  static_cast<const ddi::Box*>(nullptr));
        Submit(list);
    }
    EXPECT_EQ(Pixels(), texels);
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// Making a target resident fills its colour mask on the copy engine with the code that says its memory holds every
// block: a mask left saying cleared (with a clear value of zeros) would make the expansion before the copy write
// zeros over the texels.
TEST_P(GraphicsDraw, MakingATargetResidentMarksEveryBlockOfItsColourMaskWritten) {
    ASSERT_NO_FATAL_FAILURE(OpenQueueWithTarget());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    ddi::SubresourceLayout level{};
    device.Call(&DeviceTable::getSubresourceLayout, target_.resource, 0u, &level);
    const std::span<std::byte> bytes = kernel.Memory().MappedFrom(target_.address);
    std::ranges::fill(bytes, std::byte{0});
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(level.offset), level.depthPitch, std::byte{kUntouched});

    uint32_t pending = 0;
    const ddi::ResidencyObject object = {*static_cast<void**>(target_.resource.pointer),
                                         ddi::ResidencyObjectType::Resource};
    ddi::ResidencyArgs args = {.count = 1, .objects = &object, .pending = &pending};
    EXPECT_EQ(device.Call(&DeviceTable::makeResident, &args), kOk);
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(std::ranges::count(pixels, kUntouchedPixel), kWidth * kHeight) << std::hex << pixels[0];
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// Making a multisampled target resident fills its fragment masks with the identity map, each pixel's mask the
// fields of its samples naming themselves: bytes of 0x02 for 2 samples, 0xE4 for 4, words of 0x76543210 for 8.
TEST_P(GraphicsDraw, MakingAMultisampledTargetResidentFillsItsFragmentMasksWithTheIdentityMap) {
    ASSERT_NO_FATAL_FAILURE(OpenQueue());
    sim::KernelDriver& kernel = adapter_.Kernel();
    test::TableDevice& device = *device_;
    for (const uint32_t samples : {2u, 4u, 8u}) {
        SCOPED_TRACE(samples);
        const ddi::ResourceDesc desc = test::DescOf({.width = kWidth,
                                                     .height = kHeight,
                                                     .format = kTargetFormat,
                                                     .flags = ddi::ResourceDesc::RenderTarget,
                                                     .samples = samples});
        ddi::ResourceAllocationInfo info{};
        device.Call(&DeviceTable::getAllocationInfo, &desc, &info);
        ASSERT_GT(info.size, 0u);
        const ddi::ResourceHandle target = device.CreateCommitted(desc);
        ASSERT_TRUE(target);
        std::vector<uint8_t> bytes(info.size, 0);
        kernel.Memory().WriteBytes(device.AddressOf(target), bytes.data(), bytes.size());
        uint32_t pending = 0;
        const ddi::ResidencyObject object = {*static_cast<void**>(target.pointer), ddi::ResidencyObjectType::Resource};
        ddi::ResidencyArgs args = {.count = 1, .objects = &object, .pending = &pending};
        EXPECT_EQ(device.Call(&DeviceTable::makeResident, &args), kOk);
        EXPECT_EQ(kernel.Fault().value_or(""), "");
        const uint32_t bits = colormeta::FragmentMaskBits(samples, samples);
        const uint64_t identity = colormeta::IdentityFragmentMask(samples, samples);
        kernel.Memory().ReadBytes(device.AddressOf(target), bytes.data(), bytes.size());
        size_t masks = 0;
        for (size_t at = 0; at + bits / 8 <= bytes.size(); at += bits / 8) {
            uint64_t mask = 0;
            std::memcpy(&mask, bytes.data() + at, bits / 8);
            masks += mask == identity;
        }
        EXPECT_GE(masks, size_t{kWidth} * kHeight);
    }
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

}  // namespace
}  // namespace yub
