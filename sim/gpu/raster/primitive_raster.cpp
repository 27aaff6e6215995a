#include "sim/gpu/raster/primitive_raster.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "support/bits.h"

namespace yub::sim {
namespace {

// The distances of a vertex to the planes that clipping keeps it within: positive inside.
std::vector<float> ClipDistances(const ClipVertex& vertex, bool depthClip, uint32_t clipDistances) {
    std::vector<float> distances{vertex.position[3] - kNearestW};
    if (depthClip) {
        distances.push_back(vertex.position[2]);
        distances.push_back(vertex.position[3] - vertex.position[2]);
    }
    for (uint32_t d = 0; d < kDistanceCount; ++d) {
        if (TestBit(clipDistances, d)) {
            distances.push_back(vertex.distances[d]);
        }
    }
    return distances;
}

// The pixels [first, end) along an axis whose centres lie in [low, high), in subpixels.
std::pair<int64_t, int64_t> CentresWithin(double low, double high) {
    constexpr double kHalf = kSubpixels / 2.0;
    return {static_cast<int64_t>(std::ceil((low - kHalf) / kSubpixels)),
            static_cast<int64_t>(std::ceil((high - kHalf) / kSubpixels))};
}

double Centre(int64_t pixel) {
    return double(pixel) * kSubpixels + kSubpixels / 2.0;
}

// Gathers covered pixels into the quads that hold them, by rows of quads from the top, each from the left; `inputsAt`
// gives every pixel of such a quad its inputs, the helpers' too.
template <typename Inputs>
std::vector<RasterQuad> QuadsOf(const std::map<std::pair<int32_t, int32_t>, uint32_t>& coverage, Inputs inputsAt) {
    std::vector<RasterQuad> quads;
    for (const auto& [place, bits] : coverage) {
        RasterQuad quad{.x = place.second, .y = place.first, .coverage = bits};
        for (uint32_t p = 0; p < 4; ++p) {
            const int32_t px = quad.x + static_cast<int32_t>(p % 2);
            const int32_t py = quad.y + static_cast<int32_t>(p / 2);
            quad.pixels[p] = inputsAt(px, py);
            quad.pixels[p].coverage = (bits >> p) & 1;
        }
        quads.push_back(quad);
    }
    return quads;
}

void Cover(std::map<std::pair<int32_t, int32_t>, uint32_t>& coverage, int64_t px, int64_t py) {
    const auto x = static_cast<int32_t>(px);
    const auto y = static_cast<int32_t>(py);
    coverage[{y & ~1, x & ~1}] |= 1u << ((x & 1) + 2 * (y & 1));
}

}  // namespace

bool PointSurvivesClipping(const ClipVertex& point, bool depthClip, uint32_t clipDistances) {
    return std::ranges::all_of(ClipDistances(point, depthClip, clipDistances),
                               [](float distance) { return distance >= 0; });
}

std::optional<std::array<ClipVertex, 2>> ClipLine(const std::array<ClipVertex, 2>& line, bool depthClip,
                                                  uint32_t clipDistances) {
    const std::vector<float> from = ClipDistances(line[0], depthClip, clipDistances);
    const std::vector<float> to = ClipDistances(line[1], depthClip, clipDistances);
    // The part of the line that is kept, as parameters from the first end.
    float enter = 0;
    float leave = 1;
    for (size_t plane = 0; plane < from.size(); ++plane) {
        if (from[plane] < 0 && to[plane] < 0) {
            return std::nullopt;
        }
        if (from[plane] < 0) {
            enter = std::max(enter, from[plane] / (from[plane] - to[plane]));
        } else if (to[plane] < 0) {
            leave = std::min(leave, from[plane] / (from[plane] - to[plane]));
        }
    }
    if (enter > leave) {
        return std::nullopt;
    }
    return std::array{enter > 0 ? ClipVertexBetween(line[0], line[1], enter) : line[0],
                      leave < 1 ? ClipVertexBetween(line[0], line[1], leave) : line[1]};
}

std::vector<RasterQuad> RasterisePoint(const WindowVertex& point, PointSize size, const PixelRect& bounds,
                                       const SamplePattern& pattern) {
    const double x = double(SnapToSubpixels(point.x));
    const double y = double(SnapToSubpixels(point.y));
    const double halfWidth = size.width * kSubpixels / 2;
    const double halfHeight = size.height * kSubpixels / 2;
    const auto inputsAt = [&](int32_t px, int32_t py) {
        PixelLaneInputs in;
        in.pull = {0, 0, float(point.inverseW)};
        in.position = {float(px) + 0.5f, float(py) + 0.5f, float(point.z), float(1 / point.inverseW)};
        return in;
    };
    std::map<std::pair<int32_t, int32_t>, uint32_t> coverage;
    if (pattern.count <= 1) {
        const auto [left, right] = CentresWithin(x - halfWidth, x + halfWidth);
        const auto [top, bottom] = CentresWithin(y - halfHeight, y + halfHeight);
        for (int64_t py = std::max<int64_t>(top, bounds.top); py < std::min<int64_t>(bottom, bounds.bottom); ++py) {
            for (int64_t px = std::max<int64_t>(left, bounds.left); px < std::min<int64_t>(right, bounds.right); ++px) {
                Cover(coverage, px, py);
            }
        }
        return QuadsOf(coverage, inputsAt);
    }
    // Each sample at its own location, the rectangle's left and top edges included and its others not; a pixel is
    // drawn where it has a covered sample.
    constexpr double kSampleUnits = kSubpixels / 16.0;
    const auto [left, right] = CentresWithin(x - halfWidth - kSubpixels, x + halfWidth + kSubpixels);
    const auto [top, bottom] = CentresWithin(y - halfHeight - kSubpixels, y + halfHeight + kSubpixels);
    // Sample s of pixel (px, py), in subpixels.
    const auto samplePoint = [&](int64_t px, int64_t py, uint32_t s) {
        const std::array<int32_t, 2>& offset = pattern.offsets[static_cast<uint32_t>((px & 1) + 2 * (py & 1))][s];
        return std::array<double, 2>{Centre(px) + offset[0] * kSampleUnits, Centre(py) + offset[1] * kSampleUnits};
    };
    std::map<std::pair<int32_t, int32_t>, uint32_t> samples;
    for (int64_t py = std::max<int64_t>(top, bounds.top); py < std::min<int64_t>(bottom, bounds.bottom); ++py) {
        for (int64_t px = std::max<int64_t>(left, bounds.left); px < std::min<int64_t>(right, bounds.right); ++px) {
            uint32_t covered = 0;
            for (uint32_t s = 0; s < pattern.count; ++s) {
                const auto [sx, sy] = samplePoint(px, py, s);
                if (x - halfWidth <= sx && sx < x + halfWidth && y - halfHeight <= sy && sy < y + halfHeight) {
                    covered |= 1u << s;
                }
            }
            if (covered != 0) {
                Cover(coverage, px, py);
                samples[{static_cast<int32_t>(py), static_cast<int32_t>(px)}] = covered;
            }
        }
    }
    std::vector<RasterQuad> quads = QuadsOf(coverage, inputsAt);
    const SampleBarycentrics atPoint{.depth = float(point.z), .w = float(1 / point.inverseW)};
    for (RasterQuad& quad : quads) {
        // Every sample takes the point's attributes, depth and w, as its centre does, at its own place; a pixel that
        // the square covers in part has its centroid at a covered sample, as a triangle's does.
        quad.samples.assign(size_t{4} * pattern.count, atPoint);
        quad.centroids.assign(4, atPoint);
        for (uint32_t p = 0; p < 4; ++p) {
            const int32_t px = quad.x + static_cast<int32_t>(p % 2);
            const int32_t py = quad.y + static_cast<int32_t>(p / 2);
            for (uint32_t s = 0; s < pattern.count; ++s) {
                const auto [sx, sy] = samplePoint(px, py, s);
                quad.samples[p * pattern.count + s].place = {float(sx / kSubpixels), float(sy / kSubpixels)};
            }
            const auto found = samples.find({py, px});
            quad.pixels[p].coverage = found == samples.end() ? 0 : found->second;
            const std::optional<uint32_t> centroid = CentroidSample(quad.pixels[p].coverage, pattern.count, pattern);
            quad.centroids[p].place = centroid ? quad.samples[p * pattern.count + *centroid].place
                                               : std::array{float(px) + 0.5f, float(py) + 0.5f};
        }
    }
    return quads;
}

namespace {

// Of an aliased line, in (major, minor) subpixels: the pixels whose diamonds, the points within half a pixel of their
// centres in the sum of both distances, it leaves on its way from the first end to the second. A diamond holds its
// lower edges and its bottom corner (of a line whose major axis is y, its right corner too), and not its others. The
// sums are scaled by the major length so that they stay whole numbers, exact in doubles while the line lies within
// 2^24 subpixels.
class DiamondExit {
public:
    DiamondExit(std::array<int64_t, 2> from, std::array<int64_t, 2> to, uint32_t major)
        : major_(major),
          start_(double(from[major])),
          across_(double(from[1 - major])),
          length_(double(to[major] - from[major])),
          rise_(double(to[1 - major] - from[1 - major])) {}

