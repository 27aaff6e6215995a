/*
 * Clips triangles in clip space and turns them into 2 by 2 quads of pixels with coverage,
 * barycentrics, depth and position. RasteriseTriangle handles one triangle of window vertices,
 * deciding coverage with integer edge functions on snapped coordinates and moving to floating
 * point for the weights. What ClipTriangle leaves is a polygon, which RasteriseCutTriangle splits
 * into a fan, passing each piece through RasteriseTriangle and ReweighOverTriangle before merging
 * the quads. The weights that ClipTriangle writes into each vertex link the two halves, so they
 * must reach RasteriseCutTriangle unchanged. The functions keep no state between calls.
 */
#include "sim/gpu/raster/triangle_raster.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "sim/gpu/gpu_fault.h"
#include "support/bits.h"

namespace yub::sim {
namespace {

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

}  // namespace

// Position, weights, distances and parameters all move linearly in clip space, so the weights keep
// describing the same point as the position. Weights that sum to 1 at both ends still do so at the
// new vertex, up to rounding.
ClipVertex ClipVertexBetween(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex result;
    for (uint32_t c = 0; c < 4; ++c) {
        result.position[c] = a.position[c] + t * (b.position[c] - a.position[c]);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        result.weights[k] = a.weights[k] + t * (b.weights[k] - a.weights[k]);
    }
    for (uint32_t d = 0; d < kDistanceCount; ++d) {
        result.distances[d] = a.distances[d] + t * (b.distances[d] - a.distances[d]);
    }
    // A new vertex is never a provoking one; it keeps its first end's indices.
    result.renderTargetIndex = a.renderTargetIndex;
    result.viewportIndex = a.viewportIndex;
    // The slot count comes from the first end, so the second must have at least as many slots.
    result.parameters.resize(a.parameters.size());
    for (size_t slot = 0; slot < a.parameters.size(); ++slot) {
        for (uint32_t c = 0; c < 4; ++c) {
            const float from = AsFloat(a.parameters[slot][c]);
            const float to = AsFloat(b.parameters[slot][c]);
            result.parameters[slot][c] = std::bit_cast<uint32_t>(from + t * (to - from));
        }
    }
    return result;
}

// Rounds to whole subpixels, so 1.5 pixels becomes 384 and 10.001 pixels (2560.256) becomes 2560.
// From here on coverage is exact integer arithmetic.
int64_t SnapToSubpixels(double coordinate) {
    const double scaled = std::nearbyint(coordinate * kSubpixels);
    // Written as a negated comparison so that a NaN, for which every comparison is false, faults
    // as well. The bound also keeps the cast to an integer defined, and 2^40 subpixels are 2^32
    // pixels.
    if (!(std::abs(scaled) < double(int64_t{1} << 40))) {
        RaiseFault("a vertex lies at ", coordinate, " pixels, beyond what the rasteriser takes");
    }
    return static_cast<int64_t>(scaled);
}

namespace {

// Keeps the part of the polygon where `distance` is not negative.
template <typename Distance>
std::vector<ClipVertex> ClipPolygon(const std::vector<ClipVertex>& polygon, Distance distance) {
    std::vector<ClipVertex> kept;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const ClipVertex& current = polygon[i];
        const ClipVertex& next = polygon[(i + 1) % polygon.size()];
        const float here = distance(current);
        const float there = distance(next);
        if (here >= 0) {
            kept.push_back(current);
        }
        if ((here >= 0) != (there >= 0)) {
            // The signs differ here, so the divisor is not zero: distances 3 and -1 give t = 3 /
            // 4. A vertex exactly on the plane next to one outside gives t = 0 or 1, which adds a
            // vertex that coincides with it; the resulting pieces without area cover nothing
            // later.
            kept.push_back(ClipVertexBetween(current, next, here / (here - there)));
        }
    }
    return kept;
}

// The edge function of a to b at p, in subpixels squared: positive on the right of the edge, which is inside a
// clockwise triangle.
int64_t Edge(const std::array<int64_t, 2>& a, const std::array<int64_t, 2>& b, const std::array<int64_t, 2>& p) {
    return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
}

// Of a clockwise triangle: an edge that runs to the right along the top, or one that runs upward on the left.
bool IsTopLeft(const std::array<int64_t, 2>& a, const std::array<int64_t, 2>& b) {
    const int64_t dx = b[0] - a[0];
    const int64_t dy = b[1] - a[1];
    return (dy == 0 && dx > 0) || dy < 0;
}

}  // namespace

