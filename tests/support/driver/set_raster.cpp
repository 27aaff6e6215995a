#include "tests/support/driver/set_raster.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "support/bits.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/pixel_block.h"
#include "tests/support/driver/standard_samples.h"

namespace yub::test {
namespace {

using dxbc::Interpolation;
using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;
using reference::Value;

constexpr int64_t kSubpixels = 256;
// Sample offsets and snapped evaluation offsets are given in sixteenths of a pixel.
constexpr int64_t kSixteenth = kSubpixels / 16;
// A window coordinate this far out is refused, far inside what the rasteriser's fixed point holds.
constexpr double kFarthest = 0x1p16;
// The relative rounding of the window transform, within which a coordinate may snap either way.
constexpr double kTransformRounding = 0x1p-20;
// The relative freedom of an interpolated attribute: of the attributes weighed, and of the barycentrics.
constexpr double kInterpolationRounding = 0x1p-20;
// A w at least this far above 0 lies in front of the eye whatever the rasteriser's nearest w.
constexpr double kNearW = 1e-5;

// How the pixel shader takes each input register, by component.
struct Input {
    uint32_t mask = 0;
    enum class Mode { Constant, Perspective, Screen } mode = Mode::Perspective;
    // Where in the pixel it is interpolated.
    enum class Place { Centre, Centroid, Sample } place = Place::Centre;
};

struct Interface {
    std::map<uint32_t, Input> inputs;
    std::optional<std::pair<uint32_t, uint32_t>> position;  // Register and mask.
    // Where the position lies: at the pixel's centre, its centroid or the sample that the shader runs for.
    Input::Place positionPlace = Input::Place::Centre;
    std::optional<std::pair<uint32_t, uint32_t>> face;
    std::optional<std::pair<uint32_t, uint32_t>> sampleIndex;
    // The primitive ID and the array indexes, each constant over a primitive.
    std::vector<SetSystemOutput> constants;
};

Input::Mode ModeOf(const dxbc::Instruction& instruction) {
    const Interpolation mode = dxbc::opcode_token::kInterpolation.Get(instruction.token);
    return mode == Interpolation::Constant ? Input::Mode::Constant
           : mode == Interpolation::LinearNoPerspective || mode == Interpolation::LinearNoPerspectiveCentroid ||
                   mode == Interpolation::LinearNoPerspectiveSample
               ? Input::Mode::Screen
               : Input::Mode::Perspective;
}

Input::Place PlaceOf(const dxbc::Instruction& instruction) {
    const Interpolation mode = dxbc::opcode_token::kInterpolation.Get(instruction.token);
    return mode == Interpolation::LinearCentroid || mode == Interpolation::LinearNoPerspectiveCentroid
               ? Input::Place::Centroid
           : mode == Interpolation::LinearSample || mode == Interpolation::LinearNoPerspectiveSample
               ? Input::Place::Sample
               : Input::Place::Centre;
}

Interface InterfaceOf(const dxbc::Program& pixel) {
    Interface interface;
    for (const dxbc::Instruction& instruction : pixel.instructions) {
        const Opcode opcode = instruction.Op();
        if (instruction.operands.empty()) {
            continue;
        }
        const dxbc::Operand& operand = instruction.operands[0];
        if (opcode == Opcode::DclInput && operand.type == OperandType::InputCoverageMask) {
            continue;
        }
        if (operand.indices.empty()) {
            if (opcode == Opcode::DclInput) {
                throw CheckResult{Verdict::Compiled, "in a set, the draw gives the pixel shader no such input"};
            }
            continue;
        }
        const uint32_t reg = operand.indices[0].offset;
        const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
        const bool named = opcode == Opcode::DclInputPsSiv || opcode == Opcode::DclInputPsSgv;
        if (opcode == Opcode::DclInputPs ||
            (named && (name == SystemValue::ClipDistance || name == SystemValue::CullDistance))) {
            // The distances are interpolated as the stage before wrote them, as the other inputs are.
            Input& input = interface.inputs[reg];
            input.mask |= operand.mask;
            input.mode = ModeOf(instruction);
            input.place = PlaceOf(instruction);
        } else if (opcode == Opcode::DclInputPsSiv && name == SystemValue::Position) {
            interface.position = {reg, operand.mask};
            interface.positionPlace = PlaceOf(instruction);
        } else if (opcode == Opcode::DclInputPsSgv && name == SystemValue::IsFrontFace) {
            interface.face = {reg, operand.mask};
        } else if (opcode == Opcode::DclInputPsSgv && name == SystemValue::SampleIndex) {
            interface.sampleIndex = {reg, operand.mask};
        } else if (named && (name == SystemValue::PrimitiveId || name == SystemValue::RenderTargetArrayIndex ||
                             name == SystemValue::ViewportArrayIndex)) {
            interface.constants.push_back({name, reg, operand.mask});
        } else if (opcode == Opcode::DclInputPsSiv || opcode == Opcode::DclInputPsSgv ||
                   opcode == Opcode::DclInputSgv || opcode == Opcode::DclInputSiv ||
                   (opcode == Opcode::DclInput && operand.type == OperandType::Input)) {
            throw CheckResult{Verdict::Compiled, "in a set, the draw gives the pixel shader no such system value"};
        }
    }
    return interface;
}

// The floats that a value of a position may be (of a set of words, those between its least and its most); none where
// it is no finite float.
std::optional<reference::real::Range> FiniteRange(const Value& given) {
    const Value value = given.kind == Value::Kind::Words ? reference::real::AsInterval(given) : given;
    if (value.kind != Value::Kind::Bits || !std::isfinite(value.AsFloat())) {
        return std::nullopt;
    }
    return reference::real::RangeOf(value);
}

// A vertex in window coordinates, snapped, with what its interpolation needs.
struct Vertex {
    int64_t x = 0;
    int64_t y = 0;
    double depth = 0;  // z / w.
    double w = 1;
    // The relative freedom of w, which weighs the perspective.
    double wFreedom = 0;
};

// Where a window coordinate of `low` to `high` snaps; Compiled where that is open.
int64_t Snapped(double low, double high) {
    const double margin = kTransformRounding * std::max({std::fabs(low), std::fabs(high), 1.0});
    if (!(std::fabs(low) < kFarthest && std::fabs(high) < kFarthest)) {
        throw CheckResult{Verdict::Compiled, "in a set, a triangle's vertex lies too far out to be rasterised"};
    }
    const auto first = static_cast<int64_t>(std::llround((low - margin) * kSubpixels));
    const auto last = static_cast<int64_t>(std::llround((high + margin) * kSubpixels));
    if (first != last) {
        throw CheckResult{Verdict::Compiled, std::string(kSnapLeftOpen)};
    }
    return first;
}

enum class Clipping { Inside, Depth, Behind, Outside };

// Whether the vertex lies within 0 <= z <= w, whatever its freedom.
bool WithinDepths(const std::array<reference::real::Range, 4>& p) {
    return p[2].low >= 0 && p[2].high <= p[3].low;
}

// Whether the triangle lies wholly within 0 < w and 0 <= z <= w, wholly outside one of those planes, in front of the
// eye with the depth planes alone cutting it, or partly behind the eye.
Clipping ClippingOf(const std::array<std::array<reference::real::Range, 4>, 3>& position) {
    bool inside = true;
    bool inFront = true;
    std::array<bool, 3> outside = {true, true, true};
    for (const auto& p : position) {
        const reference::real::Range& z = p[2];
        const reference::real::Range& w = p[3];
        inFront = inFront && w.low >= kNearW;
        inside = inside && w.low >= kNearW && WithinDepths(p);
        outside[0] = outside[0] && w.high <= 0;
        outside[1] = outside[1] && z.high < 0;
        outside[2] = outside[2] && z.low > w.high;
    }
    return inside                                          ? Clipping::Inside
           : std::ranges::any_of(outside, std::identity()) ? Clipping::Outside
           : inFront                                       ? Clipping::Depth
                                                           : Clipping::Behind;
}

// A clip distance that the last stage writes: its register and component.
struct ClipDistance {
    uint32_t reg = 0;
    uint32_t c = 0;
};

// What the clip and cull distances do to a primitive: a cull distance culls it where it is negative at each of its
// vertices, and a clip distance clips away the part where it is negative, all of it where it is negative at each.
struct Distances {
    bool culled = false;
    // The clip distances that may be negative at some vertex and not at all.
    std::vector<ClipDistance> clipping;
};

// Throws a Compiled where a distance is no finite float at a vertex, or where a cull distance's freedom leaves open
// whether it is negative at each vertex.
Distances DistancesOf(const SetTriangle& triangle, std::span<const SetSystemOutput> outputs) {
    Distances result;
    for (const SetSystemOutput& output : outputs) {
        const bool isCull = output.name == SystemValue::CullDistance;
        if (!isCull && output.name != SystemValue::ClipDistance) {
            continue;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            if (!TestBit(output.mask, c)) {
                continue;
            }
            uint32_t negative = 0;
            uint32_t maybeNegative = 0;
            for (const reference::Registers* vertex : triangle) {
                const auto written = vertex->find(output.reg);
                const std::optional<reference::real::Range> range =
                    written == vertex->end() ? std::nullopt : FiniteRange(written->second[c]);
                if (!range) {
                    throw CheckResult{Verdict::Compiled, "in a set, a clip or cull distance is no finite float"};
                }
                negative += range->high < 0 ? 1 : 0;
                maybeNegative += range->low < 0 ? 1 : 0;
            }
            if (negative == 3) {
                result.culled = true;
            } else if (isCull && maybeNegative == 3) {
                throw CheckResult{Verdict::Compiled, std::string(kCullLeftOpen)};
            } else if (!isCull && maybeNegative > 0) {
                result.clipping.push_back({output.reg, c});
            }
        }
    }
    return result;
}

// A corner of what clipping leaves of a triangle that reaches behind the eye: in homogeneous window coordinates, x
// and y in subpixels times w, then z and w; and whether clipping made it.
struct CutCorner {
    std::array<double, 4> position;
    bool isNew = false;
};

// The rasteriser's clipping of such a triangle, in its order: against w at its nearest, then both depth planes.
std::vector<CutCorner> CutPolygon(const std::array<std::array<double, 4>, 3>& triangle) {
    constexpr double kRasteriserNearestW = 1e-6;
    std::vector<CutCorner> polygon;
    for (const std::array<double, 4>& corner : triangle) {
        polygon.push_back({corner, false});
    }
    const auto cut = [&](auto distance) {
        std::vector<CutCorner> kept;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const CutCorner& current = polygon[i];
            const CutCorner& next = polygon[(i + 1) % polygon.size()];
            const double here = distance(current.position);
            const double there = distance(next.position);
            if (here >= 0) {
                kept.push_back(current);
            }
            if ((here >= 0) != (there >= 0)) {
                const double t = here / (here - there);
                CutCorner made{.isNew = true};
                for (uint32_t c = 0; c < 4; ++c) {
                    made.position[c] = current.position[c] + t * (next.position[c] - current.position[c]);
                }
                kept.push_back(made);
            }
        }
        polygon = std::move(kept);
    };
    cut([](const std::array<double, 4>& p) { return p[3] - kRasteriserNearestW; });
    cut([](const std::array<double, 4>& p) { return p[2]; });
    cut([](const std::array<double, 4>& p) { return p[3] - p[2]; });
    return polygon.size() >= 3 ? polygon : std::vector<CutCorner>{};
}

// The system values of `interface` that are constant over a primitive, each of one component, from its provoking
// vertex's outputs: the primitive ID that the last stage writes, or else `primitiveId` where the draw gives one; an
// array index that it writes, or else 0. Throws a Compiled where a primitive ID is nowhere, or an index that the pixel
// shader reads is left undefined.
std::vector<std::pair<SetSystemOutput, Value>> ConstantsOf(const Interface& interface, const SetRasterStage& stage,
                                                           const reference::Registers& provoking,
                                                           uint32_t primitiveId) {
    const auto written = [&](uint32_t reg, uint32_t c) {
        const auto found = provoking.find(reg);
        return found == provoking.end() ? Value() : found->second[c];
    };
    std::vector<std::pair<SetSystemOutput, Value>> constants;
    for (const SetSystemOutput& input : interface.constants) {
        const bool writes = std::ranges::any_of(stage.systemOutputs, [&](const SetSystemOutput& output) {
            return output.name == input.name && output.reg == input.reg;
        });
        const bool isPrimitiveId = input.name == SystemValue::PrimitiveId;
        if (isPrimitiveId && !writes && stage.primitiveIds.empty()) {
            throw CheckResult{Verdict::Compiled,
                              "in a set, the geometry shader writes no primitive ID that the pixel shader reads"};
        }
        for (uint32_t c = 0; c < 4; ++c) {
            if (!TestBit(input.mask, c)) {
                continue;
            }
            const Value value = writes ? written(input.reg, c) : isPrimitiveId ? Value(primitiveId) : Value(0u);
            if (!isPrimitiveId && !value.IsKnown()) {
                throw CheckResult{Verdict::Compiled, "in a set, the pixel shader reads an array index left undefined"};
            }
            constants.push_back({{input.name, input.reg, 1u << c}, value});
        }
    }
    return constants;
}

// The viewport and the slice of the targets that the provoking vertex's array indexes choose, 0 where the last stage
// writes none. A render-target array index past the targets' slices draws into slice 0, as Direct3D has it. Throws a
// Compiled where an array index is left open, or where a viewport array index lies past what the draw binds, whether
// or not the pixel shader reads it.
struct ArrayIndexes {
    uint32_t viewport = 0;
    uint32_t slice = 0;
};
ArrayIndexes ArrayIndexesOf(const SetRasterStage& stage, const reference::Registers& provoking) {
    ArrayIndexes indexes;
    for (const SetSystemOutput& output : stage.systemOutputs) {
        const bool isViewport = output.name == SystemValue::ViewportArrayIndex;
        if ((!isViewport && output.name != SystemValue::RenderTargetArrayIndex) || output.mask == 0) {
            continue;
        }
        const auto found = provoking.find(output.reg);
        const Value value =
            found == provoking.end() ? Value() : found->second[static_cast<uint32_t>(std::countr_zero(output.mask))];
        if (!value.IsKnown()) {
            throw CheckResult{Verdict::Compiled, std::string(isViewport ? kViewportLeftOpen : kSliceLeftOpen)};
        }
        if (isViewport && value.bits >= kSetViewports) {
            throw CheckResult{Verdict::Compiled,
                              "in a set, a primitive goes to a viewport array index past what the draw binds"};
        }
        if (isViewport) {
            indexes.viewport = value.bits;
        } else {
            indexes.slice = value.bits < stage.slices ? value.bits : 0;
        }
    }
    return indexes;
}

// The window coordinate of a clip coordinate over w, ends first: x to the right, or y downward.
std::pair<double, double> WindowRange(const reference::real::Range& c, const reference::real::Range& w, bool isY,
                                      double size) {
    double low = INFINITY;
    double high = -INFINITY;
    for (const double cc : {c.low, c.high}) {
        for (const double ww : {w.low, w.high}) {
            const double ndc = cc / ww;
            const double window = isY ? (1 - ndc) * size / 2 : (ndc + 1) * size / 2;
            low = std::min(low, window);
            high = std::max(high, window);
        }
    }
    return {low, high};
}

// A vertex in front of the eye in window coordinates, snapped, its w's relative freedom that of its w and depth.
Vertex SnappedVertex(const std::array<reference::real::Range, 4>& p) {
    const auto [xLow, xHigh] = WindowRange(p[0], p[3], false, kBlockWidth);
    const auto [yLow, yHigh] = WindowRange(p[1], p[3], true, kBlockHeight);
    return {.x = Snapped(xLow, xHigh),
            .y = Snapped(yLow, yHigh),
            .depth = p[2].centre / p[3].centre,
            .w = p[3].centre,
            .wFreedom = (p[3].high - p[3].low) / p[3].low +
                        (p[2].high - p[2].low) / std::max(std::fabs(p[2].centre), p[3].low)};
}

// Twice the signed area that `a`, `b` and the point make: positive where the point lies to the right of a to b on the
// screen (y downward), as the inside of a clockwise triangle does.
int64_t Edge(const Vertex& a, const Vertex& b, int64_t x, int64_t y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// The same at a point between subpixels.
double EdgeAt(const Vertex& a, const Vertex& b, double x, double y) {
    return double(b.x - a.x) * (y - double(a.y)) - double(b.y - a.y) * (x - double(a.x));
}

// Of a clockwise triangle: whether a centre on the edge from a to b is covered, as on a top edge (level, going
// right) or a left one (going up).
bool IsTopOrLeft(const Vertex& a, const Vertex& b) {
    return (b.y == a.y && b.x > a.x) || b.y < a.y;
}

// The attribute weighed by `weights`, within the interpolation's freedom; undefined where a vertex's is no finite
// float, and where the weights reach past the triangle so far that a partial sum of the interpolation (a vertex plus
// a weight times the way to the next) may pass the largest float, though the whole does not. Such a step weighs two
// vertices by no more in all than the sum of the weights' sizes, which is 1 within the triangle.
Value Interpolated(const std::array<Value, 3>& values, const std::array<double, 3>& weights, double weightFreedom,
                   const std::array<double, 3>& slack = {}) {
    double centre = 0;
    double error = 0;
    double largest = 0;
    double weightSum = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        const std::optional<reference::real::Range> range = FiniteRange(values[k]);
        if (!range) {
            return {};
        }
        const double magnitude = std::max(std::fabs(range->low), std::fabs(range->high));
        centre += weights[k] * range->centre;
        error += std::fabs(weights[k]) * std::max(range->centre - range->low, range->high - range->centre);
        error += (kInterpolationRounding + weightFreedom) * std::fabs(weights[k]) * magnitude + slack[k] * magnitude;
        largest = std::max(largest, magnitude);
        weightSum += std::fabs(weights[k]) + slack[k];
    }
    error += (kInterpolationRounding + weightFreedom) * largest;
    if (!std::isfinite(centre) || std::fabs(centre) + error > FLT_MAX ||
        (weightSum > 1 + kInterpolationRounding + weightFreedom && weightSum * largest > FLT_MAX)) {
        return {};
    }
    return Value::Float(static_cast<float>(centre), error + std::fabs(centre - double{static_cast<float>(centre)}));
}

// Gives an invocation its system inputs besides the interpolated ones: its position, its face, its input coverage,
// its sample index and the primitive's constants.
void GiveSystemInputs(reference::Invocation& invocation, const Interface& interface, const reference::Vec4& position,
                      bool front, const Value& coverage, uint32_t sampleIndex,
                      std::span<const std::pair<SetSystemOutput, Value>> constants) {
    const auto give = [&](const std::optional<std::pair<uint32_t, uint32_t>>& input, auto valueOf) {
        if (!input) {
            return;
        }
        const auto [reg, mask] = *input;
        for (uint32_t c = 0; c < 4; ++c) {
            if (TestBit(mask, c)) {
                invocation.inputs[reg][c] = valueOf(c);
            }
        }
    };
    give(interface.position, [&](uint32_t c) { return position[c]; });
    give(interface.face, [&](uint32_t) { return Value(front ? kFrontFacing : 0u); });
    give(interface.sampleIndex, [&](uint32_t) { return Value(sampleIndex); });
    invocation.system[OperandType::InputCoverageMask].fill(coverage);
    for (const auto& [input, value] : constants) {
        invocation.inputs[input.reg][static_cast<uint32_t>(std::countr_zero(input.mask))] = value;
    }
}

// Whether a pixel is drawn: an open one may be or not.
enum class Drawn { No, Yes, Open };

// Of an aliased line, in subpixels: whether it draws the pixel whose centre is `centre`, by the pixels whose diamonds
// (the points within half a pixel of the centre in the sum of the distances along x and y) it leaves on its way from
// `from` to `to`. Direct3D leaves to each diamond's edges which of them it holds; a pixel where the line passes within
// `slack` of the diamond's edge, or ends within as much of it, is open.
Drawn LineDraws(const std::array<double, 2>& from, const std::array<double, 2>& to, const std::array<double, 2>& centre,
                double slack) {
    const uint32_t major = std::fabs(to[0] - from[0]) >= std::fabs(to[1] - from[1]) ? 0 : 1;
    const uint32_t minor = 1 - major;
    const auto sumAt = [&](double along) {
        const double across =
            from[minor] + (to[minor] - from[minor]) * (along - from[major]) / (to[major] - from[major]);
        return std::fabs(along - centre[major]) + std::fabs(across - centre[minor]);
    };
    // The least sum, which the line takes where it is nearest the centre along its major axis.
    const double nearest =
        sumAt(std::clamp(centre[major], std::min(from[major], to[major]), std::max(from[major], to[major])));
    const double end = sumAt(to[major]);
    constexpr double kHalf = kSubpixels / 2.0;
    if (nearest > kHalf + slack) {
        return Drawn::No;
    }
    if (std::fabs(nearest - kHalf) <= slack || std::fabs(end - kHalf) <= slack) {
        return Drawn::Open;
    }
    return end > kHalf ? Drawn::Yes : Drawn::No;
}

// Where sample `sample` of pixel (x, y) lies at Direct3D's standard positions of `samples` samples, in subpixels.
std::pair<int64_t, int64_t> SamplePoint(uint32_t x, uint32_t y, uint32_t sample, uint32_t samples) {
    const SampleOffset offset = StandardSampleOffsets(samples)[sample];
    return {int64_t{x} * kSubpixels + kSubpixels / 2 + offset[0] * kSixteenth,
            int64_t{y} * kSubpixels + kSubpixels / 2 + offset[1] * kSixteenth};
}

// The floats from the least to the greatest of what `valueAt` gives at each of `places`; undefined where one is.
template <typename Place, typename ValueAt>
Value Spanned(const std::vector<Place>& places, ValueAt valueAt) {
    double low = 0;
    double high = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        const std::optional<reference::real::Range> range = FiniteRange(valueAt(places[i]));
        if (!range) {
            return {};
        }
        low = i == 0 ? range->low : std::min(low, range->low);
        high = i == 0 ? range->high : std::max(high, range->high);
    }
    const double centre = (low + high) / 2;
    return Value::Float(static_cast<float>(centre),
                        (high - low) / 2 + std::fabs(centre - double{static_cast<float>(centre)}));
}