    // Whether the line leaves the diamond of the pixel at `column` along the major axis and `row` along the minor.
    bool Draws(int64_t column, int64_t row) const {
        const Centre centre{double(column) * kSubpixels + kSubpixels / 2.0,
                            double(row) * kSubpixels + kSubpixels / 2.0};
        return Meets(centre) && !Holds(centre, start_ + length_);
    }

    // The minor coordinate of the line where it crosses `along` on the major axis.
    double MinorAt(double along) const { return across_ + rise_ * (along - start_) / length_; }

    double Low() const { return std::min(start_, start_ + length_); }
    double High() const { return std::max(start_, start_ + length_); }

private:
    struct Centre {
        double along;
        double across;
    };

    // Whether the line's point at `along` lies in the diamond about `centre`.
    bool Holds(const Centre& centre, double along) const {
        const double scale = std::fabs(length_);
        const double offAlong = along - centre.along;
        // The minor offset of the point times the major length.
        const double offAcross =
            (length_ * (across_ - centre.across) + rise_ * (along - start_)) * (length_ < 0 ? -1 : 1);
        const double sum = scale * std::fabs(offAlong) + std::fabs(offAcross);
        const double half = scale * kSubpixels / 2.0;
        if (sum != half) {
            return sum < half;
        }
        // On the diamond's edge: y downward is lower.
        const double x = major_ == 0 ? offAlong : offAcross;
        const double y = major_ == 0 ? offAcross : offAlong;
        return y > 0 || (major_ == 1 && y == 0 && x > 0);
    }