std::optional<uint32_t> CentroidSample(uint32_t covered, uint32_t count, const SamplePattern& pattern) {
    if (covered == 0 || covered == LowMask(count)) {
        return std::nullopt;
    }
    // With four samples, coverage 0b1100 and the default order, entries 0 and 1 fail and sample 2
    // is returned. The order has kMostSamples entries, so count must not exceed that.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t sample = pattern.centroidOrder[k];
        if (sample < count && TestBit(covered, sample)) {
            return sample;
        }
    }
    return std::nullopt;
}

std::vector<ClipVertex> ClipTriangle(const std::array<ClipVertex, 3>& triangle, bool depthClip,
                                     uint32_t clipDistances) {
    std::vector<ClipVertex> polygon(triangle.begin(), triangle.end());
    // A corner starts with the whole weight on itself, overwriting whatever the caller left there.
    // Clipping then interpolates these, so a vertex cut halfway along the edge from 0 to 1 ends
    // with (0.5, 0.5, 0).
    for (uint32_t k = 0; k < 3; ++k) {
        polygon[k].weights = {};
        polygon[k].weights[k] = 1;
    }
    // Cutting at kNearestW rather than at zero leaves each remaining w large enough to divide by.
    // One vertex behind the eye turns the triangle into a polygon of four corners.
    polygon = ClipPolygon(polygon, [](const ClipVertex& v) { return v.position[3] - kNearestW; });
    if (depthClip) {
        polygon = ClipPolygon(polygon, [](const ClipVertex& v) { return v.position[2]; });
        polygon = ClipPolygon(polygon, [](const ClipVertex& v) { return v.position[3] - v.position[2]; });
    }
    for (uint32_t d = 0; d < kDistanceCount; ++d) {
        if (TestBit(clipDistances, d) && polygon.size() >= 3) {
            polygon = ClipPolygon(polygon, [d](const ClipVertex& v) { return v.distances[d]; });
        }
    }
    return polygon.size() >= 3 ? polygon : std::vector<ClipVertex>{};
}

bool CullDistancesCull(std::span<const ClipVertex> vertices, uint32_t cullDistances) {
    for (uint32_t d = 0; d < kDistanceCount; ++d) {
        // One and the same distance has to be negative at all vertices; vertex 0 failing distance
        // 0 while the others fail distance 1 does not cull. An empty span counts as all negative,
        // so any set bit then culls.
        if (TestBit(cullDistances, d) &&
            std::ranges::all_of(vertices, [d](const ClipVertex& v) { return v.distances[d] < 0; })) {
            return true;
        }
    }
    return false;
}

