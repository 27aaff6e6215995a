/*
 * Builds a table of pixel-format layouts at compile time and one packing routine for each row of
 * it. GetPackRoutine looks a format up and returns the routine with the same index, which calls
 * PackFields on that row. PackFields converts each channel with the function its field names,
 * masks the code and shifts it into place, lowest bits first. The one-bit format has a routine of
 * its own, since its texel is smaller than a byte.
 */
#include "driver/core/numeric/format_pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "driver/core/numeric/conversions.h"
#include "support/bits.h"

namespace yub {
namespace {

// Gives the code of a value for a channel of that width. By reference, so that a signalling NaN is copied unchanged.
using Conversion = uint32_t (*)(const float& value, unsigned bits);

uint32_t Unorm(const float& value, unsigned bits) {
    return FloatToUFixed(0, bits, FixedRounding::Nearest, value);
}

uint32_t Srgb(const float& value, unsigned bits) {
    // The negated test also sends a NaN down the linear branch, where Unorm turns it into 0.
    if (!(value > 0.0031308f)) {
        return Unorm(value * 12.92f, bits);
    }
    // Capped at 1 because anything above saturates anyway; 1.0 gives 1.055 - 0.055, the full code.
    const double power = std::pow(double{std::min(value, 1.0f)}, double{1.0f / 2.4f});
    return Unorm(static_cast<float>(1.055 * power - 0.055), bits);
}

// The most negative code is never produced.
uint32_t Snorm(const float& value, unsigned bits) {
    // One bit is left for the sign. With 8 bits, -1.0 has magnitude 127 and returns as a 32-bit
    // -127, which PackFields masks to 0x81.
    const uint32_t magnitude = Unorm(std::fabs(value), bits - 1);
    return value < 0.0f ? -magnitude : magnitude;
}

uint32_t Uint(const float& value, unsigned bits) {
    return FloatToUFixed(bits, 0, FixedRounding::Truncate, value);
}

uint32_t Sint(const float& value, unsigned bits) {
    // The negative side reaches one further than the positive: with 8 bits, -200 stops at 128 and
    // becomes -128, while 200 stops at 127.
    return value < 0.0f ? -std::min(Uint(-value, bits), uint32_t{1} << (bits - 1)) : Uint(value, bits - 1);
}

// A float channel of a small format's width is encoded in it; any other is stored as it is.
uint32_t Float(const float& value, unsigned bits) {
    // The channel's width alone picks the format, so 11 bits mean kFloat11, which has no sign; 32
    // bits match none and fall through.
    for (const FloatFormat& format : {kFloat10, kFloat11, kFloat16}) {
        if (format.Bits() == bits) {
            return format.Encode(value);
        }
    }
    return std::bit_cast<uint32_t>(value);
}

// Unlike Unorm with one bit, which starts at 0.5, this sets the bit for any value above 0.
uint32_t IsPositive(const float& value, unsigned) {
    return value > 0.0f;
}

uint32_t Zeros(const float&, unsigned) {
    return 0;
}

// Fills a channel without looking at the color, so the X byte of B8G8R8X8Unorm is 0xFF.
uint32_t Ones(const float&, unsigned bits) {
    return LowMask(bits);
}

enum Component { R, G, B, A };

// A channel of a texel. None crosses a 32-bit boundary.
struct Field {
    Conversion convert = nullptr;
    unsigned bits = 0;
    Component source = R;
};

// From the least significant bit up; unused fields have no bits.
using Fields = std::array<Field, 4>;

constexpr Fields Uniform(Conversion convert, unsigned bits, std::initializer_list<Component> sources) {
    Fields fields{};
    std::ranges::transform(sources, fields.begin(), [&](Component source) { return Field{convert, bits, source}; });
    return fields;
}

struct Layout {
    ddi::DxgiFormat format;
    Fields fields;
};

using enum ddi::DxgiFormat;

// A row must add up to whole bytes, as PackFields copies position / 8 of them. A new row needs no
// other change here: its routine is generated from its index.
constexpr Layout kLayouts[] = {
    {R32G32B32A32Float, Uniform(Float, 32, {R, G, B, A})},
    {R32G32B32A32Uint, Uniform(Uint, 32, {R, G, B, A})},
    {R32G32B32A32Sint, Uniform(Sint, 32, {R, G, B, A})},
    {R32G32B32Float, Uniform(Float, 32, {R, G, B})},
    {R32G32B32Uint, Uniform(Uint, 32, {R, G, B})},
    {R32G32B32Sint, Uniform(Sint, 32, {R, G, B})},
    {R32G32Float, Uniform(Float, 32, {R, G})},
    {R32G32Uint, Uniform(Uint, 32, {R, G})},
    {R32G32Sint, Uniform(Sint, 32, {R, G})},
    {R32Float, Uniform(Float, 32, {R})},
    {R32Uint, Uniform(Uint, 32, {R})},
    {R32Sint, Uniform(Sint, 32, {R})},
    {R16G16B16A16Float, Uniform(Float, 16, {R, G, B, A})},
    {R16G16B16A16Unorm, Uniform(Unorm, 16, {R, G, B, A})},
    {R16G16B16A16Uint, Uniform(Uint, 16, {R, G, B, A})},
    {R16G16B16A16Snorm, Uniform(Snorm, 16, {R, G, B, A})},
    {R16G16B16A16Sint, Uniform(Sint, 16, {R, G, B, A})},
    {R16G16Float, Uniform(Float, 16, {R, G})},
    {R16G16Unorm, Uniform(Unorm, 16, {R, G})},
    {R16G16Uint, Uniform(Uint, 16, {R, G})},
    {R16G16Snorm, Uniform(Snorm, 16, {R, G})},
    {R16G16Sint, Uniform(Sint, 16, {R, G})},
    {R16Float, Uniform(Float, 16, {R})},
    {R16Unorm, Uniform(Unorm, 16, {R})},
    {R16Uint, Uniform(Uint, 16, {R})},
    {R16Snorm, Uniform(Snorm, 16, {R})},
    {R16Sint, Uniform(Sint, 16, {R})},
    {R8G8B8A8Unorm, Uniform(Unorm, 8, {R, G, B, A})},
    {R8G8B8A8Uint, Uniform(Uint, 8, {R, G, B, A})},
    {R8G8B8A8Snorm, Uniform(Snorm, 8, {R, G, B, A})},
    {R8G8B8A8Sint, Uniform(Sint, 8, {R, G, B, A})},
    {R8G8Unorm, Uniform(Unorm, 8, {R, G})},
    {R8G8Uint, Uniform(Uint, 8, {R, G})},
    {R8G8Snorm, Uniform(Snorm, 8, {R, G})},
    {R8G8Sint, Uniform(Sint, 8, {R, G})},
    {R8Unorm, Uniform(Unorm, 8, {R})},
    {R8Uint, Uniform(Uint, 8, {R})},
    {R8Snorm, Uniform(Snorm, 8, {R})},
    {R8Sint, Uniform(Sint, 8, {R})},
    {A8Unorm, Uniform(Unorm, 8, {A})},
    {B4G4R4A4Unorm, Uniform(Unorm, 4, {B, G, R, A})},
    {R8G8B8A8UnormSrgb, {{{Srgb, 8, R}, {Srgb, 8, G}, {Srgb, 8, B}, {Unorm, 8, A}}}},
    {B8G8R8A8Unorm, {{{Unorm, 8, B}, {Unorm, 8, G}, {Unorm, 8, R}, {Unorm, 8, A}}}},
    {B8G8R8X8Unorm, {{{Unorm, 8, B}, {Unorm, 8, G}, {Unorm, 8, R}, {Ones, 8, A}}}},
    {B8G8R8A8UnormSrgb, {{{Srgb, 8, B}, {Srgb, 8, G}, {Srgb, 8, R}, {Unorm, 8, A}}}},
    {B8G8R8X8UnormSrgb, {{{Srgb, 8, B}, {Srgb, 8, G}, {Srgb, 8, R}, {Ones, 8, A}}}},
    {R10G10B10A2Unorm, {{{Unorm, 10, R}, {Unorm, 10, G}, {Unorm, 10, B}, {Unorm, 2, A}}}},
    {R10G10B10A2Uint, {{{Uint, 10, R}, {Uint, 10, G}, {Uint, 10, B}, {Uint, 2, A}}}},
    {R11G11B10Float, {{{Float, 11, R}, {Float, 11, G}, {Float, 10, B}}}},
    {B5G6R5Unorm, {{{Unorm, 5, B}, {Unorm, 6, G}, {Unorm, 5, R}}}},
    {B5G5R5A1Unorm, {{{Unorm, 5, B}, {Unorm, 5, G}, {Unorm, 5, R}, {IsPositive, 1, A}}}},
    {R32FloatX8X24Typeless, {{{Float, 32, R}, {Zeros, 32}}}},
    {X32TypelessG8X24Uint, {{{Zeros, 32}, {Uint, 8, G}, {Zeros, 24}}}},
    {R24UnormX8Typeless, {{{Unorm, 24, R}, {Zeros, 8}}}},
    {X24TypelessG8Uint, {{{Zeros, 24}, {Uint, 8, G}}}},
};

void PackFields(const Fields& fields, const float* color, void* texel) {
    std::array<uint32_t, 4> words{};
    unsigned position = 0;
    for (const auto& [convert, bits, source] : fields) {
        if (bits != 0) {
            // The mask stops the sign bits of a negative code from spilling into the next channel.
            // For B5G6R5Unorm, red 1.0 is code 31 at position 11, which gives 0xF800.
            words[position / 32] |= (convert(color[source], bits) & LowMask(bits)) << position % 32;
            position += bits;
        }
    }
    std::memcpy(texel, words.data(), position / 8);
}

template <size_t kRow>
void PackRow(const float* color, uint32_t, void* texel) {
    PackFields(kLayouts[kRow].fields, color, texel);
}

// Keeps the order of kLayouts, which GetPackRoutine relies on to share one index between both
// arrays.
template <size_t... kRows>
constexpr std::array<PackRoutine, sizeof...(kRows)> RoutinesOf(std::index_sequence<kRows...>) {
    return {PackRow<kRows>...};
}

void PackSingleBit(const float* color, uint32_t bitPosition, void* texel) {
    auto& byte = *static_cast<uint8_t*>(texel);
    const unsigned bit = 1u << bitPosition % 8;
    // The other seven bits are read and written back, so texels in one byte must not be packed on
    // two threads at once. Position 10 means bit 2 of the byte given; the pointer is not advanced.
    byte = static_cast<uint8_t>(color[R] != 0.0f ? byte | bit : byte & ~bit);
}

void PackNothing(const float*, uint32_t, void*) {}

}  // namespace

PackRoutine GetPackRoutine(ddi::DxgiFormat format) {
    static constexpr auto kRoutines = RoutinesOf(std::make_index_sequence<std::size(kLayouts)>());
    const Layout* layout = std::ranges::find(kLayouts, format, &Layout::format);
    // The search is linear, so fetch the routine once for many texels.
    if (layout != std::end(kLayouts)) {
        return kRoutines[layout - kLayouts];
    }
    return format == R1Unorm ? PackSingleBit : PackNothing;
}

}  // namespace yub