// An input's value at points of a pixel (in subpixels), interpolated as it is declared: at one point, or the floats
// between its values at several. Any bits for a register or a component that the pixel shader does not declare.
using ValueAtPoints = std::function<Value(uint32_t reg, uint32_t c, const std::vector<std::pair<int64_t, int64_t>>&)>;

// What an eval instruction of the invocation at pixel (x, y) gives: an input at an offset from the pixel's centre on
// the grid of sixteenths of a pixel (the low four bits of each axis, signed), at a sample of the standard pattern of
// `samples` (the centre past the last), or at the centroid, which the covered samples `centroid` bound where given
// and which is the centre where the pixel is covered whole.
std::function<reference::Vec4(uint32_t, dxbc::Opcode, const reference::Vec4&)> EvaluationAt(
    std::shared_ptr<const ValueAtPoints> valueAt, uint32_t x, uint32_t y, uint32_t samples,
    std::vector<std::pair<int64_t, int64_t>> centroid) {
    return [=](uint32_t reg, dxbc::Opcode opcode, const reference::Vec4& place) {
        const std::pair<int64_t, int64_t> centre{int64_t{x} * kSubpixels + kSubpixels / 2,
                                                 int64_t{y} * kSubpixels + kSubpixels / 2};
        std::vector<std::pair<int64_t, int64_t>> points{centre};
        if (opcode == Opcode::EvalSnapped) {
            const auto sixteenths = [](const Value& offset) {
                return int64_t{static_cast<int32_t>(offset.bits << 28) >> 28};
            };
            points = {
                {centre.first + sixteenths(place[0]) * kSixteenth, centre.second + sixteenths(place[1]) * kSixteenth}};
        } else if (opcode == Opcode::EvalSampleIndex && place[0].bits < samples) {
            points = {SamplePoint(x, y, place[0].bits, samples)};
        } else if (opcode == Opcode::EvalCentroid && !centroid.empty()) {
            points = centroid;
        }
        reference::Vec4 value;
        for (uint32_t c = 0; c < 4; ++c) {
            value[c] = (*valueAt)(reg, c, points);
        }
        return value;
    };
}

