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

// A point survives when it lies in front of the eye, unless `depthClip` is off within 0 <= z <= w, and where no
// distance of `clipDistances` (a bit for each) is negative.
bool PointSurvivesClipping(const ClipVertex& point, bool depthClip, uint32_t clipDistances = 0);

// Cuts a line to the part in front of the eye, unless `depthClip` is off to 0 <= z <= w, and to where each distance
// of `clipDistances` is not negative, interpolating the parameters and distances of a new end as floats. Nothing when
// no part is left.
std::optional<std::array<ClipVertex, 2>> ClipLine(const std::array<ClipVertex, 2>& line, bool depthClip,
                                                  uint32_t clipDistances = 0);

// The size of a point in pixels.
struct PointSize {
    double width = 1;
    double height = 1;
};

// Covers the samples of `pattern` (at one sample, the pixel centres) that lie in the rectangle of `size` centred on the
// point, its left and top edges included and its right and bottom edges not, with the point snapped to kSubpixels of a
// pixel; a pixel is drawn where it has a covered sample, its coverage the covered samples. Every pixel takes the
// point's attributes: both barycentrics are 0, so that vertex 0 of the primitive gives them. With more than one sample,
// each sample has its window place with the point's depth and w, and each pixel its centroid's: the first covered
// sample in the pattern's centroid order where the square covers the pixel in part, else its centre.
std::vector<RasterQuad> RasterisePoint(const WindowVertex& point, PointSize size, const PixelRect& bounds,
                                       const SamplePattern& pattern = {});

// Covers the pixels of a line of `width` pixels from `from` to `to`, with the ends snapped to kSubpixels of a pixel.
// A line of one pixel is aliased: it covers each pixel whose diamond it leaves on its way from the first end to the
// second, the diamond being the points within half a pixel of the centre in the sum of the distances along x and y,
// with its lower edges and bottom corner (of a line that runs faster along y than along x, its right corner too). So a
// pixel where it starts is drawn, one where it ends is not, and a strip draws the pixel of a shared end once. A wider
// line covers, in each column of its major axis (the one that it crosses faster) whose centre lies in the half-open
// span from the first end to the second, the pixels whose centres lie within half the width of where it crosses the
// column's centre, below included and above not. Barycentric i is the line's parameter at the projection of the
// pixel's centre onto the line (linear, and corrected for perspective), j is 0: vertex 1 of the primitive is the
// second end, and vertex 2 is not weighed. A line whose ends snap to one place covers nothing. Of a line that clipping
// cut from a longer one, `weighedOver`, its pixels are weighed over the whole line, its ends vertices 0 and 1, as if
// it were not cut.
std::vector<RasterQuad> RasteriseLine(const std::array<WindowVertex, 2>& line, double width, const PixelRect& bounds,
                                      const std::array<WindowVertex, 2>* weighedOver = nullptr);

// Of a line drawn with the samples of a multisampled target: covers the samples of `pattern` that lie in the rectangle
// of `width` pixels centred on the line from its first end to its second, with the ends snapped to kSubpixels of a
// pixel, or on a top or left edge of it, as a triangle covers them; a pixel is drawn where it has a covered sample.
// Each pixel is weighed as RasteriseLine weighs it, at its centre, at each sample (with the depth there) and at its
// centroid: the first covered sample in the pattern's centroid order where the rectangle covers the pixel in part,
// else its centre. A line whose ends snap to one place covers nothing.
std::vector<RasterQuad> RasteriseLineSamples(const std::array<WindowVertex, 2>& line, double width,
                                             const PixelRect& bounds, const SamplePattern& pattern,
                                             const std::array<WindowVertex, 2>* weighedOver = nullptr);

}  // namespace yub::sim
