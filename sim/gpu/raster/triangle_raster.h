#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/gpu/wave_launch.h"

// From clip space to the pixels that a triangle covers.

namespace yub::sim {

inline constexpr uint32_t kDistanceCount = 8;

// A vertex as the vertex stage leaves it: its position in clip space and the channels of its parameter exports.
struct ClipVertex {
    std::array<float, 4> position{};
    std::vector<std::array<uint32_t, 4>> parameters;  // By parameter slot.
    // In pixels: x of the second position vector, when the vertex stage exports one.
    float pointSize = 1;
    // Of a vertex of a clipped triangle: its weights over the triangle's vertices in clip space (1 for its own
    // vertex at a corner of the triangle, and along an edge those of the edge's ends).
    std::array<float, 3> weights{};
    // The eight clip and cull distances, by their bits in the clip control word, where the stage exports them.
    std::array<float, kDistanceCount> distances{};
    // Of the second position vector, where the stage exports them: the slice of the colour targets and the viewport
    // that the primitive whose provoking vertex this is goes to.
    uint32_t renderTargetIndex = 0;
    uint32_t viewportIndex = 0;
};

// A point in front of the eye has at least this w, so that the division by it stays finite.
inline constexpr float kNearestW = 1e-6f;

// The vertex at `t` along the way from `a` to `b`, its parameters interpolated as floats.
ClipVertex ClipVertexBetween(const ClipVertex& a, const ClipVertex& b, float t);

// Cuts a triangle to the part in front of the eye (w above 0), unless `depthClip` is off to 0 <= z <= w, and to where
// each distance of `clipDistances` (a bit for each) is not negative. The parameters and distances of a new vertex are
// interpolated as floats along its edge, and so are its weights over the triangle's vertices. The result is a convex
// polygon, empty when nothing is left, in the order of the triangle.
std::vector<ClipVertex> ClipTriangle(const std::array<ClipVertex, 3>& triangle, bool depthClip,
                                     uint32_t clipDistances = 0);

// Whether a cull distance of `cullDistances` (a bit for each) is negative at each of `vertices`.
bool CullDistancesCull(std::span<const ClipVertex> vertices, uint32_t cullDistances);

// Pixels [left, right) by [top, bottom).
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool Empty() const { return left >= right || top >= bottom; }
    PixelRect Intersect(const PixelRect& other) const;
};

// A vertex in window coordinates: x and y in pixels, y downward, and z after the viewport transform.
struct WindowVertex {
    double x = 0;
    double y = 0;
    double z = 0;
    double inverseW = 1;
};

inline constexpr uint32_t kMostSamples = 16;

// Where the samples of a pixel lie: for each pixel of a 2 by 2 block at even coordinates, in the order of a quad, the
// offset of each sample from the pixel's centre in sixteenths of a pixel, x then y (y downward). The centroid tries the
// samples of a partly covered pixel in `centroidOrder`. A pattern of one sample has it at the centre.
struct SamplePattern {
    uint32_t count = 1;
    std::array<std::array<std::array<int32_t, 2>, kMostSamples>, 4> offsets{};
    std::array<uint32_t, kMostSamples> centroidOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

// The sample at which a pixel whose covered samples are `covered` takes its centroid: the first covered one in the
// pattern's centroid order, or none, for the centre, when it covers every sample or none.
std::optional<uint32_t> CentroidSample(uint32_t covered, uint32_t count, const SamplePattern& pattern);

// The barycentrics of a pixel at one of its samples, and the depth that the triangle has there.
struct SampleBarycentrics {
    PixelLaneInputs::Barycentrics perspective{};
    PixelLaneInputs::Barycentrics linear{};
    float depth = 0;
    // The sample's window position x and y, and the w of the position in clip space there.
    std::array<float, 2> place{};
    float w = 0;
};

// A 2 by 2 block of pixels at even coordinates, in the order of a wave's quad: upper left, upper right, lower left,
// lower right. The pixels that the triangle does not cover only help their neighbours to derivatives.
struct RasterQuad {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t coverage = 0;  // Bit p for pixel p.
    // A pixel's coverage holds a bit for each sample that the primitive covers.
    std::array<PixelLaneInputs, 4> pixels{};
    // Of a pattern of more than one sample: the barycentrics of pixel p at sample s in entry p * count + s.
    std::vector<SampleBarycentrics> samples;
    // Of a triangle: pixel p's barycentrics, place, depth and w at its centroid.
    std::vector<SampleBarycentrics> centroids;
};

struct RasterTriangle {
    // As seen on the screen, with y downward.
    bool clockwise = false;
    // By rows of quads from the top, each from the left.
    std::vector<RasterQuad> quads;
};

// Covers the samples of `pattern` that lie inside the triangle, or on a top or left edge of it, with the vertices
// snapped to kSubpixels of a pixel; a pixel is drawn where it has a covered sample. Each pixel gets its barycentrics,
// linear and corrected for perspective, at its centre, at its centroid (the centre when every sample is covered, else
// the first covered sample in the centroid order) and, with more than one sample, at each sample with the depth there,
// and its position at its centre, and its place, depth and w at its centroid; those of the pixels that only help are
// extrapolated. A triangle without area covers
// nothing.
RasterTriangle RasteriseTriangle(const std::array<WindowVertex, 3>& vertices, const PixelRect& bounds,
                                 const SamplePattern& pattern = {});

// Gives the pixels of `quads`, which RasteriseTriangle made of a part of `triangle` that clipping left with the corners
// `corners`, their barycentrics over the whole triangle in place of those over the corners; `w` is that of each of the
// triangle's vertices. With every vertex in front of the eye, their inputs are interpolated as if the triangle were not
// clipped. Behind the eye the screen has no place for a vertex to weigh: the barycentrics over the screen then weigh
// the triangle's vertices as the corners do, so that an input without perspective takes the values along the corners'
// edges that clipping made.
void ReweighOverTriangle(std::span<RasterQuad> quads, const std::array<const ClipVertex*, 3>& corners,
                         const std::array<double, 3>& w);

// Rasterises `polygon`, what ClipTriangle left of `triangle`, with its corners at `window` on the screen, as one
// primitive: each pixel is drawn once, covering each sample that a triangle of the polygon's fan covers, with its
// barycentrics over the whole triangle (ReweighOverTriangle) and its centroid over all of its covered samples. The
// polygon's turn on the screen gives it its face.
RasterTriangle RasteriseCutTriangle(const std::array<ClipVertex, 3>& triangle, std::span<const ClipVertex> polygon,
                                    std::span<const WindowVertex> window, const PixelRect& bounds,
                                    const SamplePattern& pattern = {});

inline constexpr int32_t kSubpixels = 256;

// A window coordinate in kSubpixels of a pixel, rounded to the nearest; one too far out to take faults.
int64_t SnapToSubpixels(double coordinate);

}  // namespace yub::sim