// Rectangles that do not overlap give crossed bounds, which Empty reports: [0, 4) and [6, 8) give
// left 6 and right 4.
PixelRect PixelRect::Intersect(const PixelRect& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

RasterTriangle RasteriseTriangle(const std::array<WindowVertex, 3>& vertices, const PixelRect& bounds,
                                 const SamplePattern& pattern) {
    std::array<std::array<int64_t, 2>, 3> snapped;
    for (uint32_t k = 0; k < 3; ++k) {
        snapped[k] = {SnapToSubpixels(vertices[k].x), SnapToSubpixels(vertices[k].y)};
    }
    RasterTriangle result;
    // This is twice the area, in subpixels squared, and its sign tells the turn. It is tested
    // after snapping, so a sliver whose corners snap onto one line is dropped, and the division by
    // it below is never by zero.
    const int64_t area = Edge(snapped[0], snapped[1], snapped[2]);
    if (area == 0 || bounds.Empty()) {
        return result;
    }
    result.clockwise = area > 0;
    // The coverage test walks the triangle clockwise; the weights keep the vertices' own order.
    const std::array<uint32_t, 3> order =
        result.clockwise ? std::array<uint32_t, 3>{0, 1, 2} : std::array<uint32_t, 3>{0, 2, 1};
    std::array<bool, 3> topLeft;
    for (uint32_t e = 0; e < 3; ++e) {
        topLeft[e] = IsTopLeft(snapped[order[e]], snapped[order[(e + 1) % 3]]);
    }

    int64_t minX = std::min({snapped[0][0], snapped[1][0], snapped[2][0]});
    int64_t maxX = std::max({snapped[0][0], snapped[1][0], snapped[2][0]});
    int64_t minY = std::min({snapped[0][1], snapped[1][1], snapped[2][1]});
    int64_t maxY = std::max({snapped[0][1], snapped[1][1], snapped[2][1]});
    // Integer division truncates toward zero, so the margins make up for negative coordinates and
    // for the exclusive right and bottom: minX = -300 gives -1 - 1 = -2, and maxX = 300 gives 1 +
    // 2 = 3. Clamping in 64 bits before the cast keeps far-off corners within int32_t, and needs
    // the bounds not to be empty, as checked above.
    PixelRect box{static_cast<int32_t>(std::clamp<int64_t>(minX / kSubpixels - 1, bounds.left, bounds.right)),
                  static_cast<int32_t>(std::clamp<int64_t>(minY / kSubpixels - 1, bounds.top, bounds.bottom)),
                  static_cast<int32_t>(std::clamp<int64_t>(maxX / kSubpixels + 2, bounds.left, bounds.right)),
                  static_cast<int32_t>(std::clamp<int64_t>(maxY / kSubpixels + 2, bounds.top, bounds.bottom))};
    box = box.Intersect(bounds);
    if (box.Empty()) {
        return result;
    }

    const auto inside = [&](const std::array<int64_t, 2>& point) {
        bool covered = true;
        for (uint32_t e = 0; e < 3; ++e) {
            const int64_t value = Edge(snapped[order[e]], snapped[order[(e + 1) % 3]], point);
            // A sample exactly on an edge has value 0 and counts where that edge is top or left.
            // The comparison is exact because both sides are integers.
            covered = covered && (value > 0 || (value == 0 && topLeft[e]));
        }
        return covered;
    };
    // The weight of a vertex is the edge function of the edge opposite it, over the area.
    const auto weightsAt = [&](const std::array<int64_t, 2>& point) {
        // For a counterclockwise triangle both the edge functions and the area are negative
        // inside, so the quotients are positive for either turn. The three sum to 1, and outside
        // the triangle some turn negative, which extrapolates.
        return std::array<double, 3>{double(Edge(snapped[1], snapped[2], point)) / double(area),
                                     double(Edge(snapped[2], snapped[0], point)) / double(area),
                                     double(Edge(snapped[0], snapped[1], point)) / double(area)};
    };
    const auto barycentricsAt = [&](const std::array<int64_t, 2>& point) {
        const std::array<double, 3> weight = weightsAt(point);
        std::array<double, 3> perspective;
        double inverseW = 0;
        double z = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            // Weights over the screen become weights corrected for perspective by scaling each
            // with its vertex's 1/w and dividing by their sum. Halfway between vertices of w 1 and
            // 2 the terms are 0.5 and 0.25, giving 2/3 and 1/3.
            perspective[k] = weight[k] * vertices[k].inverseW;
            inverseW += perspective[k];
            z += weight[k] * vertices[k].z;
        }
        // Just the weights of vertices 1 and 2 are stored; that of vertex 0 is 1 minus both. Depth
        // uses the screen weights directly.
        return SampleBarycentrics{.perspective = {float(perspective[1] / inverseW), float(perspective[2] / inverseW)},
                                  .linear = {float(weight[1]), float(weight[2])},
                                  .depth = float(z),
                                  .place = {float(double(point[0]) / kSubpixels), float(double(point[1]) / kSubpixels)},
                                  .w = float(1 / inverseW)};
    };
    // One sixteenth of a pixel is 16 subpixels, so an offset of -3 moves a sample 48 subpixels
    // left or up from the centre.
    constexpr int64_t kSampleUnits = kSubpixels / 16;
    const uint32_t sampleCount = std::max(pattern.count, 1u);
    const auto samplePoint = [&](int32_t px, int32_t py, uint32_t sample) {
        // The pattern repeats every two pixels, so the parities choose the entry: pixel (5, 2)
        // takes entry 1.
        const std::array<int32_t, 2>& offset = pattern.offsets[static_cast<uint32_t>((px & 1) + 2 * (py & 1))][sample];
        const int64_t centreX = int64_t{px} * kSubpixels + kSubpixels / 2;
        const int64_t centreY = int64_t{py} * kSubpixels + kSubpixels / 2;
        return sampleCount == 1
                   ? std::array<int64_t, 2>{centreX, centreY}
                   : std::array<int64_t, 2>{centreX + offset[0] * kSampleUnits, centreY + offset[1] * kSampleUnits};
    };

    // Of pixel (px, py): its inputs, whose coverage holds its covered samples, its barycentrics at each sample, and
    // what it has at its centroid.
    auto inputsAt = [&](int32_t px, int32_t py, std::span<SampleBarycentrics> atSamples, SampleBarycentrics& centroid) {
        const std::array<int64_t, 2> centre{int64_t{px} * kSubpixels + kSubpixels / 2,
                                            int64_t{py} * kSubpixels + kSubpixels / 2};
        uint32_t covered = 0;
        for (uint32_t sample = 0; sample < sampleCount; ++sample) {
            if (inside(samplePoint(px, py, sample))) {
                covered |= 1u << sample;
            }
        }
        // This covers uncovered samples too, extrapolating where they lie outside. The span is
        // empty for a pattern of one sample.
        for (uint32_t sample = 0; sample < atSamples.size(); ++sample) {
            atSamples[sample] = barycentricsAt(samplePoint(px, py, sample));
        }
        // The sums are taken again in double because the pull inputs below need the weights over w
        // before the division, which barycentricsAt does not return.
        const std::array<double, 3> weight = weightsAt(centre);
        double inverseW = 0;
        double z = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            inverseW += weight[k] * vertices[k].inverseW;
            z += weight[k] * vertices[k].z;
        }
        const SampleBarycentrics atCentre = barycentricsAt(centre);
        const std::optional<uint32_t> centroidSample = CentroidSample(covered, sampleCount, pattern);
        // A centroid sample exists just for partial coverage, which takes at least two samples, so
        // atSamples is filled whenever it is indexed.
        const SampleBarycentrics atCentroid = centroidSample ? atSamples[*centroidSample] : atCentre;
        centroid = atCentroid;
        PixelLaneInputs in;
        in.perspective = {atCentre.perspective, atCentre.perspective, atCentroid.perspective};
        in.linear = {atCentre.linear, atCentre.linear, atCentroid.linear};
        // Holds the weights of vertices 1 and 2 over w, then 1/w itself; dividing the first two by
        // the third gives the perspective barycentrics at the centre.
        in.pull = {float(weight[1] * vertices[1].inverseW), float(weight[2] * vertices[2].inverseW), float(inverseW)};
        in.position = {float(px) + 0.5f, float(py) + 0.5f, float(z), float(1 / inverseW)};
        in.coverage = covered;
        return in;
    };

    // Clearing the low bit rounds down to an even coordinate, for negative values too: 5 becomes 4
    // and -3 becomes -4. Quads stay aligned to the block that the sample pattern repeats over.
    const int32_t firstQuadX = box.left & ~1;
    const int32_t firstQuadY = box.top & ~1;
    const size_t sampled = sampleCount > 1 ? sampleCount : 0;
    for (int32_t qy = firstQuadY; qy < box.bottom; qy += 2) {
        for (int32_t qx = firstQuadX; qx < box.right; qx += 2) {
            RasterQuad quad{.x = qx, .y = qy};
            quad.samples.resize(4 * sampled);
            quad.centroids.resize(4);
            for (uint32_t p = 0; p < 4; ++p) {
                const int32_t px = qx + static_cast<int32_t>(p % 2);
                const int32_t py = qy + static_cast<int32_t>(p / 2);
                quad.pixels[p] =
                    inputsAt(px, py, std::span(quad.samples).subspan(p * sampled, sampled), quad.centroids[p]);
                // Alignment can pull in pixels beyond the box, so each pixel is tested on its own.
                const bool inBounds = px >= box.left && px < box.right && py >= box.top && py < box.bottom;
                if (quad.pixels[p].coverage != 0 && inBounds) {
                    quad.coverage |= 1u << p;
                } else {
                    // The pixel keeps its barycentrics for its neighbours' derivatives but loses
                    // its samples. A bit in quad.coverage is therefore set exactly when that
                    // pixel's own coverage is not zero, which the merge in RasteriseCutTriangle
                    // relies on.
                    quad.pixels[p].coverage = 0;
                }
            }
            if (quad.coverage != 0) {
                result.quads.push_back(std::move(quad));
            }
        }
    }
    return result;
}

