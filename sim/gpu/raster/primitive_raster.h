#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/gpu/raster/triangle_raster.h"

// From clip space to the pixels that a point or a line covers.

namespace yub::sim {

// A point, a line or a triangle as primitive assembly leaves it: its first `vertexCount` vertices, in the order that
// gives a triangle its winding. The first is the provoking vertex.
struct ClipPrimitive {
    uint32_t vertexCount = 3;
    std::array<ClipVertex, 3> vertices{};
};

// A point survives when it lies in front of the eye and, unless `depthClip` is off, within 0 <= z <= w.
bool PointSurvivesClipping(const ClipVertex& point, bool depthClip);

// Cuts a line to the part in front of the eye and, unless `depthClip` is off, to 0 <= z <= w, interpolating the
// parameters of a new end as floats. Nothing when no part is left.
std::optional<std::array<ClipVertex, 2>> ClipLine(const std::array<ClipVertex, 2>& line, bool depthClip);

// The size of a point in pixels.
struct PointSize {
    double width = 1;
    double height = 1;
};

// Covers the samples of `pattern` (at one sample, the pixel centres) that lie in the rectangle of `size` centred on the
// point, its left and top edges included and its right and bottom edges not, with the point snapped to kSubpixels of a
// pixel; a pixel is drawn where it has a covered sample, its coverage the covered samples. Every pixel takes the
// point's attributes: both barycentrics are 0, so that vertex 0 of the primitive gives them.
std::vector<RasterQuad> RasterisePoint(const WindowVertex& point, PointSize size, const PixelRect& bounds,
                                       const SamplePattern& pattern = {});

// Covers the pixels of a line of `width` pixels from `from` to `to`, with the ends snapped to kSubpixels of a pixel.
// Along the major axis, the one that the line crosses faster, a column is drawn when its centre lies in the half-open
// span from the first end to the second: a strip draws the column of a shared end once, with the segment that starts
// there. In each drawn column the line covers the pixels whose centres lie within half the width of where it crosses
// the column's centre, below included and above not; at width 1 that is exactly one pixel. Barycentric i is the
// line's parameter at the column's centre (linear, and corrected for perspective), j is 0: vertex 1 of the primitive
// is the second end, and vertex 2 is not weighed. A line whose ends snap to one place covers nothing.
std::vector<RasterQuad> RasteriseLine(const std::array<WindowVertex, 2>& line, double width, const PixelRect& bounds);

}  // namespace yub::sim
