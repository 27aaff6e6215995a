// Which pixels points and lines cover, what their pixels are given, and how lines and triangles are clipped.

#include "sim/gpu/raster/primitive_raster.h"

#include "sim/gpu/gpu_memory.h"
#include "sim/gpu/raster/render_targets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

namespace yub::sim {
namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>;

constexpr PixelRect kBounds{0, 0, 16, 16};

// The covered pixels, and each one's inputs.
std::map<std::pair<int32_t, int32_t>, PixelLaneInputs> Covered(const std::vector<RasterQuad>& quads) {
    std::map<std::pair<int32_t, int32_t>, PixelLaneInputs> covered;
    for (const RasterQuad& quad : quads) {
        EXPECT_NE(quad.coverage, 0u) << "a quad without coverage at (" << quad.x << ", " << quad.y << ")";
        for (uint32_t p = 0; p < 4; ++p) {
            const std::pair<int32_t, int32_t> pixel{quad.x + static_cast<int32_t>(p % 2),
                                                    quad.y + static_cast<int32_t>(p / 2)};
            EXPECT_EQ(quad.pixels[p].coverage, (quad.coverage >> p) & 1);
            if ((quad.coverage >> p) & 1) {
                EXPECT_TRUE(covered.emplace(pixel, quad.pixels[p]).second) << "a pixel in two quads";
            }
        }
    }
    return covered;
}

Pixels PixelsOf(const std::vector<RasterQuad>& quads) {
    Pixels pixels;
    for (const auto& [pixel, inputs] : Covered(quads)) {
        pixels.insert(pixel);
    }
    return pixels;
}

WindowVertex At(double x, double y, double z = 0.5, double inverseW = 1) {
    return {.x = x, .y = y, .z = z, .inverseW = inverseW};
}

TEST(PointRaster, CoversThePixelsWhoseCentresLieInItsSquare) {
    struct Case {
        const char* name;
        WindowVertex point;
        PointSize size;
        Pixels expected;
    };
    const Case cases[] = {
        {"one pixel", At(4.5, 3.5), {1, 1}, {{4, 3}}},
        // Centres on the left and top edges are in, those on the right and bottom are not.
        {"one pixel on a corner", At(4.0, 3.0), {1, 1}, {{3, 2}}},
        {"two by two", At(4.0, 3.0), {2, 2}, {{3, 2}, {4, 2}, {3, 3}, {4, 3}}},
        {"wide", At(4.5, 3.5), {3, 1}, {{3, 3}, {4, 3}, {5, 3}}},
        {"cut by the bounds", At(0.5, 0.5), {4, 1}, {{0, 0}, {1, 0}}},
        {"outside the bounds", At(20.5, 3.5), {1, 1}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelsOf(RasterisePoint(c.point, c.size, kBounds)), c.expected) << c.name;
    }
}

TEST(PointRaster, GivesEveryPixelThePointsAttributesAndDepth) {
    const auto covered = Covered(RasterisePoint(At(6.0, 6.0, 0.25, 0.5), {2, 2}, kBounds));
    ASSERT_EQ(covered.size(), 4u);
    for (const auto& [pixel, in] : covered) {
        EXPECT_EQ(in.linear[PixelLaneInputs::kCentre], (PixelLaneInputs::Barycentrics{0, 0}));
        EXPECT_EQ(in.perspective[PixelLaneInputs::kCentre], (PixelLaneInputs::Barycentrics{0, 0}));
        EXPECT_EQ(in.position, (std::array<float, 4>{pixel.first + 0.5f, pixel.second + 0.5f, 0.25f, 2.0f}));
    }
}

TEST(LineRaster, DrawsThePixelsWhoseDiamondsItLeaves) {
    struct Case {
        const char* name;
        std::array<WindowVertex, 2> line;
        double width;
        Pixels expected;
    };
    const Case cases[] = {
        {"to the right", {At(1.5, 2.5), At(5.5, 2.5)}, 1, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        // The first end's pixel is drawn, the second's is not.
        {"to the left", {At(5.5, 2.5), At(1.5, 2.5)}, 1, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {"downward", {At(3.5, 1.5), At(3.5, 4.5)}, 1, {{3, 1}, {3, 2}, {3, 3}}},
        {"diagonal", {At(0.5, 0.5), At(4.5, 4.5)}, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // Steep: y is the major axis. The first end is the right corner of pixel (0, 0)'s diamond, which such a line's
        // diamond holds.
        {"steep", {At(1.0, 0.5), At(2.0, 4.5)}, 1, {{0, 0}, {1, 1}, {1, 2}, {1, 3}}},
        // The first end lies on the lower left edge of pixel (0, 1)'s diamond, which it holds.
        {"between pixel centres", {At(0.2, 1.7), At(3.2, 1.7)}, 1, {{0, 1}, {1, 1}, {2, 1}}},
        // Starting past a pixel's centre inside its diamond draws it; ending past one inside its diamond does not.
        {"from inside a diamond past its centre", {At(2.8, 2.5), At(6.5, 2.5)}, 1, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {"into a diamond past its centre", {At(1.5, 2.5), At(5.8, 2.5)}, 1, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        // Along the top corners of row 3's diamonds, which they leave out, and the bottom ones of row 2's, held.
        {"between two rows", {At(1.5, 3.0), At(4.5, 3.0)}, 1, {{1, 2}, {2, 2}, {3, 2}}},
        {"two pixels wide", {At(1.5, 2.5), At(3.5, 2.5)}, 2, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"cut by the bounds", {At(-3.5, 0.5), At(2.5, 0.5)}, 1, {{0, 0}, {1, 0}}},
        {"of no length", {At(2.5, 2.5), At(2.5, 2.5)}, 1, {}},
        {"within a diamond", {At(2.6, 2.5), At(2.9, 2.5)}, 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelsOf(RasteriseLine(c.line, c.width, kBounds)), c.expected) << c.name;
    }
}

// Against a walk along random lines in steps of a quarter of a subpixel: a pixel is drawn where some step lies in its
// diamond and the second end does not. Pixels whose diamonds the line only grazes, or whose edge the second end lies
// near, are left out, as the walk cannot tell them.
TEST(LineRaster, AgreesWithAWalkAlongTheLine) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> subpixel(0, 16 * 256);
    uint32_t compared = 0;
    for (uint32_t trial = 0; trial < 40; ++trial) {
        const std::array<WindowVertex, 2> line = {At(subpixel(random) / 256.0, subpixel(random) / 256.0),
                                                  At(subpixel(random) / 256.0, subpixel(random) / 256.0)};
        const Pixels drawn = PixelsOf(RasteriseLine(line, 1, kBounds));
        const auto sum = [](double x, double y, int32_t px, int32_t py) {
            return std::fabs(x - (px + 0.5)) + std::fabs(y - (py + 0.5));
        };
        const double length = std::hypot(line[1].x - line[0].x, line[1].y - line[0].y);
        const auto steps = static_cast<uint32_t>(length * 256 * 4) + 1;
        for (int32_t py = 0; py < 16; ++py) {
            for (int32_t px = 0; px < 16; ++px) {
                double least = 2;
                for (uint32_t step = 0; step <= steps; ++step) {
                    const double t = double(step) / steps;
                    least = std::min(least, sum(line[0].x + t * (line[1].x - line[0].x),
                                                line[0].y + t * (line[1].y - line[0].y), px, py));
                }
                const double end = sum(line[1].x, line[1].y, px, py);
                if (std::fabs(least - 0.5) < 1.0 / 256 || std::fabs(end - 0.5) < 1.0 / 256) {
                    continue;
                }
                ++compared;
                EXPECT_EQ(drawn.contains({px, py}), least < 0.5 && end > 0.5)
                    << "(" << px << ", " << py << ") of the line from (" << line[0].x << ", " << line[0].y << ") to ("
                    << line[1].x << ", " << line[1].y << ")";
            }
        }
    }
    EXPECT_GT(compared, 9000u);
}

TEST(LineRaster, AStripDrawsEachPixelOnce) {
    const std::array<WindowVertex, 5> strip = {At(1.3, 1.5), At(7.5, 3.2), At(9.1, 11.4), At(2.5, 13.0), At(1.3, 1.5)};
    std::map<std::pair<int32_t, int32_t>, uint32_t> drawn;
    uint32_t total = 0;
    for (size_t i = 0; i + 1 < strip.size(); ++i) {
        for (const std::pair<int32_t, int32_t>& pixel : PixelsOf(RasteriseLine({strip[i], strip[i + 1]}, 1, kBounds))) {
            ++drawn[pixel];
            ++total;
        }
    }
    for (const auto& [pixel, times] : drawn) {
        EXPECT_EQ(times, 1u) << "(" << pixel.first << ", " << pixel.second << ")";
    }
    // A pixel for each row or column of the segments' major axes that they leave: x from 1.3 to 7.5, y from 3.2 to
    // 11.4, x back from 9.1 to 2.5 and y back from 13 to 1.5.
    EXPECT_EQ(total, 6u + 8u + 6u + 11u);
}

TEST(LineRaster, InterpolatesAtTheProjectionOfEachPixelsCentreOntoTheLine) {
    // From (0.5, 0.5) to (8.5, 4.5), from w 1 to w 4 (1/w from 1 to 0.25), and z from 0 to 1.
    const auto covered = Covered(RasteriseLine({At(0.5, 0.5, 0, 1), At(8.5, 4.5, 1, 0.25)}, 1, kBounds));
    ASSERT_EQ(covered.size(), 8u);
    for (const auto& [pixel, in] : covered) {
        const float t = (pixel.first * 8.0f + pixel.second * 4.0f) / 80.0f;
        const float inverseW = (1 - t) * 1 + t * 0.25f;
        EXPECT_FLOAT_EQ(in.linear[PixelLaneInputs::kCentre][0], t);
        EXPECT_EQ(in.linear[PixelLaneInputs::kCentre][1], 0.0f);
        EXPECT_NEAR(in.perspective[PixelLaneInputs::kCentre][0], t * 0.25f / inverseW, 1e-6);
        EXPECT_NEAR(in.position[2], t, 1e-6);
        EXPECT_NEAR(in.position[3], 1 / inverseW, 1e-5);
    }
    // The part from (4.5, 0.5) of a line from (0.5, 0.5) that clipping cut is weighed over the whole line.
    const std::array<WindowVertex, 2> whole = {At(0.5, 0.5, 0, 1), At(8.5, 0.5, 1, 0.5)};
    const auto part = Covered(RasteriseLine({At(4.5, 0.5, 0.5, 2 / 3.0), At(8.5, 0.5, 1, 0.5)}, 1, kBounds, &whole));
    ASSERT_EQ(part.size(), 4u);
    for (const auto& [pixel, in] : part) {
        EXPECT_FLOAT_EQ(in.linear[PixelLaneInputs::kCentre][0], pixel.first / 8.0f);
        EXPECT_NEAR(in.position[2], pixel.first / 8.0f, 1e-6);
    }
}

// With four samples, a line from (2, 3) to (12, 8), 1.375 pixels wide, covers the samples whose distance from it is
// less than half the width and whose projection onto it lies from its first end up to its second; none lies on an
// edge. Each pixel with a covered sample is drawn, each sample weighed at its own place, and a pixel covered in part
// takes its centroid at the first covered sample in the order, one covered whole at its centre.
TEST(LineRaster, WithSamplesCoversThoseInItsRectangleAndWeighsEachAtItsPlace) {
    SamplePattern pattern{.count = 4, .centroidOrder = {3, 2, 1, 0}};
    constexpr std::array<std::array<int32_t, 2>, 4> kPositions = {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}};
    for (auto& pixel : pattern.offsets) {
        std::copy(kPositions.begin(), kPositions.end(), pixel.begin());
    }
    const std::vector<RasterQuad> quads =
        RasteriseLineSamples({At(2, 3, 0, 1), At(12, 8, 1, 0.5)}, 1.375, kBounds, pattern);
    const double length = std::sqrt(125.0);
    std::map<std::pair<int32_t, int32_t>, uint32_t> expected;
    const auto parameterAt = [](double x, double y) { return ((x - 2) * 10 + (y - 3) * 5) / 125; };
    for (int32_t py = 0; py < 16; ++py) {
        for (int32_t px = 0; px < 16; ++px) {
            for (uint32_t s = 0; s < 4; ++s) {
                const double x = px + 0.5 + kPositions[s][0] / 16.0;
                const double y = py + 0.5 + kPositions[s][1] / 16.0;
                const double t = parameterAt(x, y);
                const double distance = std::fabs(10 * (y - 3) - 5 * (x - 2)) / length;
                if (distance < 0.6875 && t >= 0 && t < 1) {
                    expected[{px, py}] |= 1u << s;
                }
            }
        }
    }
    std::map<std::pair<int32_t, int32_t>, uint32_t> covered;
    uint32_t partly = 0;
    for (const RasterQuad& quad : quads) {
        ASSERT_EQ(quad.samples.size(), 16u);
        ASSERT_EQ(quad.centroids.size(), 4u);
        for (uint32_t p = 0; p < 4; ++p) {
            const int32_t px = quad.x + static_cast<int32_t>(p % 2);
            const int32_t py = quad.y + static_cast<int32_t>(p / 2);
            const uint32_t mask = quad.pixels[p].coverage;
            EXPECT_EQ(TestBit(quad.coverage, p), mask != 0);
            if (mask == 0) {
                continue;
            }
            covered[{px, py}] = mask;
            for (uint32_t s = 0; s < 4; ++s) {
                const SampleBarycentrics& at = quad.samples[p * 4 + s];
                const double x = px + 0.5 + kPositions[s][0] / 16.0;
                const double y = py + 0.5 + kPositions[s][1] / 16.0;
                EXPECT_EQ(at.place, (std::array{float(x), float(y)}));
                EXPECT_NEAR(at.linear[0], parameterAt(x, y), 1e-6);
                EXPECT_NEAR(at.depth, parameterAt(x, y), 1e-6);
            }
            const bool whole = mask == 0xF;
            partly += !whole;
            uint32_t first = 3;
            while (!TestBit(mask, first)) {
                --first;
            }
            const std::array<float, 2> centroid =
                whole ? std::array{float(px) + 0.5f, float(py) + 0.5f} : quad.samples[p * 4 + first].place;
            EXPECT_EQ(quad.centroids[p].place, centroid) << px << ", " << py;
        }
    }
    EXPECT_EQ(covered, expected);
    EXPECT_GT(partly, 10u);
    EXPECT_GT(covered.size(), 20u);
}

ClipVertex Clip(float x, float z, float w, float parameter) {
    return {.position = {x, 0, z, w}, .parameters = {{std::bit_cast<uint32_t>(parameter), 0, 0, 0}}};
}

TEST(LineClipping, CutsTheLineToThePartInFrontOfTheEyeAndWithinTheDepthRange) {
    // Behind the eye at the first end: cut where w reaches 0, a quarter of the way.
    const auto cut = ClipLine({Clip(0, 0.1f, -1, 0), Clip(1, 0.5f, 3, 8)}, false);
    ASSERT_TRUE(cut);
    EXPECT_NEAR((*cut)[0].position[3], 0, 1e-5);
    EXPECT_NEAR(std::bit_cast<float>((*cut)[0].parameters[0][0]), 2, 1e-5);
    EXPECT_EQ((*cut)[1].position, Clip(1, 0.5f, 3, 8).position);

    // Past the far plane at the second end: kept up to z == w when depth clipping is on, whole when it is off.
    const std::array<ClipVertex, 2> far = {Clip(0, 0.5f, 1, 0), Clip(0, 1.5f, 1, 1)};
    const auto clipped = ClipLine(far, true);
    ASSERT_TRUE(clipped);
    EXPECT_NEAR((*clipped)[1].position[2], 1, 1e-6);
    EXPECT_NEAR(std::bit_cast<float>((*clipped)[1].parameters[0][0]), 0.5f, 1e-6);
    EXPECT_EQ((*ClipLine(far, false))[1].position[2], 1.5f);

    EXPECT_FALSE(ClipLine({Clip(0, 0.5f, -1, 0), Clip(1, 0.5f, -2, 0)}, false));
    EXPECT_FALSE(ClipLine({Clip(0, -0.5f, 1, 0), Clip(1, -0.1f, 1, 0)}, true));
    EXPECT_TRUE(PointSurvivesClipping(Clip(0, -0.5f, 1, 0), false));
    EXPECT_FALSE(PointSurvivesClipping(Clip(0, -0.5f, 1, 0), true));
    EXPECT_FALSE(PointSurvivesClipping(Clip(0, 0.5f, -1, 0), false));
}

// Of the distances of a vertex: which the mask enables; those it leaves out are never planes.
ClipVertex WithDistance(ClipVertex vertex, uint32_t distance, float value) {
    vertex.distances[distance] = value;
    vertex.distances[(distance + 1) % kDistanceCount] = -1;
    return vertex;
}

// An enabled clip distance cuts a primitive where it is 0, interpolating the parameters and the distances at the new
// ends; a primitive that one is negative at each vertex of is gone, and so is a point it is negative at. A cull
// distance drops a primitive only where it is negative at each vertex.
TEST(DistanceClipping, ClipDistancesCutPrimitivesAndCullDistancesDropThem) {
    const uint32_t distance = 5;
    const uint32_t enabled = 1u << distance;
    const std::array<ClipVertex, 2> line = {WithDistance(Clip(0, 0.5f, 1, 0), distance, -1),
                                            WithDistance(Clip(1, 0.5f, 1, 8), distance, 3)};
    const auto cut = ClipLine(line, true, enabled);
    ASSERT_TRUE(cut);
    EXPECT_NEAR((*cut)[0].position[0], 0.25f, 1e-6);
    EXPECT_NEAR(std::bit_cast<float>((*cut)[0].parameters[0][0]), 2, 1e-5);
    EXPECT_NEAR((*cut)[0].distances[distance], 0, 1e-6);
    EXPECT_EQ((*ClipLine(line, true, 0))[0].position, line[0].position);
    EXPECT_FALSE(
        ClipLine({WithDistance(line[0], distance, -1), WithDistance(line[1], distance, -0.5f)}, true, enabled));

    // The corner where the distance is negative is cut off: a quadrilateral is left, whose new corners lie where
    // the distance reaches 0 along the two edges from it.
    const std::array<ClipVertex, 3> triangle = {WithDistance(Clip(0, 0.5f, 1, 0), distance, -1),
                                                WithDistance(Clip(1, 0.5f, 1, 4), distance, 1),
                                                WithDistance(Clip(0, 0.5f, 2, 8), distance, 3)};
    const std::vector<ClipVertex> polygon = ClipTriangle(triangle, true, enabled);
    ASSERT_EQ(polygon.size(), 4u);
    EXPECT_NEAR(polygon[0].position[0], 0.5f, 1e-6);
    EXPECT_NEAR(polygon[3].position[3], 1.25f, 1e-6);
    EXPECT_NEAR(polygon[3].weights[2], 0.25f, 1e-6);
    EXPECT_EQ(ClipTriangle(triangle, true, 0).size(), 3u);

    EXPECT_FALSE(PointSurvivesClipping(triangle[0], true, enabled));
    EXPECT_TRUE(PointSurvivesClipping(triangle[0], true, 0));
    EXPECT_TRUE(PointSurvivesClipping(triangle[1], true, enabled));

    EXPECT_FALSE(CullDistancesCull(triangle, enabled));
    const std::array<ClipVertex, 3> culled = {WithDistance(triangle[0], distance, -1),
                                              WithDistance(triangle[1], distance, -0.5f),
                                              WithDistance(triangle[2], distance, -2)};
    EXPECT_TRUE(CullDistancesCull(culled, enabled));
    EXPECT_FALSE(CullDistancesCull(culled, 1u << (distance + 2)));
    const std::array<ClipVertex, 3> touching = {culled[0], WithDistance(culled[1], distance, 0), culled[2]};
    EXPECT_FALSE(CullDistancesCull(touching, enabled));
}

// A triangle that the near depth plane cuts: each pixel of the fan that is left, once reweighed, has the barycentrics
// of the whole triangle at its centre, over the screen and corrected for perspective, as the projected triangle gives
// them, within what snapping its corners to subpixels moves them.
TEST(TriangleClipping, APixelOfACutTriangleIsWeighedOverTheWholeTriangle) {
    const std::array<ClipVertex, 3> triangle = {ClipVertex{.position = {-0.5f, 0.5f, -0.5f, 1}},
                                                ClipVertex{.position = {1.6f, 1.2f, 1.0f, 2}},
                                                ClipVertex{.position = {-0.3f, -1.2f, 0.6f, 1.5f}}};
    const auto window = [](const ClipVertex& v) {
        return At(v.position[0] / v.position[3] * 8 + 8, 8 - v.position[1] / v.position[3] * 8,
                  v.position[2] / v.position[3], 1 / v.position[3]);
    };
    const std::vector<ClipVertex> polygon = ClipTriangle(triangle, true);
    ASSERT_EQ(polygon.size(), 4u);
    std::array<WindowVertex, 3> whole;
    std::array<double, 3> w;
    for (uint32_t k = 0; k < 3; ++k) {
        whole[k] = window(triangle[k]);
        w[k] = triangle[k].position[3];
    }
    const auto edge = [](const WindowVertex& a, const WindowVertex& b, double x, double y) {
        return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    };
    const double area = edge(whole[0], whole[1], whole[2].x, whole[2].y);
    size_t pixels = 0;
    for (size_t k = 1; k + 1 < polygon.size(); ++k) {
        const std::array<const ClipVertex*, 3> corners{&polygon[0], &polygon[k], &polygon[k + 1]};
        RasterTriangle raster =
            RasteriseTriangle({window(*corners[0]), window(*corners[1]), window(*corners[2])}, kBounds);
        ReweighOverTriangle(raster.quads, corners, w);
        for (const auto& [pixel, in] : Covered(raster.quads)) {
            const double x = pixel.first + 0.5;
            const double y = pixel.second + 0.5;
            const std::array<double, 3> linear = {edge(whole[1], whole[2], x, y) / area,
                                                  edge(whole[2], whole[0], x, y) / area,
                                                  edge(whole[0], whole[1], x, y) / area};
            double inverseW = 0;
            for (uint32_t v = 0; v < 3; ++v) {
                inverseW += linear[v] / w[v];
            }
            for (uint32_t v = 1; v < 3; ++v) {
                EXPECT_NEAR(in.linear[PixelLaneInputs::kCentre][v - 1], linear[v], 2e-3) << x << ", " << y;
                EXPECT_NEAR(in.perspective[PixelLaneInputs::kCentre][v - 1], linear[v] / w[v] / inverseW, 2e-3)
                    << x << ", " << y;
            }
            ++pixels;
        }
    }
    EXPECT_GT(pixels, 20u);
}

}  // namespace
}  // namespace yub::sim

namespace yub::sim {
namespace {

// Direct3D's standard positions of four samples at the pixels of even x, mirrored in x at those of odd x.
SamplePattern FourSamples() {
    constexpr std::array<std::array<int32_t, 2>, 4> kStandard = {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}};
    SamplePattern pattern{.count = 4};
    for (uint32_t place = 0; place < 4; ++place) {
        for (uint32_t s = 0; s < 4; ++s) {
            pattern.offsets[place][s] = {place % 2 == 0 ? kStandard[s][0] : -kStandard[s][0], kStandard[s][1]};
        }
    }
    pattern.centroidOrder = {3, 2, 1, 0};
    return pattern;
}

// Of each pixel with a covered sample: its coverage mask, its centroid's and its samples' linear barycentrics.
struct CoveredPixel {
    uint32_t mask = 0;
    PixelLaneInputs::Barycentrics centroid{};
    std::vector<PixelLaneInputs::Barycentrics> samples;
};

std::map<std::pair<int32_t, int32_t>, CoveredPixel> Samples(const RasterTriangle& raster, uint32_t count) {
    std::map<std::pair<int32_t, int32_t>, CoveredPixel> covered;
    for (const RasterQuad& quad : raster.quads) {
        EXPECT_EQ(quad.samples.size(), count > 1 ? 4 * count : 0);
        for (uint32_t p = 0; p < 4; ++p) {
            const PixelLaneInputs& in = quad.pixels[p];
            EXPECT_EQ(in.coverage != 0, ((quad.coverage >> p) & 1) != 0);
            if (in.coverage == 0) {
                continue;
            }
            CoveredPixel& pixel = covered[{quad.x + static_cast<int32_t>(p % 2), quad.y + static_cast<int32_t>(p / 2)}];
            pixel.mask = in.coverage;
            pixel.centroid = in.linear[PixelLaneInputs::kCentroid];
            for (uint32_t s = 0; s < count && count > 1; ++s) {
                pixel.samples.push_back(quad.samples[p * count + s].linear);
            }
        }
    }
    return covered;
}

// A vertical edge through the centres of the pixels of column 2 (the triangle's right edge) and one of column 5 (its
// left edge, of another triangle): a sample covers its pixel by the top-left rule at its own position, so that at one
// sample the centres of column 2 are left out and those of column 5 drawn, and at four the samples left of the first
// edge and right of the second; each pixel's place in its 2 x 2 block picks its positions, and a partly covered
// pixel's centroid is its first covered sample in the centroid order.
TEST(TriangleRaster, CoversEachSampleAtItsOwnPosition) {
    const RasterTriangle right = RasteriseTriangle({At(2.5, -10), At(2.5, 30), At(-30, 5)}, kBounds);
    const RasterTriangle left = RasteriseTriangle({At(5.5, -10), At(40, 5), At(5.5, 30)}, kBounds);
    for (int32_t y = 0; y < 16; ++y) {
        EXPECT_EQ(Samples(right, 1).count({2, y}), 0u) << y;
        EXPECT_EQ(Samples(right, 1).at({1, y}).mask, 1u) << y;
        EXPECT_EQ(Samples(left, 1).at({5, y}).mask, 1u) << y;
        EXPECT_EQ(Samples(left, 1).count({4, y}), 0u) << y;
    }

    const SamplePattern pattern = FourSamples();
    const RasterTriangle rightAtSamples = RasteriseTriangle({At(2.5, -10), At(2.5, 30), At(-30, 5)}, kBounds, pattern);
    const RasterTriangle leftAtSamples = RasteriseTriangle({At(5.5, -10), At(40, 5), At(5.5, 30)}, kBounds, pattern);
    const auto ofRight = Samples(rightAtSamples, 4);
    const auto ofLeft = Samples(leftAtSamples, 4);
    for (int32_t y = 0; y < 16; ++y) {
        // Column 2 takes the standard positions: samples 0 and 2 lie left of the centre. Column 5 mirrors them.
        EXPECT_EQ(ofRight.at({2, y}).mask, 0b0101u) << y;
        EXPECT_EQ(ofRight.at({1, y}).mask, 0b1111u) << y;
        EXPECT_EQ(ofRight.count({3, y}), 0u) << y;
        EXPECT_EQ(ofLeft.at({5, y}).mask, 0b0101u) << y;
        EXPECT_EQ(ofLeft.at({6, y}).mask, 0b1111u) << y;
        EXPECT_EQ(ofLeft.count({4, y}), 0u) << y;
        EXPECT_EQ(ofRight.at({2, y}).centroid, ofRight.at({2, y}).samples[2]) << y;
        EXPECT_EQ(ofRight.at({1, y}).centroid, Samples(right, 1).at({1, y}).centroid) << y;
    }
    // The barycentrics at a sample are those of the triangle's plane at its position: over the whole screen, each
    // moves linearly, so the weights at sample s of a pixel differ from those at the centre by the offset times the
    // gradient. The first triangle's third vertex weighs (2.5 - x) / 32.5.
    for (uint32_t s = 0; s < 4; ++s) {
        const double x = 2.5 + pattern.offsets[0][s][0] / 16.0;
        EXPECT_NEAR(ofRight.at({2, 4}).samples[s][1], (2.5 - x) / 32.5, 1e-6) << s;
    }
}

// The depth of a plane through three window vertices at (x, y), by their weights there.
double PlaneDepth(const std::array<WindowVertex, 3>& v, double x, double y) {
    const auto edge = [](const WindowVertex& a, const WindowVertex& b, double px, double py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    };
    const double area = edge(v[0], v[1], v[2].x, v[2].y);
    return (edge(v[1], v[2], x, y) * v[0].z + edge(v[2], v[0], x, y) * v[1].z + edge(v[0], v[1], x, y) * v[2].z) / area;
}

// Two triangles of other slopes meet along x = 2.5, through the centres of column 2: at four samples, samples 0 and 2
// of that column are the left one's, 1 and 3 the right one's. Written sample by sample into a depth target of four
// samples, each sample keeps the depth of the triangle that covers it, at its own position, and the right triangle,
// drawn second, does not overwrite the left one's samples.
TEST(TriangleRaster, GivesEachSampleTheDepthAtItsOwnPosition) {
    const std::array<WindowVertex, 3> left = {At(2.5, -10, 0.2), At(2.5, 30, 0.6), At(-30, 5, 0.9)};
    const std::array<WindowVertex, 3> right = {At(2.5, -10, 0.7), At(40, 5, 0.1), At(2.5, 30, 0.3)};
    const SamplePattern pattern = FourSamples();
    GpuMemory memory;
    constexpr uint32_t kSide = 16;
    const uint64_t base = memory.Allocate(uint64_t{4} * 4 * kSide * kSide);
    // The target keeps its layout, which the layouts own.
    const ImageLayouts layouts = DefaultImageLayouts();
    DepthTarget target(memory, layouts,
                       {.readAddress = base, .writeAddress = base, .pitch = kSide, .height = kSide, .samples = 4});
    for (const auto& triangle : {left, right}) {
        for (const RasterQuad& quad : RasteriseTriangle(triangle, kBounds, pattern).quads) {
            ASSERT_EQ(quad.samples.size(), 16u);
            for (uint32_t p = 0; p < 4; ++p) {
                for (uint32_t s = 0; s < 4; ++s) {
                    if (TestBit(quad.pixels[p].coverage, s)) {
                        target.Write(static_cast<uint32_t>(quad.x) + p % 2, static_cast<uint32_t>(quad.y) + p / 2,
                                     quad.samples[p * 4 + s].depth, s);
                    }
                }
            }
        }
    }
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 1; x < 4; ++x) {
            for (uint32_t s = 0; s < 4; ++s) {
                const std::array<int32_t, 2>& offset = pattern.offsets[(x & 1) + 2 * (y & 1)][s];
                const double sx = x + 0.5 + offset[0] / 16.0;
                const double sy = y + 0.5 + offset[1] / 16.0;
                const double expected = PlaneDepth(sx < 2.5 ? left : right, sx, sy);
                EXPECT_NEAR(target.Read(x, y, s), expected, 1e-6) << x << ", " << y << " sample " << s;
            }
        }
    }
    // The two planes differ along the edge, so the samples of one pixel hold the two triangles' depths.
    EXPECT_GT(std::abs(target.Read(2, 4, 0) - target.Read(2, 4, 1)), 0.1);
}

// A point of one pixel at a pixel corner: its square covers the centre of the pixel above and left of the corner alone,
// and at Direct3D's four standard positions one sample of each of the four pixels about the corner, each at the
// point's depth and w, at the sample's own place.
TEST(PointRaster, CoversEachSampleInItsSquare) {
    EXPECT_EQ(PixelsOf(RasterisePoint(At(4.0, 4.0), {1, 1}, kBounds)), (Pixels{{3, 3}}));
    SamplePattern pattern{.count = 4};
    for (auto& place : pattern.offsets) {
        place[0] = {-2, -6};
        place[1] = {6, -2};
        place[2] = {-6, 2};
        place[3] = {2, 6};
    }
    std::map<std::pair<int32_t, int32_t>, uint32_t> masks;
    for (const RasterQuad& quad : RasterisePoint(At(4.0, 4.0, 0.25, 0.5), {1, 1}, kBounds, pattern)) {
        ASSERT_EQ(quad.samples.size(), 16u);
        for (uint32_t p = 0; p < 4; ++p) {
            const int32_t px = quad.x + static_cast<int32_t>(p % 2);
            const int32_t py = quad.y + static_cast<int32_t>(p / 2);
            for (uint32_t s = 0; s < 4; ++s) {
                const SampleBarycentrics& sample = quad.samples[p * 4 + s];
                EXPECT_EQ(sample.depth, 0.25f) << "each sample takes the point's depth";
                EXPECT_EQ(sample.w, 2.0f) << "each sample takes the point's w";
                const std::array<float, 2> place{float(px) + 0.5f + float(pattern.offsets[p][s][0]) / 16,
                                                 float(py) + 0.5f + float(pattern.offsets[p][s][1]) / 16};
                EXPECT_EQ(sample.place, place) << "pixel (" << px << ", " << py << ") sample " << s;
            }
        }
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(quad.pixels[p].coverage != 0, ((quad.coverage >> p) & 1) != 0);
            if (quad.pixels[p].coverage != 0) {
                masks[{quad.x + static_cast<int32_t>(p % 2), quad.y + static_cast<int32_t>(p / 2)}] =
                    quad.pixels[p].coverage;
            }
        }
    }
    const std::map<std::pair<int32_t, int32_t>, uint32_t> expected = {
        {{3, 3}, 0b1000}, {{4, 3}, 0b0100}, {{3, 4}, 0b0010}, {{4, 4}, 0b0001}};
    EXPECT_EQ(masks, expected);
}

