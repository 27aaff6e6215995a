// Vertex buffers read through an input layout, on each simulated adapter, as a draw of the device interface runs
// them: the vertex stage calls the device's fetch program, passes each element on unchanged, and a pixel stage writes
// the first vertex's value of each triangle into a target of 32-bit integers, which keeps every bit. What the target
// holds is compared with a CPU fetch of the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child_creation.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/view.h"
#include "driver/formats/pixel_format.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/draw_emitter.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/pipeline/hwl/target_views.h"
#include "tests/driver/hwl/device_draw_fixture.h"
#include "tests/driver/hwl/traced_device_fixture.h"
#include "tests/support/gpu/vertex_fetch.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

using iop::PixelFormat;

constexpr uint32_t kTriangleList = 4;

// The draw: triangles of one pixel each, a row of them for each instance.
constexpr uint32_t kTriangles = 24;
constexpr uint32_t kInstances = 4;
constexpr uint32_t kStartVertex = 6;
constexpr uint32_t kStartInstance = 1;
constexpr uint32_t kFirstElementRegister = 2;

struct Buffer {
    uint32_t stride;
    uint32_t bindOffset;  // Where the bound range starts in the resource.
};

struct Element {
    uint32_t slot;
    uint32_t offset;
    PixelFormat format;
    uint32_t stepRate = 0;  // Per instance when not 0.
};

// Every slot read with a stride and at offsets that are not 0; slots 2 and 3 step by instance.
constexpr std::array<Buffer, 4> kBuffers = {{{60, 0}, {24, 12}, {8, 4}, {12, 0}}};
const Element kElements[] = {
    {0, 4, PixelFormat::R32G32B32A32Float}, {0, 20, PixelFormat::R32G32B32Float},
    {0, 32, PixelFormat::R32G32Float},      {0, 40, PixelFormat::R32Float},
    {0, 44, PixelFormat::R16G16Unorm},      {0, 48, PixelFormat::R16G16Snorm},
    {0, 52, PixelFormat::R16G16Float},      {0, 56, PixelFormat::R8G8B8A8Unorm},
    {1, 0, PixelFormat::R10G10B10A2Unorm},  {1, 4, PixelFormat::R8G8B8A8Uint},
    {1, 8, PixelFormat::R16G16B16A16Float}, {1, 16, PixelFormat::R32G32Uint},
    {2, 4, PixelFormat::R32Uint, 1},        {3, 0, PixelFormat::R32G32B32Float, 3},
};
constexpr uint32_t kElementCount = std::size(kElements);

// The records that the draw reads, and some after.
constexpr uint32_t kRecords = kStartVertex + 3 * kTriangles + 8;

// How many 32-bit and 16-bit float channels an element has.
std::pair<uint32_t, uint32_t> FloatChannels(PixelFormat format) {
    switch (format) {
    case PixelFormat::R32G32B32A32Float: return {4, 0};
    case PixelFormat::R32G32B32Float: return {3, 0};
    case PixelFormat::R32G32Float: return {2, 0};
    case PixelFormat::R32Float: return {1, 0};
    case PixelFormat::R16G16B16A16Float: return {0, 4};
    case PixelFormat::R16G16Float: return {0, 2};
    default: return {0, 0};
    }
}

// Bytes that differ from record to record and element to element. Float channels get finite values, so that every
// bit of them can be compared.
std::vector<uint8_t> BufferBytes(uint32_t slot) {
    const Buffer& buffer = kBuffers[slot];
    std::vector<uint8_t> bytes(buffer.bindOffset + buffer.stride * kRecords);
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + slot * 91 + (i >> 6) * 5 + 3);
    }
    for (uint32_t record = 0; record < kRecords; ++record) {
        for (uint32_t e = 0; e < kElementCount; ++e) {
            const Element& element = kElements[e];
            if (element.slot != slot) {
                continue;
            }
            uint8_t* at = &bytes[buffer.bindOffset + record * buffer.stride + element.offset];
            const auto [float32, float16] = FloatChannels(element.format);
            for (uint32_t c = 0; c < float32; ++c) {
                const float value = static_cast<float>(record) * 1.375f - static_cast<float>(c * 7 + e) / 3.0f;
                std::memcpy(at + 4 * c, &value, 4);
            }
            // Half exponents below 16 keep the values finite; record 0's small ones are denormal.
            for (uint32_t c = 0; c < float16; ++c) {
                at[2 * c + 1] &= 0xBF;
            }
        }
    }
    return bytes;
}

