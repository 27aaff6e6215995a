#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "driver/hwl/packets/registers.h"
#include "sim/gpu/raster/triangle_raster.h"

// Primitive assembly for the rasteriser: the points, lines and triangles of a draw's topology, and the streams whose
// primitives are drawn.

namespace yub::sim {

// A point, line or triangle as the positions of its vertices among the draw's, in the order that gives a triangle its
// winding; the first is the provoking vertex.
struct IndexedPrimitive {
    uint32_t vertexCount = 3;
    std::array<uint32_t, 3> positions{};
};

// Whether the restart index breaks the topology's primitives: that of every strip.
bool RestartsAtIndex(packets::PrimitiveType type);

// The primitives that a draw of `type` over `indices` rasterises. Each rectangle of a rectangle list is two triangles,
// the second of which takes the fourth corner from position `indices.size() + r` for rectangle r: the caller adds
// those corners to the shaded vertices (CompleteRectangles). A list drops the vertices of an incomplete primitive;
// a strip starts again after a position whose index is `restartIndex`. The adjacency topologies draw their lines and
// triangles without the neighbours' vertices.
std::vector<IndexedPrimitive> AssemblePrimitives(packets::PrimitiveType type, std::span<const uint32_t> indices,
                                                 std::optional<uint32_t> restartIndex);

// After the shaded vertices of a rectangle list, the fourth corner of each of its rectangles, where the second and
// third corners sum less the first: its position and parameters as floats, those that the three corners share as they
// are.
void CompleteRectangles(std::vector<ClipVertex>& vertices);

// The mask of the streams whose primitives the rasteriser takes, by the stream-output configuration word: the stream
// that it names, or those of its mask, or none. Stream 0 when the word was never written.
uint32_t RasterisedStreams(const std::map<uint32_t, uint32_t>& registers);

}  // namespace yub::sim