void ReweighOverTriangle(std::span<RasterQuad> quads, const std::array<const ClipVertex*, 3>& corners,
                         const std::array<double, 3>& w) {
    // A corner's weights over the triangle corrected for perspective are its own; those over the screen weigh each
    // vertex by its w, over the corner's, unless a vertex lies behind the eye.
    const bool inFront = std::ranges::all_of(w, [](double vertexW) { return vertexW >= kNearestW; });
    std::array<std::array<double, 3>, 3> onScreen{};
    for (uint32_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            // A corner halfway in clip space between vertices of w 1 and 3 gets 0.5 and 1.5, which
            // become 0.25 and 0.75 after the division: on the screen it lies nearer the vertex
            // with the larger w.
            onScreen[c][k] = corners[c]->weights[k] * (inFront ? w[k] : 1.0);
            sum += onScreen[c][k];
        }
        for (double& weight : onScreen[c]) {
            weight /= sum;
        }
    }
    const auto reweigh = [&](const PixelLaneInputs::Barycentrics& over, bool perspective) {
        // Restores the weight of corner 0, then blends the corners' weights over the triangle's
        // vertices. The result goes back to the stored form, without vertex 0.
        const std::array<double, 3> weight{1.0 - over[0] - over[1], over[0], over[1]};
        std::array<double, 3> whole{};
        for (uint32_t c = 0; c < 3; ++c) {
            for (uint32_t k = 0; k < 3; ++k) {
                whole[k] += weight[c] * (perspective ? double(corners[c]->weights[k]) : onScreen[c][k]);
            }
        }
        return PixelLaneInputs::Barycentrics{float(whole[1]), float(whole[2])};
    };
    for (RasterQuad& quad : quads) {
        // Pixels without coverage are converted too, as their neighbours take derivatives across
        // the quad and would otherwise mix two sets of barycentrics.
        for (PixelLaneInputs& in : quad.pixels) {
            for (PixelLaneInputs::Barycentrics& perspective : in.perspective) {
                perspective = reweigh(perspective, true);
            }
            for (PixelLaneInputs::Barycentrics& linear : in.linear) {
                linear = reweigh(linear, false);
            }
            // Reads the centre entry after the loop above has rewritten it, so the order matters.
            // The third pull value, 1/w, does not depend on which vertices the weights refer to
            // and stays.
            const PixelLaneInputs::Barycentrics perspective = in.perspective[PixelLaneInputs::kCentre];
            in.pull = {perspective[0] * in.pull[2], perspective[1] * in.pull[2], in.pull[2]};
        }
        for (std::vector<SampleBarycentrics>* places : {&quad.samples, &quad.centroids}) {
            for (SampleBarycentrics& sample : *places) {
                // The depth and the reciprocal of w lie in the planes of the fan's triangle, which are the whole
                // triangle's.
                sample.perspective = reweigh(sample.perspective, true);
                sample.linear = reweigh(sample.linear, false);
            }
        }
    }
}

