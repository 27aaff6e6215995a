// The tessellator. A factor is clamped into the hull stage's range and the range of its partitioning, then rounded:
// integer partitioning to the next integer, power-of-two partitioning to the next power of two; the fractional
// partitionings keep the fraction and make the next odd or even number of segments, all of length 1 / factor but two
// shorter ones that lie symmetrically about the middle, so that the points move smoothly as the factor grows and an
// edge is divided alike from either end.
//
// A triangle or a quad is tessellated in rings. The outer ring divides each edge by its own factor; the inner rings
// divide by the inside factors and shrink by one segment at each end per ring, down to a point, a line, or a last
// row of cells. Neighbouring rings are stitched side by side: walking both, the ring whose next segment ends first
// along the side advances. The winding that the output topology asks for is set last, triangle by triangle.

#include "sim/gpu/tessellator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>

#include "sim/gpu/gpu_fault.h"
#include "support/bits.h"

namespace yub::sim {
namespace {

struct FactorRange {
    float lowest;
    float highest;
};

// By partitioning.
constexpr std::array<FactorRange, 4> kFactorRanges = {{{1, 64}, {1, 64}, {1, 63}, {2, 64}}};
// An inside factor of 1 whose patch has a larger factor elsewhere is raised to this under fractional-odd
// partitioning, so that the patch gets an inner ring to stitch to.
constexpr float kJustAboveOne = 1.0f + 1.0f / 65536;

bool IsFractional(TessPartitioning partitioning) {
    return partitioning == TessPartitioning::FractionalOdd || partitioning == TessPartitioning::FractionalEven;
}

// An edge factor that culls its patch.
bool Culls(float factor) {
    return !(factor > 0);
}

// Into the hull stage's range and the partitioning's, then rounded. NaN takes the least factor.
float ProcessFactor(TessPartitioning partitioning, float factor, float minFactor, float maxFactor) {
    const FactorRange range = kFactorRanges.at(ToUnderlying(partitioning));
    if (std::isnan(factor)) {
        factor = range.lowest;
    }
    if (!std::isnan(maxFactor)) {
        factor = std::min(factor, maxFactor);
    }
    if (!std::isnan(minFactor)) {
        factor = std::max(factor, minFactor);
    }
    factor = std::clamp(factor, range.lowest, range.highest);
    switch (partitioning) {
    case TessPartitioning::Integer: return std::ceil(factor);
    case TessPartitioning::Pow2: return static_cast<float>(std::bit_ceil(static_cast<uint32_t>(std::ceil(factor))));
    case TessPartitioning::FractionalOdd:
    case TessPartitioning::FractionalEven: return factor;
    }
    RaiseFault("partitioning ", ToUnderlying(partitioning), " is not a partitioning");
}

// Of a processed factor.
uint32_t Segments(TessPartitioning partitioning, float factor) {
    const auto whole = static_cast<uint32_t>(std::ceil(factor));
    switch (partitioning) {
    case TessPartitioning::FractionalOdd: return whole % 2 == 1 ? whole : whole + 1;
    case TessPartitioning::FractionalEven: return whole % 2 == 0 ? whole : whole + 1;
    default: return whole;
    }
}

// The places t[0] = 0 to t[n] = 1 that a processed factor divides an edge at; t[n - k] is exactly 1 - t[k].
std::vector<float> Subdivision(TessPartitioning partitioning, float factor) {
    const uint32_t n = Segments(partitioning, factor);
    std::vector<double> lengths(n, 1.0 / n);
    if (IsFractional(partitioning) && static_cast<float>(n) != factor) {
        const double full = 1.0 / factor;
        const double shorter = (1.0 - (n - 2) * full) / 2;
        std::ranges::fill(lengths, full);
        // About the middle segment for odd counts, about the middle point for even ones.
        const uint32_t first = n / 2 - 1;
        const uint32_t second = n % 2 == 1 ? n / 2 + 1 : n / 2;
        lengths[first] = lengths[second] = shorter;
    }
    std::vector<float> places(n + 1);
    double sum = 0;
    for (uint32_t k = 0; 2 * k <= n; ++k) {
        places[k] = static_cast<float>(sum);
        places[n - k] = 1.0f - places[k];
        sum += lengths[k];
    }
    if (n % 2 == 0) {
        places[n / 2] = 0.5f;
    }
    return places;
}

// The points of the domain, each once, and the triangles or other primitives over them.
class Mesh {
public:
    uint32_t Point(float u, float v) {
        // -0 and 0 are one point.
        u += 0.0f;
        v += 0.0f;
        const uint64_t key = uint64_t{std::bit_cast<uint32_t>(u)} << 32 | std::bit_cast<uint32_t>(v);
        const auto [found, added] = index_.try_emplace(key, static_cast<uint32_t>(points_.size()));
        if (added) {
            points_.push_back({u, v});
        }
        return found->second;
    }

