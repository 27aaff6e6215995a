/*
 * Turns the index list of a draw into points, lines and triangles, and picks the streams that
 * reach the rasteriser. Primitives name positions in the index list, not index values, so a
 * position also finds the shaded vertex when the vertices are stored in the order of the indices.
 * Rectangle lists take two steps that must agree: assembly refers to fourth corners past the end
 * of the list, and `CompleteRectangles` then appends them to the shaded vertices in the same
 * order.
 */
#include "sim/cp/primitive_assembly.h"

#include <bit>

#include "compiler/include/client_hw_info.h"
#include "compiler/mc/isa/state_words.h"
#include "sim/cp/geometry_stages.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using packets::PrimitiveType;

// Calls `strip(first, end)` for each run of positions between restarts.
template <typename Strip>
void ForEachStrip(std::span<const uint32_t> indices, std::optional<uint32_t> restartIndex, Strip strip) {
    const auto count = static_cast<uint32_t>(indices.size());
    uint32_t first = 0;
    // The loop runs one past the last index to close the last strip, and tests for the end first
    // so that `indices[count]` is never read. With a restart at position 3 of 6, the strips are
    // [0, 3) and [4, 6). Two restarts in a row give an empty strip, which the callers must accept.
    for (uint32_t position = 0; position <= count; ++position) {
        if (position == count || (restartIndex && indices[position] == *restartIndex)) {
            strip(first, position);
            first = position + 1;
        }
    }
}

}  // namespace

bool RestartsAtIndex(PrimitiveType type) {
    return type == PrimitiveType::LineStrip || type == PrimitiveType::TriangleStrip ||
           type == PrimitiveType::LineStripAdjacency || type == PrimitiveType::TriangleStripAdjacency;
}

std::vector<IndexedPrimitive> AssemblePrimitives(PrimitiveType type, std::span<const uint32_t> indices,
                                                 std::optional<uint32_t> restartIndex) {
    std::vector<IndexedPrimitive> primitives;
    const auto count = static_cast<uint32_t>(indices.size());
    // Every `step` positions from 0, the listed positions past the group's first.
    auto list = [&](uint32_t step, std::initializer_list<uint32_t> taken) {
        for (uint32_t first = 0; first + step <= count; first += step) {
            IndexedPrimitive primitive{.vertexCount = static_cast<uint32_t>(taken.size())};
            uint32_t k = 0;
            for (const uint32_t offset : taken) {
                primitive.positions[k++] = first + offset;
            }
            primitives.push_back(primitive);
        }
    };
    switch (type) {
    case PrimitiveType::PointList: list(1, {0}); break;
    case PrimitiveType::LineList: list(2, {0, 1}); break;
    case PrimitiveType::LineListAdjacency: list(4, {1, 2}); break;
    case PrimitiveType::TriangleListAdjacency: list(6, {0, 2, 4}); break;
    case PrimitiveType::LineStrip:
    case PrimitiveType::LineStripAdjacency: {
        // Of a strip with adjacency, the first and last vertices are only neighbours.
        const uint32_t skipped = type == PrimitiveType::LineStripAdjacency ? 1 : 0;
        ForEachStrip(indices, restartIndex, [&](uint32_t first, uint32_t end) {
            for (uint32_t start = first + skipped; start + 2 + skipped <= end; ++start) {
                primitives.push_back({.vertexCount = 2, .positions = {start, start + 1}});
            }
        });
        break;
    }
    case PrimitiveType::TriangleStripAdjacency:
        // The even vertices of each strip make a triangle strip; the odd ones are neighbours.
        ForEachStrip(indices, restartIndex, [&](uint32_t first, uint32_t end) {
            const uint32_t evens = (end - first) / 2;
            for (uint32_t k = 0; k + 3 <= evens; ++k) {
                const uint32_t a = first + 2 * k;
                // Odd triangles swap their first two corners to keep the winding of the even ones:
                // eight vertices from position 0 give {0, 2, 4} and then {4, 2, 6}.
                primitives.push_back(k % 2 == 1 ? IndexedPrimitive{.positions = {a + 2, a, a + 4}}
                                                : IndexedPrimitive{.positions = {a, a + 2, a + 4}});
            }
        });
        break;
    case PrimitiveType::RectangleList:
        for (uint32_t first = 0; first + 3 <= count; first += 3) {
            primitives.push_back({.positions = {first, first + 1, first + 2}});
            // The second triangle shares the edge between the second and third corners. With 6
            // indices, rectangle 1 gives {3, 4, 5} and {4, 7, 5}, where 7 is the count plus the
            // rectangle's number.
            primitives.push_back({.positions = {first + 1, count + first / 3, first + 2}});
        }
        break;
    case PrimitiveType::TriangleList:
    case PrimitiveType::TriangleStrip:
        for (const std::array<uint32_t, 3>& triangle : AssembleTriangles(type, indices, restartIndex)) {
            primitives.push_back({.positions = triangle});
        }
        break;
    default: RaiseFault("primitive type ", ToUnderlying(type), " is not simulated");
    }
    return primitives;
}

void CompleteRectangles(std::vector<ClipVertex>& vertices) {
    // Taken before the loop, since the vector grows by one vertex for each rectangle.
    const size_t rectangles = vertices.size() / 3;
    const auto corner = [](uint32_t first, uint32_t second, uint32_t third) {
        // Parameters are raw bits that need not be floats, so a value shared by all three corners,
        // such as a flat integer, is kept bit for bit and skips the float arithmetic.
        if (first == second && first == third) {
            return first;
        }
        return std::bit_cast<uint32_t>(std::bit_cast<float>(second) + std::bit_cast<float>(third) -
                                       std::bit_cast<float>(first));
    };
    for (size_t r = 0; r < rectangles; ++r) {
        const ClipVertex& a = vertices[3 * r];
        const ClipVertex& b = vertices[3 * r + 1];
        const ClipVertex& c = vertices[3 * r + 2];
        // Starts as a copy of the first corner, so that what is not computed below comes from
        // there. Corners at (0, 0), (1, 0) and (0, 1) put the fourth at (1, 1).
        ClipVertex fourth = a;
        for (uint32_t k = 0; k < 4; ++k) {
            fourth.position[k] = b.position[k] + c.position[k] - a.position[k];
        }
        for (size_t slot = 0; slot < a.parameters.size(); ++slot) {
            for (uint32_t k = 0; k < 4; ++k) {
                fourth.parameters[slot][k] =
                    corner(a.parameters[slot][k], b.parameters[slot][k], c.parameters[slot][k]);
            }
        }
        // This may move the vector's storage, so `a`, `b` and `c` must not be used after it; the
        // next turn binds them anew.
        vertices.push_back(std::move(fourth));
    }
}

uint32_t RasterisedStreams(const std::map<uint32_t, uint32_t>& registers) {
    using namespace sc::stream_out_config_word;
    const auto found = registers.find(packets::kStreamOutConfig);
    const uint32_t word = found == registers.end() ? 0 : found->second;
    if (kRasterisedByMask.Get(word)) {
        return kRasterisedMask.Get(word);
    }
    const uint32_t stream = kRasterisedStream.Get(word);
    // Stream 2 gives the mask 4. A number past the last stream selects none, so nothing is
    // rasterised.
    return stream < sc::kStreamCount ? 1u << stream : 0;
}

}  // namespace yub::sim