RasterTriangle RasteriseCutTriangle(const std::array<ClipVertex, 3>& triangle, std::span<const ClipVertex> polygon,
                                    std::span<const WindowVertex> window, const PixelRect& bounds,
                                    const SamplePattern& pattern) {
    RasterTriangle result;
    std::array<double, 3> w{};
    for (uint32_t k = 0; k < 3; ++k) {
        w[k] = double(triangle[k].position[3]);
    }
    // Twice the polygon's area, positive where it turns clockwise on the screen (y downward), as Edge is.
    double area = 0;
    // Sums the fan's signed areas from window[0], so window must match polygon corner for corner.
    // The bound is k + 1 < size because size - 1 would wrap around on an empty polygon, which here
    // yields no quads.
    for (size_t k = 1; k + 1 < polygon.size(); ++k) {
        area += (window[k].x - window[0].x) * (window[k + 1].y - window[0].y) -
                (window[k].y - window[0].y) * (window[k + 1].x - window[0].x);
    }
    // The face comes from the whole polygon, since a thin piece may snap to no area and report a
    // turn of its own that means nothing.
    result.clockwise = area > 0;
    const uint32_t count = std::max(pattern.count, 1u);
    // The quads by row and then column; of each, the pixels that more than one triangle of the fan covers.
    std::map<std::pair<int32_t, int32_t>, RasterQuad> joined;
    std::map<std::pair<int32_t, int32_t>, uint32_t> shared;
    for (size_t k = 1; k + 1 < polygon.size(); ++k) {
        const std::array<const ClipVertex*, 3> corners{&polygon[0], &polygon[k], &polygon[k + 1]};
        RasterTriangle piece = RasteriseTriangle({window[0], window[k], window[k + 1]}, bounds, pattern);
        ReweighOverTriangle(piece.quads, corners, w);
        for (RasterQuad& quad : piece.quads) {
            // When the key is already present, try_emplace leaves its argument unmoved, so quad
            // can still be read below.
            const auto [found, fresh] = joined.try_emplace({quad.y, quad.x}, std::move(quad));
            if (fresh) {
                continue;
            }
            RasterQuad& into = found->second;
            const size_t sampled = into.samples.size() / 4;
            for (uint32_t p = 0; p < 4; ++p) {
                // A pixel that this piece does not cover adds nothing; the entry keeps the
                // extrapolated values of an earlier piece, which are over the same whole triangle.
                if (!TestBit(quad.coverage, p)) {
                    continue;
                }
                if (TestBit(into.coverage, p)) {
                    // Pieces covering 0b0011 and 0b1100 join to 0b1111. The barycentrics already
                    // there remain valid, but the centroid waits until all pieces are in, because
                    // a later one may add more samples.
                    into.pixels[p].coverage |= quad.pixels[p].coverage;
                    shared[{quad.y, quad.x}] |= 1u << p;
                    continue;
                }
                // The first piece to cover a pixel supplies all of its data, replacing values
                // extrapolated from outside.
                into.coverage |= 1u << p;
                into.pixels[p] = quad.pixels[p];
                into.centroids[p] = quad.centroids[p];
                std::copy_n(quad.samples.begin() + std::ptrdiff_t(p * sampled), sampled,
                            into.samples.begin() + std::ptrdiff_t(p * sampled));
            }
        }
    }
    // A pixel that two triangles of the fan share takes its centroid over the samples that both cover.
    for (const auto& [place, pixels] : shared) {
        RasterQuad& quad = joined.at(place);
        for (uint32_t p = 0; p < 4; ++p) {
            if (!TestBit(pixels, p)) {
                continue;
            }
            PixelLaneInputs& in = quad.pixels[p];
            // Works on the joined coverage: a pixel that the pieces cover completely goes back to
            // its centre, although each piece alone chose a sample. An index results just for
            // partial coverage, where samples holds count entries for each pixel.
            const std::optional<uint32_t> sample = CentroidSample(in.coverage, count, pattern);
            const SampleBarycentrics at =
                sample ? quad.samples[p * count + *sample]
                       : SampleBarycentrics{.perspective = in.perspective[PixelLaneInputs::kCentre],
                                            .linear = in.linear[PixelLaneInputs::kCentre],
                                            .depth = in.position[2],
                                            .place = {in.position[0], in.position[1]},
                                            .w = in.position[3]};
            quad.centroids[p] = at;
            // The centroid is held both in the quad and in the pixel's inputs, so both have to
            // change together.
            in.perspective[PixelLaneInputs::kCentroid] = at.perspective;
            in.linear[PixelLaneInputs::kCentroid] = at.linear;
        }
    }
    for (auto& [place, quad] : joined) {
        result.quads.push_back(std::move(quad));
    }
    return result;
}

}  // namespace yub::sim
