#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ddi/records/states.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/draw_fixture.h"

// A tessellated draw through the tables alone: quad patches of four control points, a hull shader that passes them
// through and takes its factors from root constants, a domain shader that places each domain point between the
// corners and exports its coordinates, and a pixel shader that writes them. The target then shows the quad where the
// factors keep the patch, coloured by the domain coordinates, and nothing where they cull it; the same when a
// geometry shader passes each of the domain's triangles through.
namespace yub {
namespace {

using ddi::CommandListTable;
using namespace test::draw;

constexpr ddi::PrimitiveTopology kFourPointPatchList{36};
// The patches tile the square from (-0.5, 0.5) to (0.5, -0.5), which covers pixels 16 to 47 by 8 to 23.
constexpr uint32_t kLeft = 16, kRight = 48, kTop = 8, kBottom = 24;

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

// Draws the patches whose corners are given, with the edge and inside factors in the hull shader's root constants,
// copies the target out and waits for the queue.
void DrawPatches(test::TableDevice& device, const DrawPipeline& pipeline, ColourTarget& target,
                 const std::vector<std::array<float, 4>>& corners, float edge, float inside) {
    const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
    const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
    const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
    ASSERT_TRUE(allocator && queue);
    sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
    SetDrawState(list, pipeline, target, {.topology = kFourPointPatchList});
    SetVertices(device, list, std::span(corners.front().data(), corners.size() * 4));
    const uint32_t constants[4] = {std::bit_cast<uint32_t>(edge), std::bit_cast<uint32_t>(inside), 0, 0};
    list.Call(&CommandListTable::setGraphicsRootConstants, 0u, constants, 4u, 0u);
    list.Call(&CommandListTable::draw, static_cast<uint32_t>(corners.size()), 1u, 0u, 0u);
    target.RecordCopyOut(list);
    ASSERT_NO_FATAL_FAILURE(test::Submit(device, queue, list));
}

class TessellatedDraw : public test::TableTest,
                        public testing::WithParamInterface<std::tuple<sim::AdapterModel, FactorCase>> {};

INSTANTIATE_TEST_SUITE_P(, TessellatedDraw,
                         testing::Combine(testing::ValuesIn(sim::kAdapterModels), testing::ValuesIn(kFactorCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(TessellatedDraw, CoversTheQuadWhereTheFactorsKeepThePatch) {
    const auto& [model, factors] = GetParam();
    sim::RuntimeAdapter adapter(model);
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        test::TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);

        ColourTarget target;
        target.Create(device);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::array<float, 4>> corners = PatchCorners(factors.across, factors.down);
        // The five shaders' pipeline, or six with the geometry shader, with its root signature of four constants that
        // every stage sees.
        DrawPipeline pipeline(device);
        pipeline.CreateWithConstants(
            4, {.vertexShader = test::kPositionVertexShader,
                .geometryShader = factors.throughGeometry ? test::kPassThroughGeometryShader : nullptr,
                .hullShader = test::kQuadHullShader,
                .domainShader = test::kQuadDomainShader,
                .topologyType = kPatchTopologyType});
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_NO_FATAL_FAILURE(DrawPatches(device, pipeline, target, corners, factors.edge, factors.inside));

        // Inside the square each pixel's red and green are its domain coordinates in its patch, u across and v
        // down, as the corners lie, and its blue is 1 when the geometry shader ran; outside it the target keeps its
        // bytes.
        const std::vector<uint32_t> pixels = target.CopiedPixels();
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t pixel = pixels[y * kWidth + x];
                const bool inside = x >= kLeft && x < kRight && y >= kTop && y < kBottom;
                if (!inside || !factors.drawn) {
                    EXPECT_EQ(pixel, kUntouchedPixel) << x << ", " << y;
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
    }
    adapter.Close();
}

// Without a geometry shader, a pixel shader's primitive ID is that of its patch: the domain stage passes it on.
constexpr char kPrimitiveIdPixelShader[] = R"(ps_5_0
    dcl_input_ps_sgv constant v2.x, primitive_id
    dcl_output o0.xyzw
    dcl_temps 1
    utof r0.x, v2.x
    mul o0.x, r0.x, l(0.00392156886)
    mov o0.yzw, l(0, 0, 0, 1.0)
    ret)";

class TessellatedPrimitiveIds : public test::TableTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, TessellatedPrimitiveIds, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TessellatedPrimitiveIds, EachPatchsPixelsReadItsPrimitiveId) {
    constexpr uint32_t kAcross = 8, kDown = 4;
    sim::RuntimeAdapter adapter(GetParam());
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        test::TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);

        ColourTarget target;
        target.Create(device);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::array<float, 4>> corners = PatchCorners(kAcross, kDown);
        DrawPipeline pipeline(device);
        pipeline.CreateWithConstants(4, {.vertexShader = test::kPositionVertexShader,
                                         .pixelShader = kPrimitiveIdPixelShader,
                                         .hullShader = test::kQuadHullShader,
                                         .domainShader = test::kQuadDomainShader,
                                         .topologyType = kPatchTopologyType});
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_NO_FATAL_FAILURE(DrawPatches(device, pipeline, target, corners, 2.0f, 2.0f));

        // The patches lie row after row, so the one over a pixel is its row of patches times kAcross plus its column.
        const std::vector<uint32_t> pixels = target.CopiedPixels();
        for (uint32_t y = kTop; y < kBottom; ++y) {
            for (uint32_t x = kLeft; x < kRight; ++x) {
                const uint32_t patch =
                    (y - kTop) * kDown / (kBottom - kTop) * kAcross + (x - kLeft) * kAcross / (kRight - kLeft);
                EXPECT_EQ(pixels[y * kWidth + x] & 0xFF, patch) << x << ", " << y;
            }
        }
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
    adapter.Close();
}

}  // namespace
}  // namespace yub
