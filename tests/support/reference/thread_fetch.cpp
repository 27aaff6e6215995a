#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tests/support/reference/texture.h"
#include "tests/support/reference/thread.h"

namespace yub::test::reference {

std::vector<uint32_t> WordsStoodFor(const Value& value, uint32_t last, uint32_t mask);

namespace {

using dxbc::Operand;
using enum dxbc::Opcode;

uint32_t BufferSize(const Resource& buffer) {
    if (buffer.dimension == dxbc::ResourceDimension::Buffer) {
        return buffer.MipSize(0)[0];
    }
    return buffer.words.size() * 4 / std::max(buffer.stride, 1u);
}

// Of a read of a typed array view at a place that the run knows but for its slice: the element at that place in each
// slice that the slice may be, and the zeros past the array's end where it may lie there; nothing for another read.
std::vector<Vec4> ElementsAtEachSlice(const Resource& view, Vec4 address, const Offsets& offsets, const Value& mip,
                                      uint32_t sample) {
    const unsigned slice = AddressComponents(view.dimension) - 1;
    const bool isKnownButSlice =
        IsArrayDimension(view.dimension) && mip.IsKnown() &&
        std::ranges::all_of(std::span(address).first(slice), [](const Value& v) { return v.IsKnown(); });
    std::vector<Vec4> each;
    for (const uint32_t at :
         isKnownButSlice ? WordsStoodFor(address[slice], view.depth, UINT32_MAX) : std::vector<uint32_t>()) {
        address[slice] = at;
        const std::optional<size_t> index = ElementIndex(view, address, offsets, mip.bits, sample);
        Vec4& element = each.emplace_back(Vec4{0u, 0u, 0u, 0u});
        for (unsigned channel = 0; channel < 4 && index; ++channel) {
            element[channel] = channel < view.channels ? view.words[*index + channel] : MissingChannel(view, channel);
        }
    }
    return each;
}

// The float at `value` or past it, down where `isLow`, else up.
float OutwardFloat(double value, bool isLow) {
    const float rounded = static_cast<float>(value);
    if (double{rounded} == value || std::isinf(rounded)) {
        return rounded;
    }
    return (double{rounded} < value) == isLow ? rounded : std::nextafter(rounded, isLow ? -INFINITY : INFINITY);
}

// Whether a coordinate is an infinity or a NaN, whatever it is within what the run allows.
bool IsNonFinite(const Value& coordinate) {
    return coordinate.kind == Value::Kind::NonFinite || coordinate.kind == Value::Kind::AnyNan ||
           (coordinate.kind == Value::Kind::Bits && coordinate.error == 0 && !std::isfinite(coordinate.AsFloat()));
}

constexpr double kLevelSlack = 0x1p-6;  // Of the hardware's log2.
constexpr double kRounding = 0x1p-20;   // Of the coordinates in texels and of their differences.

// A step between two lanes of a quad: its shortest and longest length in texels, or none where it meets an infinity
// or a NaN, which makes its length an infinity or a NaN. Across (0-1, 2-3), then down (0-2, 1-3).
using Step = std::optional<std::pair<double, double>>;
using QuadSteps = std::array<Step, 4>;

// The levels of detail that steps allow: the least and the most finite level, where a choice of them gives one, and
// whether one gives +infinity or a NaN.
struct QuadLevels {
    std::optional<std::pair<double, double>> finite;
    bool nonFinite = false;
};

// The levels of each choice of a step across and one down among `choices` (as indices into the steps). The level is
// log2 of the longer of the two steps. The longer of a step that is not finite and a finite one is +infinity, a NaN,
// or the finite step, as the hardware's maximum takes a NaN (all three, or with `nonFiniteWins` the first two alone).
QuadLevels LevelsOfSteps(const QuadSteps& steps, std::span<const std::pair<size_t, size_t>> choices,
                         bool nonFiniteWins) {
    QuadLevels levels;
    double least = INFINITY;
    double most = 0;
    const auto admit = [&](const std::pair<double, double>& lengths) {
        least = std::min(least, lengths.first);
        most = std::max(most, lengths.second);
    };
    for (const auto& [across, down] : choices) {
        const Step& a = steps[across];
        const Step& d = steps[down];
        if (a && d) {
            admit({std::max(a->first, d->first), std::max(a->second, d->second)});
            continue;
        }
        levels.nonFinite = true;
        if ((a || d) && !nonFiniteWins) {
            admit(a ? *a : *d);
        }
    }
    if (least != INFINITY) {
        levels.finite = std::pair(std::log2(least) - kLevelSlack, std::log2(most) + kLevelSlack);
    }
    return levels;
}

// The steps that the coordinates of a quad's lanes (in their order) take across and down `texture` along its first
// `axes` axes. A step's length in texels lies from the largest of its components to their sum, whatever norm the
// hardware takes; one that starts or ends at an infinity or a NaN is not finite. The ends are widened by the rounding
// of the coordinates in texels (the hardware may scale them before it takes their difference) and of the differences;
// nothing bounds the steps where a coordinate is neither a finite float interval nor an infinity or NaN, or where its
// texels may pass the largest float.
std::optional<QuadSteps> StepsOfQuad(const Resource& texture, std::span<const Vec4> quad, unsigned axes) {
    constexpr double kScaling = 0x1p-23;  // Of a coordinate's float in texels.
    const double sizes[] = {static_cast<double>(texture.width), static_cast<double>(texture.height),
                            static_cast<double>(texture.depth)};
    std::array<std::array<real::Range, 3>, 4> ranges{};
    std::array<bool, 4> isNonFinite{};
    for (size_t lane = 0; lane < 4; ++lane) {
        for (unsigned axis = 0; axis < axes; ++axis) {
            const Value& coordinate = quad[lane][axis];
            if (IsNonFinite(coordinate)) {
                isNonFinite[lane] = true;
                continue;
            }
            if (coordinate.kind != Value::Kind::Bits || !std::isfinite(coordinate.AsFloat())) {
                return std::nullopt;
            }
            ranges[lane][axis] = real::RangeOf(coordinate);
            const double largest = std::max(std::abs(ranges[lane][axis].low), std::abs(ranges[lane][axis].high));
            if (!(largest * sizes[axis] * (1 + kRounding) < FLT_MAX)) {
                return std::nullopt;
            }
        }
    }
    // The shortest and the longest step between two lanes, in texels; none where it is not finite.
    const auto step = [&](size_t from, size_t to) -> std::optional<std::pair<double, double>> {
        if (isNonFinite[from] || isNonFinite[to]) {
            return std::nullopt;
        }
        double shortest = 0;
        double longest = 0;
        for (unsigned axis = 0; axis < axes; ++axis) {
            const real::Range& a = ranges[from][axis];
            const real::Range& b = ranges[to][axis];
            // One exact coordinate scales to one float in both lanes. A denormal, which the ranges flush, may also be
            // taken as it is.
            const bool isOne = quad[from][axis].IsKnown() && quad[from][axis].bits == quad[to][axis].bits;
            const double scaling =
                isOne ? 0
                      : ((std::max(std::abs(a.low), std::abs(a.high)) + std::max(std::abs(b.low), std::abs(b.high))) *
                             kScaling +
                         2 * FLT_MIN) *
                            sizes[axis];
            const double least = std::max({0.0, b.low - a.high, a.low - b.high}) * sizes[axis] - scaling;
            shortest = std::max(shortest, least);
            longest += std::max(b.high - a.low, a.high - b.low) * sizes[axis] + scaling;
        }
        return std::pair(shortest * (1 - kRounding), longest * (1 + kRounding));
    };
    return QuadSteps{step(0, 1), step(2, 3), step(0, 2), step(1, 3)};
}

// The least length, in the coordinates of a face 2 wide, that the step from direction `a` to direction `b` may take
// where the hardware projects it onto a face through the derivative at direction `onto`: (dsc * ma - sc * dma) / ma^2
// for each face coordinate, whatever the face, in any norm from the largest component to the sum. The two derivatives
// are those of the step's part p in the face's plane once a multiple of `onto` is taken away, over |ma|; p is no
// shorter than the step's distance from the line of `onto`, |d x onto| / |onto|, and |ma| no longer than |onto|, so
// the pair is no shorter than |d x onto| / |onto|^2, and its larger component than that over the square root of 2.
// Each direction is an interval about its centre; the hardware's products and differences are widened by its
// rounding.
double ProjectedStepAtLeast(const std::array<real::Range, 3>& a, const std::array<real::Range, 3>& b,
                            const std::array<real::Range, 3>& onto) {
    constexpr double kProductRounding = 0x1p-20;
    std::array<double, 3> d{};
    std::array<double, 3> v{};
    double dSpread = 0;  // The most that a component lies from the centre's, in each.
    double vSpread = 0;
    for (unsigned axis = 0; axis < 3; ++axis) {
        d[axis] = b[axis].centre - a[axis].centre;
        v[axis] = onto[axis].centre;
        dSpread = std::max(dSpread, std::max(a[axis].high - a[axis].centre, a[axis].centre - a[axis].low) +
                                        std::max(b[axis].high - b[axis].centre, b[axis].centre - b[axis].low));
        vSpread = std::max(vSpread, std::max(onto[axis].high - v[axis], v[axis] - onto[axis].low));
    }
    const auto length = [](const std::array<double, 3>& u) {
        return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    };
    const std::array<double, 3> cross = {d[1] * v[2] - d[2] * v[1], d[2] * v[0] - d[0] * v[2],
                                         d[0] * v[1] - d[1] * v[0]};
    // In the Euclidean length, a spread of s in each component is at most s * sqrt(3).
    const double dError = dSpread * std::sqrt(3.0);
    const double vError = vSpread * std::sqrt(3.0);
    const double dMost = length(d) + dError;
    const double vMost = length(v) + vError;
    const double crossLeast = length(cross) - dError * vMost - length(d) * vError - kProductRounding * dMost * vMost;
    return crossLeast > 0 ? crossLeast / (vMost * vMost) / std::sqrt(2.0) : 0;
}

// Of a cube, the steps of the quad's coordinates on the face that every lane's direction points at: as those of a 2D
// texture of the face's size, the face coordinates widened by the rounding of the hardware's projection. Where the
// lanes may point at different faces, the hardware may take each lane's coordinates on its own face, at most a face
// apart, or the differences of the directions projected onto one lane's face: each step no longer than the longer
// of those. A step between two lanes that point at different faces may be as short as none, as the hardware's
// orientation of each face is its own; one between two lanes on one face is no shorter than the shorter of their
// face coordinates' step and the least that a projection onto any lane's face gives (ProjectedStepAtLeast). Nothing
// where a direction is not a finite float interval.
std::optional<QuadSteps> StepsOfCubeQuad(const Resource& texture, std::span<const Vec4> quad) {
    constexpr double kProjectionRounding = 0x1p-21;
    std::array<Vec4, 4> faces{};
    std::array<std::optional<int64_t>, 4> faceOf{};
    bool isOneFace = true;
    for (size_t lane = 0; lane < 4; ++lane) {
        faces[lane] = quad[lane];
        faceOf[lane] = ProjectOntoCube(faces[lane]);
        isOneFace = isOneFace && faceOf[lane] && faceOf[lane] == faceOf[0];
        for (unsigned axis = 0; axis < 2; ++axis) {
            faces[lane][axis].error += kProjectionRounding;
        }
    }
    const std::optional<QuadSteps> onFaces = StepsOfQuad(texture, faces, 2);
    if (isOneFace) {
        return onFaces;
    }
    // The least major axis of the lanes, and the longest step of the directions in the sum of its components.
    double leastMajor = INFINITY;
    std::array<std::array<real::Range, 3>, 4> ranges{};
    for (size_t lane = 0; lane < 4; ++lane) {
        double major = 0;
        for (unsigned axis = 0; axis < 3; ++axis) {
            const Value& component = quad[lane][axis];
            if (component.kind != Value::Kind::Bits || !(std::abs(component.AsFloat()) < 0x1p64)) {
                return std::nullopt;
            }
            ranges[lane][axis] = real::RangeOf(component);
            major = std::max(major, std::min(std::abs(ranges[lane][axis].low), std::abs(ranges[lane][axis].high)) *
                                        (ranges[lane][axis].low * ranges[lane][axis].high > 0));
        }
        leastMajor = std::min(leastMajor, major);
    }
    if (!(leastMajor > 0x1p-64)) {
        return std::nullopt;
    }
    static constexpr std::pair<size_t, size_t> kSteps[] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
    double longestStep = 0;
    for (const auto& [from, to] : kSteps) {
        double sum = 0;
        for (unsigned axis = 0; axis < 3; ++axis) {
            const real::Range& a = ranges[from][axis];
            const real::Range& b = ranges[to][axis];
            sum += std::max(b.high - a.low, a.high - b.low);
        }
        longestStep = std::max(longestStep, sum);
    }
    // A face coordinate's derivative is (dsc * ma - sc * dma) / ma^2, at most (|dsc| + |dma|) / |ma| with |sc| <= |ma|,
    // and the face is 2 wide in those coordinates.
    const double size = std::max(texture.width, texture.height);
    const double longest = std::max(2 * size, size * longestStep / leastMajor) * (1 + kRounding);
    QuadSteps steps{};
    for (size_t step = 0; step < 4; ++step) {
        const auto [from, to] = kSteps[step];
        double shortest = 0;
        if (onFaces && onFaces->at(step) && faceOf[from] && faceOf[from] == faceOf[to]) {
            shortest = onFaces->at(step)->first;
            for (const std::array<real::Range, 3>& onto : ranges) {
                shortest = std::min(shortest, ProjectedStepAtLeast(ranges[from], ranges[to], onto) *
                                                  std::min(texture.width, texture.height) / 2);
            }
        }
        steps[step] = std::pair(std::max(0.0, shortest * (1 - kRounding)), longest);
    }
    return steps;
}

}  // namespace

std::optional<Vec4> Thread::Fetch(const dxbc::Instruction& instruction, std::span<const Operand> sources) {
    auto load = [&](const Operand& resource, const Vec4& address, Value mip = 0u, Value sample = 0u) {
        const Access access = Locate(resource, address, instruction.TexelOffsets(), mip, sample);
        // A typed view that nothing writes, read at a place that the run does not know (of a known sample): one of its
        // elements, or zeros past its end.
        const bool isReadOnly = resource.type == dxbc::OperandType::Resource &&
                                access.memory->dimension < dxbc::ResourceDimension::RawBuffer;
        if (access.isUndefined && isReadOnly && sample.IsKnown() && sample.bits < access.memory->samples) {
            // Of a place known but for its slice, one of the elements there in the slices, or zeros past the last.
            std::vector<Vec4> each =
                ElementsAtEachSlice(*access.memory, address, instruction.TexelOffsets(), mip, sample.bits);
            if (!each.empty()) {
                Vec4 element = HullOfEach(each, address[AddressComponents(access.memory->dimension) - 1]);
                TieToCandidates(element, std::move(each), dispatch_.bindings.texelChoices);
                return Swizzled(element, resource.swizzle);
            }
            return Swizzled(AnyElement(*access.memory, access.isLost ? Value::Lost() : Value()), resource.swizzle);
        }
        return Swizzled(Load(access), resource.swizzle);
    };
    switch (instruction.Op()) {
    case Ld:
    case LdFeedback: {
        Vec4 address = ReadInteger(sources[0]);
        return load(sources[1], address,
                    Memory(sources[1]).dimension == dxbc::ResourceDimension::Buffer ? 0u : address[3]);
    }
    case LdMs:
    case LdMsFeedback: return load(sources[1], ReadInteger(sources[0]), 0u, ReadInteger(sources[2])[0]);
    case LdUavTyped:
    case LdUavTypedFeedback:
    case LdRaw:
    case LdRawFeedback: return load(sources[1], ReadInteger(sources[0]));
    case LdStructured:
    case LdStructuredFeedback: {
        const Operand& buffer = sources[2];
        const Access access = Locate(buffer, {ReadInteger(sources[0])[0], ReadInteger(sources[1])[0]});
        // A read that reaches past the end of its structure is undefined in every component. One at a place that the
        // run does not know, of defined indices, reads what it cannot hold.
        for (unsigned i = 0; i < 4 && !access.isLost; ++i) {
            if (instruction.operands[0].Writes(i) && access.IsUndefinedAt(dxbc::SwizzleComponent(buffer.swizzle, i))) {
                return Vec4();
            }
        }
        return Swizzled(Load(access), buffer.swizzle);
    }

    case dxbc::Opcode::Sample:
    case SampleB:
    case SampleD:
    case SampleClampFeedback:
    case SampleBClampFeedback:
    case SampleDClampFeedback: return Sample(instruction, sources, Value(), false);
    case SampleC:
    case SampleCClampFeedback: return Sample(instruction, sources, Value(), true);
    case SampleL:
    case SampleLFeedback: return Sample(instruction, sources, Read(sources[3])[0], false);
    case SampleCLz:
    case SampleCLzFeedback: return Sample(instruction, sources, 0u, true);
    case Gather4:
    case Gather4Feedback: return Gather(instruction, sources, false, false);
    case Gather4C:
    case Gather4CFeedback: return Gather(instruction, sources, false, true);
    case Gather4Po:
    case Gather4PoFeedback: return Gather(instruction, sources, true, false);
    case Gather4PoC:
    case Gather4PoCFeedback: return Gather(instruction, sources, true, true);
    case Lod: {
        // The clamped level lies in the texture's mips, however degenerate the derivatives, from the first to the
        // last. The unclamped level is the hardware's own, from the differences of the quad's coordinates: where the
        // whole quad stands at the query, it lies between the levels that they allow (an infinity below where a
        // difference may be zero), a cube's from its face coordinates; where every choice of the steps meets an
        // infinity or a NaN, it is +infinity or a NaN; where some do and others not, the quad goes the ways below;
        // else it may be any. Direct3D gives 0 in z and w.
        const Vec4 coordinates = Read(sources[0]);
        const Resource& texture = Memory(sources[1]);
        // A cube's direction has three components, and an array's slice none that counts.
        const bool isCube = texture.dimension == dxbc::ResourceDimension::TextureCube ||
                            texture.dimension == dxbc::ResourceDimension::TextureCubeArray;
        const unsigned axes = isCube ? 3 : AddressComponents(texture.dimension) - IsArrayDimension(texture.dimension);
        const std::optional<QuadSteps> steps = !levelQuad_ ? std::nullopt
                                               : isCube    ? StepsOfCubeQuad(texture, *levelQuad_)
                                                           : StepsOfQuad(texture, *levelQuad_, axes);
        // The hardware takes a step across from either row and one down from either column, for the whole quad, or
        // each lane those of its own row and column.
        static constexpr std::pair<size_t, size_t> kEveryChoice[] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
        std::optional<QuadLevels> levels;
        if (steps) {
            levels = LevelsOfSteps(*steps, kEveryChoice, false);
        }
        // Where some choices are finite and others not, the quad goes one of several ways: every lane finite, every
        // lane +infinity or a NaN, or each lane by its own row's and column's steps, where a lane has one finite step
        // and one not, that lane +infinity or a NaN or the finite step's level, each such lane its own way. The ways
        // multiply the run's; where they would pass kMostWaysOfLevels, each lane's unclamped level is instead any that
        // one of the ways gives it, which every choice's levels hold: a finite level between theirs, +infinity or a
        // NaN; and its clamped level any in the mips, as where every lane is +infinity or a NaN.
        constexpr size_t kMostWaysOfLevels = 16;
        bool isAnyWay = false;
        if (levels && levels->finite && levels->nonFinite) {
            const auto ownChoice = [](size_t lane) { return kEveryChoice[lane / 2 * 2 + lane % 2]; };
            const auto isSplit = [&](size_t lane) {
                const auto [across, down] = ownChoice(lane);
                return steps->at(across).has_value() != steps->at(down).has_value();
            };
            uint32_t split = 0;  // Of the lanes before this one, and of all.
            uint32_t splitBefore = 0;
            for (size_t lane = 0; lane < 4; ++lane) {
                splitBefore += lane < levelLane_ && isSplit(lane);
                split += isSplit(lane);
            }
            const uint32_t count = 2 + (1u << split);
            uint64_t ways = count;
            for (const uint32_t each : dispatch_.ways) {
                ways *= each;
            }
            if (!*levelWay_ && ways <= kMostWaysOfLevels) {
                *levelWay_ = Choose(count);
            }
            if (!*levelWay_) {
                isAnyWay = true;
            } else if (**levelWay_ == 0) {
                levels->nonFinite = false;
            } else if (**levelWay_ == 1) {
                levels->finite.reset();
            } else {
                const bool takesFinite = isSplit(levelLane_) && ((**levelWay_ - 2) >> splitBefore & 1) != 0;
                const std::pair<size_t, size_t> own[] = {ownChoice(levelLane_)};
                levels = LevelsOfSteps(*steps, own, !takesFinite);
                if (takesFinite) {
                    levels->nonFinite = false;
                }
            }
        }
        constexpr uint32_t kPositiveInfinityOrNan = 0b101;  // As NonFinite's bits.
        const auto clampedEnd = [&](double level, bool isLow) {
            // Of a mip filter that takes the nearest mip, the level may be taken whole.
            const double whole = isLow ? std::floor(level) : std::ceil(level);
            const float end = static_cast<float>(std::clamp(whole, 0.0, static_cast<double>(texture.mips - 1)));
            return Value::Float(end == 0 ? (isLow ? -0.0f : 0.0f) : end);
        };
        const std::optional<std::pair<double, double>> finite = levels ? levels->finite : std::nullopt;
        const bool isNonFinite = levels && levels->nonFinite;
        const double lowest = finite && !isAnyWay ? finite->first : 0;
        const double highest = finite && !isAnyWay ? finite->second : texture.mips - 1;
        const Value clamped = real::Either(clampedEnd(lowest, true), clampedEnd(highest, false));
        const Value unclamped =
            isAnyWay      ? Value::FloatsOrPositiveInfinityOrNan(OutwardFloat(finite->first, true),
                                                                 OutwardFloat(finite->second, false))
            : finite      ? real::FloatsBetween(OutwardFloat(finite->first, true), OutwardFloat(finite->second, false))
            : isNonFinite ? Value(kPositiveInfinityOrNan, Value::Kind::NonFinite)
                          : Value::Unheld(std::span(coordinates).first(axes));
        return Swizzled({clamped, unclamped, 0u, 0u}, sources[1].swizzle);
    }

    case ResInfo:
        return Swizzled(ResourceInfo(Memory(sources[1]), ReadInteger(sources[0])[0],
                                     dxbc::opcode_token::kResInfoReturnType.Get(instruction.token)),
                        sources[1].swizzle);
    case BufInfo: return Swizzled({BufferSize(Memory(sources[0]))}, 0);
    case SampleInfo: {
        uint32_t count = SampledSurface(sources[0]).samples;
        bool asInteger = dxbc::opcode_token::kSampleInfoUint.Get(instruction.token);
        return Swizzled({asInteger ? Value(count) : Value::Float(count), 0u, 0u, 0u}, sources[0].swizzle);
    }
    case SamplePos: return Swizzled(SamplePosition(sources), sources[0].swizzle);

    case EvalCentroid:
    case EvalSampleIndex:
    case EvalSnapped: {
        Value reg = IndexOf(sources[0], 0);
        if (!invocation_.evaluate || !reg.IsKnown()) {
            // An attribute interpolated elsewhere in the pixel, which the run cannot hold.
            return Broadcast(invocation_.evaluate ? Value::Unheld({reg}) : Value::Lost());
        }
        Vec4 place = sources.size() > 1 ? ReadInteger(sources[1]) : Vec4();
        return Swizzled(EvaluateAnywhere(reg.bits, instruction.Op(), place), sources[0].swizzle);
    }
    default: return std::nullopt;
    }
}

Vec4 Thread::Sample(const dxbc::Instruction& instruction, std::span<const Operand> sources, const Value& level,
                    bool compares) {
    const Sampler& sampler = dispatch_.bindings.samplers[SlotOf(sources[2])];
    const Resource& texture = Memory(sources[1]);
    // The clamp on the level of detail is the last source of the clamping forms, and may be null.
    Value clamped = level;
    const dxbc::Opcode op = instruction.Op();
    const size_t clampAt = op == SampleClampFeedback                                  ? 3
                           : op == SampleBClampFeedback || op == SampleCClampFeedback ? 4
                           : op == SampleDClampFeedback                               ? 5
                                                                                      : 0;
    if (clampAt != 0 && clampAt < sources.size() && sources[clampAt].type != dxbc::OperandType::Null) {
        clamped = ClampedLevel(level, Read(sources[clampAt])[0], texture.mips);
    }
    std::vector<Vec4> candidates;
    Vec4 texel = SampleNearest(texture, sampler, Read(sources[0]), instruction.TexelOffsets(), clamped, &candidates,
                               &dispatch_.everyTexelUnions);
    if (compares) {
        // Each texel that the sample may read gives its own comparison.
        const Value against = Read(sources[3])[0];
        Vec4 compared{CompareTexel(sampler, against, texel[0])};
        for (Vec4& candidate : candidates) {
            candidate = {CompareTexel(sampler, against, candidate[0])};
        }
        TieToCandidates(compared, std::move(candidates), dispatch_.bindings.texelChoices);
        return Swizzled(compared, 0);
    }
    TieToCandidates(texel, std::move(candidates), dispatch_.bindings.texelChoices);
    return Swizzled(texel, sources[1].swizzle);
}

Vec4 Thread::Gather(const dxbc::Instruction& instruction, std::span<const Operand> sources, bool hasOffsetSource,
                    bool compares) {
    Offsets offsets = instruction.TexelOffsets();
    // A footprint at an offset that the run does not know, from -32 to 31, is bounded by nothing: each of its texels
    // is any texel.
    bool isAnywhere = false;
    if (hasOffsetSource) {
        Vec4 given = ReadInteger(sources[1]);
        isAnywhere = !given[0].IsKnown() || !given[1].IsKnown();
        if (!isAnywhere) {
            offsets = {SignExtend(given[0].bits, 6), SignExtend(given[1].bits, 6), 0};
        }
    }
    auto rest = sources.subspan(hasOffsetSource ? 2 : 1);
    const Sampler& sampler = dispatch_.bindings.samplers[SlotOf(rest[1])];
    std::vector<Vec4> candidates;
    Vec4 texels = reference::Gather(Memory(rest[0]), sampler, isAnywhere ? Vec4() : Read(sources[0]), offsets,
                                    dxbc::SwizzleComponent(rest[1].swizzle, 0), &candidates);
    if (compares) {
        const Value against = Read(rest[2])[0];
        // Each place that the footprint may lie at gives its own comparisons.
        const auto compare = [&](Vec4& four) {
            std::ranges::for_each(four, [&](Value& texel) { texel = CompareTexel(sampler, against, texel); });
        };
        compare(texels);
        std::ranges::for_each(candidates, compare);
    }
    TieToCandidates(texels, std::move(candidates), dispatch_.bindings.texelChoices);
    return Swizzled(texels, rest[0].swizzle);
}

// Of the words from 0 to `last`, those that stand for a word that `value` allows: a word whose low bits (`mask`) are
// it, and `last` for any word whose low bits are past it. Every one of them where the value is not a few words.
std::vector<uint32_t> WordsStoodFor(const Value& value, uint32_t last, uint32_t mask) {
    constexpr uint32_t kMostLooked = 64;
    const std::optional<std::pair<uint32_t, uint32_t>> ends =
        value.IsKnown()                          ? std::optional(std::pair(value.bits, value.bits))
        : value.kind == Value::Kind::LowOfDouble ? std::optional(std::pair(value.Least(), value.Most()))
        : value.kind == Value::Kind::Words
            ? std::optional(std::pair(value.Words().words[0], value.Words().words[value.Words().count - 1]))
            : std::nullopt;
    std::vector<uint32_t> words;
    if (!ends || ends->second - ends->first > kMostLooked) {
        for (uint32_t word = 0; word <= last; ++word) {
            words.push_back(word);
        }
        return words;
    }
    for (uint64_t at = ends->first; at <= ends->second; ++at) {
        const uint32_t word = std::min(static_cast<uint32_t>(at) & mask, last);
        if (value.Allows(static_cast<uint32_t>(at)) && std::ranges::find(words, word) == words.end()) {
            words.push_back(word);
        }
    }
    return words;
}

// An attribute evaluated at the place that an eval instruction names, which the run asks the invocation for. Of an
// offset or a sample that the run does not know, it is one of the attribute's values at the places that it may be
// (a snapped offset of 4 bits in each axis, a sample or the centre past the last), each component between them.
Vec4 Thread::EvaluateAnywhere(uint32_t reg, dxbc::Opcode opcode, const Vec4& place) {
    const bool isKnown =
        opcode == EvalCentroid || (place[0].IsKnown() && (opcode != EvalSnapped || place[1].IsKnown()));
    if (isKnown) {
        return invocation_.evaluate(reg, opcode, place);
    }
    std::vector<Vec4> each;
    if (opcode == EvalSnapped) {
        constexpr uint32_t kOffsetBits = 0xF;
        for (const uint32_t x : WordsStoodFor(place[0], kOffsetBits, kOffsetBits)) {
            for (const uint32_t y : WordsStoodFor(place[1], kOffsetBits, kOffsetBits)) {
                each.push_back(invocation_.evaluate(reg, opcode, {x, y, 0u, 0u}));
            }
        }
    } else {
        const uint32_t samples = dispatch_.bindings.rasterizer.samples;
        for (const uint32_t sample : WordsStoodFor(place[0], samples, UINT32_MAX)) {
            each.push_back(invocation_.evaluate(reg, opcode, {sample, 0u, 0u, 0u}));
        }
    }
    return HullOfEach(each, place[0]);
}

const Resource& Thread::SampledSurface(const Operand& operand) {
    return operand.type == dxbc::OperandType::Rasterizer ? dispatch_.bindings.rasterizer : Memory(operand);
}

// A sample outside the surface's, and the only sample of a surface of one, lie at the pixel's centre. The positions of
// a multisampled surface's samples are the binding's: without them they lie where the run cannot tell.
Vec4 Thread::SamplePosition(std::span<const Operand> sources) {
    const Resource& surface = SampledSurface(sources[0]);
    Value index = ReadInteger(sources[1])[0];
    const bool isPlaced = surface.samplePositions.size() == surface.samples;
    const auto at = [&](uint32_t sample) -> Vec4 {
        if (sample >= surface.samples || surface.samples == 1) {
            return {0u, 0u, 0u, 0u};
        }
        if (!isPlaced) {
            // Some place within the pixel, which the run cannot hold.
            return {Value::Lost(), Value::Lost(), 0u, 0u};
        }
        auto [x, y] = surface.samplePositions[sample];
        return {Value::Float(x), Value::Float(y), 0u, 0u};
    };
    if (!index.IsKnown()) {
        // Of a sample that the run does not know, the place of one of them, or the centre past the last.
        std::vector<Vec4> each;
        for (uint32_t sample = 0; sample <= surface.samples && (isPlaced || surface.samples == 1); ++sample) {
            each.push_back(at(sample));
        }
        return each.empty() ? Vec4{Value::Unheld({index}), Value::Unheld({index}), 0u, 0u} : HullOfEach(each, index);
    }
    return at(index.bits);
}

}  // namespace yub::test::reference
