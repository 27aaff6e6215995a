/*
 * Checks that shader objects created through the device layer carry the matching hardware stage
 * object. The fixture opens a device with translation at creation switched on. Each test assembles
 * shader text into bytecode, wraps it in a create request and hands that to the device layer. It
 * then looks at the returned object, at the hardware stage behind it or at the errors the
 * simulated runtime collected. Tests that need only the check of the program's kind switch
 * translation off before they create anything.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <tuple>
#include <vector>

#include "compiler/include/il/program_header.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/base/binding_state.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child_creation.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tools/dxbc/assembler.h"

// Shader objects made through the device layer: the hardware layer's stage objects, compiled from the program that
// the device layer translated, bound where the device layer binds them.
namespace yub {
namespace {

// Writes two registers, position and a swizzled copy of the input, which is the pair the geometry
// shader below reads for each vertex.
constexpr std::string_view kVertexShader = R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw; mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.yxwz)";
// Passes a triangle through unchanged, one emit per vertex. Its o1 is the register that the stream
// output test names with registerWord 1.
constexpr std::string_view kGeometryShader = R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw
    dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw; dcl_maxout 3; mov o0.xyzw, v[0][0].xyzw; mov o1.xyzw, v[0][1].xyzw; emit
    mov o0.xyzw, v[1][0].xyzw; mov o1.xyzw, v[1][1].xyzw; emit; mov o0.xyzw, v[2][0].xyzw
    mov o1.xyzw, v[2][1].xyzw; emit)";

class DeviceStageTest : public test::HwlDeviceTest {
protected:
    // The hardware layer must be open before the device is created. The setting lives on the chip
    // and is changed after the device exists, so a test can still override it before its first
    // shader.
    void SetUp() override {
        OpenHwl();
        device_ = &HardwareOf(CreateDevice(kOk));
        device_->GetAdapter().Chip().Settings().translateShadersAtCreation = true;
    }

    // Asks for no error report, so a refusal shows only as a null result and leaves nothing for
    // the runtime's error list.
    DeviceChild* Make(DdiStage stage, const std::vector<uint32_t>& program) {
        const ShaderCreateDesc desc = {.program = program.data()};
        return CreateDeviceChild(*device_, stage, desc, 0, false);
    }

    sim::RuntimeDevice& Runtime() { return *devices_.front(); }

    // Borrowed from the fixture's device and set anew in SetUp; the tests never delete it.
    HwlDevice* device_ = nullptr;
};

constexpr std::string_view kPixelShader =
    "ps_5_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v0.xyzw";
constexpr std::string_view kComputeShader = "cs_5_0; dcl_thread_group 1, 1, 1; ret";

// A stage takes only programs of its own kind, by their bytecode or by their IL; the hull and domain stages are not
// asked. Without translation at creation the check alone decides. A refused program costs the half-made object, and
// the runtime hears of it only when the caller says so.
TEST_F(DeviceStageTest, AStageRefusesTheProgramOfAnotherStage) {
    device_->GetAdapter().Chip().Settings().translateShadersAtCreation = false;
    const std::vector<uint32_t> vertex = dxbc::Assemble(kVertexShader);
    const std::vector<uint32_t> pixel = dxbc::Assemble(kPixelShader);
    const std::vector<uint32_t> compute = dxbc::Assemble(kComputeShader);
    struct Case {
        DdiStage stage;
        const std::vector<uint32_t>* program;
        bool made;
    };
    const Case cases[] = {
        {DdiStage::Pixel, &pixel, true},     {DdiStage::Pixel, &vertex, false},   {DdiStage::Vertex, &vertex, true},
        {DdiStage::Vertex, &compute, false}, {DdiStage::Compute, &compute, true}, {DdiStage::Compute, &pixel, false},
        {DdiStage::Hull, &vertex, true},     {DdiStage::Domain, &pixel, true},
    };
    for (const Case& c : cases) {
        // The upper half of the first bytecode token holds the program type, so a failing case
        // prints 1 for the vertex program, 0 for pixel and 5 for compute.
        SCOPED_TRACE(testing::Message() << "stage " << ToUnderlying(c.stage) << ", program "
                                        << ((*c.program)[0] >> 16));
        // Reporting must not change whether the object is made, only what the runtime hears, so
        // each case runs both ways.
        for (bool report : {false, true}) {
            const ShaderCreateDesc desc = {.program = c.program->data()};
            DeviceChild* object = CreateDeviceChild(*device_, c.stage, desc, 0, report);
            EXPECT_EQ(object != nullptr, c.made);
            if (object) {
                object->Destroy();
            }
            // Taking the errors on every pass keeps one case's report out of the next. The pixel
            // stage given the vertex program yields one kFail with report set and an empty list
            // without it.
            EXPECT_EQ(Runtime().TakeErrors(), report && !c.made ? std::vector{kFail} : std::vector<HResult>{});
        }
    }

    // IL speaks for the program before the bytecode does: the low byte of its first token names the stage.
    const std::vector<uint32_t> vertexIl = {ToUnderlying(sc::IlLanguage::Vertex5), 0};
    // The size is in bytes, not tokens: two tokens give 8.
    const ShaderCreateDesc mixed = {
        .program = pixel.data(), .ilTokens = vertexIl.data(), .ilBytes = static_cast<uint32_t>(vertexIl.size() * 4)};
    // The same pixel bytecode is accepted by this stage in the table above, so only the vertex IL
    // can cause this refusal.
    EXPECT_EQ(CreateDeviceChild(*device_, DdiStage::Pixel, mixed, 0, true), nullptr);
    EXPECT_EQ(Runtime().TakeErrors(), std::vector{kFail});
}

TEST_F(DeviceStageTest, AStageThatCannotBeMadeIsReportedAsOutOfMemory) {
    const std::vector<uint32_t> program = dxbc::Assemble(kVertexShader);
    const ShaderCreateDesc desc = {.program = program.data()};
    {
        // Refuses the first allocation made inside this scope. The program is assembled beforehand
        // so that the failure lands in the creation, and the scope closes before the expected
        // error list below has to allocate.
        platform::FailedAllocation refuse(0);
        EXPECT_EQ(CreateDeviceChild(*device_, DdiStage::Vertex, desc, 0, true), nullptr);
    }
    EXPECT_EQ(Runtime().TakeErrors(), std::vector{kOutOfMemory});
}

// The two translation flags of a request reach the pixel stage only.
TEST_F(DeviceStageTest, OnlyThePixelStageKeepsTheRequestsPixelFlags) {
    device_->GetAdapter().Chip().Settings().translateShadersAtCreation = false;
    const std::vector<uint32_t> pixel = dxbc::Assemble(kPixelShader);
    const std::vector<uint32_t> vertex = dxbc::Assemble(kVertexShader);
    for (const auto& [stage, program, kept] :
         {std::tuple{DdiStage::Pixel, &pixel, 0x3u}, std::tuple{DdiStage::Vertex, &vertex, 0u}}) {
        // Three bits are set but only the low two are compared: 0x7 & 0x3 leaves 0x3 for pixel,
        // while the vertex object must show 0.
        const ShaderCreateDesc desc = {.program = program->data(), .pixelFlags = 0x7};
        DeviceChild* object = CreateDeviceChild(*device_, stage, desc, 0, false);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->ShaderFlags() & 0x3, kept);
        object->Destroy();
    }
}

TEST_F(DeviceStageTest, AVertexShaderIsCompiledIntoItsStageAndBoundWhereTheDeviceBindsIt) {
    const std::vector<uint32_t> program = dxbc::Assemble(kVertexShader);
    DeviceChild* shader = Make(DdiStage::Vertex, program);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetStage(), DeviceChild::Stage::Vertex);
    auto* stage = dynamic_cast<HwlVertexStage*>(HardwareStageOf(shader));
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(shader->IlRecord(), nullptr);
    // Equal pointers, not just equal contents: the stage uses the IL storage of the shader's
    // record, so that record has to outlive the stage's use of it.
    EXPECT_EQ(stage->OwnCode().il.data(), shader->IlRecord()->Il().data());
    EXPECT_NE(stage->Object(HwlVertexStage::Variant::Plain), nullptr);

    device_->SetShader(BindStage::Vertex, shader);
    // Binding takes a BindStage, but the hardware device's table is indexed by DdiStage; the two
    // enumerations are not interchangeable here.
    EXPECT_EQ(device_->Bound().stages[ToUnderlying(DdiStage::Vertex)], stage);
    device_->SetShader(BindStage::Vertex, nullptr);
    EXPECT_EQ(device_->Bound().stages[ToUnderlying(DdiStage::Vertex)], nullptr);

    // A stage that goes while bound leaves the hardware device's bindings.
    device_->SetShader(BindStage::Vertex, shader);
    shader->Destroy();
    // The stage pointer must not be followed after the destroy, so only the table's slot is
    // examined.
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
    // Strides are in bytes: slot 0 holds four position components and a gap of two, 6 * 4 = 24,
    // and slot 1 holds x and y, 2 * 4 = 8.
    StreamOutputDesc declaration = {.entryCount = 3, .strides = {24, 8, 0, 0}, .strideCount = 2};
    declaration.streamEntries = entries;
    const ShaderCreateDesc desc = {.program = program.data()};
    StreamOutputShader* shader = CreateStreamOutputShader(*device_, desc, &declaration, RuntimeObjectHandle{});
    ASSERT_NE(shader, nullptr);
    auto* stage = dynamic_cast<HwlGeometryStage*>(HardwareStageOf(shader));
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->StreamOut(), nullptr);
    // A reference into the stage, so every check through it has to come before the shader is
    // destroyed.
    const HwlStreamOutDecl& hardware = *stage->StreamOut();
    ASSERT_EQ(hardware.entries.size(), 3u);
    // The gap survives as an entry of its own, marked by its register index, rather than being
    // folded into an offset.
    EXPECT_EQ(hardware.entries[1].registerIndex, HwlStreamOutEntry::kGap);
    EXPECT_EQ(hardware.entries[2].outputSlot, 1u);
    EXPECT_EQ(hardware.rasterizedStream, 0);
    // A cast to a reference throws when the type is wrong, which fails the test without a null
    // check.
    const auto& state = dynamic_cast<const HwlDeviceStreamOutDecl&>(*shader->Decl()).State();
    // One bit per slot written: slots 0 and 1 give 0x1 | 0x2.
    EXPECT_EQ(state.EnableMask(), 0x3u);
    EXPECT_NE(stage->Object(), nullptr);
    shader->Destroy();

    // Without a declaration the geometry stage writes no stream output.
    StreamOutputShader* plain = CreateStreamOutputShader(*device_, desc, nullptr, RuntimeObjectHandle{});
    ASSERT_NE(plain, nullptr);
    // The stage itself must exist, or the missing declaration checked next would prove nothing.
    ASSERT_NE(HardwareStageOf(plain), nullptr);
    EXPECT_EQ(HardwareStageOf(plain)->StreamOut(), nullptr);
    plain->Destroy();
}

}  // namespace
}  // namespace yub
