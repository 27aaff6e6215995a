#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/draw_fixture.h"

// Draws through the tables on the simulated GPU that test the stencil, and that run a geometry shader: the pixels
// they leave in the colour target, and the stencil they leave in the depth target.
namespace yub {
namespace {

using ddi::CommandListTable;
using namespace test::draw;

class StencilAndGeometryDraws : public DrawListTest {
protected:
    void SetUp() override { OpenWithTarget(); }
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
    DrawPipeline pipeline(*device_);
    pipeline.CreateWithConstants(4, {.geometryShader = kQuadGeometryShader,
                                     .topologyType = kPointTopologyType,
                                     .depthStencil = {.depthFunc = kAlways}});
    ASSERT_FALSE(HasFatalFailure());
    const float points[2][4] = {{-0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}};
    SetDrawState(*list_, pipeline, target_, {.topology = kPointList});
    SetVertices(*device_, *list_, std::span(&points[0][0], 8));
    SetColour(*list_, kQuarter);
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
    DrawPipeline pipeline(*device_);
    pipeline.CreateWithConstants(4, {.geometryShader = kInstancedGeometryShader,
                                     .topologyType = kPointTopologyType,
                                     .depthStencil = {.depthFunc = kAlways}});
    ASSERT_FALSE(HasFatalFailure());
    const float point[4] = {-0.5f, 0, 0, 1};
    SetDrawState(*list_, pipeline, target_, {.topology = kPointList});
    SetVertices(*device_, *list_, point);
    SetColour(*list_, kQuarter);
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