class VertexFetchDrawTest : public test::DeviceDrawTest {
protected:
    void TearDown() override {
        if (device_) {
            std::array<DeviceResource*, kBuffers.size()> none{};
            device_->SetVertexBuffers(0, static_cast<uint32_t>(none.size()), none.data(), nullptr, nullptr);
        }
        DeviceDrawTest::TearDown();
    }

    // Passes every element on in the output register of its input. Triangle t of an instance covers pixel t of the
    // instance's row, at its first vertex, 3t: the other two lie 1.5 pixels to the right and below it.
    DeviceChild* VertexStage() {
        std::string source = "vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_input_sgv v1.x, instance_id\n";
        for (uint32_t e = 0; e < kElementCount; ++e) {
            source += "dcl_input v" + std::to_string(kFirstElementRegister + e) + ".xyzw\n";
        }
        source += "dcl_output_siv o0.xyzw, position\n";
        for (uint32_t e = 0; e < kElementCount; ++e) {
            source += "dcl_output o" + std::to_string(kFirstElementRegister + e) + ".xyzw\n";
        }
        source +=
            "dcl_temps 3\n"
            "udiv r0.x, r0.y, v0.x, l(3)\n"
            "utof r1.x, r0.x\n"
            "utof r1.y, v1.x\n"
            "ieq r2.xy, r0.yyyy, l(1, 2, 0, 0)\n"
            "movc r2.xy, r2.xyxx, l(1.5, 1.5, 0.0, 0.0), l(0.0, 0.0, 0.0, 0.0)\n"
            "add r1.xy, r1.xyxx, r2.xyxx\n"
            "mad o0.x, r1.x, l(" +
            std::to_string(2.0 / kWidth) + "), l(-1.0)\n" + "mad o0.y, r1.y, l(" + std::to_string(-2.0 / kHeight) +
            "), l(1.0)\n" + "mov o0.zw, l(0.0, 0.0, 0.5, 1.0)\n";
        for (uint32_t e = 0; e < kElementCount; ++e) {
            const std::string reg = std::to_string(kFirstElementRegister + e);
            source += "mov o" + reg + ".xyzw, v" + reg + ".xyzw\n";
        }
        return Stage(DdiStage::Vertex, source);
    }
    // Draws the elements one at a time, each written by the pixel stage into the target, and compares the target
    // with a CPU fetch of the same bytes.
    void DrawEveryElement(bool throughGeometry) {
        DeviceBase& ops = *device_;
        // The vertex buffers, written where the GPU reads them.
        std::array<std::vector<uint8_t>, kBuffers.size()> bytes;
        std::array<DeviceResource*, kBuffers.size()> buffers{};
        std::array<uint32_t, kBuffers.size()> strides{};
        std::array<uint32_t, kBuffers.size()> offsets{};
        for (uint32_t slot = 0; slot < kBuffers.size(); ++slot) {
            bytes[slot] = BufferBytes(slot);
            buffers[slot] = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown,
                                 static_cast<uint32_t>(bytes[slot].size()), 1, bind::kVertexBuffer);
            ASSERT_NE(buffers[slot], nullptr);
            // What the creation left for the GPU to do to the memory goes first.
            device_->FlushAndWaitIdle();
            runtimeAdapter->Kernel().Memory().WriteBytes(buffers[slot]->GetSubresource(0)->GpuAddress(),
                                                         bytes[slot].data(), bytes[slot].size());
            strides[slot] = kBuffers[slot].stride;
            offsets[slot] = kBuffers[slot].bindOffset;
        }
        std::vector<VertexElement> elements;
        for (uint32_t e = 0; e < kElementCount; ++e) {
            const Element& element = kElements[e];
            elements.push_back({element.slot, element.offset, ToUnderlying(element.format), element.stepRate ? 1u : 0u,
                                element.stepRate, kFirstElementRegister + e});
        }
        layout_ = ElementLayout::Create(*device_, {.count = kElementCount, .elements = elements.data()}, {});
        ASSERT_NE(layout_, nullptr);

        DeviceResource* target = BindTargetAndStates();
        ASSERT_NE(target, nullptr);
        DeviceChild* vertexStage = VertexStage();
        ASSERT_NE(vertexStage, nullptr);
        if (throughGeometry) {
            DeviceChild* geometryStage = GeometryStage();
            ASSERT_NE(geometryStage, nullptr);
            ops.SetShader(BindStage::Geometry, geometryStage);
        }

        ops.SetVertexBuffers(0, static_cast<uint32_t>(kBuffers.size()), buffers.data(), strides.data(), offsets.data());
        ops.SetInputLayout(layout_);
        ops.SetShader(BindStage::Vertex, vertexStage);
        ops.SetPrimitiveTopology(kTriangleList);

