#include <gtest/gtest.h>

#include <vector>

#include "sim/cp/geometry_stages.h"
#include "sim/gpu/geometry_waves.h"
#include "sim/gpu/gpu_fault.h"

// What the geometry stage takes from a draw's topology, and what it makes of a geometry wave's messages.
namespace yub::sim {
namespace {

using packets::PrimitiveType;

std::vector<std::vector<uint32_t>> Positions(PrimitiveType type, std::vector<uint32_t> indices,
                                             std::optional<uint32_t> restart = std::nullopt) {
    std::vector<std::vector<uint32_t>> primitives;
    for (const InputPrimitive& primitive : AssembleInputPrimitives(type, indices, restart)) {
        const uint32_t count = VerticesPerInputPrimitive(type);
        primitives.emplace_back(primitive.positions.begin(), primitive.positions.begin() + count);
    }
    return primitives;
}

TEST(GeometryInputs, ATopologyGivesThePrimitivesThatTheShaderTakes) {
    using V = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(Positions(PrimitiveType::PointList, {7, 8, 9}), (V{{0}, {1}, {2}}));
    // A list drops the vertices of an incomplete primitive.
    EXPECT_EQ(Positions(PrimitiveType::LineList, {1, 2, 3, 4, 5}), (V{{0, 1}, {2, 3}}));
    // A strip starts again after the restart index.
    EXPECT_EQ(Positions(PrimitiveType::LineStrip, {1, 2, 3, 0xFFFF, 4, 5}, 0xFFFF), (V{{0, 1}, {1, 2}, {4, 5}}));
    // Every second triangle of a strip swaps its first two vertices to keep its winding.
    EXPECT_EQ(Positions(PrimitiveType::TriangleStrip, {1, 2, 3, 4}), (V{{0, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(Positions(PrimitiveType::TriangleListAdjacency, std::vector<uint32_t>(6)), (V{{0, 1, 2, 3, 4, 5}}));
    // A line of a strip with adjacency takes its neighbours before and after it, in each run between restarts.
    EXPECT_EQ(Positions(PrimitiveType::LineStripAdjacency, {1, 2, 3, 4, 5, 0xFFFF, 6, 7, 8, 9}, 0xFFFF),
              (V{{0, 1, 2, 3}, {1, 2, 3, 4}, {6, 7, 8, 9}}));
    EXPECT_THROW(Positions(PrimitiveType::TriangleStripAdjacency, std::vector<uint32_t>(6)), GpuFault);
}

Message Of(sc::McMessage kind, LaneMask lanes, uint32_t stream = 0) {
    return {.kind = kind, .stream = stream, .lanes = lanes};
}

TEST(GeometryMessages, CountTheVerticesOfEachStreamAndWhereTheStripsEnd) {
    using sc::McMessage;
    const std::vector<Message> messages = {
        Of(McMessage::Emit, 0b11),        Of(McMessage::Emit, 0b01),    Of(McMessage::Cut, 0b01),
        Of(McMessage::EmitThenCut, 0b10), Of(McMessage::Emit, 0b01, 2), Of(McMessage::Emit, 0b01),
        Of(McMessage::Emit, 0b10),
    };
    // Lane 0 reaches the maximum of three with its stream-2 vertex, and its last emit is dropped.
    const WaveStreams streams = StreamsOfMessages(messages, 3);
    EXPECT_EQ(streams[0][0].vertices, 2u);
    EXPECT_EQ(streams[0][0].endsStrip, (std::vector<bool>{false, true}));
    EXPECT_EQ(streams[0][2].vertices, 1u);
    EXPECT_EQ(streams[1][0].vertices, 3u);
    EXPECT_EQ(streams[1][0].endsStrip, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(streams[2][0].vertices, 0u);
    EXPECT_THROW(StreamsOfMessages(std::vector{Of(McMessage::Emit, 1, sc::kStreamCount)}, 3), GpuFault);
}

}  // namespace
}  // namespace yub::sim
