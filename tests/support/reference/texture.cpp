#include "tests/support/reference/texture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tests/support/reference/alu.h"

namespace yub::test::reference {
namespace {

using dxbc::ResourceDimension;
using enum dxbc::ResourceDimension;
using Texel = std::array<int64_t, 3>;

// Texel coordinates need only have eight fractional bits.
constexpr double kSubtexelError = 1.0 / 256;

bool IsCube(ResourceDimension dimension) {
    return dimension == TextureCube || dimension == TextureCubeArray;
}

bool IsArray(ResourceDimension dimension) {
    return dimension >= Texture1DArray && dimension <= TextureCubeArray;
}

unsigned Axes(ResourceDimension dimension) {
    return dimension == Texture3D ? 3 : dimension <= Texture1D || dimension == Texture1DArray ? 1 : 2;
}

std::optional<size_t> TexelIndex(const Resource& texture, const Texel& texel, uint32_t mip, uint32_t sample) {
    if (mip >= texture.mips || sample >= texture.samples) {
        return std::nullopt;
    }
    auto size = texture.MipSize(mip);
    size_t index = 0;
    for (int axis = 2; axis >= 0; --axis) {
        if (texel[axis] < 0 || texel[axis] >= size[axis]) {
            return std::nullopt;
        }
        index = index * size[axis] + texel[axis];
    }
    return texture.MipStart(mip) + (index * texture.samples + sample) * texture.channels;
}

Value Channel(const Resource& texture, const Texel& texel, uint32_t mip, unsigned channel) {
    if (channel >= texture.channels) {
        return MissingChannel(texture, channel);
    }
    Value value = texture.words[*TexelIndex(texture, texel, mip, 0) + channel];
    if (texture.isInteger) {
        return value;
    }
    // A texel that the run holds in no float interval is read as some float that it cannot hold either.
    return Value::Computed(real::WithAnyTiny(real::Apply({value}, [](auto x) { return x[0]; })), {value});
}

// Either of two texels' values of a channel, where the sampler may read either texel: for an integer format, only where
// they agree.
Value EitherTexel(const Resource& texture, const Value& a, const Value& b) {
    if (a == b) {
        return a;
    }
    if (texture.isInteger) {
        // One of the two integers, or of the words between them.
        const Value words[] = {a, b};
        return Value::Computed(Value::Hull(words), {a, b});
    }
    return real::Either(a, b);
}

// The least and the greatest that floor(value * scale + bias) may be, given the freedom of the value and of the
// sampler; nothing where they lie more than one apart, or the value is not a number in range.
std::optional<std::pair<int64_t, int64_t>> FloorSpan(const Value& value, double scale, double bias) {
    double scaled = value.AsFloat() * scale + bias;
    double doubt = value.error * scale + kSubtexelError;
    // A freedom past the range bounds nothing (and would overflow the conversion below).
    if (value.kind != Value::Kind::Bits || !(std::abs(scaled) + doubt < 0x1p14)) {
        return std::nullopt;
    }
    const auto low = static_cast<int64_t>(std::floor(scaled - doubt));
    const auto high = static_cast<int64_t>(std::floor(scaled + doubt));
    return high - low <= 1 ? std::optional(std::pair(low, high)) : std::nullopt;
}

// floor(value * scale + bias), if the freedom of the value and of the sampler leave no doubt about it.
std::optional<int64_t> Floor(const Value& value, double scale, double bias) {
    auto span = FloorSpan(value, scale, bias);
    return span && span->first == span->second ? std::optional(span->first) : std::nullopt;
}

// The indices that a coordinate may round to, clamped to `count`.
std::optional<std::pair<int64_t, int64_t>> NearestIndices(const Value& value, uint32_t count) {
    auto span = count == 1 ? std::optional(std::pair<int64_t, int64_t>(0, 0)) : FloorSpan(value, 1, 0.5);
    if (!span) {
        return std::nullopt;
    }
    return std::pair(std::clamp<int64_t>(span->first, 0, count - 1), std::clamp<int64_t>(span->second, 0, count - 1));
}

// The first and the last of the cubes of `count` that an index may name, rounded to the nearest (either way at a
// half), clamped to them, a NaN cube 0; all of them where the index may be any word.
std::pair<int64_t, int64_t> CubesOfIndex(const Value& index, uint32_t count) {
    const auto clamped = [&](double end) {
        return std::isnan(end) ? int64_t{0}
                               : static_cast<int64_t>(std::clamp(end, 0.0, static_cast<double>(count - 1)));
    };
    const auto span = [&](double low, double high) {
        return std::pair(clamped(std::ceil(low - 0.5)), clamped(std::floor(high + 0.5)));
    };
    switch (index.kind) {
    case Value::Kind::Bits: {
        const real::Range range = real::RangeOf(index);
        return std::isnan(range.centre) ? std::pair<int64_t, int64_t>(0, 0) : span(range.low, range.high);
    }
    case Value::Kind::AnyNan: return {0, 0};
    case Value::Kind::NonFinite:
        return {index.bits & 0b110 ? 0 : clamped(INFINITY), index.bits & 0b001 ? clamped(INFINITY) : 0};
    case Value::Kind::Words: {
        std::pair<int64_t, int64_t> cubes{count - 1, 0};
        for (const uint32_t word : index.Words()) {
            const auto [low, high] = span(std::bit_cast<float>(word), std::bit_cast<float>(word));
            cubes = {std::min(cubes.first, low), std::max(cubes.second, high)};
        }
        return cubes;
    }
    default: return {0, count - 1};
    }
}

}  // namespace

std::optional<int64_t> ProjectOntoCube(Vec4& coordinates) {
    std::array<double, 3> v;
    double error = 0;
    for (unsigned axis = 0; axis < 3; ++axis) {
        if (coordinates[axis].kind != Value::Kind::Bits || !(std::abs(coordinates[axis].AsFloat()) < 0x1p64)) {
            return std::nullopt;
        }
        v[axis] = coordinates[axis].AsFloat();
        error = std::max(error, coordinates[axis].error);
    }
    // Where the axes tie, z wins over y and y over x.
    size_t major = 2;
    if (std::abs(v[2]) < std::abs(v[0]) || std::abs(v[2]) < std::abs(v[1])) {
        major = std::abs(v[1]) >= std::abs(v[0]) ? 1 : 0;
    }
    double length = std::abs(v[major]);
    if (length < 0x1p-64) {
        return std::nullopt;
    }
    // Unless the freedom of the components leaves no doubt about the face.
    for (unsigned axis = 0; axis < 3; ++axis) {
        if (axis != major && error > 0 && std::abs(v[axis]) + 2 * error >= length) {
            return std::nullopt;
        }
    }
    double sign = v[major] / length;
    const double faces[3][2] = {{-sign * v[2], -v[1]}, {v[0], sign * v[2]}, {sign * v[0], -v[1]}};
    for (unsigned axis = 0; axis < 2; ++axis) {
        coordinates[axis] = Value::Float((faces[major][axis] / length + 1) / 2, 2 * error / length);
    }
    return 2 * major + (sign < 0);
}

namespace {

// The texels that may hold the point `bias` texels from the coordinates, before the address mode is applied: near a
// texel's boundary the fixed-point precision of texel coordinates leaves either neighbour (of the same slice, or
// either slice near a slice's boundary). An array index that the run does not bound (what Direct3D leaves undefined,
// say) is clamped to the array all the same: the texel of each slice. Empty where nothing bounds the choice.
std::vector<Texel> Locate(const Resource& texture, Vec4 coordinates, const Offsets& offsets, uint32_t mip,
                          double bias) {
    unsigned axes = Axes(texture.dimension);
    // The slices, as the first and the last of a run of them taken `step` apart.
    std::pair<int64_t, int64_t> slices{0, 0};
    int64_t step = 1;
    if (IsCube(texture.dimension)) {
        // The cube index is rounded and clamped to the cubes on its own, a NaN taken as cube 0, and the face is
        // taken in that cube: one that may round to several cubes reads the same face in one of them.
        const uint32_t cubeCount = texture.dimension == TextureCube ? 1 : texture.depth / 6;
        const auto cubes = NearestIndices(coordinates[3], cubeCount).value_or(CubesOfIndex(coordinates[3], cubeCount));
        const auto face = ProjectOntoCube(coordinates);
        if (!face) {
            return {};
        }
        slices = {6 * cubes.first + *face, 6 * cubes.second + *face};
        step = 6;
    } else if (IsArray(texture.dimension)) {
        slices = NearestIndices(coordinates[axes], texture.depth)
                     .value_or(std::pair<int64_t, int64_t>(0, int64_t{texture.depth} - 1));
    }
    std::array<std::pair<int64_t, int64_t>, 3> spans{std::pair<int64_t, int64_t>(0, 0), {0, 0}, slices};
    for (unsigned axis = 0; axis < axes; ++axis) {
        auto span = FloorSpan(coordinates[axis], texture.MipSize(mip)[axis], bias);
        if (!span) {
            return {};
        }
        spans[axis] = {span->first + offsets[axis], span->second + offsets[axis]};
    }
    std::vector<Texel> texels;
    for (int64_t slice = spans[2].first; slice <= spans[2].second; slice += step) {
        for (int64_t y = spans[1].first; y <= spans[1].second; ++y) {
            for (int64_t x = spans[0].first; x <= spans[0].second; ++x) {
                texels.push_back({x, y, slice});
            }
        }
    }
    return texels;
}

// Every texel of a mip, of every slice or face.
std::vector<Texel> EveryTexel(const Resource& texture, uint32_t mip) {
    const auto [width, height, depth] = texture.MipSize(mip);
    const int64_t slices =
        IsArray(texture.dimension) || IsCube(texture.dimension) || Axes(texture.dimension) == 3 ? depth : 1;
    std::vector<Texel> texels;
    for (int64_t slice = 0; slice < slices; ++slice) {
        for (int64_t y = 0; y < (Axes(texture.dimension) > 1 ? height : 1); ++y) {
            for (int64_t x = 0; x < width; ++x) {
                texels.push_back({x, y, slice});
            }
        }
    }
    return texels;
}

// Gives nothing past the edge of a cube's face, where a neighbouring face would be read.
std::optional<Texel> Addressed(const Resource& texture, const Sampler& sampler, Texel texel, uint32_t mip) {
    for (unsigned axis = 0; axis < Axes(texture.dimension) && !IsCube(texture.dimension); ++axis) {
        int64_t size = texture.MipSize(mip)[axis];
        texel[axis] = sampler.address == Sampler::Address::Wrap ? (texel[axis] % size + size) % size
                                                                : std::clamp<int64_t>(texel[axis], 0, size - 1);
    }
    return TexelIndex(texture, texel, mip, 0) ? std::optional(texel) : std::nullopt;
}

}  // namespace

Vec4 HullOfEach(std::span<const Vec4> each, const Value& from) {
    Vec4 result;
    for (unsigned i = 0; i < 4; ++i) {
        std::vector<Value> component;
        for (const Vec4& value : each) {
            component.push_back(value[i]);
        }
        const Value hull = Value::Hull(component);
        result[i] = hull.IsAnyBits() ? Value::Unheld({from}) : hull;
    }
    return result;
}

std::array<uint32_t, 3> Resource::MipSize(uint32_t mip) const {
    auto reduced = [&](uint32_t size) { return std::max(size >> mip, 1u); };
    if (dimension == Buffer) {
        return {static_cast<uint32_t>(words.size() / channels), 1, 1};
    }
    return {reduced(width), reduced(height), dimension == Texture3D ? reduced(depth) : depth};
}

size_t Resource::MipStart(uint32_t mip) const {
    size_t texels = 0;
    while (mip-- > 0) {
        auto [x, y, z] = MipSize(mip);
        texels += size_t{x} * y * z;
    }
    return texels * samples * channels;
}

unsigned AddressComponents(ResourceDimension dimension) {
    return Axes(dimension) + IsArray(dimension);
}

bool IsArrayDimension(ResourceDimension dimension) {
    return IsArray(dimension);
}

std::optional<size_t> ElementIndex(const Resource& resource, const Vec4& address, const Offsets& offsets, uint32_t mip,
                                   uint32_t sample) {
    unsigned axes = Axes(resource.dimension);
    Texel texel{0, 0, IsArray(resource.dimension) ? address[axes].bits : 0};
    for (unsigned axis = 0; axis < axes; ++axis) {
        texel[axis] = address[axis].bits + offsets[axis];
    }
    return TexelIndex(resource, texel, mip, sample);
}

Value MissingChannel(const Resource& resource, unsigned channel) {
    return channel < 3 ? Value(0u) : resource.isInteger ? Value(1u) : Value::Float(1);
}

Vec4 ResourceInfo(const Resource& texture, const Value& mip, dxbc::ResInfoReturnType returnType) {
    if (!mip.IsKnown()) {
        // Of a mip that the run does not know, the sizes of one of them, or the zeros past the last.
        std::vector<Vec4> each;
        for (uint32_t at = 0; at <= texture.mips; ++at) {
            each.push_back(ResourceInfo(texture, at, returnType));
        }
        return HullOfEach(each, mip);
    }
    unsigned axes = Axes(texture.dimension);
    std::array<uint32_t, 4> info{0, 0, 0, texture.mips};
    if (mip.bits < texture.mips) {
        std::copy_n(texture.MipSize(mip.bits).begin(), axes, info.begin());
        if (IsArray(texture.dimension)) {
            info[axes] = IsCube(texture.dimension) ? texture.depth / 6 : texture.depth;
        }
    }
    Vec4 result;
    for (unsigned i = 0; i < 4; ++i) {
        if (returnType == dxbc::ResInfoReturnType::Uint) {
            result[i] = info[i];
        } else if (returnType == dxbc::ResInfoReturnType::RcpFloat && i < axes) {
            result[i] = real::Apply({Value::Float(info[i])}, [](auto x) { return 1 / x[0]; }, {.relative = 0x1p-21});
        } else {
            result[i] = Value::Float(info[i]);
        }
    }
    return result;
}

Vec4 AnyElement(const Resource& resource, const Value& place) {
    // Past the end, zeros.
    std::vector<Vec4> each{Vec4{0u, 0u, 0u, 0u}};
    for (size_t at = 0; at < resource.words.size(); at += resource.channels) {
        Vec4& element = each.emplace_back();
        for (unsigned channel = 0; channel < 4; ++channel) {
            element[channel] =
                channel < resource.channels ? resource.words[at + channel] : MissingChannel(resource, channel);
        }
    }
    return HullOfEach(each, place);
}

namespace {

// What a sample that may read any texel of the mip gives: each channel lies between the texels' values.
std::optional<Vec4> EveryTexelUnion(const Resource& texture, const Sampler& sampler, uint32_t mip,
                                    EveryTexelUnions* unions) {
    const auto key = std::tuple(&texture, &sampler, mip);
    if (unions) {
        if (const auto found = unions->find(key); found != unions->end()) {
            return found->second;
        }
    }
    std::optional<Vec4> result;
    for (const Texel& position : EveryTexel(texture, mip)) {
        const auto texel = Addressed(texture, sampler, position, mip);
        if (!texel) {
            result.reset();
            break;
        }
        Vec4 value;
        for (unsigned channel = 0; channel < 4; ++channel) {
            value[channel] = Channel(texture, *texel, mip, channel);
            if (result) {
                value[channel] = EitherTexel(texture, (*result)[channel], value[channel]);
            }
        }
        result = value;
    }
    if (unions) {
        (*unions)[key] = result;
    }
    return result;
}

}  // namespace

Vec4 SampleNearest(const Resource& texture, const Sampler& sampler, const Vec4& coordinates, const Offsets& offsets,
                   const Value& level, std::vector<Vec4>* candidates, EveryTexelUnions* unions) {
    // Near the boundary between two mips, either mip; near a texel's boundary, either texel of it. Where the level is
    // the hardware's own (from derivatives or gradients), any mip.
    auto mips = level.IsAnyBits() ? std::optional(std::pair<int64_t, int64_t>(0, texture.mips - 1))
                                  : NearestIndices(level, texture.mips);
    // Where nothing bounds the texels that it reads: one of the texture's values, which the run cannot hold.
    if (!mips) {
        return Broadcast(Value::Lost());
    }
    std::vector<std::pair<uint32_t, Texel>> texels;
    // Where the coordinates bound nothing, any texel of the mip: the address modes keep each in the texture.
    std::optional<Vec4> anyTexel;
    for (int64_t mip = mips->first; mip <= mips->second; ++mip) {
        const std::vector<Texel> located = Locate(texture, coordinates, offsets, mip, 0);
        if (located.empty()) {
            const std::optional<Vec4> every = EveryTexelUnion(texture, sampler, static_cast<uint32_t>(mip), unions);
            if (!every) {
                return Broadcast(Value::Lost());
            }
            for (unsigned channel = 0; channel < 4 && anyTexel; ++channel) {
                (*anyTexel)[channel] = EitherTexel(texture, (*anyTexel)[channel], (*every)[channel]);
            }
            anyTexel = anyTexel ? anyTexel : every;
            continue;
        }
        for (const Texel& position : located) {
            auto texel = Addressed(texture, sampler, position, mip);
            if (!texel) {
                return Broadcast(Value::Lost());
            }
            texels.emplace_back(static_cast<uint32_t>(mip), *texel);
        }
    }
    std::vector<Vec4> values(texels.size());
    for (size_t i = 0; i < texels.size(); ++i) {
        for (unsigned channel = 0; channel < 4; ++channel) {
            values[i][channel] = Channel(texture, texels[i].second, texels[i].first, channel);
        }
    }
    Vec4 result = values.empty() ? *anyTexel : values[0];
    for (unsigned channel = 0; channel < 4; ++channel) {
        for (size_t i = 1; i < values.size(); ++i) {
            result[channel] = EitherTexel(texture, result[channel], values[i][channel]);
        }
        if (anyTexel && !values.empty()) {
            result[channel] = EitherTexel(texture, result[channel], (*anyTexel)[channel]);
        }
    }
    // Of any texel, a channel of each may come from another: nothing ties them.
    if (candidates && values.size() > 1 && !anyTexel) {
        *candidates = std::move(values);
    }
    return result;
}

Value ClampedLevel(const Value& level, const Value& clamp, uint32_t mips) {
    if (clamp.kind != Value::Kind::Bits || std::isnan(clamp.AsFloat())) {
        return mips == 1 ? level : Value();
    }
    if (level.kind == Value::Kind::Bits) {
        return level.AsFloat() >= clamp.AsFloat() ? level : clamp;
    }
    const std::optional<int64_t> least = Floor(clamp, 1, 0.5);
    return least && *least >= int64_t{mips} - 1 ? Value::Float(static_cast<float>(mips - 1)) : level;
}

Vec4 Gather(const Resource& texture, const Sampler& sampler, const Vec4& coordinates, const Offsets& offsets,
            unsigned channel, std::vector<Vec4>* candidates) {
    constexpr int kFootprint[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    Vec4 result;
    const std::vector<Texel> corners = Locate(texture, coordinates, offsets, 0, -0.5);
    if (corners.empty()) {
        // Where the coordinates bound no footprint, each of the four is any texel, its neighbours included.
        Value any;
        const std::vector<Texel> every = EveryTexel(texture, 0);
        for (size_t k = 0; k < every.size(); ++k) {
            const Value texel = Channel(texture, every[k], 0, channel);
            any = k == 0 ? texel : EitherTexel(texture, any, texel);
        }
        result.fill(any);
        return result;
    }
    std::vector<Vec4> footprints(corners.size());
    bool isAddressed = !corners.empty();
    for (unsigned i = 0; i < 4 && !corners.empty(); ++i) {
        for (size_t k = 0; k < corners.size(); ++k) {
            auto [x, y, slice] = corners[k];
            auto texel = Addressed(texture, sampler, {x + kFootprint[i][0], y + kFootprint[i][1], slice}, 0);
            if (!texel) {
                result[i] = Value::Lost();
                isAddressed = false;
                break;
            }
            footprints[k][i] = Channel(texture, *texel, 0, channel);
            result[i] = k == 0 ? footprints[k][i] : EitherTexel(texture, result[i], footprints[k][i]);
        }
    }
    if (candidates && isAddressed && footprints.size() > 1) {
        *candidates = std::move(footprints);
    }
    return result;
}

void TieToCandidates(Vec4& sampled, std::vector<Vec4> candidates, std::vector<TexelChoice>& choices) {
    constexpr size_t kMostCandidates = 32;  // Bits of a mask of them.
    constexpr size_t kMostChoices = (UINT16_MAX - 1) / 4;
    if (candidates.size() < 2 || candidates.size() > kMostCandidates || choices.size() >= kMostChoices) {
        return;
    }
    const auto place = static_cast<uint16_t>(4 * choices.size() + 1);
    bool isTied = false;
    for (unsigned channel = 0; channel < 4; ++channel) {
        const bool differ = std::ranges::any_of(
            candidates, [&](const Vec4& candidate) { return !(candidate[channel] == candidates[0][channel]); });
        if (differ) {
            sampled[channel].choice = place + channel;
            isTied = true;
        }
    }
    if (isTied) {
        Vec4 untied = sampled;
        std::ranges::for_each(untied, [](Value& value) { value.choice = 0; });
        choices.push_back({untied, std::move(candidates)});
    }
}

namespace {

// Whether the double of two words is a NaN (or an infinity) or the double of a float: the low 29 bits of its mantissa
// clear, and an exponent that a float's number has (a zero's, or that of a float from the least denormal to the
// largest float, denormals being numbers that a double holds as normal ones).
bool IsDoubleOfAFloatOrNan(uint32_t low, uint32_t high) {
    constexpr uint32_t kBelowFloatMantissa = 0x1FFFFFFF;
    constexpr uint32_t kLeastDenormalExponent = 1023 - 149;
    constexpr uint32_t kLargestExponent = 1023 + 127;
    const uint32_t exponent = (high & Value::kDoubleExponent) >> 20;
    if (exponent == Value::kDoubleExponent >> 20) {
        return true;
    }
    if ((low & kBelowFloatMantissa) != 0) {
        return false;
    }
    return exponent == 0 ? (high & Value::kDoubleHighMantissa) == 0 && low == 0
                         : exponent >= kLeastDenormalExponent && exponent <= kLargestExponent;
}

}  // namespace

bool TexelChoiceCheck::Admits(const std::vector<TexelChoice>& choices, const Value& expected, uint32_t actual) {
    const std::optional<uint32_t> nanLow = std::exchange(nanLow_, std::nullopt);
    const std::optional<uint32_t> saturatedLow = std::exchange(saturatedLow_, std::nullopt);
    const std::optional<uint32_t> doubleOfAnyFloatLow = std::exchange(doubleOfAnyFloatLow_, std::nullopt);
    if (expected.IsDoubleOfAnyFloatLow()) {
        doubleOfAnyFloatLow_ = actual;
    } else if (expected.IsDoubleOfAnyFloatHigh() && doubleOfAnyFloatLow &&
               !IsDoubleOfAFloatOrNan(*doubleOfAnyFloatLow, actual)) {
        return false;
    }
    if (expected.IsDoubleNanLow()) {
        nanLow_ = actual;
    } else if (expected.IsDoubleNanHigh() && nanLow == 0u && (actual & Value::kDoubleHighMantissa) == 0) {
        return false;
    } else if (expected.IsSame(SaturatedDoubleLow())) {
        saturatedLow_ = actual;
    } else if (expected.IsSame(SaturatedDoubleHigh()) && saturatedLow.value_or(0) != 0 &&
               (actual == kOneHigh || actual == kNegativeZeroHigh)) {
        return false;
    }
    if (expected.choice == 0 || (expected.choice - 1u) / 4 >= choices.size()) {
        return true;
    }
    const TexelChoice& choice = choices[(expected.choice - 1u) / 4];
    const unsigned channel = (expected.choice - 1u) % 4;
    // An operation that changed the value may have left its name on it; then it is no longer the sample's channel. A
    // branch may only have narrowed it.
    const Value& sampled = choice.sampled[channel];
    if (expected.bits != sampled.bits || expected.kind != sampled.kind || expected.error != sampled.error) {
        return true;
    }
    uint32_t from = 0;
    for (size_t k = 0; k < choice.candidates.size(); ++k) {
        from |= choice.candidates[k][channel].Allows(actual) ? 1u << k : 0;
    }
    auto [left, _] = left_.try_emplace((expected.choice - 1u) / 4, ~0u);
    left->second &= from;
    return left->second != 0;
}

const char* TexelChoiceCheck::WhyNotAdmitted(const Value& expected) {
    if (expected.IsSame(SaturatedDoubleHigh())) {
        return ", which with the low word before it is a double above 1 or below -0, not a saturated one";
    }
    if (expected.IsDoubleOfAnyFloatHigh()) {
        return ", which with the low word before it is neither a float's double nor a NaN";
    }
    return expected.IsDoubleNanHigh() ? ", which with the low word before it is an infinity, not a double NaN"
                                      : ", which is not the texel that the sample's other channels read";
}

Value CompareTexel(const Sampler& sampler, const Value& reference, const Value& texel) {
    auto opcode = sampler.compare == Sampler::Compare::Less ? dxbc::Opcode::Lt : dxbc::Opcode::Ge;
    Value passes = EvaluateAlu(opcode, std::array{Vec4{reference}, Vec4{texel}}, 1, false)[0][0];
    return Select(passes, Value::Float(1), Value::Float(0));
}

}  // namespace yub::test::reference