// The centroid of a point's pixel, as of a triangle's: the first covered sample in the pattern's centroid order where
// the square covers the pixel in part, and the centre where it covers all of it. A square of 1.5 pixels about a pixel
// corner covers samples 1 and 3 of the pixel above and left of it, of which the order below tries 3 first; one of 3
// pixels covers the four pixels about the corner whole.
TEST(PointRaster, TakesItsCentroidAtTheFirstCoveredSampleInTheCentroidOrder) {
    SamplePattern pattern{.count = 4, .centroidOrder = {3, 2, 1, 0}};
    for (auto& place : pattern.offsets) {
        place[0] = {-2, -6};
        place[1] = {6, -2};
        place[2] = {-6, 2};
        place[3] = {2, 6};
    }
    const auto centroidOf = [&](double size, int32_t x,
                                int32_t y) -> std::optional<std::pair<uint32_t, SampleBarycentrics>> {
        for (const RasterQuad& quad : RasterisePoint(At(4.0, 4.0, 0.25, 0.5), {size, size}, kBounds, pattern)) {
            const uint32_t p = static_cast<uint32_t>((x - quad.x) + 2 * (y - quad.y));
            if (x - quad.x < 2 && y - quad.y < 2 && x >= quad.x && y >= quad.y) {
                EXPECT_EQ(quad.centroids.size(), 4u);
                return std::pair{quad.pixels[p].coverage, quad.centroids.at(p)};
            }
        }
        return std::nullopt;
    };
    const auto partly = centroidOf(1.5, 3, 3);
    ASSERT_TRUE(partly);
    EXPECT_EQ(partly->first, 0b1010u);
    EXPECT_EQ(partly->second.place, (std::array{3.5f + 2.0f / 16, 3.5f + 6.0f / 16}));
    EXPECT_EQ(partly->second.depth, 0.25f);
    EXPECT_EQ(partly->second.w, 2.0f);
    const auto whole = centroidOf(3, 4, 4);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, 0b1111u);
    EXPECT_EQ(whole->second.place, (std::array{4.5f, 4.5f}));
}

}  // namespace
}  // namespace yub::sim