        for (uint32_t e = 0; e < kElementCount; ++e) {
            const Element& element = kElements[e];
            SCOPED_TRACE(testing::Message() << "element " << e << ", format " << ToUnderlying(element.format));
            DeviceChild* pixelStage = PixelStage(e);
            ASSERT_NE(pixelStage, nullptr);
            ops.SetShader(BindStage::Pixel, pixelStage);
            Unwrite(*target);
            device_->Draws().drawInstanced(*device_, 3 * kTriangles, kInstances, kStartVertex, kStartInstance);
            device_->FlushAndWaitIdle();
            ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
            ASSERT_NE(device_->ShaderState()->FetchProgram(), nullptr) << "the vertex stage calls a fetch program";
            ASSERT_EQ(device_->ShaderState()->GeometryObject() != nullptr, throughGeometry);

            std::vector<Texel> expected;
            const Buffer& buffer = kBuffers[element.slot];
            for (uint32_t instance = 0; instance < kInstances; ++instance) {
                for (uint32_t t = 0; t < kTriangles; ++t) {
                    const uint32_t record =
                        element.stepRate ? kStartInstance + instance / element.stepRate : kStartVertex + 3 * t;
                    const auto at = std::span(bytes[element.slot])
                                        .subspan(buffer.bindOffset + record * buffer.stride + element.offset);
                    const std::optional<Texel> fetched = test::CpuVertexFetch(at, element.format);
                    ASSERT_TRUE(fetched.has_value());
                    expected.push_back(*fetched);
                }
            }
            std::ranges::sort(expected);
            EXPECT_EQ(Written(*target), expected);
        }
    }

    // Passes each triangle on as it came, in the registers that the vertex stage wrote.
    DeviceChild* GeometryStage() {
        std::string source = "gs_5_0; dcl_input_siv v[3][0].xyzw, position\n";
        for (uint32_t e = 0; e < kElementCount; ++e) {
            source += "dcl_input v[3][" + std::to_string(kFirstElementRegister + e) + "].xyzw\n";
        }
        source += "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position\n";
        for (uint32_t e = 0; e < kElementCount; ++e) {
            source += "dcl_output o" + std::to_string(kFirstElementRegister + e) + ".xyzw\n";
        }
        source += "dcl_maxout 3\n";
        for (uint32_t v = 0; v < 3; ++v) {
            const std::string vertex = "v[" + std::to_string(v) + "]";
            source += "mov o0.xyzw, " + vertex + "[0].xyzw\n";
            for (uint32_t e = 0; e < kElementCount; ++e) {
                const std::string reg = std::to_string(kFirstElementRegister + e);
                source += "mov o" + reg + ".xyzw, " + vertex + "[" + reg + "].xyzw\n";
            }
            source += "emit\n";
        }
        return Stage(DdiStage::Geometry, source);
    }

    // Writes the first vertex's value of element `e`, unchanged.
    DeviceChild* PixelStage(uint32_t e) {
        const std::string reg = std::to_string(kFirstElementRegister + e);
        return Stage(DdiStage::Pixel, "ps_5_0; dcl_input_ps constant v" + reg +
                                          ".xyzw; dcl_output o0.xyzw; mov o0.xyzw, v" + reg + ".xyzw");
    }
};

INSTANTIATE_TEST_SUITE_P(, VertexFetchDrawTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Every element of each draw reads what a CPU fetch of its bytes reads, in the chip's encoding of the fetch program
// and with its way of addressing the buffers.
TEST_P(VertexFetchDrawTest, ElementsOfADrawReadWhatACpuFetchReads) {
    const HwlFetchSettings fetch = HwlFetchSettings::Of(device_->ChipSettings());
    SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(fetch.encoding) << ", addressed by "
                                    << (fetch.offsetAddressing ? "offset" : "index"));
    DrawEveryElement(false);
}

// With a geometry stage between them, the elements go through both rings between the stages: the export stage's
// writes into the first, the geometry stage's streams into the second, which the copy program reads back.
TEST_P(VertexFetchDrawTest, ElementsPassedThroughAGeometryStageReadTheSame) {
    DrawEveryElement(true);
}

