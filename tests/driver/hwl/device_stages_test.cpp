#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/base/binding_state.h"
#include "driver/device/base/device_base.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tools/dxbc/assembler.h"

// Shader objects made through the device layer: the hardware layer's stage objects, compiled from the program that
// the device layer translated, bound where the device layer binds them.
namespace yub {
namespace {

constexpr std::string_view kVertexShader = R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw; mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.yxwz)";
constexpr std::string_view kGeometryShader = R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw
    dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw; dcl_maxout 3; mov o0.xyzw, v[0][0].xyzw; mov o1.xyzw, v[0][1].xyzw; emit
    mov o0.xyzw, v[1][0].xyzw; mov o1.xyzw, v[1][1].xyzw; emit; mov o0.xyzw, v[2][0].xyzw
    mov o1.xyzw, v[2][1].xyzw; emit)";

class DeviceStageTest : public test::HwlDeviceTest {
protected:
    void SetUp() override {
        OpenHwl();
        device_ = &HardwareOf(CreateDevice(kOk));
        device_->GetAdapter().Chip().Settings().translateShadersAtCreation = true;
    }

    // As the device layer's stage cache makes an object that it does not share.
    DeviceChild* Make(DdiStage stage, const std::vector<uint32_t>& program) {
        DeviceChild* object = device_->Factory().CreateStage(*device_, stage);
        ShaderCreateDesc desc = {.program = program.data()};
        if (!object || Failed(object->Init(desc, 0)) || object->TranslateAndBuild(desc) != 1) {
            if (object) {
                object->Destroy();
            }
            return nullptr;
        }
        return object;
    }

    HwlDevice* device_ = nullptr;
};

TEST_F(DeviceStageTest, AVertexShaderIsCompiledIntoItsStageAndBoundWhereTheDeviceBindsIt) {
    const std::vector<uint32_t> program = dxbc::Assemble(kVertexShader);
    DeviceChild* shader = Make(DdiStage::Vertex, program);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetStage(), DeviceChild::Stage::Vertex);
    auto* stage = dynamic_cast<HwlVertexStage*>(HardwareStageOf(shader));
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(shader->IlRecord(), nullptr);
    EXPECT_EQ(stage->OwnCode().il.data(), shader->IlRecord()->Il().data());
    EXPECT_NE(stage->Object(HwlVertexStage::Variant::Plain), nullptr);

    device_->SetShader(BindStage::Vertex, shader);
    EXPECT_EQ(device_->Bound().stages[ToUnderlying(DdiStage::Vertex)], stage);
    device_->SetShader(BindStage::Vertex, nullptr);
    EXPECT_EQ(device_->Bound().stages[ToUnderlying(DdiStage::Vertex)], nullptr);

    // A stage that goes while bound leaves the hardware device's bindings.
    device_->SetShader(BindStage::Vertex, shader);
    shader->Destroy();
    EXPECT_EQ(device_->Bound().stages[ToUnderlying(DdiStage::Vertex)], nullptr);
    device_->SetShader(BindStage::Vertex, nullptr);
}

TEST_F(DeviceStageTest, AGeometryShaderWritesThroughItsStreamOutputDeclaration) {
    const std::vector<uint32_t> program = dxbc::Assemble(kGeometryShader);
    // Position to slot 0, a gap of two components, then the second output's x and y to slot 1, both of stream 0.
    const StreamOutputDesc::StreamEntry entries[] = {
        {.stream = 0, .slot = 0, .registerWord = 0, .mask = 0xF},
        {.stream = 0, .slot = 0, .registerWord = HwlStreamOutEntry::kGap, .mask = 0x3},
        {.stream = 0, .slot = 1, .registerWord = 1, .mask = 0x3},
    };
    StreamOutputDesc declaration = {.entryCount = 3, .strides = {24, 8, 0, 0}, .strideCount = 2};
    declaration.streamEntries = entries;
    const ShaderCreateDesc desc = {.program = program.data()};
    StreamOutputShader* shader = CreateStreamOutputShader(*device_, desc, &declaration, RuntimeObjectHandle{});
    ASSERT_NE(shader, nullptr);
    auto* stage = dynamic_cast<HwlGeometryStage*>(HardwareStageOf(shader));
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->StreamOut(), nullptr);
    const HwlStreamOutDecl& hardware = *stage->StreamOut();
    ASSERT_EQ(hardware.entries.size(), 3u);
    EXPECT_EQ(hardware.entries[1].registerIndex, HwlStreamOutEntry::kGap);
    EXPECT_EQ(hardware.entries[2].outputSlot, 1u);
    EXPECT_EQ(hardware.rasterizedStream, 0);
    const auto& state = dynamic_cast<const HwlDeviceStreamOutDecl&>(*shader->Decl()).State();
    EXPECT_EQ(state.EnableMask(), 0x3u);
    EXPECT_NE(stage->Object(), nullptr);
    shader->Destroy();

    // Without a declaration the geometry stage writes no stream output.
    StreamOutputShader* plain = CreateStreamOutputShader(*device_, desc, nullptr, RuntimeObjectHandle{});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(HardwareStageOf(plain), nullptr);
    EXPECT_EQ(HardwareStageOf(plain)->StreamOut(), nullptr);
    plain->Destroy();
}

}  // namespace
}  // namespace yub