// The invocations of the pixels that the line from `ends[0]` to `ends[1]` draws, in quads, each weighed at its
// centre's projection onto the line. Of a line that the depth planes cut, the part from parameter `first` to `last`
// along it on the screen is drawn, and weighed over the whole line as if it were not cut; as the rasteriser's ends of
// that part snap, each lies within two subpixels of where the depths put it, which moves the line's sums by up to
// three subpixels, and its weights by as much as two subpixels along the line move them.
void RasteriseLine(RasterisedSet& set, const Interface& interface, const std::array<Vertex, 2>& ends,
                   const std::array<const reference::Registers*, 2>& outputs,
                   std::span<const std::pair<SetSystemOutput, Value>> constants, const SetScissor& scissor,
                   double first = 0, double last = 1) {
    constexpr double kLineSlack = 1;
    constexpr double kCutLineSlack = 4;
    const std::array<double, 2> from{double(ends[0].x), double(ends[0].y)};
    const std::array<double, 2> to{double(ends[1].x), double(ends[1].y)};
    const double dx = to[0] - from[0];
    const double dy = to[1] - from[1];
    if (dx == 0 && dy == 0) {
        return;
    }
    const bool cut = first > 0 || last < 1;
    // Of a cut line: how far along it, as a parameter, an end of the drawn part may lie from where the depths put it.
    constexpr double kCutEndShift = 2;
    const double cutShift = cut ? kCutEndShift / std::hypot(dx, dy) : 0;
    const std::array<double, 2> drawnFrom{from[0] + first * dx, from[1] + first * dy};
    const std::array<double, 2> drawnTo{from[0] + last * dx, from[1] + last * dy};
    const auto centreOf = [](uint32_t pixel) { return double(pixel * kSubpixels + kSubpixels / 2); };
    std::array<std::array<Drawn, kBlockWidth>, kBlockHeight> drawn{};
    for (uint32_t y = 0; y < kBlockHeight; ++y) {
        for (uint32_t x = 0; x < kBlockWidth; ++x) {
            const bool scissored = x < scissor.left || x >= scissor.right || y < scissor.top || y >= scissor.bottom;
            drawn[y][x] =
                scissored ? Drawn::No
                          : LineDraws(drawnFrom, drawnTo, {centreOf(x), centreOf(y)}, cut ? kCutLineSlack : kLineSlack);
        }
    }
    const double freedom = std::max(ends[0].wFreedom, ends[1].wFreedom);
    // The weights of the ends at the parameter `t`: over the screen, and corrected for perspective.
    const auto linearAt = [](double t) { return std::array<double, 3>{1 - t, t, 0}; };
    const auto perspectiveAt = [w0 = ends[0].w, w1 = ends[1].w](double t) {
        const double inverseW = (1 - t) / w0 + t / w1;
        return std::array<double, 3>{(1 - t) / w0 / inverseW, t / w1 / inverseW, 0};
    };
    const double lengthSquared = dx * dx + dy * dy;
    const auto parameterAt = [=](double px, double py) {
        return ((px - from[0]) * dx + (py - from[1]) * dy) / lengthSquared;
    };
    // The weights at the parameter `t`, and how far from them the rasteriser's may lie where it takes any of `others`
    // in its place, or moves a cut line's end by as much as `cutShift` along it.
    struct Weighed {
        std::array<double, 3> linear;
        std::array<double, 3> perspective;
        std::array<double, 3> linearSlack{};
        std::array<double, 3> perspectiveSlack{};
    };
    const auto weighed = [=](double t, const std::vector<double>& others) {
        Weighed at{linearAt(t), perspectiveAt(t)};
        for (uint32_t k = 0; k < 2; ++k) {
            std::vector<double> taken = others;
            taken.insert(taken.end(), {t - cutShift, t + cutShift});
            for (const double moved : taken) {
                at.linearSlack[k] = std::max(at.linearSlack[k], std::fabs(linearAt(moved)[k] - at.linear[k]));
                at.perspectiveSlack[k] =
                    std::max(at.perspectiveSlack[k], std::fabs(perspectiveAt(moved)[k] - at.perspective[k]));
            }
        }
        return at;
    };
    const auto interpolated = [freedom](const Input& input, const std::array<Value, 3>& values, const Weighed& at) {
        return input.mode == Input::Mode::Constant ? values[0]
               : input.mode == Input::Mode::Screen ? Interpolated(values, at.linear, 0, at.linearSlack)
                                                   : Interpolated(values, at.perspective, freedom, at.perspectiveSlack);
    };
    // The ends' inputs, kept for the eval instructions, which may run after the line is drawn.
    const auto endInputs = std::make_shared<std::map<uint32_t, std::array<std::array<Value, 3>, 4>>>();
    for (const auto& [reg, input] : interface.inputs) {
        for (uint32_t k = 0; k < 3; ++k) {
            const reference::Registers& vertex = *outputs[std::min(k, 1u)];
            const auto written = vertex.find(reg);
            for (uint32_t c = 0; c < 4; ++c) {
                (*endInputs)[reg][c][k] = written == vertex.end() ? Value() : written->second[c];
            }
        }
    }
    for (uint32_t qy = 0; qy < kBlockHeight; qy += 2) {
        for (uint32_t qx = 0; qx < kBlockWidth; qx += 2) {
            if (drawn[qy][qx] == Drawn::No && drawn[qy][qx + 1] == Drawn::No && drawn[qy + 1][qx] == Drawn::No &&
                drawn[qy + 1][qx + 1] == Drawn::No) {
                continue;
            }
            // Whether a centre of the quad may project past an end, where its parameter may be kept, so that the
            // differences across the quad from which a point off the centre is weighed may be less than the line's.
            bool kept = false;
            for (uint32_t p = 0; p < 4; ++p) {
                const double t = parameterAt(centreOf(qx + p % 2), centreOf(qy + p / 2));
                kept |= t < cutShift || t > 1 - cutShift;
            }
            for (uint32_t p = 0; p < 4; ++p) {
                const uint32_t x = qx + p % 2;
                const uint32_t y = qy + p / 2;
                const double t = parameterAt(centreOf(x), centreOf(y));
                // Direct3D does not say whether the parameter of a centre that projects past an end is kept there;
                // either is taken.
                const double within = std::clamp(t, 0.0, 1.0);
                const Weighed centre = weighed(t, {within});
                reference::Invocation& invocation = set.invocations.emplace_back();
                set.pixels.push_back(drawn[y][x] != Drawn::No ? static_cast<int32_t>(y * kBlockWidth + x) : -1);
                set.samples.push_back(drawn[y][x] != Drawn::No ? 1u : 0u);
                set.open.push_back(drawn[y][x] == Drawn::Open ? 1u : 0u);
                invocation.discarded = drawn[y][x] == Drawn::No;
                invocation.coverageOpen = drawn[y][x] == Drawn::Open;
                for (const auto& [reg, input] : interface.inputs) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        if (TestBit(input.mask, c)) {
                            invocation.inputs[reg][c] = interpolated(input, endInputs->at(reg)[c], centre);
                        }
                    }
                }
                // A point of the pixel is weighed at its own projection onto the line: a rasteriser that takes it
                // from the differences across the quad, where a centre's parameter is kept at an end, gives the
                // centre's kept parameter moved by as much as the line's differences, or less, along each axis.
                const auto inputsAt = std::make_shared<const ValueAtPoints>(
                    [=, inputs = interface.inputs](uint32_t reg, uint32_t c,
                                                   const std::vector<std::pair<int64_t, int64_t>>& points) {
                        const auto input = inputs.find(reg);
                        if (input == inputs.end() || !TestBit(input->second.mask, c)) {
                            return Value::Lost();
                        }
                        const auto at = [&](const std::pair<int64_t, int64_t>& point) {
                            const double moved = parameterAt(double(point.first), double(point.second));
                            std::vector<double> others{std::clamp(moved, 0.0, 1.0)};
                            if (kept) {
                                const double alongX = (double(point.first) - centreOf(x)) * dx / lengthSquared;
                                const double alongY = (double(point.second) - centreOf(y)) * dy / lengthSquared;
                                for (const double byX : {0.0, alongX}) {
                                    for (const double byY : {0.0, alongY}) {
                                        others.push_back(within + byX + byY);
                                    }
                                }
                            }
                            return interpolated(input->second, endInputs->at(reg)[c], weighed(moved, others));
                        };
                        return points.size() == 1 ? at(points[0]) : Spanned(points, at);
                    });
                invocation.evaluate = EvaluationAt(inputsAt, x, y, 1, {});
                std::array<Value, 3> depths;
                for (uint32_t k = 0; k < 3; ++k) {
                    const Vertex& end = ends[std::min(k, 1u)];
                    depths[k] = Value::Float(static_cast<float>(end.depth), std::fabs(end.depth) * (freedom + 0x1p-23));
                }
                const Value depth = Interpolated(depths, centre.linear, 0, centre.linearSlack);
                set.depths.push_back(depth);
                set.sampleDepths.push_back({depth});
                const double inverseW = (1 - t) / ends[0].w + t / ends[1].w;
                const auto wAt = [&](double at) { return 1 / ((1 - at) / ends[0].w + at / ends[1].w); };
                const double wSlack =
                    std::max({std::fabs(wAt(within) - 1 / inverseW), std::fabs(wAt(t - cutShift) - 1 / inverseW),
                              std::fabs(wAt(t + cutShift) - 1 / inverseW)});
                GiveSystemInputs(
                    invocation, interface,
                    {Value::Float(static_cast<float>(x) + 0.5f), Value::Float(static_cast<float>(y) + 0.5f), depth,
                     Value::Float(static_cast<float>(1 / inverseW),
                                  (kInterpolationRounding + 2 * freedom) / std::fabs(inverseW) + wSlack)},
                    true, Value(drawn[y][x] != Drawn::No ? 1u : 0u), 0, constants);
            }
        }
    }
}

}  // namespace

