#include "driver/core/numeric/format_pack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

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
    if (!(value > 0.0031308f)) {
        return Unorm(value * 12.92f, bits);
    }
    const double power = std::pow(double{std::min(value, 1.0f)}, double{1.0f / 2.4f});
    return Unorm(static_cast<float>(1.055 * power - 0.055), bits);
}

// The most negative code is never produced.
uint32_t Snorm(const float& value, unsigned bits) {
    const uint32_t magnitude = Unorm(std::fabs(value), bits - 1);
    return value < 0.0f ? -magnitude : magnitude;
}

uint32_t Uint(const float& value, unsigned bits) {
    return FloatToUFixed(bits, 0, FixedRounding::Truncate, value);
}

uint32_t Sint(const float& value, unsigned bits) {
    return value < 0.0f ? -std::min(Uint(-value, bits), uint32_t{1} << (bits - 1)) : Uint(value, bits - 1);
}

uint32_t Float(const float& value, unsigned bits) {
    switch (bits) {
    case 10: return kFloat10.Encode(value);
    case 11: return kFloat11.Encode(value);
    case 16: return kFloat16.Encode(value);
    default: return std::bit_cast<uint32_t>(value);
    }
}

uint32_t IsPositive(const float& value, unsigned) {
    return value > 0.0f;
}

uint32_t Zeros(const float&, unsigned) {
    return 0;
}

uint32_t Ones(const float&, unsigned bits) {
    return LowMask(bits);
}

enum Component { R, G, B, A };

// A channel of a texel. None crosses a 32-bit boundary.
struct Field {
    Conversion convert;
    unsigned bits;
    Component source = R;
};

// The fields are listed from the least significant bit up.
template <Field... kFields>
void Pack(const float* color, uint32_t, void* texel) {
    std::array<uint32_t, 4> words{};
    unsigned position = 0;
    for (const Field& field : {kFields...}) {
        words[position / 32] |= (field.convert(color[field.source], field.bits) & LowMask(field.bits)) << position % 32;
        position += field.bits;
    }
    std::memcpy(texel, words.data(), position / 8);
}

template <Conversion kConvert, unsigned kBits, Component... kSources>
constexpr PackRoutine kUniform = Pack<Field{kConvert, kBits, kSources}...>;

template <Conversion kConvert>
constexpr PackRoutine kRgb10A2 = Pack<Field{kConvert, 10, R}, Field{kConvert, 10, G}, Field{kConvert, 10, B}, Field{kConvert, 2, A}>;

template <Conversion kColor, Conversion kAlpha>
constexpr PackRoutine kBgra8 = Pack<Field{kColor, 8, B}, Field{kColor, 8, G}, Field{kColor, 8, R}, Field{kAlpha, 8, A}>;

void PackSingleBit(const float* color, uint32_t bitPosition, void* texel) {
    auto& byte = *static_cast<uint8_t*>(texel);
    const unsigned bit = 1u << bitPosition % 8;
    byte = static_cast<uint8_t>(color[R] != 0.0f ? byte | bit : byte & ~bit);
}

void PackNothing(const float*, uint32_t, void*) {}

}  // namespace

