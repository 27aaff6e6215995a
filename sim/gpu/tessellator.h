#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The fixed-function tessellator: from the tessellation factors of one patch, the points of its domain and the
// primitives over them.

namespace yub::sim {

// As the tessellation-parameter word codes them.
enum class TessDomain : uint32_t { Isoline = 0, Triangle = 1, Quad = 2 };
enum class TessPartitioning : uint32_t { Integer = 0, Pow2 = 1, FractionalOdd = 2, FractionalEven = 3 };
enum class TessTopology : uint32_t { Points = 0, Lines = 1, TrianglesClockwise = 2, TrianglesCounterClockwise = 3 };

// The factors of a patch as the hull stage leaves them, by domain: the edges, then the insides.
//   quad:     u == 0, v == 0, u == 1, v == 1, inside along u, inside along v
//   triangle: u == 0, v == 0, w == 0, inside
//   isoline:  density (lines), detail (segments of each line)
inline constexpr uint32_t TessFactorCount(TessDomain domain) {
    return domain == TessDomain::Isoline ? 2 : domain == TessDomain::Triangle ? 4 : 6;
}

// Where factor `place` of a group's patch `patch` lies, in bytes from where the group's factors begin in their ring.
inline constexpr uint32_t TessFactorByte(TessDomain domain, uint32_t patch, uint32_t place) {
    return 4 * (patch * TessFactorCount(domain) + place);
}

struct TessellatorState {
    TessDomain domain = TessDomain::Triangle;
    TessPartitioning partitioning = TessPartitioning::Integer;
    TessTopology topology = TessTopology::TrianglesClockwise;
    // The range that the hull stage's registers set; every factor is clamped into it before partitioning.
    float minFactor = 1.0f;
    float maxFactor = 64.0f;
};

// A point of the domain. Of a triangle, u and v are two barycentrics and w is 1 - u - v; of an isoline, v places the
// line and u the point along it.
struct DomainPoint {
    float u = 0;
    float v = 0;

    bool operator==(const DomainPoint&) const = default;
};

struct Tessellation {
    std::vector<DomainPoint> points;
    // 1, 2 or 3 by the output topology.
    uint32_t verticesPerPrimitive = 0;
    // verticesPerPrimitive indices into `points` for each primitive, in the order that gives the winding.
    std::vector<uint32_t> indices;

    bool Culled() const { return points.empty(); }
    size_t Primitives() const { return verticesPerPrimitive == 0 ? 0 : indices.size() / verticesPerPrimitive; }
};

// The edge factor at or below 0 or NaN culls the patch: the result has no points. The factors must be as many as
// TessFactorCount gives; an isoline takes no triangles.
Tessellation Tessellate(const TessellatorState& state, std::span<const float> factors);

// The segments that a factor makes along an edge, after clamping and rounding: what the counts of points follow.
uint32_t SegmentCount(TessPartitioning partitioning, float factor, float minFactor = 1.0f, float maxFactor = 64.0f);

}  // namespace yub::sim