    // Whether any point of the line lies in the diamond about `centre`. The sum of the distances is least at the
    // line's point nearest the centre along the major axis; a line at 45 degrees keeps that least sum along an edge
    // of the diamond, whose middle decides it, halfway to the next whole subpixel.
    bool Meets(const Centre& centre) const {
        const double nearest = std::clamp(centre.along, Low(), High());
        if (Holds(centre, nearest)) {
            return true;
        }
        if (std::fabs(rise_) != std::fabs(length_)) {
            return false;
        }
        return std::ranges::any_of(std::array{nearest - 0.5, nearest + 0.5}, [&](double along) {
            return along >= Low() && along <= High() && Holds(centre, along);
        });
    }

    uint32_t major_;
    double start_;
    double across_;
    double length_;
    double rise_;
};

}  // namespace

namespace {

// Weighs a point by the parameter of its projection onto the line that it is weighed over, from 0 at the first end to
// 1 at the second, linear and corrected for perspective; vertex 2 is not weighed.
class LineWeighing {
public:
    explicit LineWeighing(const std::array<WindowVertex, 2>& whole)
        : whole_(whole),
          from_{double(SnapToSubpixels(whole[0].x)), double(SnapToSubpixels(whole[0].y))},
          x_(double(SnapToSubpixels(whole[1].x)) - from_[0]),
          y_(double(SnapToSubpixels(whole[1].y)) - from_[1]),
          squaredLength_(x_ * x_ + y_ * y_) {}

    // At (x, y) in subpixels.
    SampleBarycentrics At(double x, double y) const {
        const double t = ParameterAt(x, y);
        const double inverseW = InverseW(t);
        return {.perspective = {float(t * whole_[1].inverseW / inverseW), 0},
                .linear = {float(t), 0},
                .depth = Depth(t),
                .place = {float(x / kSubpixels), float(y / kSubpixels)},
                .w = float(1 / inverseW)};
    }

    // Of the pixel (px, py), the helpers' too: its inputs at its centre.
    PixelLaneInputs InputsAt(int32_t px, int32_t py) const {
        const double t = ParameterAt(Centre(px), Centre(py));
        const double inverseW = InverseW(t);
        PixelLaneInputs in;
        in.linear.fill({float(t), 0});
        in.perspective.fill({float(t * whole_[1].inverseW / inverseW), 0});
        in.pull = {float(t * whole_[1].inverseW), 0, float(inverseW)};
        in.position = {float(px) + 0.5f, float(py) + 0.5f, Depth(t), float(1 / inverseW)};
        return in;
    }

private:
    double ParameterAt(double x, double y) const {
        return squaredLength_ == 0 ? 0 : ((x - from_[0]) * x_ + (y - from_[1]) * y_) / squaredLength_;
    }
    double InverseW(double t) const { return (1 - t) * whole_[0].inverseW + t * whole_[1].inverseW; }
    float Depth(double t) const { return float(whole_[0].z + t * (whole_[1].z - whole_[0].z)); }

