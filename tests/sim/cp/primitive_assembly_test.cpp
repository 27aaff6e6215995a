// The primitives that a draw's topology gives the rasteriser, and the streams that it rasterises.

#include "sim/cp/primitive_assembly.h"

#include <gtest/gtest.h>

#include <bit>

#include "compiler/include/client_hw_info.h"
#include "compiler/mc/isa/state_words.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using packets::PrimitiveType;
using Primitives = std::vector<std::vector<uint32_t>>;

Primitives Assembled(PrimitiveType type, std::vector<uint32_t> indices, std::optional<uint32_t> restart = {}) {
    Primitives primitives;
    for (const IndexedPrimitive& primitive : AssemblePrimitives(type, indices, restart)) {
        primitives.emplace_back(primitive.positions.begin(), primitive.positions.begin() + primitive.vertexCount);
    }
    return primitives;
}

TEST(PrimitiveAssembly, EveryTopologyGivesItsPointsLinesOrTriangles) {
    constexpr uint32_t kCut = 0xFFFF;
    struct Case {
        const char* name;
        PrimitiveType type;
        std::vector<uint32_t> indices;
        std::optional<uint32_t> restart;
        Primitives expected;
    };
    const Case cases[] = {
        {"points", PrimitiveType::PointList, {5, 6, 7}, {}, {{0}, {1}, {2}}},
        {"lines drop an incomplete one", PrimitiveType::LineList, {1, 2, 3, 4, 5}, {}, {{0, 1}, {2, 3}}},
        {"a line strip", PrimitiveType::LineStrip, {1, 2, 3, 4}, {}, {{0, 1}, {1, 2}, {2, 3}}},
        // A strip starts again after the restart index, and a run of one vertex makes no line.
        {"a line strip with restarts",
         PrimitiveType::LineStrip,
         {1, 2, 3, kCut, 4, kCut, 5, 6},
         kCut,
         {{0, 1}, {1, 2}, {6, 7}}},
        {"a triangle strip with a restart",
         PrimitiveType::TriangleStrip,
         {1, 2, 3, 4, kCut, 5, 6, 7},
         kCut,
         {{0, 1, 2}, {2, 1, 3}, {5, 6, 7}}},
        {"lines with adjacency", PrimitiveType::LineListAdjacency, {0, 1, 2, 3, 4, 5, 6, 7}, {}, {{1, 2}, {5, 6}}},
        {"a line strip with adjacency", PrimitiveType::LineStripAdjacency, {0, 1, 2, 3, 4}, {}, {{1, 2}, {2, 3}}},
        {"triangles with adjacency", PrimitiveType::TriangleListAdjacency, {0, 1, 2, 3, 4, 5, 6}, {}, {{0, 2, 4}}},
        // The even vertices make a strip whose second triangle swaps its first two.
        {"a triangle strip with adjacency",
         PrimitiveType::TriangleStripAdjacency,
         {0, 1, 2, 3, 4, 5, 6, 7},
         {},
         {{0, 2, 4}, {4, 2, 6}}},
        // The second triangle of rectangle r takes its fourth corner from position 7 + r, after the draw's vertices.
        {"rectangles drop an incomplete one",
         PrimitiveType::RectangleList,
         {0, 1, 2, 3, 4, 5, 6},
         {},
         {{0, 1, 2}, {1, 7, 2}, {3, 4, 5}, {4, 8, 5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Assembled(c.type, c.indices, c.restart), c.expected) << c.name;
    }
    EXPECT_THROW(Assembled(PrimitiveType::Patch, {0, 1, 2}), GpuFault);
    EXPECT_TRUE(RestartsAtIndex(PrimitiveType::LineStrip));
    EXPECT_FALSE(RestartsAtIndex(PrimitiveType::LineList));
}

// The fourth corner of a rectangle completes the parallelogram of its three: its position and varying parameters as
// floats, and a parameter that the three share (an integer among them) as it is.
TEST(PrimitiveAssembly, RectanglesGainTheirFourthCorner) {
    const auto vertex = [](float x, float y, std::array<uint32_t, 4> parameter) {
        return ClipVertex{.position = {x, y, 0.5f, 1}, .parameters = {parameter}};
    };
    const uint32_t one = std::bit_cast<uint32_t>(1.0f), two = std::bit_cast<uint32_t>(2.0f);
    std::vector<ClipVertex> vertices = {vertex(-1, -1, {0, 7, 0, 0}), vertex(3, -1, {two, 7, 0, 0}),
                                        vertex(-1, 5, {0, 7, one, 0}), vertex(9, 9, {5, 5, 5, 5})};
    CompleteRectangles(vertices);
    ASSERT_EQ(vertices.size(), 5u) << "one corner for the one whole rectangle";
    EXPECT_EQ(vertices[4].position, (std::array<float, 4>{3, 5, 0.5f, 1}));
    EXPECT_EQ(vertices[4].parameters[0], (std::array<uint32_t, 4>{two, 7, one, 0}));
}

TEST(RasterisedStreams, AreThoseThatTheStreamOutputConfigurationNames) {
    struct Case {
        std::optional<uint32_t> word;
        uint32_t expected;
    };
    const Case cases[] = {
        {std::nullopt, 0b1},
        {sc::PackStreamOutConfigWord(0xF, 0, false), 0b1},
        {sc::PackStreamOutConfigWord(0xF, 1, false), 0b10},
        {sc::PackStreamOutConfigWord(0xF, sc::kStreamCount, false), 0},
        {sc::PackStreamOutConfigWord(0xF, 0b1010, true), 0b1010},
        {sc::PackStreamOutConfigWord(0xF, 0, true), 0},
    };
    for (const Case& c : cases) {
        std::map<uint32_t, uint32_t> registers;
        if (c.word) {
            registers[packets::kStreamOutConfig] = *c.word;
        }
        EXPECT_EQ(RasterisedStreams(registers), c.expected) << std::hex << c.word.value_or(0);
    }
}

}  // namespace
}  // namespace yub::sim