    const DomainPoint& At(uint32_t index) const { return points_[index]; }

    void Triangle(uint32_t a, uint32_t b, uint32_t c) { triangles_.push_back({a, b, c}); }

    // Every triangle turned to the topology's winding: clockwise with u to the right and v downward, as texture
    // coordinates lie.
    Tessellation Finish(TessTopology topology) {
        Tessellation result;
        result.points = std::move(points_);
        switch (topology) {
        case TessTopology::Points:
            result.verticesPerPrimitive = 1;
            for (uint32_t i = 0; i < result.points.size(); ++i) {
                result.indices.push_back(i);
            }
            return result;
        case TessTopology::Lines: RaiseFault("a triangle or quad domain with line output");
        case TessTopology::TrianglesClockwise:
        case TessTopology::TrianglesCounterClockwise: break;
        }
        result.verticesPerPrimitive = 3;
        const bool clockwise = topology == TessTopology::TrianglesClockwise;
        for (auto [a, b, c] : triangles_) {
            const DomainPoint& p = result.points[a];
            const DomainPoint& q = result.points[b];
            const DomainPoint& r = result.points[c];
            const double area = (double{q.u} - p.u) * (double{r.v} - p.v) - (double{q.v} - p.v) * (double{r.u} - p.u);
            if ((area > 0) != clockwise) {
                std::swap(b, c);
            }
            result.indices.insert(result.indices.end(), {a, b, c});
        }
        return result;
    }

private:
    std::vector<DomainPoint> points_;
    std::vector<std::array<uint32_t, 3>> triangles_;
    std::map<uint64_t, uint32_t> index_;
};

// One side of a ring, from corner to corner, and how far along the side of the outer ring each point lies.
struct Side {
    std::vector<uint32_t> points;
    std::vector<double> along;
};

// Places a point of a ring's side on the line from `from` to `to` of the outer ring.
class SideBuilder {
public:
    SideBuilder(Mesh& mesh, DomainPoint from, DomainPoint to) : mesh_(mesh), from_(from), to_(to) {}

    void Add(float u, float v) {
        const uint32_t point = mesh_.Point(u, v);
        if (!side_.points.empty() && side_.points.back() == point) {
            return;
        }
        const double du = double{to_.u} - from_.u;
        const double dv = double{to_.v} - from_.v;
        side_.points.push_back(point);
        side_.along.push_back(((u - from_.u) * du + (v - from_.v) * dv) / (du * du + dv * dv));
    }

    Side Take() { return std::move(side_); }

private:
    Mesh& mesh_;
    DomainPoint from_;
    DomainPoint to_;
    Side side_;
};

// The triangles between a side of a ring and the same side of the ring inside it.
void Stitch(Mesh& mesh, const Side& outer, const Side& inner) {
    const size_t lastOuter = outer.points.size() - 1;
    const size_t lastInner = inner.points.size() - 1;
    size_t i = 0;
    size_t j = 0;
    while (i < lastOuter || j < lastInner) {
        const bool advanceOuter = j == lastInner || (i < lastOuter && outer.along[i] + outer.along[i + 1] <=
                                                                          inner.along[j] + inner.along[j + 1]);
        if (advanceOuter) {
            mesh.Triangle(outer.points[i], outer.points[i + 1], inner.points[j]);
            ++i;
        } else {
            mesh.Triangle(outer.points[i], inner.points[j + 1], inner.points[j]);
            ++j;
        }
    }
}

void StitchRings(Mesh& mesh, const std::vector<std::vector<Side>>& rings) {
    for (size_t r = 1; r < rings.size(); ++r) {
        for (size_t s = 0; s < rings[r].size(); ++s) {
            Stitch(mesh, rings[r - 1][s], rings[r][s]);
        }
    }
}

struct ProcessedFactors {
    TessPartitioning partitioning;
    std::vector<float> factors;

    uint32_t SegmentsOf(size_t index) const { return Segments(partitioning, factors[index]); }
    std::vector<float> PlacesOf(size_t index) const { return Subdivision(partitioning, factors[index]); }