    const std::array<WindowVertex, 2>& whole_;
    std::array<double, 2> from_;
    double x_;
    double y_;
    double squaredLength_;
};

}  // namespace

std::vector<RasterQuad> RasteriseLine(const std::array<WindowVertex, 2>& line, double width, const PixelRect& bounds,
                                      const std::array<WindowVertex, 2>* weighedOver) {
    const std::array<int64_t, 2> from{SnapToSubpixels(line[0].x), SnapToSubpixels(line[0].y)};
    const std::array<int64_t, 2> to{SnapToSubpixels(line[1].x), SnapToSubpixels(line[1].y)};
    const int64_t dx = to[0] - from[0];
    const int64_t dy = to[1] - from[1];
    if ((dx == 0 && dy == 0) || bounds.Empty()) {
        return {};
    }
    // Coordinates are (major, minor).
    const uint32_t major = std::abs(dx) >= std::abs(dy) ? 0 : 1;
    const uint32_t minor = 1 - major;
    const double start = double(from[major]);
    const double length = double(to[major] - from[major]);
    const std::array<int64_t, 2> lows{bounds.left, bounds.top};
    const std::array<int64_t, 2> highs{bounds.right, bounds.bottom};
    std::map<std::pair<int32_t, int32_t>, uint32_t> coverage;
    const auto cover = [&](int64_t column, int64_t row) {
        if (row >= lows[minor] && row < highs[minor]) {
            if (major == 0) {
                Cover(coverage, column, row);
            } else {
                Cover(coverage, row, column);
            }
        }
    };

    if (width == 1) {
        // Every diamond that the line meets has its centre within half a pixel of the line's point nearest to it along
        // the major axis, and so on both axes.
        const DiamondExit diamonds(from, to, major);
        const int64_t first =
            std::max(static_cast<int64_t>(std::floor((diamonds.Low() - kSubpixels) / kSubpixels)), lows[major]);
        const int64_t end =
            std::min(static_cast<int64_t>(std::ceil((diamonds.High() + kSubpixels) / kSubpixels)), highs[major]);
        for (int64_t column = first; column < end; ++column) {
            const double nearest = std::clamp(Centre(column), diamonds.Low(), diamonds.High());
            const auto row = static_cast<int64_t>(std::floor(diamonds.MinorAt(nearest) / kSubpixels));
            for (int64_t candidate = row - 1; candidate <= row + 1; ++candidate) {
                if (diamonds.Draws(column, candidate)) {
                    cover(column, candidate);
                }
            }
        }
    } else {
        // The columns whose centres lie in [from, to) going forward, or in (to, from] going back.
        int64_t first = 0;
        int64_t end = 0;
        if (length > 0) {
            std::tie(first, end) = CentresWithin(start, double(to[major]));
        } else {
            // (to, from] is [to, from] less a centre on `to`; centres lie at odd multiples of half a pixel.
            first = static_cast<int64_t>(std::floor((double(to[major]) - kSubpixels / 2.0) / kSubpixels)) + 1;
            end = static_cast<int64_t>(std::floor((start - kSubpixels / 2.0) / kSubpixels)) + 1;
        }
        first = std::max(first, lows[major]);
        end = std::min(end, highs[major]);
        const double halfWidth = width * kSubpixels / 2;
        for (int64_t column = first; column < end; ++column) {
            const double crossing =
                double(from[minor]) + (Centre(column) - start) / length * double(to[minor] - from[minor]);
            const auto [low, high] = CentresWithin(crossing - halfWidth, crossing + halfWidth);
            for (int64_t row = low; row < high; ++row) {
                cover(column, row);
            }
        }
    }

    const LineWeighing weighing(weighedOver ? *weighedOver : line);
    return QuadsOf(coverage, [&](int32_t px, int32_t py) { return weighing.InputsAt(px, py); });
}

std::vector<RasterQuad> RasteriseLineSamples(const std::array<WindowVertex, 2>& line, double width,
                                             const PixelRect& bounds, const SamplePattern& pattern,
                                             const std::array<WindowVertex, 2>* weighedOver) {
    const std::array<int64_t, 2> from{SnapToSubpixels(line[0].x), SnapToSubpixels(line[0].y)};
    const std::array<int64_t, 2> to{SnapToSubpixels(line[1].x), SnapToSubpixels(line[1].y)};
    const double dx = double(to[0] - from[0]);
    const double dy = double(to[1] - from[1]);
    if ((dx == 0 && dy == 0) || bounds.Empty()) {
        return {};
    }
    // In the line's frame, of a point p less the first end: `along` is its dot product with the line, from 0 to
    // length^2 between the ends, and `across` the line's cross product with it, within half the width times the
    // length of the line's middle. Both are whole numbers of subpixels squared, so a sample on an edge of an
    // axis-aligned line, or of one whose length is whole, meets it exactly.
    const double squaredLength = dx * dx + dy * dy;
    const double reach = width * kSubpixels / 2 * std::sqrt(squaredLength);
    // Clockwise on the screen the rectangle's edges run along the line on the side where `across` is negative, over
    // its second end, back along the line and over its first end; an edge holds its samples where it is a top or a left
    // edge, one that runs to the right or upward.
    const auto topOrLeft = [](double ex, double ey) { return (ey == 0 && ex > 0) || ey < 0; };
    const bool holdsNegativeSide = topOrLeft(dx, dy);
    const bool holdsPositiveSide = topOrLeft(-dx, -dy);
    const bool holdsSecondEnd = topOrLeft(-dy, dx);
    const bool holdsFirstEnd = topOrLeft(dy, -dx);
    const auto within = [](double value, bool holdsTie) { return value > 0 || (value == 0 && holdsTie); };
    const auto inside = [&](double x, double y) {
        const double rx = x - double(from[0]);
        const double ry = y - double(from[1]);
        const double along = rx * dx + ry * dy;
        const double across = dx * ry - dy * rx;
        return within(across + reach, holdsNegativeSide) && within(reach - across, holdsPositiveSide) &&
               within(along, holdsFirstEnd) && within(squaredLength - along, holdsSecondEnd);
    };

    constexpr int64_t kSampleUnits = kSubpixels / 16;
    const uint32_t count = std::max(pattern.count, 1u);
    const auto samplePoint = [&](int64_t px, int64_t py, uint32_t s) {
        const std::array<int32_t, 2>& offset = pattern.offsets[static_cast<uint32_t>((px & 1) + 2 * (py & 1))][s];
        return std::array<double, 2>{Centre(px) + double(offset[0] * kSampleUnits),
                                     Centre(py) + double(offset[1] * kSampleUnits)};
    };
    // The rectangle lies within half the width of the line's ends on both axes.
    const double margin = width * kSubpixels / 2 + kSubpixels;
    const auto [left, right] =
        CentresWithin(double(std::min(from[0], to[0])) - margin, double(std::max(from[0], to[0])) + margin);
    const auto [top, bottom] =
        CentresWithin(double(std::min(from[1], to[1])) - margin, double(std::max(from[1], to[1])) + margin);
    std::map<std::pair<int32_t, int32_t>, uint32_t> coverage;
    std::map<std::pair<int32_t, int32_t>, uint32_t> samples;
    for (int64_t py = std::max<int64_t>(top, bounds.top); py < std::min<int64_t>(bottom, bounds.bottom); ++py) {
        for (int64_t px = std::max<int64_t>(left, bounds.left); px < std::min<int64_t>(right, bounds.right); ++px) {
            uint32_t covered = 0;
            for (uint32_t s = 0; s < count; ++s) {
                const auto [sx, sy] = samplePoint(px, py, s);
                if (inside(sx, sy)) {
                    covered |= 1u << s;
                }
            }
            if (covered != 0) {
                Cover(coverage, px, py);
                samples[{static_cast<int32_t>(py), static_cast<int32_t>(px)}] = covered;
            }
        }
    }

    const LineWeighing weighing(weighedOver ? *weighedOver : line);
    std::vector<RasterQuad> quads =
        QuadsOf(coverage, [&](int32_t px, int32_t py) { return weighing.InputsAt(px, py); });
    for (RasterQuad& quad : quads) {
        quad.samples.resize(size_t{4} * count);
        quad.centroids.resize(4);
        for (uint32_t p = 0; p < 4; ++p) {
            const int32_t px = quad.x + static_cast<int32_t>(p % 2);
            const int32_t py = quad.y + static_cast<int32_t>(p / 2);
            for (uint32_t s = 0; s < count; ++s) {
                const auto [sx, sy] = samplePoint(px, py, s);
                quad.samples[p * count + s] = weighing.At(sx, sy);
            }
            PixelLaneInputs& in = quad.pixels[p];
            const auto found = samples.find({py, px});
            in.coverage = found == samples.end() ? 0 : found->second;
            const std::optional<uint32_t> centroid = CentroidSample(in.coverage, count, pattern);
            quad.centroids[p] = centroid ? quad.samples[p * count + *centroid] : weighing.At(Centre(px), Centre(py));
            in.perspective[PixelLaneInputs::kCentroid] = quad.centroids[p].perspective;
            in.linear[PixelLaneInputs::kCentroid] = quad.centroids[p].linear;
        }
    }
    return quads;
}

}  // namespace yub::sim
