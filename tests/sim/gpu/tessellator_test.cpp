/*
 * Runs Tessellate on hand-picked factors and judges the result by counts, geometry and edge
 * positions, so the order in which points come out does not matter. Tessellated builds the call,
 * and meshes of triangles go on to ExpectSoundMesh, which uses SignedArea and OnBoundary to prove
 * coverage and winding. Other tests ask for Points or Lines and look at the positions directly.
 * Factor lists give the edge factors first and the inside factors last; for isolines both factors
 * count as edges. The tests share no state.
 */
#include "sim/gpu/tessellator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "sim/gpu/gpu_fault.h"
#include "support/bits.h"

namespace yub::sim {
namespace {

using enum TessDomain;
using enum TessPartitioning;
using enum TessTopology;

// NaN compares false with every number, so a cull condition written as factor <= 0 would let it
// through; the cull test needs it as a separate case.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The default topology suits quads and triangles only: isoline callers must pass Lines or Points,
// since asking for triangles there is a GpuFault.
Tessellation Tessellated(TessDomain domain, TessPartitioning partitioning, std::vector<float> factors,
                         TessTopology topology = TrianglesClockwise) {
    return Tessellate({.domain = domain, .partitioning = partitioning, .topology = topology}, factors);
}

// Half the cross product of the edges from p, widened to double before subtracting so that thin
// triangles keep their sign. For (0,0), (1,0), (0,1) it gives +0.5, which ExpectSoundMesh takes as
// clockwise, that is, with v pointing down.
double SignedArea(const Tessellation& mesh, size_t triangle) {
    const DomainPoint& p = mesh.points[mesh.indices[3 * triangle]];
    const DomainPoint& q = mesh.points[mesh.indices[3 * triangle + 1]];
    const DomainPoint& r = mesh.points[mesh.indices[3 * triangle + 2]];
    return ((double{q.u} - p.u) * (double{r.v} - p.v) - (double{q.v} - p.v) * (double{r.u} - p.u)) / 2;
}

bool OnBoundary(TessDomain domain, const DomainPoint& p) {
    if (domain == Quad) {
        return p.u == 0 || p.u == 1 || p.v == 0 || p.v == 1;
    }
    // The third edge is where u + v = 1. That sum may be off by rounding, hence the tolerance,
    // while points on the other edges must hold an exact 0.
    return p.u == 0 || p.v == 0 || std::abs(1.0 - p.u - p.v) < 1e-6;
}

// A triangulated patch covers its domain exactly once, each triangle turns the asked way, no point is repeated, and
// by Euler's formula for a disc the triangles are twice the points less the boundary's points less two.
void ExpectSoundMesh(TessDomain domain, const Tessellation& mesh, bool clockwise, uint32_t boundaryPoints) {
    // SignedArea reads three indices for each triangle, so any other primitive size must stop the
    // helper here.
    ASSERT_EQ(mesh.verticesPerPrimitive, 3u);
    double area = 0;
    for (size_t t = 0; t < mesh.Primitives(); ++t) {
        const double signedArea = SignedArea(mesh, t);
        // Needed beside the winding check: an area of zero is not above zero, so it would pass as
        // counterclockwise.
        EXPECT_NE(signedArea, 0) << t;
        EXPECT_EQ(signedArea > 0, clockwise) << t;
        area += std::abs(signedArea);
    }
    // Overlaps raise the sum of absolute areas and gaps lower it. The triangle domain is half the
    // unit square, hence 0.5.
    EXPECT_NEAR(area, domain == Quad ? 1.0 : 0.5, 1e-5);
    std::set<std::pair<float, float>> distinct;
    uint32_t boundary = 0;
    for (const DomainPoint& p : mesh.points) {
        distinct.insert({p.u, p.v});
        boundary += OnBoundary(domain, p);
        EXPECT_TRUE(p.u >= 0 && p.v >= 0 && p.u <= 1 && p.v <= 1 && p.u + p.v <= (domain == Quad ? 2 : 1.000001f));
    }
    EXPECT_EQ(distinct.size(), mesh.points.size());
    EXPECT_EQ(boundary, boundaryPoints);
    // For a quad of factor 2, 9 points with 8 on the boundary give 2 * 9 - 8 - 2 = 8 triangles.
    EXPECT_EQ(mesh.Primitives(), 2 * mesh.points.size() - boundaryPoints - 2);
}

TEST(Tessellator, IntegerFactorsGiveTheCountsOfEachDomain) {
    struct Case {
        TessDomain domain;
        uint32_t factor;
        size_t points;
        size_t primitives;
    };
    // A quad of factor n has (n + 1)^2 points and 2 * n^2 triangles. A triangle is built of rings:
    // factor 4 has 12 points outside, 6 in the next ring and 1 at the centre, 19 in all. Isolines
    // give n lines of n + 1 points.
    const Case cases[] = {
        {Quad, 1, 4, 2},     {Quad, 2, 9, 8},     {Quad, 3, 16, 18},     {Quad, 4, 25, 32},
        {Triangle, 1, 3, 1}, {Triangle, 2, 7, 6}, {Triangle, 3, 12, 13}, {Triangle, 4, 19, 24},
        {Isoline, 1, 2, 1},  {Isoline, 2, 6, 4},  {Isoline, 3, 12, 9},   {Isoline, 4, 20, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(c.domain) << " " << c.factor);
        const std::vector<float> factors(TessFactorCount(c.domain), static_cast<float>(c.factor));
        const Tessellation mesh =
            Tessellated(c.domain, Integer, factors, c.domain == Isoline ? Lines : TrianglesClockwise);
        EXPECT_EQ(mesh.points.size(), c.points);
        EXPECT_EQ(mesh.Primitives(), c.primitives);
        if (c.domain != Isoline) {
            ExpectSoundMesh(c.domain, mesh, true, (c.domain == Quad ? 4 : 3) * c.factor);
        }
    }
}

TEST(Tessellator, MixedFactorsStitchTheRingsWithoutGaps) {
    // The boundary count is the sum of the edges' segments, as each corner is shared by two edges:
    // 1 + 2 + 3 + 4 = 10. The inside factors 3 and 2 add nothing to it.
    ExpectSoundMesh(Quad, Tessellated(Quad, Integer, {1, 2, 3, 4, 3, 2}), true, 10);
    ExpectSoundMesh(Quad, Tessellated(Quad, Integer, {4, 1, 1, 2, 1, 5}, TrianglesCounterClockwise), false, 8);
    ExpectSoundMesh(Triangle, Tessellated(Triangle, Integer, {1, 3, 5, 4}), true, 9);
    ExpectSoundMesh(Triangle, Tessellated(Triangle, Integer, {2, 2, 2, 1}), true, 6);
    ExpectSoundMesh(Quad, Tessellated(Quad, FractionalOdd, {1.5f, 2.25f, 5.5f, 1, 3.75f, 1.1f}), true, 3 + 3 + 7 + 1);
    ExpectSoundMesh(Triangle, Tessellated(Triangle, FractionalEven, {2.5f, 3, 7.9f, 5.2f}, TrianglesCounterClockwise),
                    false, 4 + 4 + 8);
    ExpectSoundMesh(Quad, Tessellated(Quad, Pow2, {3, 3, 3, 3, 5, 2}), true, 16);
}

TEST(Tessellator, AnEdgeFactorOfZeroOrNanCullsThePatch) {
    for (TessDomain domain : {Quad, Triangle, Isoline}) {
        const uint32_t count = TessFactorCount(domain);
        const uint32_t edges = domain == Isoline ? 2 : count - (domain == Quad ? 2 : 1);
        for (uint32_t edge = 0; edge < edges; ++edge) {
            for (float culling : {0.0f, -1.0f, kNaN}) {
                // The other factors stay at 3, so only the one replaced below can cause the cull.
                std::vector<float> factors(count, 3);
                factors[edge] = culling;
                const Tessellation mesh = Tessellated(domain, Integer, factors, domain == Isoline ? Lines : Points);
                EXPECT_TRUE(mesh.Culled()) << ToUnderlying(domain) << " " << edge << " " << culling;
                EXPECT_EQ(mesh.Primitives(), 0u);
            }
        }
    }
    // An inside factor does not cull: it is clamped to the least.
    EXPECT_EQ(Tessellated(Quad, Integer, {2, 2, 2, 2, 0, kNaN}).points.size(), 9u);
    // With every factor at 1 after clamping, just the three corners remain and there is no centre
    // point.
    EXPECT_EQ(Tessellated(Triangle, Integer, {1, 1, 1, 0}).points.size(), 3u);
}

TEST(Tessellator, FactorsAreClampedAndRoundedByThePartitioning) {
    struct Case {
        TessPartitioning partitioning;
        float factor;
        uint32_t segments;
    };
    // Clamping has to come before rounding up: 64 would otherwise round to 65 under FractionalOdd,
    // whose limit is 63, and 64.5 to 66 under FractionalEven, whose limit is 64.
    const Case cases[] = {
        {Integer, 2.1f, 3},
        {Integer, 0.5f, 1},
        {Integer, 70, 64},
        {Pow2, 3, 4},
        {Pow2, 5, 8},
        {Pow2, 1, 1},
        {Pow2, 33, 64},
        {FractionalOdd, 1, 1},
        {FractionalOdd, 1.01f, 3},
        {FractionalOdd, 3, 3},
        {FractionalOdd, 3.5f, 5},
        {FractionalOdd, 64, 63},
        {FractionalEven, 1, 2},
        {FractionalEven, 2.5f, 4},
        {FractionalEven, 4, 4},
        {FractionalEven, 64.5f, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentCount(c.partitioning, c.factor), c.segments)
            << ToUnderlying(c.partitioning) << " " << c.factor;
    }
    // The hull stage's range applies first.
    EXPECT_EQ(SegmentCount(Integer, 20, 1, 8), 8u);
    EXPECT_EQ(SegmentCount(Integer, 1, 3, 8), 3u);
    // A maxFactor of 2 brings all six nines down to 2, which gives a grid of 3 by 3 points.
    const Tessellation limited = Tessellate({.domain = Quad, .maxFactor = 2}, std::vector<float>(6, 9));
    EXPECT_EQ(limited.points.size(), 9u);
}

// The places along an edge of a fractional factor: whole segments of 1 / factor, and two shorter ones about the
// middle that make up the rest.
TEST(Tessellator, FractionalFactorsPlaceShortSegmentsAboutTheMiddle) {
    // The factor at index 1 belongs to the edge v = 0, so the points there show its placement
    // alone.
    auto edge = [](TessPartitioning partitioning, float factor) {
        const Tessellation mesh = Tessellated(Quad, partitioning, {1, factor, 1, 1, 1, 1}, Points);
        std::vector<float> places;
        for (const DomainPoint& p : mesh.points) {
            if (p.v == 0) {
                places.push_back(p.u);
            }
        }
        std::ranges::sort(places);
        return places;
    };
    // 2.5 rounds up to 3 segments: one whole one of 1 / 2.5 = 0.4, and the remaining 0.6 split
    // into two of 0.3.
    const std::vector<float> odd = edge(FractionalOdd, 2.5f);
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_FLOAT_EQ(odd[1], 0.3f);
    EXPECT_FLOAT_EQ(odd[2], 0.7f);
    // Here 2.5 rounds up to 4 segments: two whole ones of 0.4 and two of 0.1 that meet at 0.5.
    const std::vector<float> even = edge(FractionalEven, 2.5f);
    ASSERT_EQ(even.size(), 5u);
    EXPECT_FLOAT_EQ(even[1], 0.4f);
    EXPECT_FLOAT_EQ(even[2], 0.5f);
    EXPECT_FLOAT_EQ(even[3], 0.6f);
    // A whole odd factor divides evenly.
    const std::vector<float> whole = edge(FractionalOdd, 3);
    EXPECT_FLOAT_EQ(whole[1], 1.0f / 3);
    EXPECT_FLOAT_EQ(whole[2], 2.0f / 3);
}

// Two patches that share an edge of one factor place its points alike, whichever way round each patch runs it.
TEST(Tessellator, OppositeEdgesOfOneFactorMeetPointForPoint) {
    for (TessPartitioning partitioning : {FractionalOdd, FractionalEven, Integer}) {
        const Tessellation mesh = Tessellated(Quad, partitioning, {2.7f, 3.3f, 2.7f, 3.3f, 2, 2}, Points);
        // The sets compare exact floats, so even a last-bit difference between opposite edges
        // fails. A corner lies on two edges, which is why the checks below are independent of each
        // other.
        std::set<float> bottom, top, left, right;
        for (const DomainPoint& p : mesh.points) {
            if (p.v == 0) {
                bottom.insert(p.u);
            }
            if (p.v == 1) {
                top.insert(p.u);
            }
            if (p.u == 0) {
                left.insert(p.v);
            }
            if (p.u == 1) {
                right.insert(p.v);
            }
        }
        EXPECT_EQ(bottom, top) << ToUnderlying(partitioning);
        EXPECT_EQ(left, right) << ToUnderlying(partitioning);
    }
}

TEST(Tessellator, IsolinesTakeTheirDensityAsIntegersAndLeaveTheLastLineOut) {
    // The first factor is the density, the second the segments along a line. FractionalOdd would
    // also turn 2.2 into three segments, but unevenly spaced, so it is the exact thirds checked
    // below that show integer rounding. The 2.5 does follow FractionalOdd: 3 segments, 4 points a
    // line.
    const Tessellation mesh = Tessellated(Isoline, FractionalOdd, {2.2f, 2.5f}, Lines);
    ASSERT_EQ(mesh.verticesPerPrimitive, 2u);
    EXPECT_EQ(mesh.points.size(), 4u * 3);
    EXPECT_EQ(mesh.Primitives(), 3u * 3);
    std::set<float> lines;
    for (const DomainPoint& p : mesh.points) {
        lines.insert(p.v);
    }
    EXPECT_EQ(lines, (std::set<float>{0, 1.0f / 3, 2.0f / 3}));
    // One line of two segments has three points, and each point counts as a primitive.
    const Tessellation points = Tessellated(Isoline, Integer, {1, 2}, Points);
    EXPECT_EQ(points.Primitives(), 3u);
    // Bad input must throw rather than cull: first a topology that isolines cannot have, then two
    // factors where a quad takes six.
    EXPECT_THROW(Tessellated(Isoline, Integer, {2, 1}, TrianglesClockwise), GpuFault);
    EXPECT_THROW(Tessellated(Quad, Integer, {1, 1}, TrianglesClockwise), GpuFault);
}

}  // namespace
}  // namespace yub::sim
