/*
 * Turns one stored pixel element into four floats, through a table that maps a pixel format to its
 * unpack routine. Plain formats are rows of bit positions in kLayouts; each row gets a small
 * function of its own, which hands the row to UnpackSources to copy the element, cut out the
 * components and have Decode turn them into floats. Formats that such a row can't describe have
 * hand-written routines. The sRGB variants unpack first and then linearise the colour in place.
 * The tables are constants, so calls share no changing state and need no set-up.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "driver/core/numeric/conversions.h"
#include "driver/formats/api_unpack.h"
#include "driver/formats/element_codes.h"
#include "driver/formats/pixel_routines.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

using namespace codes;
using enum PixelFormat;

// Each is the bit that UnpackSources tests with 1u << channel, so masks can be joined to let one
// component feed several channels, as RGB does for a single stored value.
constexpr uint32_t R = 1 << kRed, G = 1 << kGreen, B = 1 << kBlue, A = 1 << kAlpha;
constexpr uint32_t RGB = R | G | B;
// UnpackSources sizes its buffer by this, so no layout may have a larger elementBytes; four 32-bit
// components just reach it.
constexpr uint32_t kMaxElementBytes = 16;

// A component and the channels it feeds.
struct Source {
    uint32_t channels = 0;
    Code code = Code::Unorm;
    // Zero marks an unused entry, which UnpackSources passes over.
    uint8_t bits = 0;
    uint8_t bitOffset = 0;  // No component crosses a 32-bit word.
};

struct Layout {
    // The formats that share this layout. MakeTable skips entries that are Unknown, and a layout
    // used outside the table names none.
    std::array<PixelFormat, 3> formats;
    uint8_t elementBytes = 0;
    std::array<Source, kChannelCount> sources{};
};

float Decode(Code code, uint32_t bits, uint32_t value) {
    switch (code) {
    case Code::Float32: return std::bit_cast<float>(value);
    case Code::Half: return HalfToFloat(static_cast<uint16_t>(value));
    // The small floats have the half's five-bit exponent and bias but no sign and fewer mantissa
    // bits, six here and five in Float10, so a shift lines them up with the half's ten: 1.0 is
    // 0x3C0 in eleven bits, and shifted by 4 it is 0x3C00, the half for 1.0.
    case Code::Float11: return HalfToFloat(static_cast<uint16_t>(value << 4));
    case Code::Float10: return HalfToFloat(static_cast<uint16_t>(value << 5));
    case Code::Unorm:
    // The largest code gives exactly 1: five bits divide by 31, and the single bit of an AlphaBit
    // divides by 1.
    case Code::AlphaBit: return static_cast<float>(value) / static_cast<float>(LowMask(bits));
    // The most negative code would read a little below -1.
    case Code::Snorm:
        // Eight bits divide by 127, so 0x81 (-127) gives -1, while 0x80 (-128) gives about -1.008
        // and is raised to -1.
        return std::max(static_cast<float>(SignExtend(value, bits)) / static_cast<float>(LowMask(bits - 1)), -1.0f);
    // Integers keep their numeric value, unscaled; a float holds them exactly up to 2^24, and
    // larger ones may be rounded.
    case Code::Uint: return static_cast<float>(value);
    case Code::Sint: return static_cast<float>(SignExtend(value, bits));
    }
    return 0.0f;
}

void UnpackSources(const Layout& layout, const void* element, float* color) {
    std::array<uint32_t, kMaxElementBytes / 4> words{};
    // The copy lets the element have any alignment and reads no byte past elementBytes; the rest
    // of the words stays zero.
    std::memcpy(words.data(), element, layout.elementBytes);
    // Channels that no component feeds keep these values, so a red-only format reads as (red, 0,
    // 0, 1).
    color[kRed] = color[kGreen] = color[kBlue] = 0.0f;
    color[kAlpha] = 1.0f;
    for (const Source& source : layout.sources) {
        if (source.bits == 0) {
            continue;
        }
        // The offset counts from the start of the element: the last of four 16-bit components is
        // at bit 48, which is bit 16 of word 1.
        const uint32_t raw = ExtractBits(words[source.bitOffset / 32], source.bitOffset % 32, source.bits);
        const float value = Decode(source.code, source.bits, raw);
        for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
            if (source.channels & (1u << channel)) {
                color[channel] = value;
            }
        }
    }
}

// Components of one width, each feeding the channels given for it, from the lowest address up.
constexpr Layout Components(std::array<PixelFormat, 3> formats, Code code, uint8_t bits,
                            std::initializer_list<uint32_t> channels) {
    Layout layout{formats, 0, {}};
    uint32_t i = 0;
    for (uint32_t feeds : channels) {
        layout.sources[i] = {feeds, code, bits, static_cast<uint8_t>(i * bits)};
        ++i;
    }
    // The components lie edge to edge, so their count gives the size: three of 32 bits start at
    // bits 0, 32 and 64 and make 12 bytes.
    layout.elementBytes = static_cast<uint8_t>(i * bits / 8);
    return layout;
}

struct WordField {
    uint32_t channels;
    Code code;
    uint8_t bits;
};

// Fields of one word from its least significant bit up; a part without channels is skipped.
constexpr Layout Word(std::array<PixelFormat, 3> formats, uint8_t bytes, std::initializer_list<WordField> parts) {
    // The size is given, not summed, because the parts need not fill the element: D32FloatS8Uint
    // names 40 bits of its 8 bytes.
    Layout layout{formats, bytes, {}};
    uint32_t i = 0;
    uint8_t offset = 0;
    for (const WordField& part : parts) {
        if (part.channels != 0) {
            layout.sources[i++] = {part.channels, part.code, part.bits, offset};
        }
        // The offset also moves past skipped parts, which take no entry in sources: in R24G8Uint
        // green starts at bit 24 but is the first source.
        offset = static_cast<uint8_t>(offset + part.bits);
    }
    return layout;
}

// A row's position is the template argument of its UnpackRow function, and MakeTable walks all
// rows, so a new row needs no other registration. If a format stood in two rows, the later one
// would win.
constexpr Layout kLayouts[] = {
    Components({R32G32B32A32Float}, Code::Float32, 32, {R, G, B, A}),
    Components({R32G32B32Float}, Code::Float32, 32, {R, G, B}),
    Components({R32G32Float}, Code::Float32, 32, {R, G}),
    Components({D32Float, R32Float}, Code::Float32, 32, {R}),
    Components({R16G16B16A16Float}, Code::Half, 16, {R, G, B, A}),
    Components({R16G16Float}, Code::Half, 16, {R, G}),
    Components({R16Float}, Code::Half, 16, {R}),
    Word({R11G11B10Float}, 4, {{R, Code::Float11, 11}, {G, Code::Float11, 11}, {B, Code::Float10, 10}}),
    Components({R8G8B8A8Unorm, R8G8B8A8UnormSecond}, Code::Unorm, 8, {R, G, B, A}),
    Components({B8G8R8A8Unorm, B8G8R8X8Unorm}, Code::Unorm, 8, {B, G, R, A}),
    Components({A8B8G8R8Unorm}, Code::Unorm, 8, {A, B, G, R}),
    Components({R16G16B16A16Unorm}, Code::Unorm, 16, {R, G, B, A}),
    Components({R16G16Unorm}, Code::Unorm, 16, {R, G}),
    Components({R8G8Unorm}, Code::Unorm, 8, {R, G}),
    Components({D16Unorm, R16Unorm}, Code::Unorm, 16, {R}),
    Components({R8Unorm}, Code::Unorm, 8, {R}),
    Components({A8Unorm}, Code::Unorm, 8, {A}),
    Components({L8Unorm}, Code::Unorm, 8, {RGB}),
    Word({R10G10B10A2Unorm}, 4,
         {{R, Code::Unorm, 10}, {G, Code::Unorm, 10}, {B, Code::Unorm, 10}, {A, Code::Unorm, 2}}),
    Word({B10G10R10A2Unorm}, 4,
         {{B, Code::Unorm, 10}, {G, Code::Unorm, 10}, {R, Code::Unorm, 10}, {A, Code::Unorm, 2}}),
    Word({B5G6R5Unorm}, 2, {{B, Code::Unorm, 5}, {G, Code::Unorm, 6}, {R, Code::Unorm, 5}}),
    Word({B5G5R5A1Unorm, B5G5R5A1UnormSecond}, 2,
         {{B, Code::Unorm, 5}, {G, Code::Unorm, 5}, {R, Code::Unorm, 5}, {A, Code::AlphaBit, 1}}),
    Word({B4G4R4A4Unorm, B4G4R4A4UnormSecond}, 2,
         {{B, Code::Unorm, 4}, {G, Code::Unorm, 4}, {R, Code::Unorm, 4}, {A, Code::Unorm, 4}}),
    Word({R24G8Unorm}, 4, {{R, Code::Unorm, 24}}),
    Word({D24UnormS8Uint}, 4, {{R, Code::Unorm, 24}, {G, Code::Uint, 8}}),
    Components({R32G32B32A32Uint}, Code::Uint, 32, {R, G, B, A}),
    Components({R32G32B32Uint}, Code::Uint, 32, {R, G, B}),
    Components({R32G32Uint}, Code::Uint, 32, {R, G}),
    Components({R32Uint}, Code::Uint, 32, {R}),
    Components({R16G16B16A16Uint}, Code::Uint, 16, {R, G, B, A}),
    Components({R16G16Uint}, Code::Uint, 16, {R, G}),
    Components({R16Uint}, Code::Uint, 16, {R}),
    Components({R8G8B8A8Uint}, Code::Uint, 8, {R, G, B, A}),
    Components({R8G8Uint}, Code::Uint, 8, {R, G}),
    Components({R8Uint}, Code::Uint, 8, {R}),
    Word({R10G10B10A2Uint}, 4, {{R, Code::Uint, 10}, {G, Code::Uint, 10}, {B, Code::Uint, 10}, {A, Code::Uint, 2}}),
    Word({R24G8Uint}, 4, {{0, Code::Uint, 24}, {G, Code::Uint, 8}}),
    // The depth as well as the stencil: reading only the stencil lost what a copy of the element must keep.
    Word({D32FloatS8Uint}, 8, {{R, Code::Float32, 32}, {G, Code::Uint, 8}}),
    Components({A32Uint}, Code::Uint, 32, {A}),
    Components({A16Uint}, Code::Uint, 16, {A}),
    Components({A8Uint}, Code::Uint, 8, {A}),
    Components({L32Uint}, Code::Uint, 32, {RGB}),
    Components({L16Uint}, Code::Uint, 16, {RGB}),
    Components({L8Uint}, Code::Uint, 8, {RGB}),
    Components({I32Uint}, Code::Uint, 32, {RGB | A}),
    Components({I16Uint}, Code::Uint, 16, {RGB | A}),
    Components({I8Uint}, Code::Uint, 8, {RGB | A}),
    Components({L32A32Uint}, Code::Uint, 32, {RGB, A}),
    Components({L16A16Uint}, Code::Uint, 16, {RGB, A}),
    Components({L8A8Uint}, Code::Uint, 8, {RGB, A}),
    Components({R32G32B32A32Sint}, Code::Sint, 32, {R, G, B, A}),
    Components({R32G32B32Sint}, Code::Sint, 32, {R, G, B}),
    Components({R32G32Sint}, Code::Sint, 32, {R, G}),
    Components({R32Sint}, Code::Sint, 32, {R}),
    Components({R16G16B16A16Sint}, Code::Sint, 16, {R, G, B, A}),
    Components({R16G16Sint}, Code::Sint, 16, {R, G}),
    Components({R16Sint}, Code::Sint, 16, {R}),
    Components({R8G8B8A8Sint}, Code::Sint, 8, {R, G, B, A}),
    Components({R8G8Sint}, Code::Sint, 8, {R, G}),
    Components({R8Sint}, Code::Sint, 8, {R}),
    Components({A32Sint}, Code::Sint, 32, {A}),
    Components({A16Sint}, Code::Sint, 16, {A}),
    Components({A8Sint}, Code::Sint, 8, {A}),
    Components({L32Sint}, Code::Sint, 32, {RGB}),
    Components({L16Sint}, Code::Sint, 16, {RGB}),
    Components({L8Sint}, Code::Sint, 8, {RGB}),
    Components({I32Sint}, Code::Sint, 32, {RGB | A}),
    Components({I16Sint}, Code::Sint, 16, {RGB | A}),
    Components({I8Sint}, Code::Sint, 8, {RGB | A}),
    Components({L32A32Sint}, Code::Sint, 32, {RGB, A}),
    Components({L16A16Sint}, Code::Sint, 16, {RGB, A}),
    Components({L8A8Sint}, Code::Sint, 8, {RGB, A}),
    Components({R16G16B16A16Snorm}, Code::Snorm, 16, {R, G, B, A}),
    Components({R16G16Snorm}, Code::Snorm, 16, {R, G}),
    Components({R16Snorm}, Code::Snorm, 16, {R}),
    Components({R8G8B8A8Snorm}, Code::Snorm, 8, {R, G, B, A}),
    Components({R8G8Snorm}, Code::Snorm, 8, {R, G}),
    Components({R8Snorm}, Code::Snorm, 8, {R}),
};

// Layouts of the runtime's formats that no internal format has.
constexpr Layout kStencilOfDepth64 = Word({}, 8, {{0, Code::Uint, 32}, {G, Code::Uint, 8}});
// The size comes to 3 bytes (3 * 8 / 8), so only blue, green and red are read and alpha keeps the
// 1 that UnpackSources sets.
constexpr Layout kBgrx8 = Components({}, Code::Unorm, 8, {B, G, R});

// The layout is a template argument because the signature of an UnpackRoutine has no parameter for
// it. The unnamed parameter is the bit index, which these layouts don't use.
template <const Layout& kLayout>
void UnpackLayout(const void* element, uint32_t, float* color) {
    UnpackSources(kLayout, element, color);
}

template <size_t kRow>
void UnpackRow(const void* element, uint32_t, float* color) {
    UnpackSources(kLayouts[kRow], element, color);
}

// The element must already point at the byte that holds the pixel, since only the index modulo 8
// is used: index 11 tests bit 3 of that byte.
void UnpackOneBit(const void* element, uint32_t bitIndex, float* color) {
    const uint8_t byte = *static_cast<const uint8_t*>(element);
    color[kRed] = TestBit(byte, bitIndex % 8) ? 1.0f : 0.0f;
    color[kGreen] = color[kBlue] = 0.0f;
    color[kAlpha] = 1.0f;
}

// Nine-bit mantissas below a five-bit exponent of bias 15, the mantissas taken as fractions of 512.
void UnpackSharedExponent(const void* element, uint32_t, float* color) {
    constexpr uint32_t kMantissaBits = 9;
    constexpr float kMantissaScale = 512.0f;
    uint32_t word;
    std::memcpy(&word, element, sizeof word);
    // The exponent sits above the three mantissas, at bit 27. With a stored exponent of 16 the
    // scale is 2, so a mantissa of 256 gives 256 / 512 * 2 = 1.
    const float exponent = static_cast<float>(ExtractBits(word, 3 * kMantissaBits, 5)) - 15.0f;
    const auto scale = static_cast<float>(std::pow(2.0, static_cast<double>(exponent)));
    for (uint32_t channel = kRed; channel <= kBlue; ++channel) {
        // The channel's number also places its mantissa, at bits 0, 9 and 18 for channels 0 to 2.
        // There is no implied leading one, so a zero mantissa gives 0.
        const auto mantissa = static_cast<float>(ExtractBits(word, channel * kMantissaBits, kMantissaBits));
        color[channel] = mantissa / kMantissaScale * scale;
    }
    color[kAlpha] = 1.0f;
}

template <size_t... kRows>
constexpr std::array<UnpackRoutine, kPixelFormatCount> MakeTable(std::index_sequence<kRows...>) {
    // Formats that nothing below enters stay null, which is how UnpackRoutineOf reports them.
    std::array<UnpackRoutine, kPixelFormatCount> table{};
    auto enter = [&table](const Layout& layout, UnpackRoutine routine) {
        for (PixelFormat format : layout.formats) {
            if (format != Unknown) {
                table[IndexOf(format)] = routine;
            }
        }
    };
    (enter(kLayouts[kRows], &UnpackRow<kRows>), ...);
    // These two can't be rows: one needs the bit index, and the other scales three fields by a
    // fourth.
    table[IndexOf(R1Unorm)] = &UnpackOneBit;
    table[IndexOf(R9G9B9E5SharedExp)] = &UnpackSharedExponent;
    return table;
}

// Built at compile time, so a layout naming a format whose index lies outside the table stops the
// build.
constexpr auto kRoutines = MakeTable(std::make_index_sequence<std::size(kLayouts)>());

// Works in place on colour that is already unpacked. Alpha is left alone, as sRGB stores it
// linearly.
void DecodeSrgb(float* color) {
    for (uint32_t channel = kRed; channel <= kBlue; ++channel) {
        color[channel] = SrgbToLinear(color[channel]);
    }
}

}  // namespace

// Null for an index past the table as well as for a format without a routine, so callers must test
// the result unless they know the format has a row.
UnpackRoutine UnpackRoutineOf(PixelFormat format) {
    return IndexOf(format) < kPixelFormatCount ? kRoutines[IndexOf(format)] : nullptr;
}

// The curve is linear near black and a power above: 0.5 becomes about 0.214. Negative input takes
// the linear branch, which keeps a negative base out of pow.
float SrgbToLinear(float value) {
    if (value <= 0.04045f) {
        return value / 12.92f;
    }
    return static_cast<float>(std::pow(static_cast<double>((value + 0.055f) / 1.055f), 2.4));
}

// The result of the lookup is called untested because R8G8B8A8Unorm has a row in kLayouts. A byte
// of 128 gives about 0.216 in a colour channel but 0.502 in alpha.
void UnpackRgba8Srgb(const void* element, uint32_t bitIndex, float* color) {
    UnpackRoutineOf(R8G8B8A8Unorm)(element, bitIndex, color);
    DecodeSrgb(color);
}

void UnpackBgra8Srgb(const void* element, uint32_t bitIndex, float* color) {
    UnpackRoutineOf(B8G8R8A8Unorm)(element, bitIndex, color);
    DecodeSrgb(color);
}

void UnpackBgrx8(const void* element, uint32_t bitIndex, float* color) {
    UnpackLayout<kBgrx8>(element, bitIndex, color);
}

void UnpackBgrx8Srgb(const void* element, uint32_t bitIndex, float* color) {
    UnpackBgrx8(element, bitIndex, color);
    DecodeSrgb(color);
}

// The stencil arrives in green as a plain number and the depth is not delivered: a stencil of 200
// gives (0, 200, 0, 1).
void UnpackStencilOfDepth64(const void* element, uint32_t bitIndex, float* color) {
    UnpackLayout<kStencilOfDepth64>(element, bitIndex, color);
}

}  // namespace yub::iop
