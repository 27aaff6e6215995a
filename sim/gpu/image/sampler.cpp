/*
 * Answers sample and gather requests by picking single texels of a view. A request's level of
 * detail is biased and clamped to choose a level, CellAt turns the coordinates into whole texel
 * numbers, and Fetch applies the address modes and reads the texel or the border color. Cells stay
 * signed and may lie outside the level until Fetch brings them in. A request with a reference gets
 * the outcome of a comparison in place of the texel.
 */
#include "sim/gpu/image/sampler.h"

#include <algorithm>
#include <cmath>

#include "sim/gpu/alu/alu_lane.h"
#include "sim/gpu/alu/float_format.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;
using namespace sc::sampler_field;

namespace {

double FromFixed(int32_t lod) {
    return static_cast<double>(lod) / (1 << kLodFractionBits);
}

int64_t Floor(double value) {
    // The clamp keeps the cast to an integer defined for infinities and huge values, and leaves
    // room to add a 32-bit offset afterwards. NaN becomes 0.
    return std::isnan(value) ? 0 : static_cast<int64_t>(std::floor(std::clamp(value, -0x1p40, 0x1p40)));
}

// Nothing stands for the border.
std::optional<uint32_t> Addressed(HwAddressMode mode, int64_t texel, int64_t size) {
    // Reflects negative texels about the edge, so -1 becomes 0 and -2 becomes 1. The size must not
    // be 0, since Wrap and Mirror divide by it.
    int64_t mirrored = texel < 0 ? -1 - texel : texel;
    switch (mode) {
    // The remainder of a negative number is negative or zero, hence the second step: for -1 of 4
    // it is -1, then 3.
    case HwAddressMode::Wrap: return (texel % size + size) % size;
    // Odd repeats run backwards: with a size of 4, texel 5 lies in repeat 1 and gives 4 - 1 - 1 =
    // 2.
    case HwAddressMode::Mirror: return mirrored / size % 2 ? size - 1 - mirrored % size : mirrored % size;
    case HwAddressMode::Clamp: return std::clamp<int64_t>(texel, 0, size - 1);
    case HwAddressMode::MirrorOnce: return std::min(mirrored, size - 1);
    case HwAddressMode::Border: return texel >= 0 && texel < size ? std::optional<uint32_t>(texel) : std::nullopt;
    }
    RaiseFault("unknown address mode ", +ToUnderlying(mode));
}

bool Passes(HwCompareFunc function, double reference, double texel) {
    using enum McCond;
    // Indexed by the value of the compare function, so the order matters. Always has no entry and
    // is answered before the lookup.
    constexpr McCond kConditions[] = {Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual};
    return function == HwCompareFunc::Always || Holds(kConditions[ToUnderlying(function)], reference, texel);
}

}  // namespace

double Sampler::LodOf(const Coordinates& across, const Coordinates& down) const {
    std::array extent = view_.Extent(0);
    auto squaredLength = [&](const Coordinates& step) {
        double sum = 0;
        for (uint32_t axis = 0; axis < view_.Axes(); ++axis) {
            sum += std::pow(step[axis] * (inTexels_ ? 1 : extent[axis]), 2);
        }
        return sum;
    };
    // Halving the logarithm of a squared length replaces the square root: a step of 4 texels gives
    // log2(16) / 2 = 2. Two zero steps give minus infinity, which the later clamp raises.
    return std::log2(std::max(squaredLength(across), squaredLength(down))) / 2;
}

double Sampler::BiasedLod(const SampleRequest& request) const {
    return request.lod + FromFixed(descriptor_.Get(kLodBias));
}

double Sampler::ClampedLod(const SampleRequest& request) const {
    // The view's minimum counts from the surface's first level, while the result counts from the
    // view's: a minimum of 3 with base level 2 becomes 1.
    double viewMinimum = FromFixed(view_.Descriptor().Get(image_field::kMinLod)) - view_.BaseLevel();
    // With a NaN on one side fmax returns the other, so a NaN level of detail becomes the
    // sampler's minimum.
    double lod = std::fmax(BiasedLod(request), FromFixed(descriptor_.Get(kMinLod)));
    lod = std::min(lod, FromFixed(descriptor_.Get(kMaxLod)));
    // The view's and the request's minimums come after the sampler's maximum and so override it;
    // the last level overrides them all. Counting at least one level keeps the unsigned
    // subtraction from wrapping in a null view.
    return std::min<double>(std::max({lod, viewMinimum, request.minLod}), std::max(view_.Levels(), 1u) - 1);
}

uint32_t Sampler::NearestLevel(const SampleRequest& request) const {
    return descriptor_.Get(kMipFilter) == HwMipFilter::None ? 0 : Floor(ClampedLod(request) + 0.5);
}

