/*
 * Works out on the CPU what a vertex element's bytes become in a shader register, as a reference
 * for tests. A table gives each format's kind of number, channel widths and register places;
 * CpuVertexFetch then cuts the channels out of the bytes from the lowest bit up and converts each
 * by its kind. Nothing is kept between calls.
 */
#include "tests/support/gpu/vertex_fetch.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace yub::test {
namespace {

using iop::PixelFormat;

enum class Kind { Float, Unorm, Snorm, Uint, Sint };

struct Layout {
    Kind kind;
    // The bits of each channel from the least significant up; 0 ends the list.
    std::array<uint8_t, 4> bits;
    // Where channel c of the element goes among the register's x, y, z and w.
    std::array<uint8_t, 4> place = {0, 1, 2, 3};
};

// The one list of the formats that are taken: any other gives nothing, which CpuVertexFetch passes
// on to its caller.
std::optional<Layout> LayoutOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::R32G32B32A32Float: return Layout{Kind::Float, {32, 32, 32, 32}};
    case PixelFormat::R32G32B32A32Uint: return Layout{Kind::Uint, {32, 32, 32, 32}};
    case PixelFormat::R32G32B32A32Sint: return Layout{Kind::Sint, {32, 32, 32, 32}};
    case PixelFormat::R32G32B32Float: return Layout{Kind::Float, {32, 32, 32, 0}};
    case PixelFormat::R32G32B32Uint: return Layout{Kind::Uint, {32, 32, 32, 0}};
    case PixelFormat::R32G32Float: return Layout{Kind::Float, {32, 32, 0, 0}};
    case PixelFormat::R32G32Uint: return Layout{Kind::Uint, {32, 32, 0, 0}};
    case PixelFormat::R32Float: return Layout{Kind::Float, {32, 0, 0, 0}};
    case PixelFormat::R32Uint: return Layout{Kind::Uint, {32, 0, 0, 0}};
    case PixelFormat::R32Sint: return Layout{Kind::Sint, {32, 0, 0, 0}};
    case PixelFormat::R16G16B16A16Float: return Layout{Kind::Float, {16, 16, 16, 16}};
    case PixelFormat::R16G16B16A16Unorm: return Layout{Kind::Unorm, {16, 16, 16, 16}};
    case PixelFormat::R16G16B16A16Snorm: return Layout{Kind::Snorm, {16, 16, 16, 16}};
    case PixelFormat::R16G16B16A16Uint: return Layout{Kind::Uint, {16, 16, 16, 16}};
    case PixelFormat::R16G16Float: return Layout{Kind::Float, {16, 16, 0, 0}};
    case PixelFormat::R16G16Unorm: return Layout{Kind::Unorm, {16, 16, 0, 0}};
    case PixelFormat::R16G16Snorm: return Layout{Kind::Snorm, {16, 16, 0, 0}};
    case PixelFormat::R16G16Uint: return Layout{Kind::Uint, {16, 16, 0, 0}};
    case PixelFormat::R16G16Sint: return Layout{Kind::Sint, {16, 16, 0, 0}};
    case PixelFormat::R10G10B10A2Unorm: return Layout{Kind::Unorm, {10, 10, 10, 2}};
    case PixelFormat::R10G10B10A2Uint: return Layout{Kind::Uint, {10, 10, 10, 2}};
    case PixelFormat::R8G8B8A8Unorm: return Layout{Kind::Unorm, {8, 8, 8, 8}};
    case PixelFormat::R8G8B8A8Snorm: return Layout{Kind::Snorm, {8, 8, 8, 8}};
    case PixelFormat::R8G8B8A8Uint: return Layout{Kind::Uint, {8, 8, 8, 8}};
    case PixelFormat::R8G8B8A8Sint: return Layout{Kind::Sint, {8, 8, 8, 8}};
    // The lowest byte is blue and goes to z, the third is red and goes to x.
    case PixelFormat::B8G8R8A8Unorm: return Layout{Kind::Unorm, {8, 8, 8, 8}, {2, 1, 0, 3}};
    default: return std::nullopt;
    }
}

