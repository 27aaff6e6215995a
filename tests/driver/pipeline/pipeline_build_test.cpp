/*
 * Creates graphics pipelines through the driver's device table and checks the result for one good
 * and two bad argument sets. The root signature, vertex shader and depth state are made once and
 * shared, while each case gets its own element layout and pipeline storage. Objects are destroyed
 * after the pipelines that refer to them, the layout at the end of its pass and the shared ones at
 * the end of the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/states.h"
#include "platform/ddi/tables/device_table.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/support/driver/object_storage.h"
#include "tools/dxbc/assembler.h"

// A graphics pipeline is created only when each of its parts is: a vertex shader that does not translate against the
// pipeline's element layout, or a GPU that the adapter lacks, fails the creation and leaves nothing behind.
namespace yub {
namespace {

using ddi::DeviceTable;

// The addition reads both v0 and v1, so neither input can be dropped as unused, and a layout with
// a single element leaves v1 unfed.
constexpr char kVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_input v1.xyzw
    dcl_output_siv o0.xyzw, position
    add o0, v0, v1
    ret)";

using test::Storage;

class PipelineBuildTest : public test::HwlDeviceTest {};

TEST_F(PipelineBuildTest, FailsWhenAStageDoesNotTranslateOrAGpuIsMissing) {
    struct Case {
        const char* what;
        uint32_t elements;
        // Each bit names one GPU, so 0b10 asks for the second without the first.
        uint32_t nodeMask;
        HResult expected;
    };
    constexpr Case kCases[] = {
        {"both inputs fed", 2, 1, kOk},
        {"an input without an element", 1, 1, kFail},
        {"a second GPU", 2, 0b10, kFail},
    };
    OpenHwl();
    sim::RuntimeDevice& device = CreateDevice(kOk);
    Storage signature;
    // The signature has no parameters, but Direct3D requires this flag before a pipeline may take
    // vertex elements.
    const ddi::RootSignatureDesc desc = {.flags = ddi::kAllowInputLayout};
    const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &desc};
    ASSERT_EQ(device.Call(&DeviceTable::createRootSignature, &signatureArgs, signature.As<ddi::RootSignatureHandle>()),
              kOk);
    const std::vector<uint32_t> code = dxbc::Assemble(kVertexShader);
    Storage shader;
    // Creation succeeds here without any layout, because a vertex shader is translated against a
    // layout only when a pipeline is built. That lets one shader serve the good case and the
    // failing one.
    ASSERT_EQ(device.Call(&DeviceTable::createVertexShader, code.data(), signature.As<ddi::RootSignatureHandle>(),
                          shader.As<ddi::ShaderHandle>(), static_cast<const ddi::StageSignatures*>(nullptr)),
              kOk);
    // The layouts share this array and differ in how many entries they take from it; a count of 1
    // drops the element with semantic index 1.
    const ddi::ElementDesc elements[] = {{.semanticIndex = 0, .format = ddi::DxgiFormat{2}},
                                         {.semanticIndex = 1, .format = ddi::DxgiFormat{2}, .alignedByteOffset = 16}};
    const ddi::DepthStencilDesc depth = {.depthEnable = 1, .depthWriteMask = 1, .depthFunc = 2};
    Storage depthState;
    device.Call(&DeviceTable::createDepthStencilState, &depth, depthState.As<ddi::DepthStencilStateHandle>());

    for (const Case& c : kCases) {
        Storage layout, pipeline;
        const ddi::ElementLayoutDesc layoutDesc = {elements, c.elements};
        device.Call(&DeviceTable::createElementLayout, &layoutDesc, layout.As<ddi::ElementLayoutHandle>());
        const ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                              .vertexShader = shader.As<ddi::ShaderHandle>(),
                                              .rootSignature = signature.As<ddi::RootSignatureHandle>(),
                                              .depthStencilState = depthState.As<ddi::DepthStencilStateHandle>(),
                                              .elementLayout = layout.As<ddi::ElementLayoutHandle>(),
                                              .topologyType = 3,
                                              .nodeMask = c.nodeMask};
        EXPECT_EQ(device.Call(&DeviceTable::createPipeline, &args), c.expected) << c.what;
        // After a refused creation the storage holds no pipeline, so there is nothing to destroy.
        if (Succeeded(c.expected)) {
            device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        }
        // The layout was created on its own and has to go even when the pipeline failed.
        device.Call(&DeviceTable::destroyElementLayout, layout.As<ddi::ElementLayoutHandle>());
    }
    device.Call(&DeviceTable::destroyDepthStencilState, depthState.As<ddi::DepthStencilStateHandle>());
    device.Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device.Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
}

}  // namespace
}  // namespace yub