    // An inside factor of one segment rises so that there is a ring to stitch the finer edges to.
    void RaiseInside(size_t index) {
        switch (partitioning) {
        case TessPartitioning::Integer:
        case TessPartitioning::Pow2: factors[index] = 2; break;
        case TessPartitioning::FractionalOdd: factors[index] = kJustAboveOne; break;
        case TessPartitioning::FractionalEven: break;  // Never fewer than two segments.
        }
    }
};

Tessellation TessellateQuad(const ProcessedFactors& given, TessTopology topology) {
    ProcessedFactors f = given;
    Mesh mesh;
    const bool finerElsewhere =
        std::ranges::any_of(std::array{0, 1, 2, 3, 4, 5}, [&](int index) { return f.SegmentsOf(index) > 1; });
    if (!finerElsewhere) {
        const uint32_t a = mesh.Point(0, 0), b = mesh.Point(1, 0), c = mesh.Point(1, 1), d = mesh.Point(0, 1);
        mesh.Triangle(a, b, c);
        mesh.Triangle(a, c, d);
        return mesh.Finish(topology);
    }
    for (size_t inside : {4u, 5u}) {
        if (f.SegmentsOf(inside) == 1) {
            f.RaiseInside(inside);
        }
    }
    const std::vector<float> tu = f.PlacesOf(4);
    const std::vector<float> tv = f.PlacesOf(5);
    const auto nu = static_cast<uint32_t>(tu.size() - 1);
    const auto nv = static_cast<uint32_t>(tv.size() - 1);
    const std::array<DomainPoint, 4> corners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

    // The sides run v == 0, u == 1, v == 1, u == 0, each from corner to corner.
    std::vector<std::vector<Side>> rings(1);
    constexpr std::array<size_t, 4> kEdgeOfSide = {1, 2, 3, 0};
    for (uint32_t s = 0; s < 4; ++s) {
        SideBuilder side(mesh, corners[s], corners[(s + 1) % 4]);
        // Places counted from the far end are exactly those of the near end, as a neighbouring patch counts them.
        const std::vector<float> t = f.PlacesOf(kEdgeOfSide[s]);
        const size_t last = t.size() - 1;
        for (size_t k = 0; k <= last; ++k) {
            switch (s) {
            case 0: side.Add(t[k], 0); break;
            case 1: side.Add(1, t[k]); break;
            case 2: side.Add(t[last - k], 1); break;
            default: side.Add(0, t[last - k]); break;
            }
        }
        rings[0].push_back(side.Take());
    }
    const uint32_t innerRings = std::min(nu, nv) / 2;
    for (uint32_t r = 1; r <= innerRings; ++r) {
        std::vector<Side>& ring = rings.emplace_back();
        for (uint32_t s = 0; s < 4; ++s) {
            SideBuilder side(mesh, corners[s], corners[(s + 1) % 4]);
            switch (s) {
            case 0:
                for (uint32_t k = r; k <= nu - r; ++k) {
                    side.Add(tu[k], tv[r]);
                }
                break;
            case 1:
                for (uint32_t k = r; k <= nv - r; ++k) {
                    side.Add(tu[nu - r], tv[k]);
                }
                break;
            case 2:
                for (uint32_t k = nu - r + 1; k-- > r;) {
                    side.Add(tu[k], tv[nv - r]);
                }
                break;
            default:
                for (uint32_t k = nv - r + 1; k-- > r;) {
                    side.Add(tu[r], tv[k]);
                }
                break;
            }
            ring.push_back(side.Take());
        }
    }
    StitchRings(mesh, rings);
    // With an odd count the middle is a row of whole cells.
    for (uint32_t i = innerRings; i < nu - innerRings; ++i) {
        for (uint32_t j = innerRings; j < nv - innerRings; ++j) {
            const uint32_t a = mesh.Point(tu[i], tv[j]), b = mesh.Point(tu[i + 1], tv[j]);
            const uint32_t c = mesh.Point(tu[i + 1], tv[j + 1]), d = mesh.Point(tu[i], tv[j + 1]);
            mesh.Triangle(a, b, c);
            mesh.Triangle(a, c, d);
        }
    }
    return mesh.Finish(topology);
}

Tessellation TessellateTriangle(const ProcessedFactors& given, TessTopology topology) {
    ProcessedFactors f = given;
    Mesh mesh;
    const std::array<DomainPoint, 3> corners = {{{1, 0}, {0, 1}, {0, 0}}};
    const bool finerElsewhere =
        std::ranges::any_of(std::array{0, 1, 2, 3}, [&](int index) { return f.SegmentsOf(index) > 1; });
    if (!finerElsewhere) {
        mesh.Triangle(mesh.Point(1, 0), mesh.Point(0, 1), mesh.Point(0, 0));
        return mesh.Finish(topology);
    }
    if (f.SegmentsOf(3) == 1) {
        f.RaiseInside(3);
    }
    const std::vector<float> t = f.PlacesOf(3);
    const auto n = static_cast<uint32_t>(t.size() - 1);

    // The sides run w == 0, u == 0, v == 0: corner (1, 0) to (0, 1), on to (0, 0), back to (1, 0).
    std::vector<std::vector<Side>> rings(1);
    constexpr std::array<size_t, 3> kEdgeOfSide = {2, 0, 1};
    for (uint32_t s = 0; s < 3; ++s) {
        SideBuilder side(mesh, corners[s], corners[(s + 1) % 3]);
        const std::vector<float> places = f.PlacesOf(kEdgeOfSide[s]);
        const size_t last = places.size() - 1;
        for (size_t k = 0; k <= last; ++k) {
            switch (s) {
            case 0: side.Add(places[last - k], places[k]); break;
            case 1: side.Add(0, places[last - k]); break;
            default: side.Add(places[k], 0); break;
            }
        }
        rings[0].push_back(side.Take());
    }
    // Ring r lies 2 t[r] / 3 in from each edge, in barycentrics, so that its sides keep the inside division.
    const uint32_t innerRings = n / 2;
    for (uint32_t r = 1; r <= innerRings; ++r) {
        std::vector<Side>& ring = rings.emplace_back();
        const bool centre = n == 2 * r;
        const float d = 2 * t[r] / 3;
        const std::array<DomainPoint, 3> inner =
            centre ? std::array<DomainPoint, 3>{{{1.0f / 3, 1.0f / 3}, {1.0f / 3, 1.0f / 3}, {1.0f / 3, 1.0f / 3}}}
                   : std::array<DomainPoint, 3>{{{1 - 2 * d, d}, {d, 1 - 2 * d}, {d, d}}};
        for (uint32_t s = 0; s < 3; ++s) {
            SideBuilder side(mesh, corners[s], corners[(s + 1) % 3]);
            const DomainPoint from = inner[s];
            const DomainPoint to = inner[(s + 1) % 3];
            for (uint32_t k = r; k <= n - r; ++k) {
                if (k == n - r) {
                    side.Add(to.u, to.v);
                    continue;
                }
                const double along = (double{t[k]} - t[r]) / (double{t[n - r]} - t[r]);
                side.Add(static_cast<float>(from.u + (double{to.u} - from.u) * along),
                         static_cast<float>(from.v + (double{to.v} - from.v) * along));
            }
            ring.push_back(side.Take());
        }
    }
    StitchRings(mesh, rings);
    // With an odd count the innermost ring is a triangle of one segment a side.
    if (n % 2 == 1) {
        const std::vector<Side>& last = rings.back();
        mesh.Triangle(last[0].points[0], last[1].points[0], last[2].points[0]);
    }
    return mesh.Finish(topology);
}

Tessellation TessellateIsoline(const ProcessedFactors& f, float density, TessTopology topology) {
    if (topology != TessTopology::Points && topology != TessTopology::Lines) {
        RaiseFault("an isoline domain with triangle output");
    }
    const std::vector<float> places = f.PlacesOf(1);
    const auto lines = static_cast<uint32_t>(density);
    const auto segments = static_cast<uint32_t>(places.size() - 1);
    Tessellation result;
    result.verticesPerPrimitive = topology == TessTopology::Points ? 1 : 2;
    for (uint32_t line = 0; line < lines; ++line) {
        const float v = static_cast<float>(line) / static_cast<float>(lines);
        const auto first = static_cast<uint32_t>(result.points.size());
        for (float u : places) {
            result.points.push_back({u, v});
        }
        for (uint32_t k = 0; k < segments + 1; ++k) {
            if (topology == TessTopology::Points) {
                result.indices.push_back(first + k);
            } else if (k < segments) {
                result.indices.insert(result.indices.end(), {first + k, first + k + 1});
            }
        }
    }
    return result;
}

}  // namespace

uint32_t SegmentCount(TessPartitioning partitioning, float factor, float minFactor, float maxFactor) {
    return Segments(partitioning, ProcessFactor(partitioning, factor, minFactor, maxFactor));
}

Tessellation Tessellate(const TessellatorState& state, std::span<const float> factors) {
    const uint32_t count = TessFactorCount(state.domain);
    if (factors.size() != count) {
        RaiseFault("the tessellator is given ", factors.size(), " factors for a domain of ", count);
    }
    // The edges: all factors of an isoline, all but the insides otherwise.
    const size_t edges = state.domain == TessDomain::Isoline ? 2 : state.domain == TessDomain::Triangle ? 3 : 4;
    if (std::any_of(factors.begin(), factors.begin() + edges, Culls)) {
        return {};
    }
    ProcessedFactors processed{.partitioning = state.partitioning};
    for (float factor : factors) {
        processed.factors.push_back(ProcessFactor(state.partitioning, factor, state.minFactor, state.maxFactor));
    }
    switch (state.domain) {
    case TessDomain::Quad: return TessellateQuad(processed, state.topology);
    case TessDomain::Triangle: return TessellateTriangle(processed, state.topology);
    case TessDomain::Isoline:
        // The density always takes integer partitioning.
        return TessellateIsoline(processed,
                                 ProcessFactor(TessPartitioning::Integer, factors[0], state.minFactor, state.maxFactor),
                                 state.topology);
    }
    RaiseFault("tessellation domain ", ToUnderlying(state.domain), " is not a domain");
}

}  // namespace yub::sim
