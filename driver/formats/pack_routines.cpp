/*
 * Turns a colour held as floats into the bytes of one element of a pixel format. PackRoutineOf
 * looks the format up in a table built at compile time and returns a function pointer, which the
 * caller then runs for each element. Nearly all routines are instances of PackRow, each tied to
 * one row of kLayouts, and PackFields encodes and stores that row's fields one by one under the
 * channel mask. The one-bit format has a routine of its own because its pixels share a byte.
 * LinearToSrgb stands apart: the packing routines do not apply it.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "driver/core/numeric/conversions.h"
#include "driver/formats/element_codes.h"
#include "driver/formats/fixed_point.h"
#include "driver/formats/pixel_routines.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

using namespace codes;
using enum PixelFormat;

// Every step truncates toward zero after the rounding of its family.
uint32_t Encode(Code code, uint32_t bits, const float& value) {
    switch (code) {
    case Code::Float32: {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);  // Keeps a signalling NaN as it is.
        return word;
    }
    case Code::Half: return kFloat16.Encode(value);
    case Code::Float11: return kFloat11.Encode(value);
    case Code::Float10: return kFloat10.Encode(value);
    // The first two arguments are the integer and fraction bits, so normalised codes are all
    // fraction and the integer codes below are all integer.
    case Code::Unorm: return FloatToUFixed(0, bits, FixedRounding::Nearest, value);
    case Code::Snorm: return static_cast<uint32_t>(ConvertFloatToFixed(0, bits, true, value));
    case Code::Uint: return FloatToUFixed(bits, 0, FixedRounding::Truncate, value);
    // A negative result keeps its sign bits above the field width once cast, and PackFields masks
    // them off.
    case Code::Sint: return static_cast<uint32_t>(ConvertFloatToFixed(bits, 0, false, value));
    // Any value above zero sets the bit, so 0.25 gives 1, while zero, negatives and NaN give 0.
    case Code::AlphaBit: return value > 0.0f;
    }
    return 0;
}

// Copying bytes lets the element have any alignment. The width must be a whole number of bytes, at
// most 32 bits, and a narrower unit lands in the low bits only on a little-endian machine.
uint32_t ReadUnit(const uint8_t* at, uint32_t bits) {
    uint32_t unit = 0;
    std::memcpy(&unit, at, bits / 8);
    return unit;
}

void WriteUnit(uint8_t* at, uint32_t bits, uint32_t unit) {
    std::memcpy(at, &unit, bits / 8);
}

void PackFields(const Fields& layout, const float* color, void* element, uint32_t channelMask) {
    auto* bytes = static_cast<uint8_t*>(element);
    for (uint32_t i = 0; i < layout.count; ++i) {
        const Field& field = layout.fields[i];
        // A field whose channel is masked out is skipped before any memory access, so this pass
        // writes nothing for it.
        if ((channelMask & ChannelBit(field.channel)) == 0) {
            continue;
        }
        uint8_t* at = bytes + field.byte;
        // The mask comes before the shift, so that surplus bits cannot reach a neighbouring field.
        // Example: Sint -1 in 8 bits arrives as 0xFFFFFFFF, becomes 0xFF and only then moves into
        // place.
        const uint32_t code = (Encode(field.code, field.bits, color[field.channel]) & LowMask(field.bits))
                              << field.shift;
        // A merging field reads its unit back and clears only its own bits: 10 bits at shift 10
        // clear 0x000FFC00 and keep the rest. The element must therefore hold valid data
        // beforehand. Without merge, the other bits of the unit become zero.
        const uint32_t kept = field.merge ? ReadUnit(at, field.unitBits) & ~(LowMask(field.bits) << field.shift) : 0;
        WriteUnit(at, field.unitBits, kept | code);
    }
}

// Up to three formats share one set of fields. Slots left out of a row are zero-initialised, and
// MakeTable passes over those equal to Unknown.
struct Layout {
    std::array<PixelFormat, 3> formats;
    Fields fields;
};

// The whole 32-bit word is written: the code in its field, zeros elsewhere.
constexpr Fields InWord(Channel channel, Code code, uint8_t bits, uint8_t byte, uint8_t shift) {
    Fields result;
    // The byte selects the 32-bit word in the element and the shift the place within it. R24G8Uint
    // uses byte 0 and shift 24, so a green of 5 is stored as 0x05000000; StencilOfD32FloatS8 uses
    // byte 4 and shift 0.
    result.Add({channel, code, bits, byte, 32, shift, false});
    return result;
}

// The two fields are separate 32-bit units, so either can be written without touching the other.
// Writing the 8-bit code of green also zeroes the upper 24 bits of the second word.
constexpr Fields DepthAndStencilOf64() {
    Fields result;
    result.Add({kRed, Code::Float32, 32, 0, 32, 0, false});
    result.Add({kGreen, Code::Uint, 8, 4, 32, 0, false});
    return result;
}

constexpr Channel R = kRed, G = kGreen, B = kBlue, A = kAlpha;

// A row's position serves only as the template argument of PackRow, so rows can be added or moved
// freely. A format should appear in one row only, since a later row would replace an earlier one
// in the table. Formats in one row are packed identically: B8G8R8X8Unorm gets the alpha code in
// its unused byte.
constexpr Layout kLayouts[] = {
    {{R32G32B32A32Float}, Components(Code::Float32, 32, {R, G, B, A})},
    {{R32G32B32Float}, Components(Code::Float32, 32, {R, G, B})},
    {{R32G32Float}, Components(Code::Float32, 32, {R, G})},
    {{D32Float, R32Float}, Components(Code::Float32, 32, {R})},
    {{R16G16B16A16Float}, Components(Code::Half, 16, {R, G, B, A})},
    {{R16G16Float}, Components(Code::Half, 16, {R, G})},
    {{R16Float}, Components(Code::Half, 16, {R})},
    {{R11G11B10Float}, PackedWord(32, {{R, Code::Float11, 11}, {G, Code::Float11, 11}, {B, Code::Float10, 10}})},
    {{R16G16B16A16Unorm}, Components(Code::Unorm, 16, {R, G, B, A})},
    {{R16G16Unorm}, Components(Code::Unorm, 16, {R, G})},
    {{D16Unorm, R16Unorm}, Components(Code::Unorm, 16, {R})},
    {{R8G8B8A8Unorm, R8G8B8A8UnormSecond}, Components(Code::Unorm, 8, {R, G, B, A})},
    {{B8G8R8A8Unorm, B8G8R8X8Unorm}, Components(Code::Unorm, 8, {B, G, R, A})},
    {{A8B8G8R8Unorm}, Components(Code::Unorm, 8, {A, B, G, R})},
    {{R8G8Unorm}, Components(Code::Unorm, 8, {R, G})},
    {{R8Unorm}, Components(Code::Unorm, 8, {R})},
    {{A8Unorm}, Components(Code::Unorm, 8, {A})},
    {{R10G10B10A2Unorm},
     PackedWord(32, {{R, Code::Unorm, 10}, {G, Code::Unorm, 10}, {B, Code::Unorm, 10}, {A, Code::Unorm, 2}})},
    {{B10G10R10A2Unorm},
     PackedWord(32, {{B, Code::Unorm, 10}, {G, Code::Unorm, 10}, {R, Code::Unorm, 10}, {A, Code::Unorm, 2}})},
    {{A2R10G10B10Unorm},
     PackedWord(32, {{A, Code::Unorm, 2}, {R, Code::Unorm, 10}, {G, Code::Unorm, 10}, {B, Code::Unorm, 10}})},
    {{A2B10G10R10Unorm},
     PackedWord(32, {{A, Code::Unorm, 2}, {B, Code::Unorm, 10}, {G, Code::Unorm, 10}, {R, Code::Unorm, 10}})},
    {{B5G6R5Unorm}, PackedWord(16, {{B, Code::Unorm, 5}, {G, Code::Unorm, 6}, {R, Code::Unorm, 5}})},
    {{B5G5R5A1Unorm, B5G5R5A1UnormSecond},
     PackedWord(16, {{B, Code::Unorm, 5}, {G, Code::Unorm, 5}, {R, Code::Unorm, 5}, {A, Code::AlphaBit, 1}})},
    {{B4G4R4A4Unorm, B4G4R4A4UnormSecond},
     PackedWord(16, {{B, Code::Unorm, 4}, {G, Code::Unorm, 4}, {R, Code::Unorm, 4}, {A, Code::Unorm, 4}})},
    {{R24G8Unorm}, InWord(R, Code::Unorm, 24, 0, 0)},
    {{D24UnormS8Uint}, PackedWord(32, {{R, Code::Unorm, 24}, {G, Code::Uint, 8}})},
    {{R32G32B32A32Uint}, Components(Code::Uint, 32, {R, G, B, A})},
    {{R32G32B32Uint}, Components(Code::Uint, 32, {R, G, B})},
    {{R32G32Uint}, Components(Code::Uint, 32, {R, G})},
    {{R32Uint, L32Uint, I32Uint}, Components(Code::Uint, 32, {R})},
    {{R16G16B16A16Uint}, Components(Code::Uint, 16, {R, G, B, A})},
    {{R16G16Uint}, Components(Code::Uint, 16, {R, G})},
    {{R16Uint, L16Uint, I16Uint}, Components(Code::Uint, 16, {R})},
    {{R8G8B8A8Uint}, Components(Code::Uint, 8, {R, G, B, A})},
    {{R8G8Uint}, Components(Code::Uint, 8, {R, G})},
    {{R8Uint, L8Uint, I8Uint}, Components(Code::Uint, 8, {R})},
    {{R10G10B10A2Uint},
     PackedWord(32, {{R, Code::Uint, 10}, {G, Code::Uint, 10}, {B, Code::Uint, 10}, {A, Code::Uint, 2}})},
    {{R24G8Uint}, InWord(G, Code::Uint, 8, 0, 24)},
    {{D32FloatS8Uint}, DepthAndStencilOf64()},
    {{StencilOfD32FloatS8}, InWord(G, Code::Uint, 8, 4, 0)},
    {{A32Uint}, Components(Code::Uint, 32, {A})},
    {{A16Uint}, Components(Code::Uint, 16, {A})},
    {{A8Uint}, Components(Code::Uint, 8, {A})},
    {{L32A32Uint}, Components(Code::Uint, 32, {R, A})},
    {{L16A16Uint}, Components(Code::Uint, 16, {R, A})},
    {{L8A8Uint}, Components(Code::Uint, 8, {R, A})},
    {{R32G32B32A32Sint}, Components(Code::Sint, 32, {R, G, B, A})},
    {{R32G32B32Sint}, Components(Code::Sint, 32, {R, G, B})},
    {{R32G32Sint}, Components(Code::Sint, 32, {R, G})},
    {{R32Sint, L32Sint, I32Sint}, Components(Code::Sint, 32, {R})},
    {{R16G16B16A16Sint}, Components(Code::Sint, 16, {R, G, B, A})},
    {{R16G16Sint}, Components(Code::Sint, 16, {R, G})},
    {{R16Sint, L16Sint, I16Sint}, Components(Code::Sint, 16, {R})},
    {{R8G8B8A8Sint}, Components(Code::Sint, 8, {R, G, B, A})},
    {{R8G8Sint}, Components(Code::Sint, 8, {R, G})},
    {{R8Sint, L8Sint, I8Sint}, Components(Code::Sint, 8, {R})},
    {{A32Sint}, Components(Code::Sint, 32, {A})},
    {{A16Sint}, Components(Code::Sint, 16, {A})},
    {{A8Sint}, Components(Code::Sint, 8, {A})},
    {{L32A32Sint}, Components(Code::Sint, 32, {R, A})},
    {{L16A16Sint}, Components(Code::Sint, 16, {R, A})},
    {{L8A8Sint}, Components(Code::Sint, 8, {R, A})},
    {{R16G16B16A16Snorm}, Components(Code::Snorm, 16, {R, G, B, A})},
    {{R16G16Snorm}, Components(Code::Snorm, 16, {R, G})},
    {{R16Snorm}, Components(Code::Snorm, 16, {R})},
    {{R8G8B8A8Snorm}, Components(Code::Snorm, 8, {R, G, B, A})},
    {{R8G8Snorm}, Components(Code::Snorm, 8, {R, G})},
    {{R8Snorm}, Components(Code::Snorm, 8, {R})},
};

// A plain function pointer cannot carry a layout, so the row is fixed as a template argument and
// each row gets its own function. The unnamed parameter is the bit index, present only to match
// the PackRoutine signature.
template <size_t kRow>
void PackRow(const float* color, uint32_t, void* element, uint32_t channelMask) {
    PackFields(kLayouts[kRow].fields, color, element, channelMask);
}

// A NaN is not equal to 0 and sets the bit.
void PackOneBit(const float* color, uint32_t bitIndex, void* element, uint32_t channelMask) {
    if ((channelMask & ChannelBit(kRed)) == 0) {
        return;
    }
    auto& byte = *static_cast<uint8_t*>(element);
    // The index picks a bit within the byte only, so element must already point at the right byte.
    // Index 10 gives bit 2, the value 4.
    const auto bit = static_cast<uint8_t>(1u << (bitIndex % 8));
    // The other seven bits are kept, as they belong to neighbouring pixels. Negative zero equals
    // zero and clears the bit.
    byte = static_cast<uint8_t>(color[kRed] != 0.0f ? byte | bit : byte & ~bit);
}

// Visits each row through a fold over the row indices. The table starts out value-initialised, so
// a format without a row keeps a null routine.
template <size_t... kRows>
constexpr std::array<PackRoutine, kPixelFormatCount> MakeTable(std::index_sequence<kRows...>) {
    std::array<PackRoutine, kPixelFormatCount> table{};
    auto enter = [&table](const Layout& layout, PackRoutine routine) {
        for (PixelFormat format : layout.formats) {
            if (format != Unknown) {
                table[IndexOf(format)] = routine;
            }
        }
    };
    (enter(kLayouts[kRows], &PackRow<kRows>), ...);
    // Entered by hand, because this format needs the bit index, which PackRow ignores.
    table[IndexOf(R1Unorm)] = &PackOneBit;
    return table;
}

constexpr auto kRoutines = MakeTable(std::make_index_sequence<std::size(kLayouts)>());

}  // namespace

// Returns null both for a value beyond the table and for a format with no routine, so the caller
// must test the result before calling it.
PackRoutine PackRoutineOf(PixelFormat format) {
    return IndexOf(format) < kPixelFormatCount ? kRoutines[IndexOf(format)] : nullptr;
}

// Linear up to the threshold and a power curve above it: 0.5 becomes about 0.735. Nothing is
// clamped, so negatives follow the linear part, values above 1 stay above 1, and NaN fails the
// comparison and passes through the power as NaN.
float LinearToSrgb(float value) {
    // The division is done on floats and only then widened, so the exponent has float precision.
    // Writing it with double literals could change the last bits of the results.
    constexpr double kExponent = 1.0f / 2.4f;
    if (value <= 0.0031308f) {
        return value * 12.92f;
    }
    const auto power = static_cast<float>(std::pow(static_cast<double>(value), kExponent));
    return 1.055f * power - 0.055f;
}

}  // namespace yub::iop