// Constant buffers, viewports and scissor rectangles set through the device reach the hardware layer's tables and
// the state that the draw-time validation writes.
TEST_P(VertexFetchDrawTest, ConstantsViewportsAndScissorsBoundThroughTheDeviceReachTheHardwareLayer) {
    DeviceBase& ops = *device_;
    DeviceResource* constants = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 1024, 1, bind::kConstantBuffer);
    ASSERT_NE(constants, nullptr);
    const uint32_t first = 4;
    const uint32_t count = 8;
    ops.SetConstantBuffers(BindStage::Pixel, 2, 1, &constants, &first, &count);
    const HwlConstantBuffers::Record& record = device_->ConstantBuffers()->At(ToUnderlying(DdiStage::Pixel), 2);
    EXPECT_EQ(record.allocation, constants->GetSubresource(0)->Allocation());
    EXPECT_EQ(record.address, constants->GetSubresource(0)->GpuAddress() + first * 16);
    EXPECT_EQ(record.size, count * 16);
    DeviceResource* none = nullptr;
    ops.SetConstantBuffers(BindStage::Pixel, 2, 1, &none, nullptr, nullptr);
    EXPECT_NE(device_->ConstantBuffers()->At(ToUnderlying(DdiStage::Pixel), 2).allocation,
              constants->GetSubresource(0)->Allocation());

    const Viewport viewports[] = {{{1, 2, 30, 40, 0.25f, 0.75f}}, {{5, 6, 7, 8, 0, 1}}};
    ops.SetViewports(2, 0, viewports);
    const ScissorRect scissor = {{3, 4, 20, 30}};
    ops.SetScissorRects(1, 0, &scissor);
    const HwlBoundState& bound = device_->Bound();
    EXPECT_EQ(bound.viewports[0].width, 30.0f);
    EXPECT_EQ(bound.viewports[0].maxDepth, 0.75f);
    EXPECT_EQ(bound.viewports[1].x, 5.0f);
    EXPECT_EQ(bound.viewportCount, 2u);
    EXPECT_EQ(bound.scissors[0].right, 20);
    EXPECT_EQ(bound.scissorCount, 1u);
    // One viewport and one cleared: the second goes back to nothing.
    ops.SetViewports(1, 1, viewports);
    EXPECT_EQ(bound.viewports[1].width, 0.0f);
    EXPECT_EQ(bound.viewports[1].maxDepth, 0.0f);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// The buffers that the device layer binds become the input assembler's: a vertex buffer's descriptor in its slot, at
// its offset and with its stride, and the index buffer with its format and the indices after its offset.
TEST_P(VertexFetchDrawTest, BuffersBoundThroughTheDeviceReachTheInputAssembler) {
    DeviceBase& ops = *device_;
    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 256, 1, bind::kVertexBuffer);
    DeviceResource* indices = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 64, 1, bind::kIndexBuffer);
    ASSERT_TRUE(buffer && indices);
    const uint32_t stride = 12;
    const uint32_t offset = 16;
    ops.SetVertexBuffers(5, 1, &buffer, &stride, &offset);
    const HwlInputAssembler& assembler = *device_->InputAssembler();
    const sc::BufferDescriptor& bound = assembler.Binding(5).descriptor;
    EXPECT_EQ(bound.Address(), buffer->GetSubresource(0)->GpuAddress() + offset);
    EXPECT_EQ(bound.Get(sc::buffer_field::kStride), stride);
    EXPECT_EQ(assembler.Binding(5).allocation, buffer->GetSubresource(0)->Allocation());

    constexpr uint32_t kIndex32 = 42;
    // The index buffer is programmed when it is bound, not only when the next chunk begins.
    device_->FlushAndWaitIdle();
    runtimeAdapter->Kernel().KeepTrace(true);
    ops.SetIndexBuffer(indices, kIndex32, 8);
    device_->FlushAndWaitIdle();
    const std::vector<std::vector<uint32_t>> bases =
        test::Bodies(runtimeAdapter->Kernel().TakeTrace(), packets::Opcode::IndexBase);
    runtimeAdapter->Kernel().KeepTrace(false);
    ASSERT_FALSE(bases.empty());
    const auto base = packets::ReadBody<packets::Opcode::IndexBase>(bases.back());
    EXPECT_EQ(base.addressLow | uint64_t{base.addressHigh} << 32, indices->GetSubresource(0)->GpuAddress() + 8);
    const uint64_t bytes =
        indices->GetSubresource(0)->Allocation()->GetSize() -
        (indices->GetSubresource(0)->GpuAddress() - indices->GetSubresource(0)->Allocation()->GetGpuAddress());
    EXPECT_TRUE(assembler.Is32BitIndex());
    EXPECT_EQ(assembler.IndexCount(), (bytes - 8) / 4);
    ops.SetIndexBuffer(nullptr, HwlInputAssembler::kIndexFormat16, 0);
    EXPECT_FALSE(assembler.Is32BitIndex());
    EXPECT_EQ(assembler.IndexCount(), 0u);
}

}  // namespace
}  // namespace yub
