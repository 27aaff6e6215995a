#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/shader/hwl_compile_request.h"
#include "driver/memory/memory_object.h"
#include "driver/shaderxlate/translate.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

// What the tests of the hardware layer's shader objects and shader state share: register numbers, the stages'
// code, and a device on each simulated adapter whose command processor takes what the objects write.
namespace yub::test {

constexpr uint32_t Sh(uint32_t reg) {
    return packets::kShaderRegBase + reg;
}
constexpr uint32_t Ctx(uint32_t reg) {
    return packets::kContextRegBase + reg;
}

// A vertex stage with a second output, and a geometry stage that passes its triangle through.
inline constexpr std::string_view kTwoOutputVertexShader = R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xy
    dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1
    add r0.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o0.xyzw, r0.xyzw; mul o1.xyzw, v1.xyxy, l(2.0, 2.0, 3.0, 3.0))";
inline constexpr std::string_view kPassThroughGeometryShader = R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw
    dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw; dcl_maxout 3; mov o0.xyzw, v[0][0].xyzw; mov o1.xyzw, v[0][1].xyzw; emit
    mov o0.xyzw, v[1][0].xyzw; mov o1.xyzw, v[1][1].xyzw; emit; mov o0.xyzw, v[2][0].xyzw
    mov o1.xyzw, v[2][1].xyzw; emit)";

// A hull stage over a patch of `inputPoints` control points that passes the first three on and sets every edge and the
// inside tessellation factor of its triangle to 4.
inline std::string TriangleHullShader(int inputPoints) {
    const std::string points = std::to_string(inputPoints);
    return "hs_5_0; hs_decls; dcl_input_control_point_count " + points + R"(
    dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(16.0); hs_control_point_phase
    dcl_input vOutputControlPointID; dcl_input v[)" +
           points + R"(][0].xyzw; dcl_output o0.xyzw; mov o0, v[vOutputControlPointID][0]
    ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID
    dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
    dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_temps 1; dcl_indexrange o0.x 3; mov r0.x, vForkInstanceID.x
    mov o[r0.x + 0].x, l(4.0); ret; hs_fork_phase; dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(4.0)
    ret)";
}

// A stage's IL, translated from shader assembly as the device layer does it.
struct StageCode {
    explicit StageCode(std::string_view assembly) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(assembly);
        EXPECT_EQ(TranslateDxbcToIl(tokens, SampleOptions(), il), TranslateStatus::Ok) << assembly;
    }
    HwlShaderCode Code() const { return {{il.words.data(), il.words.size()}}; }

    IlProgram il;
};

class StageDeviceTest : public HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        if (!runsDraws_) {
            runtimeAdapter->Kernel().RunDraws(false);
        }
        device_ = &HardwareOf(CreateDevice(kOk));
    }

    // Runs what the device wrote and checks that the command processor took it.
    void Run() {
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    }
    static uint32_t AddressWord(const GpuMemoryObject& code) {
        return static_cast<uint32_t>(code.GetGpuAddress() >> 8);
    }
    std::optional<uint32_t> Reg(uint32_t offset) { return Register(offset); }

    // Whether the simulated GPU runs the draws, or only takes their registers.
    bool runsDraws_ = true;
    HwlDevice* device_ = nullptr;
};

}  // namespace yub::test