Texel Sampler::Sample(const SampleRequest& request) const {
    uint32_t level = NearestLevel(request);
    // The choice between the two filters uses the level of detail before the limits, so clamping
    // does not change it.
    HwFilter filter = BiasedLod(request) > 0 ? descriptor_.Get(kMinFilter) : descriptor_.Get(kMagFilter);
    // A linear mip filter is accepted when the clamped value falls exactly on a level, as then
    // only that level counts.
    bool blendsLevels = descriptor_.Get(kMipFilter) == HwMipFilter::Linear && ClampedLod(request) != level;
    if (!view_.IsNull() && (filter != HwFilter::Point || blendsLevels)) {
        RaiseFault("texture filtering is not simulated");
    }
    return Fetch(request, level, CellAt(request, level, 0));
}

Texel Sampler::Gather(const SampleRequest& request, uint32_t channel) const {
    uint32_t level = NearestLevel(request);
    // Half a texel back gives the upper left of the four texels around the point: 2.3 becomes 1.8,
    // so the columns are 1 and 2.
    Cell corner = CellAt(request, level, -0.5);
    auto at = [&](int right, int below) {
        return Fetch(request, level, {corner[0] + right, corner[1] + below, corner[2]})[channel];
    };
    // The order runs from the lower left through the lower right and upper right to the upper
    // left. Each texel is addressed and compared by itself.
    return {at(0, 1), at(1, 1), at(1, 0), at(0, 0)};
}

Sampler::Cell Sampler::CellAt(const SampleRequest& request, uint32_t level, double shift) const {
    std::array extent = view_.Extent(level);
    Cell cell{};
    for (uint32_t axis = 0; axis < view_.Axes(); ++axis) {
        double coordinate = request.coordinates[axis] - (view_.IsCube() ? 1 : 0);
        // Offsets are whole texels, added after rounding: 0.3 of 8 texels is 2.4, so texel 2, and
        // an offset of -3 leads to -1, which Addressed resolves later.
        cell[axis] = Floor(coordinate * (inTexels_ ? 1 : extent[axis]) + shift) + request.offsets[axis];
    }
    return cell;
}

// The compiler has rounded the slice.
uint32_t Sampler::SliceOf(const SampleRequest& request, uint32_t slices) const {
    constexpr int64_t kCubeStride = 8;
    int64_t slice = Floor(request.slice);
    if (!view_.IsCube()) {
        return std::clamp<int64_t>(slice, 0, slices - 1);
    }
    int64_t lastCube = std::max(slices / kCubeFaces, 1u) - 1;
    // Splits the cube from the face and packs the faces tightly: with 6 faces to a cube, slice 19
    // is cube 2, face 3, and becomes 2 * 6 + 3 = 15. Only the cube number is clamped.
    return std::clamp<int64_t>(slice / kCubeStride, 0, lastCube) * kCubeFaces + (slice & (kCubeStride - 1));
}

Texel Sampler::Fetch(const SampleRequest& request, uint32_t level, const Cell& cell) const {
    std::array extent = view_.Extent(level);
    // SliceOf needs at least one slice for its clamp, so an empty range has to leave before it.
    if (view_.IsNull() || extent[2] == 0) {
        return view_.Codec().Decode({});
    }
    const HwAddressMode modes[] = {descriptor_.Get(kAddressU), descriptor_.Get(kAddressV), descriptor_.Get(kAddressW)};
    // With three axes the loop replaces the slice by the third coordinate's texel.
    std::array<uint32_t, 3> position{0, 0, SliceOf(request, extent[2])};
    for (uint32_t axis = 0; axis < view_.Axes(); ++axis) {
        auto texel = Addressed(view_.IsCube() ? HwAddressMode::Clamp : modes[axis], cell[axis], extent[axis]);
        if (!texel) {
            return Compared(request, BorderColor());
        }
        position[axis] = *texel;
    }
    return Compared(request, view_.Load({.x = position[0], .y = position[1], .slice = position[2], .level = level}));
}

Texel Sampler::BorderColor() const {
    // Taken from the codec, because what stands for one depends on the view's number format.
    uint32_t one = view_.Codec().One();
    switch (descriptor_.Get(kBorderColorType)) {
    case HwBorderColorType::TransparentBlack: return {};
    case HwBorderColorType::OpaqueBlack: return {0, 0, 0, one};
    case HwBorderColorType::OpaqueWhite: return {one, one, one, one};
    default: return memory_.Read<Texel>(borderColorTable_ + descriptor_.Get(kBorderColorIndex) * sizeof(Texel));
    }
}

Texel Sampler::Compared(const SampleRequest& request, const Texel& texel) const {
    if (!request.reference) {
        return texel;
    }
    // Texels of a unorm format cannot leave 0 to 1, so the reference is held to that range too:
    // 1.2 compares as equal to a stored 1.
    double reference = view_.Codec().IsUnorm() ? std::clamp(*request.reference, 0.0, 1.0) : *request.reference;
    uint32_t result =
        Passes(descriptor_.Get(kCompareFunc), reference, kSingle.Value(texel[0], false)) ? kSingle.one : 0;
    return {result, result, result, result};
}

}  // namespace yub::sim