namespace yub::sim {
namespace {

// The triangle of APixelOfACutTriangleIsWeighedOverTheWholeTriangle at four samples, cut by the near depth plane into
// a polygon that two triangles make up: drawn as one primitive, each pixel appears once, and one that the diagonal
// between them crosses covers the samples of both, its centroid at the centre when they make all four, else at the
// first of them in the centroid order, with the barycentrics and position there.
TEST(TriangleClipping, ACutTrianglesPixelTakesItsCentroidOverThePolygon) {
    const std::array<ClipVertex, 3> triangle = {ClipVertex{.position = {-0.5f, 0.5f, -0.5f, 1}},
                                                ClipVertex{.position = {1.6f, 1.2f, 1.0f, 2}},
                                                ClipVertex{.position = {-0.3f, -1.2f, 0.6f, 1.5f}}};
    const std::vector<ClipVertex> polygon = ClipTriangle(triangle, true);
    ASSERT_EQ(polygon.size(), 4u);
    std::vector<WindowVertex> window;
    for (const ClipVertex& v : polygon) {
        window.push_back(At(v.position[0] / v.position[3] * 8 + 8, 8 - v.position[1] / v.position[3] * 8,
                            v.position[2] / v.position[3], 1 / v.position[3]));
    }
    const SamplePattern pattern = FourSamples();
    const RasterTriangle raster = RasteriseCutTriangle(triangle, polygon, window, kBounds, pattern);
    // Of each pixel, the samples that either triangle of the fan covers.
    std::map<std::pair<int32_t, int32_t>, uint32_t> fan;
    uint32_t shared = 0;
    for (size_t k = 1; k + 1 < polygon.size(); ++k) {
        for (const auto& [pixel, covered] :
             Samples(RasteriseTriangle({window[0], window[k], window[k + 1]}, kBounds, pattern), 4)) {
            shared += fan.contains(pixel);
            fan[pixel] |= covered.mask;
        }
    }
    const auto joined = Samples(raster, 4);
    std::set<std::pair<int32_t, int32_t>> seen;
    uint32_t whole = 0;
    uint32_t part = 0;
    for (const RasterQuad& quad : raster.quads) {
        for (uint32_t p = 0; p < 4; ++p) {
            const PixelLaneInputs& in = quad.pixels[p];
            if (in.coverage == 0) {
                continue;
            }
            const std::pair<int32_t, int32_t> pixel{quad.x + static_cast<int32_t>(p % 2),
                                                    quad.y + static_cast<int32_t>(p / 2)};
            EXPECT_TRUE(seen.insert(pixel).second) << "a pixel in two quads";
            EXPECT_EQ(in.coverage, fan.at(pixel)) << pixel.first << ", " << pixel.second;
            const SampleBarycentrics& centroid = quad.centroids[p];
            if (in.coverage == 0xF) {
                EXPECT_EQ(in.linear[PixelLaneInputs::kCentroid], in.linear[PixelLaneInputs::kCentre]);
                EXPECT_EQ(centroid.place[0], in.position[0]);
                whole += 1;
                continue;
            }
            const uint32_t first =
                *std::ranges::find_if(pattern.centroidOrder, [&](uint32_t s) { return TestBit(in.coverage, s); });
            EXPECT_EQ(in.linear[PixelLaneInputs::kCentroid], joined.at(pixel).samples[first]);
            EXPECT_EQ(centroid.place, quad.samples[p * 4 + first].place);
            EXPECT_EQ(centroid.depth, quad.samples[p * 4 + first].depth);
            part += 1;
        }
    }
    EXPECT_EQ(seen.size(), fan.size());
    EXPECT_GT(shared, 4u);
    EXPECT_GT(whole, 10u);
    EXPECT_GT(part, 10u);
}

}  // namespace
}  // namespace yub::sim