RasterisedSet RasteriseSet(std::span<const SetTriangle> triangles, const SetRasterStage& stage,
                           const dxbc::Program& pixel, uint32_t samples) {
    if (StandardSampleOffsets(samples).empty()) {
        throw CheckResult{Verdict::Failed, "a target of " + std::to_string(samples) + " samples a pixel"};
    }
    const Interface interface = InterfaceOf(pixel);
    RasterisedSet set;
    // The first invocation of the primitive before, and its slice, which moves the pixels it shades into the slice.
    std::pair<size_t, uint32_t> sliced{};
    const auto settle = [&] {
        for (size_t i = sliced.first; i < set.pixels.size(); ++i) {
            set.pixels[i] += set.pixels[i] >= 0 ? static_cast<int32_t>(sliced.second * kBlockPixels) : 0;
        }
        sliced = {set.pixels.size(), 0};
    };
    for (size_t t = 0; t < triangles.size(); ++t) {
        settle();
        const SetTriangle& primitive = triangles[t];
        // A point is a triangle of one vertex thrice over, for its clipping and its attributes, and a line one of
        // its second end twice.
        const bool isPoint = primitive[1] == nullptr;
        const bool isLine = !isPoint && primitive[2] == nullptr;
        const SetTriangle triangle = isPoint  ? SetTriangle{primitive[0], primitive[0], primitive[0]}
                                     : isLine ? SetTriangle{primitive[0], primitive[1], primitive[1]}
                                              : primitive;
        std::array<std::array<reference::real::Range, 4>, 3> position{};
        for (uint32_t k = 0; k < 3; ++k) {
            const auto written = triangle[k]->find(stage.positionRegister);
            for (uint32_t c = 0; c < 4; ++c) {
                const std::optional<reference::real::Range> range =
                    written == triangle[k]->end() ? std::nullopt : FiniteRange(written->second[c]);
                if (!range) {
                    throw CheckResult{Verdict::Compiled, "in a set, a triangle's position is no finite float"};
                }
                position[k][c] = *range;
            }
        }
        const Clipping clipping = ClippingOf(position);
        if (clipping == Clipping::Outside) {
            continue;
        }
        if (isPoint && (clipping == Clipping::Depth || clipping == Clipping::Behind)) {
            throw CheckResult{Verdict::Compiled, std::string(kPointClipLeftOpen)};
        }
        if (isLine && clipping == Clipping::Behind) {
            throw CheckResult{Verdict::Compiled, "in a set, the rasteriser may clip a line behind the eye"};
        }
        const bool behind = clipping == Clipping::Behind;
        if (behind && std::ranges::any_of(position, [](const auto& p) {
                return std::ranges::any_of(p, [](const reference::real::Range& c) {
                    return c.high - c.low > kTransformRounding * std::max(std::fabs(c.centre), 1.0);
                });
            })) {
            throw CheckResult{Verdict::Compiled, std::string(kCutBehindLeftOpen)};
        }
        if (behind && std::ranges::any_of(interface.inputs,
                                          [](const auto& input) { return input.second.mode == Input::Mode::Screen; })) {
            throw CheckResult{Verdict::Compiled,
                              "in a set, a triangle that reaches behind the eye has no "
                              "interpolation without perspective over the screen"};
        }
        const Distances distances = DistancesOf(triangle, stage.systemOutputs);
        if (distances.culled) {
            continue;
        }
        if (!distances.clipping.empty() && (isPoint || isLine || behind)) {
            throw CheckResult{Verdict::Compiled,
                              isPoint  ? std::string(kPointDistanceLeftOpen)
                              : isLine ? "in a set, a clip distance may cut a line"
                                       : "in a set, a clip distance may cut a triangle that reaches behind the eye"};
        }
        const std::vector<std::pair<SetSystemOutput, Value>> constants =
            ConstantsOf(interface, stage, *triangle[0], stage.primitiveIds.empty() ? 0 : stage.primitiveIds.at(t));
        const ArrayIndexes indexes = ArrayIndexesOf(stage, *triangle[0]);
        const SetScissor scissor = SetViewportScissor(indexes.viewport);
        sliced = {set.pixels.size(), indexes.slice};
        // A pipeline of one sample a pixel draws aliased lines; a multisampled one Direct3D's rectangles, below.
        if (isLine && samples == 1) {
            std::array<Vertex, 2> ends;
            for (uint32_t k = 0; k < 2; ++k) {
                ends[k] = SnappedVertex(position[k]);
            }
            // Where the depth planes cut the line: the part whose depths, linear over the screen, lie within 0 to 1.
            double first = 0;
            double last = 1;
            if (clipping == Clipping::Depth) {
                if (std::ranges::any_of(std::span(position).first(2), [](const auto& p) {
                        return std::ranges::any_of(p, [](const reference::real::Range& c) {
                            return c.high - c.low > kTransformRounding * std::max(std::fabs(c.centre), 1.0);
                        });
                    })) {
                    throw CheckResult{Verdict::Compiled, std::string(kLineCutLeftOpen)};
                }
                const double change = ends[1].depth - ends[0].depth;
                for (const double plane : {0.0, 1.0}) {
                    const bool fromOutside = plane == 0 ? ends[0].depth < 0 : ends[0].depth > 1;
                    const bool toOutside = plane == 0 ? ends[1].depth < 0 : ends[1].depth > 1;
                    if (fromOutside && !toOutside) {
                        first = std::max(first, (plane - ends[0].depth) / change);
                    } else if (toOutside && !fromOutside) {
                        last = std::min(last, (plane - ends[0].depth) / change);
                    } else if (fromOutside) {
                        last = -1;
                    }
                }
                if (first >= last) {
                    continue;
                }
            }
            RasteriseLine(set, interface, ends, {primitive[0], primitive[1]}, constants, scissor, first, last);
            continue;
        }
        // Of a triangle that reaches behind the eye, only the corners of what clipping leaves of it snap: the
        // rasteriser draws that polygon, each of its corners snapped to the nearest subpixel.
        std::array<std::array<double, 4>, 3> homogeneous{};
        for (uint32_t k = 0; k < 3; ++k) {
            const auto& p = position[k];
            homogeneous[k] = {(p[0].centre + p[3].centre) * kBlockWidth / 2 * kSubpixels,
                              (p[3].centre - p[1].centre) * kBlockHeight / 2 * kSubpixels, p[2].centre, p[3].centre};
        }
        const std::vector<CutCorner> polygon = behind ? CutPolygon(homogeneous) : std::vector<CutCorner>{};
        std::vector<Vertex> corners;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const std::array<double, 4>& p = polygon[i].position;
            const auto at = [&](double coordinate) {
                if (!(std::fabs(coordinate) < 0x1p40)) {
                    throw CheckResult{Verdict::Compiled, "in a set, a cut triangle's corner lies too far out"};
                }
                return static_cast<int64_t>(std::llround(coordinate));
            };
            corners.push_back({.x = at(p[0] / p[3]), .y = at(p[1] / p[3]), .depth = p[2] / p[3], .w = p[3]});
        }
        std::array<Vertex, 3> vertices;
        for (uint32_t k = 0; k < 3; ++k) {
            const auto& p = position[k];
            if (behind) {
                // Each coordinate lies within kTransformRounding of its centre, as checked above, which moves the
                // weights of the eye's point by as much; a w near 0 gives no relative freedom. A corner of the
                // triangle that clipping keeps snaps as the others do.
                vertices[k] = {
                    .depth = p[2].centre / p[3].centre, .w = p[3].centre, .wFreedom = 4 * kTransformRounding};
                continue;
            }
            vertices[k] = SnappedVertex(p);
        }
        for (size_t i = 0; i < polygon.size(); ++i) {
            if (!polygon[i].isNew) {
                const auto& p = position[static_cast<size_t>(std::ranges::find(homogeneous, polygon[i].position) -
                                                             homogeneous.begin())];
                const auto [xLow, xHigh] = WindowRange(p[0], p[3], false, kBlockWidth);
                const auto [yLow, yHigh] = WindowRange(p[1], p[3], true, kBlockHeight);
                corners[i].x = Snapped(xLow, xHigh);
                corners[i].y = Snapped(yLow, yHigh);
            }
        }
        // Twice the signed area of the triangle, or of the polygon, whose sign alone counts.
        int64_t area = isPoint || isLine ? 1
                       : behind          ? 0
                                         : Edge(vertices[0], vertices[1], vertices[2].x, vertices[2].y);
        // Of a line: from its first end to its second, in subpixels, and its length.
        const double lineX = double(vertices[1].x - vertices[0].x);
        const double lineY = double(vertices[1].y - vertices[0].y);
        const double lineLength = std::hypot(lineX, lineY);
        if (isLine && lineLength == 0) {
            continue;
        }
        // The parameter along a line of the projection of (x, y) onto it.
        const auto lineParameterAt = [=](double x, double y) {
            return ((x - double(vertices[0].x)) * lineX + (y - double(vertices[0].y)) * lineY) /
                   (lineLength * lineLength);
        };
        double polygonArea = 0;
        for (size_t i = 1; i + 1 < corners.size(); ++i) {
            polygonArea += EdgeAt(corners[0], corners[i], double(corners[i + 1].x), double(corners[i + 1].y));
        }
        if (behind) {
            area = polygonArea > 0 ? 1 : polygonArea < 0 ? -1 : 0;
        }
        if (area == 0) {
            continue;
        }
        // A point faces to the front.
        const bool front = area > 0;
        // The corners in clockwise order, by their index in the triangle.
        const std::array<uint32_t, 3> order =
            front ? std::array<uint32_t, 3>{0, 1, 2} : std::array<uint32_t, 3>{0, 2, 1};
        const auto covers = [&](int64_t x, int64_t y) {
            if (behind) {
                // The polygon's own edges, between two corners of the triangle, decide a centre on them as the
                // triangle's would; those through a corner that clipping made are left to drawnAt.
                for (size_t i = 0; i < corners.size(); ++i) {
                    const Vertex& a = corners[front ? i : (i + 1) % corners.size()];
                    const Vertex& b = corners[front ? (i + 1) % corners.size() : i];
                    const bool made = polygon[i].isNew || polygon[(i + 1) % corners.size()].isNew;
                    const double edge = made ? EdgeAt(a, b, double(x), double(y)) : double(Edge(a, b, x, y));
                    if (edge < 0 || (edge == 0 && !made && !IsTopOrLeft(a, b))) {
                        return false;
                    }
                }
                return true;
            }
            if (isPoint) {
                // The square of a pixel about the point, its left and top edges included and its others not.
                const Vertex& point = vertices[0];
                return point.x - kSubpixels / 2 <= x && x < point.x + kSubpixels / 2 && point.y - kSubpixels / 2 <= y &&
                       y < point.y + kSubpixels / 2;
            }
            for (uint32_t e = 0; e < 3; ++e) {
                const Vertex& a = vertices[order[e]];
                const Vertex& b = vertices[order[(e + 1) % 3]];
                const int64_t edge = Edge(a, b, x, y);
                if (edge < 0 || (edge == 0 && !IsTopOrLeft(a, b))) {
                    return false;
                }
            }
            return true;
        };
        double freedom = 0;
        for (const Vertex& vertex : vertices) {
            freedom = std::max(freedom, vertex.wFreedom);
        }
        // Linear barycentrics: each vertex's weight is the area over the edge opposite it; a point's vertex weighs
        // all. The perspective ones, and the reciprocal of w that they divide by.
        struct Weights {
            std::array<double, 3> linear = {1, 0, 0};
            std::array<double, 3> perspective{};
            double inverseW = 0;
            // Of a triangle that reaches behind the eye: the depth.
            double depth = 0;
        };
        const auto weightsAt = [=](double x, double y) {
            Weights weights;
            if (behind) {
                // The point of the triangle's plane that the eye sees at (x, y): its weights, which are those
                // corrected for perspective, null both window coordinates against w. Its depth is z over its w.
                std::array<double, 3> a{};
                std::array<double, 3> b{};
                for (uint32_t k = 0; k < 3; ++k) {
                    a[k] = homogeneous[k][0] - x * homogeneous[k][3];
                    b[k] = homogeneous[k][1] - y * homogeneous[k][3];
                }
                const std::array<double, 3> normal = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                                      a[0] * b[1] - a[1] * b[0]};
                const double sum = normal[0] + normal[1] + normal[2];
                double w = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    weights.perspective[k] = normal[k] / sum;
                    w += weights.perspective[k] * homogeneous[k][3];
                    weights.depth += weights.perspective[k] * homogeneous[k][2];
                }
                weights.linear = weights.perspective;
                weights.inverseW = 1 / w;
                weights.depth /= w;
                return weights;
            }
            if (isLine) {
                const double t = lineParameterAt(x, y);
                weights.linear = {1 - t, t, 0};
            }
            for (uint32_t k = 0; k < 3 && !isPoint && !isLine; ++k) {
                weights.linear[k] =
                    EdgeAt(vertices[(k + 1) % 3], vertices[(k + 2) % 3], x, y) / static_cast<double>(area);
            }
            for (uint32_t k = 0; k < 3; ++k) {
                weights.perspective[k] = weights.linear[k] / vertices[k].w;
                weights.inverseW += weights.perspective[k];
            }
            for (double& weight : weights.perspective) {
                weight /= weights.inverseW;
            }
            return weights;
        };
        // Where the depth planes cut the triangle, the rasteriser draws the polygon that is left, whose new vertices
        // snap to the nearest subpixel: that moves the cut, and the edges through the new vertices, by up to 0.71 of
        // a subpixel, here taken as two. A centre within that of where they may lie may be drawn or not, and the
        // interpolation at any pixel of the polygon may be off by what the weights change by over as far, as its
        // plane of each attribute tilts with the snapped vertices.
        // A clip distance cuts the triangle where it is 0, interpolated with perspective as in clip space; its new
        // vertices snap as the depth planes' do.
        constexpr double kCutSlack = 2;
        std::vector<std::array<reference::real::Range, 3>> clipRanges;
        for (const ClipDistance& distance : distances.clipping) {
            std::array<reference::real::Range, 3>& ranges = clipRanges.emplace_back();
            for (uint32_t k = 0; k < 3; ++k) {
                ranges[k] = *FiniteRange(triangle[k]->at(distance.reg)[distance.c]);
            }
        }
        const auto mayClip = [&](uint32_t k) {
            return std::ranges::any_of(clipRanges, [k](const auto& ranges) { return ranges[k].low < 0; });
        };
        const bool depthCut = clipping == Clipping::Depth;
        const bool cut = depthCut || behind || !clipRanges.empty();
        std::array<bool, 3> isCutEdge{};
        for (uint32_t k = 0; k < 3 && cut; ++k) {
            isCutEdge[k] = !WithinDepths(position[(k + 1) % 3]) || !WithinDepths(position[(k + 2) % 3]) ||
                           mayClip((k + 1) % 3) || mayClip((k + 2) % 3);
        }
        double largestDepth = 0;
        for (const Vertex& vertex : vertices) {
            largestDepth = std::max(largestDepth, std::fabs(vertex.depth));
        }
        // Of a line drawn with a target's samples: Direct3D's rectangle 1.4 pixels wide centred on it, from end to
        // end, with the sample coverage of triangles. The rasteriser draws it 1.375 wide, the nearest in its sixteenths
        // of a pixel, and places its edges in its own fixed point: a sample between the two widths, or within a
        // subpixel of an edge of either, may be covered or not.
        const auto lineCovers = [&](int64_t cx, int64_t cy) {
            constexpr double kNarrowHalf = 0.6875 * kSubpixels;
            constexpr double kWideHalf = 0.7 * kSubpixels;
            constexpr double kEdgeSlack = 1;
            const double rx = double(cx - vertices[0].x);
            const double ry = double(cy - vertices[0].y);
            const double along = (rx * lineX + ry * lineY) / lineLength;
            const double across = std::fabs(lineX * ry - lineY * rx) / lineLength;
            if (across > kWideHalf + kEdgeSlack || along < -kEdgeSlack || along > lineLength + kEdgeSlack) {
                return Drawn::No;
            }
            return across < kNarrowHalf - kEdgeSlack && along > kEdgeSlack && along < lineLength - kEdgeSlack
                       ? Drawn::Yes
                       : Drawn::Open;
        };
        const auto drawnAt = [&](int64_t cx, int64_t cy) {
            const Drawn shape = isLine ? lineCovers(cx, cy) : covers(cx, cy) ? Drawn::Yes : Drawn::No;
            const bool inside = shape == Drawn::Yes;
            if (behind) {
                // Within the band about an edge through a corner that clipping made, a centre is open.
                for (size_t i = 0; i < corners.size(); ++i) {
                    const Vertex& a = corners[i];
                    const Vertex& b = corners[(i + 1) % corners.size()];
                    const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
                    if ((polygon[i].isNew || polygon[(i + 1) % corners.size()].isNew) &&
                        std::fabs(EdgeAt(a, b, double(cx), double(cy))) <= kCutSlack * length) {
                        return Drawn::Open;
                    }
                }
                return inside ? Drawn::Yes : Drawn::No;
            }
            if (!cut) {
                return shape;
            }
            // A line's cut lies where its depths do; its open samples stay open.
            bool nearCutEdge = shape == Drawn::Open;
            for (uint32_t k = 0; k < 3 && !isLine; ++k) {
                const Vertex& a = vertices[(k + 1) % 3];
                const Vertex& b = vertices[(k + 2) % 3];
                const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
                nearCutEdge = nearCutEdge ||
                              (isCutEdge[k] && std::fabs(EdgeAt(a, b, double(cx), double(cy))) <= kCutSlack * length);
            }
            // What the weights at (x, y) make of a value at each vertex: over the screen, or with perspective.
            const auto weighed = [&](const std::array<double, 3>& values, bool perspective) {
                return [&, values, perspective](double x, double y) {
                    const Weights weights = weightsAt(x, y);
                    double value = 0;
                    for (uint32_t k = 0; k < 3; ++k) {
                        value += (perspective ? weights.perspective[k] : weights.linear[k]) * values[k];
                    }
                    return value;
                };
            };
            // Of a value that clipping keeps where it is not negative: whether it is, may be or is not, within
            // what the cut's snapping moves it by and its freedom.
            const auto kept = [&](auto valueAt, double freedomThere) {
                const double value = valueAt(double(cx), double(cy));
                const double margin = kCutSlack * (std::fabs(valueAt(double(cx + 1), double(cy)) - value) +
                                                   std::fabs(valueAt(double(cx), double(cy + 1)) - value)) +
                                      freedomThere;
                return value < -margin ? Drawn::No : value <= margin ? Drawn::Open : Drawn::Yes;
            };
            Drawn drawn = inside && !nearCutEdge ? Drawn::Yes : inside || nearCutEdge ? Drawn::Open : Drawn::No;
            const auto meet = [&](Drawn other) {
                drawn = drawn == Drawn::No || other == Drawn::No       ? Drawn::No
                        : drawn == Drawn::Open || other == Drawn::Open ? Drawn::Open
                                                                       : Drawn::Yes;
            };
            if (depthCut) {
                const double depthFreedom = largestDepth * (freedom + 0x1p-23) + kInterpolationRounding;
                const std::array<double, 3> depths = {vertices[0].depth, vertices[1].depth, vertices[2].depth};
                meet(kept(weighed(depths, false), depthFreedom));
                meet(kept(weighed({1 - depths[0], 1 - depths[1], 1 - depths[2]}, false), depthFreedom));
            }
            for (const std::array<reference::real::Range, 3>& ranges : clipRanges) {
                const Weights weights = weightsAt(double(cx), double(cy));
                double distanceFreedom = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    const double magnitude = std::max(std::fabs(ranges[k].low), std::fabs(ranges[k].high));
                    distanceFreedom += std::fabs(weights.perspective[k]) * (ranges[k].high - ranges[k].low) / 2 +
                                       (kInterpolationRounding + freedom) * magnitude;
                }
                meet(kept(weighed({ranges[0].centre, ranges[1].centre, ranges[2].centre}, true), distanceFreedom));
            }
            return drawn;
        };
        // Of each pixel: the samples that the triangle covers, or may, and of those the ones it may.
        std::array<std::array<uint32_t, kBlockWidth>, kBlockHeight> covered{};
        std::array<std::array<uint32_t, kBlockWidth>, kBlockHeight> open{};
        for (uint32_t y = scissor.top; y < scissor.bottom; ++y) {
            for (uint32_t x = scissor.left; x < scissor.right; ++x) {
                for (uint32_t sample = 0; sample < samples; ++sample) {
                    const auto [sx, sy] = SamplePoint(x, y, sample, samples);
                    const Drawn drawn = drawnAt(sx, sy);
                    covered[y][x] |= drawn != Drawn::No ? 1u << sample : 0;
                    open[y][x] |= drawn == Drawn::Open ? 1u << sample : 0;
                }
            }
        }
        // The weights at a point, and what they, and w, change by as far as a cut may move the vertices.
        struct Interpolation {
            Weights weights;
            std::array<double, 3> linearSlack{};
            std::array<double, 3> perspectiveSlack{};
            double wSlack = 0;
            double depthSlack = 0;
        };
        const auto interpolationAt = [=](double cx, double cy) {
            Interpolation at{.weights = weightsAt(cx, cy)};
            const Weights& weights = at.weights;
            const auto widen = [&](const Weights& moved) {
                for (uint32_t k = 0; k < 3; ++k) {
                    at.linearSlack[k] = std::max(at.linearSlack[k], std::fabs(moved.linear[k] - weights.linear[k]));
                    at.perspectiveSlack[k] =
                        std::max(at.perspectiveSlack[k], std::fabs(moved.perspective[k] - weights.perspective[k]));
                }
                at.wSlack = std::max(at.wSlack, std::fabs(1 / moved.inverseW - 1 / weights.inverseW));
                at.depthSlack = std::max(at.depthSlack, std::fabs(moved.depth - weights.depth));
            };
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                if (!cut) {
                    break;
                }
                widen(weightsAt(cx + kCutSlack * dx, cy + kCutSlack * dy));
            }
            // Direct3D does not say whether the parameter of a point that projects past a line's end is kept there;
            // either is taken.
            if (const double t = isLine ? lineParameterAt(cx, cy) : 0; t < 0 || t > 1) {
                const double end = std::clamp(t, 0.0, 1.0);
                widen(weightsAt(double(vertices[0].x) + end * lineX, double(vertices[0].y) + end * lineY));
            }
            return at;
        };
        const auto interpolated = [&](const Input& input, const std::array<Value, 3>& values, const Interpolation& at) {
            return input.mode == Input::Mode::Constant ? values[0]
                   : input.mode == Input::Mode::Screen
                       ? Interpolated(values, at.weights.linear, 0, at.linearSlack)
                       : Interpolated(values, at.weights.perspective, freedom, at.perspectiveSlack);
        };
        // The vertices' inputs, and their values at points of a pixel, for the eval instructions.
        std::map<uint32_t, std::array<std::array<Value, 3>, 4>> vertexInputs;
        for (const auto& [reg, input] : interface.inputs) {
            for (uint32_t k = 0; k < 3; ++k) {
                const auto written = triangle[k]->find(reg);
                for (uint32_t c = 0; c < 4; ++c) {
                    vertexInputs[reg][c][k] = written == triangle[k]->end() ? Value() : written->second[c];
                }
            }
        }
        const auto inputsAt = std::make_shared<const ValueAtPoints>(
            [interpolationAt, freedom, inputs = interface.inputs, vertexInputs](
                uint32_t reg, uint32_t c, const std::vector<std::pair<int64_t, int64_t>>& points) {
                const auto input = inputs.find(reg);
                if (input == inputs.end() || !TestBit(input->second.mask, c)) {
                    return Value::Lost();
                }
                const std::array<Value, 3>& values = vertexInputs.at(reg)[c];
                const auto at = [&](const std::pair<int64_t, int64_t>& point) {
                    const Interpolation place = interpolationAt(double(point.first), double(point.second));
                    return input->second.mode == Input::Mode::Constant ? values[0]
                           : input->second.mode == Input::Mode::Screen
                               ? Interpolated(values, place.weights.linear, 0, place.linearSlack)
                               : Interpolated(values, place.weights.perspective, freedom, place.perspectiveSlack);
                };
                return points.size() == 1 ? at(points[0]) : Spanned(points, at);
            });
        // A pixel shader that reads its sample index or an input at its sample runs once for each covered sample,
        // the samples in turn; otherwise once for each pixel.
        const bool eachSample =
            samples > 1 && (interface.sampleIndex.has_value() || interface.positionPlace == Input::Place::Sample ||
                            std::ranges::any_of(interface.inputs, [](const auto& input) {
                                return input.second.place == Input::Place::Sample;
                            }));
        for (uint32_t pass = 0; pass < (eachSample ? samples : 1); ++pass) {
            const uint32_t shaded = eachSample ? 1u << pass : LowMask(samples);
            for (uint32_t qy = 0; qy < kBlockHeight; qy += 2) {
                for (uint32_t qx = 0; qx < kBlockWidth; qx += 2) {
                    if (((covered[qy][qx] | covered[qy][qx + 1] | covered[qy + 1][qx] | covered[qy + 1][qx + 1]) &
                         shaded) == 0) {
                        continue;
                    }
                    for (uint32_t p = 0; p < 4; ++p) {
                        const uint32_t x = qx + p % 2;
                        const uint32_t y = qy + p / 2;
                        const uint32_t drawn = covered[y][x] & shaded;
                        const uint32_t mayBe = open[y][x] & shaded;
                        const Interpolation centre = interpolationAt(double(x * kSubpixels + kSubpixels / 2),
                                                                     double(y * kSubpixels + kSubpixels / 2));
                        std::optional<Interpolation> atSample;
                        if (eachSample) {
                            const auto [sx, sy] = SamplePoint(x, y, pass, samples);
                            atSample = interpolationAt(double(sx), double(sy));
                        }
                        // The centroid of a pixel that its triangle covers in part lies where the covered samples
                        // are: the values there bound it, as interpolation is monotonic along any line.
                        std::vector<Interpolation> centroid;
                        std::vector<std::pair<int64_t, int64_t>> centroidPoints;
                        if (covered[y][x] != LowMask(samples) || open[y][x] != 0) {
                            for (uint32_t sample = 0; sample < samples; ++sample) {
                                if (TestBit(covered[y][x], sample)) {
                                    const auto [sx, sy] = SamplePoint(x, y, sample, samples);
                                    centroid.push_back(interpolationAt(double(sx), double(sy)));
                                    centroidPoints.emplace_back(sx, sy);
                                }
                            }
                        }
                        reference::Invocation& invocation = set.invocations.emplace_back();
                        invocation.evaluate = EvaluationAt(inputsAt, x, y, samples, centroidPoints);
                        set.pixels.push_back(drawn != 0 ? static_cast<int32_t>(y * kBlockWidth + x) : -1);
                        set.samples.push_back(drawn);
                        set.open.push_back(mayBe);
                        invocation.discarded = drawn == 0;
                        invocation.coverageOpen = drawn != 0 && (drawn & ~mayBe) == 0;
                        for (const auto& [reg, input] : interface.inputs) {
                            for (uint32_t c = 0; c < 4; ++c) {
                                if (!TestBit(input.mask, c)) {
                                    continue;
                                }
                                std::array<Value, 3> values;
                                for (uint32_t k = 0; k < 3; ++k) {
                                    const auto written = triangle[k]->find(reg);
                                    values[k] = written == triangle[k]->end() ? Value() : written->second[c];
                                }
                                Value value = interpolated(input, values, centre);
                                if (input.place == Input::Place::Sample && atSample) {
                                    value = interpolated(input, values, *atSample);
                                } else if (input.place == Input::Place::Centroid && !centroid.empty() &&
                                           input.mode != Input::Mode::Constant) {
                                    value = Spanned(centroid, [&](const Interpolation& at) {
                                        return interpolated(input, values, at);
                                    });
                                }
                                invocation.inputs[reg][c] = value;
                            }
                        }
                        std::array<Value, 3> depths;
                        for (uint32_t k = 0; k < 3; ++k) {
                            depths[k] = Value::Float(static_cast<float>(vertices[k].depth),
                                                     std::fabs(vertices[k].depth) * (freedom + 0x1p-23));
                        }
                        const auto rasterisedDepth = [&](const Interpolation& at) {
                            return behind ? Value::Float(static_cast<float>(at.weights.depth),
                                                         std::fabs(at.weights.depth) * (freedom + 0x1p-23) +
                                                             kInterpolationRounding + at.depthSlack)
                                          : Interpolated(depths, at.weights.linear, 0, at.linearSlack);
                        };
                        const Value depth = rasterisedDepth(centre);
                        set.depths.push_back(depth);
                        std::vector<Value>& sampleDepths = set.sampleDepths.emplace_back();
                        for (uint32_t sample = 0; sample < samples; ++sample) {
                            const auto [sx, sy] = SamplePoint(x, y, sample, samples);
                            sampleDepths.push_back(
                                samples == 1 ? depth : rasterisedDepth(interpolationAt(double(sx), double(sy))));
                        }
                        // The position at the pixel's centre, at the sample that the shader runs for, or where the
                        // covered samples bound its centroid: its window coordinates, the rasterised depth and w
                        // there.
                        const auto positionAt = [&](double px, double py, const Interpolation& at) {
                            const double w = 1 / at.weights.inverseW;
                            return reference::Vec4{
                                Value::Float(static_cast<float>(px / kSubpixels)),
                                Value::Float(static_cast<float>(py / kSubpixels)), rasterisedDepth(at),
                                Value::Float(static_cast<float>(w),
                                             (kInterpolationRounding + 2 * freedom) * std::fabs(w) + at.wSlack)};
                        };
                        const auto [sx, sy] = SamplePoint(x, y, pass, samples);
                        reference::Vec4 position = interface.positionPlace == Input::Place::Sample && atSample
                                                       ? positionAt(double(sx), double(sy), *atSample)
                                                       : positionAt(double(x * kSubpixels + kSubpixels / 2),
                                                                    double(y * kSubpixels + kSubpixels / 2), centre);
                        // A shader that runs for each sample may take its centroid there, or where the pixel's
                        // centroid lies: any of the covered samples bound it.
                        if (interface.positionPlace == Input::Place::Centroid && eachSample) {
                            centroidPoints.clear();
                            for (uint32_t sample = 0; sample < samples; ++sample) {
                                if (TestBit(covered[y][x], sample)) {
                                    const auto [px, py] = SamplePoint(x, y, sample, samples);
                                    centroidPoints.emplace_back(px, py);
                                }
                            }
                        }
                        if (interface.positionPlace == Input::Place::Centroid && !centroidPoints.empty()) {
                            for (uint32_t c = 0; c < 4; ++c) {
                                position[c] = Spanned(centroidPoints, [&](const std::pair<int64_t, int64_t>& point) {
                                    const auto [px, py] = point;
                                    return positionAt(double(px), double(py),
                                                      interpolationAt(double(px), double(py)))[c];
                                });
                            }
                        }
                        // Of one sample, a pixel that is shaded covers it; of more, the open samples leave its
                        // coverage open.
                        GiveSystemInputs(invocation, interface, position, front,
                                         samples > 1 && mayBe != 0 ? Value() : Value(drawn), eachSample ? pass : 0u,
                                         constants);
                    }
                }
            }
        }
    }
    settle();
    return set;
}

}  // namespace yub::test