PackRoutine GetPackRoutine(ddi::DxgiFormat format) {
    using enum ddi::DxgiFormat;
    switch (format) {
    case R32G32B32A32Float: return kUniform<Float, 32, R, G, B, A>;
    case R32G32B32A32Uint: return kUniform<Uint, 32, R, G, B, A>;
    case R32G32B32A32Sint: return kUniform<Sint, 32, R, G, B, A>;
    case R32G32B32Float: return kUniform<Float, 32, R, G, B>;
    case R32G32B32Uint: return kUniform<Uint, 32, R, G, B>;
    case R32G32B32Sint: return kUniform<Sint, 32, R, G, B>;
    case R32G32Float: return kUniform<Float, 32, R, G>;
    case R32G32Uint: return kUniform<Uint, 32, R, G>;
    case R32G32Sint: return kUniform<Sint, 32, R, G>;
    case R32Float: return kUniform<Float, 32, R>;
    case R32Uint: return kUniform<Uint, 32, R>;
    case R32Sint: return kUniform<Sint, 32, R>;
    case R16G16B16A16Float: return kUniform<Float, 16, R, G, B, A>;
    case R16G16B16A16Unorm: return kUniform<Unorm, 16, R, G, B, A>;
    case R16G16B16A16Uint: return kUniform<Uint, 16, R, G, B, A>;
    case R16G16B16A16Snorm: return kUniform<Snorm, 16, R, G, B, A>;
    case R16G16B16A16Sint: return kUniform<Sint, 16, R, G, B, A>;
    case R16G16Float: return kUniform<Float, 16, R, G>;
    case R16G16Unorm: return kUniform<Unorm, 16, R, G>;
    case R16G16Uint: return kUniform<Uint, 16, R, G>;
    case R16G16Snorm: return kUniform<Snorm, 16, R, G>;
    case R16G16Sint: return kUniform<Sint, 16, R, G>;
    case R16Float: return kUniform<Float, 16, R>;
    case R16Unorm: return kUniform<Unorm, 16, R>;
    case R16Uint: return kUniform<Uint, 16, R>;
    case R16Snorm: return kUniform<Snorm, 16, R>;
    case R16Sint: return kUniform<Sint, 16, R>;
    case R8G8B8A8Unorm: return kUniform<Unorm, 8, R, G, B, A>;
    case R8G8B8A8Uint: return kUniform<Uint, 8, R, G, B, A>;
    case R8G8B8A8Snorm: return kUniform<Snorm, 8, R, G, B, A>;
    case R8G8B8A8Sint: return kUniform<Sint, 8, R, G, B, A>;
    case R8G8Unorm: return kUniform<Unorm, 8, R, G>;
    case R8G8Uint: return kUniform<Uint, 8, R, G>;
    case R8G8Snorm: return kUniform<Snorm, 8, R, G>;
    case R8G8Sint: return kUniform<Sint, 8, R, G>;
    case R8Unorm: return kUniform<Unorm, 8, R>;
    case R8Uint: return kUniform<Uint, 8, R>;
    case R8Snorm: return kUniform<Snorm, 8, R>;
    case R8Sint: return kUniform<Sint, 8, R>;
    case A8Unorm: return kUniform<Unorm, 8, A>;
    case B4G4R4A4Unorm: return kUniform<Unorm, 4, B, G, R, A>;
    case R8G8B8A8UnormSrgb: return Pack<Field{Srgb, 8, R}, Field{Srgb, 8, G}, Field{Srgb, 8, B}, Field{Unorm, 8, A}>;
    case B8G8R8A8Unorm: return kBgra8<Unorm, Unorm>;
    case B8G8R8X8Unorm: return kBgra8<Unorm, Ones>;
    case B8G8R8A8UnormSrgb: return kBgra8<Srgb, Unorm>;
    case B8G8R8X8UnormSrgb: return kBgra8<Srgb, Ones>;
    case R10G10B10A2Unorm: return kRgb10A2<Unorm>;
    case R10G10B10A2Uint: return kRgb10A2<Uint>;
    case R11G11B10Float: return Pack<Field{Float, 11, R}, Field{Float, 11, G}, Field{Float, 10, B}>;
    case B5G6R5Unorm: return Pack<Field{Unorm, 5, B}, Field{Unorm, 6, G}, Field{Unorm, 5, R}>;
    case B5G5R5A1Unorm: return Pack<Field{Unorm, 5, B}, Field{Unorm, 5, G}, Field{Unorm, 5, R}, Field{IsPositive, 1, A}>;
    case R32FloatX8X24Typeless: return Pack<Field{Float, 32, R}, Field{Zeros, 32}>;
    case X32TypelessG8X24Uint: return Pack<Field{Zeros, 32}, Field{Uint, 8, G}, Field{Zeros, 24}>;
    case R24UnormX8Typeless: return Pack<Field{Unorm, 24, R}, Field{Zeros, 8}>;
    case X24TypelessG8Uint: return Pack<Field{Zeros, 24}, Field{Uint, 8, G}>;
    case R1Unorm: return PackSingleBit;
    default: return PackNothing;
    }
}

}  // namespace yub