uint32_t FloatBits(double value) {
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

// Bits [first, first + count) of the little-endian bytes.
uint32_t BitsAt(std::span<const uint8_t> bytes, uint32_t first, uint32_t count) {
    // 64 bits, as a channel that does not start on a byte may touch more bytes than its width
    // fills. For the 10 bits from bit 10, bytes 1 and 2 are gathered, shifted down by 2 and masked
    // with 0x3FF.
    uint64_t value = 0;
    const uint32_t firstByte = first / 8;
    // `count` must not be 0; the caller stops at the first channel of width 0.
    const uint32_t lastByte = (first + count - 1) / 8;
    // From the last byte down, so that the first one ends up lowest. The test comes before the
    // decrement, which lets the loop reach byte 0.
    for (uint32_t b = lastByte + 1; b-- > firstByte;) {
        value = value << 8 | bytes[b];
    }
    value >>= first % 8;
    return static_cast<uint32_t>(count == 32 ? value : value & ((uint64_t{1} << count) - 1));
}

}  // namespace

uint32_t HalfToFloatBits(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half >> 15) << 31;
    const uint32_t exponent = half >> 10 & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    // An infinity or a NaN: the exponent stays all ones and a NaN keeps its payload, moved to the
    // top of the wider mantissa.
    if (exponent == 0x1F) {
        return sign | 0x7F800000 | mantissa << 13;
    }
    if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15: the half 0x3C00 has exponent 15,
        // which becomes 127, and gives 0x3F800000, or 1.0.
        return sign | (exponent + 112) << 23 | mantissa << 13;
    }
    // Zeros must leave here with their sign, since the loop below would never find a leading one.
    if (mantissa == 0) {
        return sign;
    }
    // A denormal half is a normal float: shift its leading one into the hidden place.
    uint32_t shifted = 113;
    // The half 0x0001 takes ten shifts, which bring the exponent from 113 to 103, that of 2^-24.
    while (!(mantissa & 0x400)) {
        mantissa <<= 1;
        --shifted;
    }
    return sign | shifted << 23 | (mantissa & 0x3FF) << 13;
}

std::optional<std::array<uint32_t, 4>> CpuVertexFetch(std::span<const uint8_t> bytes, PixelFormat format) {
    const std::optional<Layout> layout = LayoutOf(format);
    if (!layout) {
        return std::nullopt;
    }
    uint32_t totalBits = 0;
    for (const uint8_t bits : layout->bits) {
        totalBits += bits;
    }
    // Bytes past the element are ignored; only too few are refused.
    if (bytes.size() * 8 < totalBits) {
        return std::nullopt;
    }
    const bool integer = layout->kind == Kind::Uint || layout->kind == Kind::Sint;
    std::array<uint32_t, 4> out = {0, 0, 0, integer ? 1u : FloatBits(1.0)};
    uint32_t first = 0;
    for (uint32_t c = 0; c < 4 && layout->bits[c] != 0; ++c) {
        const uint32_t bits = layout->bits[c];
        const uint32_t raw = BitsAt(bytes, first, bits);
        first += bits;
        // Moves the channel's top bit to bit 31 and back down, copying the sign: the 8-bit 0x80
        // becomes -128.
        const int32_t signedRaw =
            bits == 32 ? static_cast<int32_t>(raw) : static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
        // The shift is done in 64 bits because a channel may be 32 bits wide.
        const double largest = static_cast<double>((uint64_t{1} << bits) - 1);
        uint32_t value = raw;
        switch (layout->kind) {
        // Any width but 16 passes through as single-precision bits, so a float format of another
        // width would need its own conversion.
        case Kind::Float: value = bits == 16 ? HalfToFloatBits(static_cast<uint16_t>(raw)) : raw; break;
        case Kind::Unorm: value = FloatBits(raw / largest); break;
        // The divisor is the largest positive value, 127 for 8 bits, so -128 would fall just below
        // -1 and is clamped: -128 and -127 both give -1.
        case Kind::Snorm: value = FloatBits(std::max(-1.0, signedRaw / std::floor(largest / 2))); break;
        case Kind::Uint: break;
        case Kind::Sint: value = static_cast<uint32_t>(signedRaw); break;
        }
        out[layout->place[c]] = value;
    }
    return out;
}

}  // namespace yub::test
