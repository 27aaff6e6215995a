/*
 * Checks the routines that pack a four-channel float colour into an element of a pixel format and
 * unpack it again. Most tests go through Pack and Unpack, which call one shared FormatLibrary and
 * expect status 0, while Holding and Read turn integers into 16-byte elements and back. Expected
 * values come from literal tables or from reference formulas computed here in double, so the
 * routines are not measured against themselves alone. The remaining tests call single routines
 * directly, to reach bit positions, the runtime's own formats and refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "driver/formats/api_unpack.h"
#include "driver/formats/format_library.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

using enum PixelFormat;
using Color = std::array<float, 4>;
using Element = std::array<uint8_t, 16>;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const FormatLibrary& Library() {
    static const FormatLibrary library(AbsentChannelMode::Zero);
    return library;
}

// The start is what the element holds beforehand. A mask can leave channels out, and a non-zero
// start then tells bits that were kept from bits that were cleared.
Element Pack(PixelFormat format, Color color, uint32_t mask = kAllChannels, Element start = {}) {
    EXPECT_EQ(Library().PackColor(format, color.data(), start.data(), mask, false), 0u) << IndexOf(format);
    return start;
}

Color Unpack(PixelFormat format, const void* element, bool srgb = false) {
    Color color{};
    EXPECT_EQ(Library().UnpackColor(format, element, color.data(), srgb), 0u) << IndexOf(format);
    return color;
}

// Copies the bytes because an element has only byte alignment. The offset plus the size of T must
// stay within the 16 bytes.
template <typename T>
T Read(const Element& element, size_t at = 0) {
    T value;
    std::memcpy(&value, element.data() + at, sizeof value);
    return value;
}

// Bytes beyond the value are zero. A caller may pass data() of the result straight to Unpack,
// since the temporary lives until the end of the full expression.
template <typename T>
Element Holding(T value) {
    Element element{};
    std::memcpy(element.data(), &value, sizeof value);
    return element;
}

// Compares bits, so -0 and +0 count as different, while one NaN matches another whatever its
// payload.
bool SameValue(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// The value of a half built from its bits, without the code under test.
double HalfValue(uint32_t half) {
    const int exponent = half >> 10 & 31;
    const int mantissa = half & 1023;
    // A non-zero exponent adds an implied 1024 to the mantissa; exponent 0 has none and scales
    // like exponent 1. So 0x3C00 is 1024 x 2^(15 - 25) = 1, and 0x0001 is 1 x 2^(1 - 25) = 2^-24.
    const double magnitude = exponent == 31
                                 ? (mantissa ? kNan : kInfinity)
                                 : std::ldexp(exponent ? 1024 + mantissa : mantissa, (exponent ? exponent : 1) - 25);
    return half & 0x8000 ? -magnitude : magnitude;
}

double SrgbToLinearReference(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Packing what an element unpacks to gives the element again, once the element is one that packing makes: every
// format with both routines keeps its codes, and its values.
TEST(PixelRoutines, EveryFormatRoundTripsItsCodes) {
    std::mt19937 random(7);
    for (uint32_t index = 1; index < kSinglePlaneFormatCount; ++index) {
        const auto format = static_cast<PixelFormat>(index);
        const FormatRecord& record = *Library().GetFormatRecord(format);
        if (!record.pack || !record.unpack) {
            continue;
        }
        const bool exhaustive = record.bitsPerElement <= 16;
        // Up to 16 bits the trial number is the element itself, so an 8-bit format gets 256 trials
        // and a 16-bit one 65536. Wider formats get 4000 random elements, the same in each run
        // because the seed is fixed.
        const uint32_t trials = exhaustive ? 1u << record.bitsPerElement : 4000;
        for (uint32_t trial = 0; trial < trials; ++trial) {
            Element raw{};
            if (exhaustive) {
                raw = Holding(static_cast<uint16_t>(trial));
            } else {
                std::ranges::generate(raw, [&] { return static_cast<uint8_t>(random()); });
            }
            const Color value = Unpack(format, raw.data());
            // This may differ from raw: R8Snorm 0x80 and 0x81 both unpack to -1, which packs to
            // 0x81. The general check below therefore compares packed with repacked.
            const Element packed = Pack(format, value);
            const Color again = Unpack(format, packed.data());
            const Element repacked = Pack(format, again);
            for (uint32_t channel = 0; channel < 4; ++channel) {
                // A 24-bit normalised code has no exact single-precision value; it may come back one off.
                if (record.channelBits[channel] == 24) {
                    ASSERT_NEAR(again[channel], value[channel], 1.0 / 16777215) << index;
                    continue;
                }
                ASSERT_TRUE(SameValue(again[channel], value[channel]))
                    << "format " << index << " trial " << trial << " channel " << channel;
            }
            ASSERT_EQ(std::memcmp(packed.data(), repacked.data(), record.bitsPerElement / 8), 0) << index;
            // Narrow normalised formats meet a stricter rule, since each of their codes has a
            // value of its own: the raw code itself has to come back.
            if (record.kindFlags == kUnormKind && record.bitsPerElement <= 16 && index != IndexOf(R1Unorm)) {
                ASSERT_EQ(std::memcmp(packed.data(), raw.data(), record.bitsPerElement / 8), 0)
                    << "format " << index << " code " << trial;
            }
        }
    }
}

TEST(PixelRoutines, HalvesHaveTheirValuesBothWays) {
    for (uint32_t half = 0; half <= 0xFFFF; ++half) {
        const double expected = HalfValue(half);
        const float value = Unpack(R16Float, Holding(static_cast<uint16_t>(half)).data())[kRed];
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(value));
            // Every NaN code packs to 0x7FFF, so sign and payload are lost and the original code
            // cannot be expected back.
            ASSERT_EQ(Read<uint16_t>(Pack(R16Float, {value})), 0x7FFF);
            continue;
        }
        ASSERT_EQ(value, expected) << half;
        // This line also settles the sign of zero: the comparison above holds for -0 and +0 alike,
        // but only a kept sign packs to 0x8000.
        ASSERT_EQ(Read<uint16_t>(Pack(R16Float, {static_cast<float>(expected)})), half);
    }
}

// The fields of the packed small floats are halves without sign, with 6 or 5 mantissa bits.
TEST(PixelRoutines, SmallFloatsHaveTheirValuesBothWays) {
    for (uint32_t code = 0; code < 2048; ++code) {
        // An 11-bit field has the half's five exponent bits but four mantissa bits fewer, so a
        // shift by 4 lines it up with the sign clear: 0x3C0 becomes 0x3C00, which is 1. The 10-bit
        // blue field below needs a shift by 5.
        const double red = HalfValue(code << 4);
        const uint32_t word = code | (code << 11);
        const Color value = Unpack(R11G11B10Float, Holding(word).data());
        if (std::isnan(red)) {
            ASSERT_TRUE(std::isnan(value[kRed]) && std::isnan(value[kGreen]));
            continue;
        }
        ASSERT_EQ(value[kRed], red) << code;
        ASSERT_EQ(value[kGreen], red) << code;
        ASSERT_EQ(Read<uint32_t>(Pack(R11G11B10Float, {value[kRed], value[kGreen], 0, 1})), word);
    }
    for (uint32_t code = 0; code < 1024; ++code) {
        const double blue = HalfValue(code << 5);
        const float value = Unpack(R11G11B10Float, Holding(code << 22).data())[kBlue];
        if (!std::isnan(blue)) {
            ASSERT_EQ(value, blue) << code;
        }
    }
}

TEST(PixelRoutines, SharedExponentHasItsDefinedValue) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 20000; ++trial) {
        const uint32_t word = random();
        // The bias is 15, and 9 more turns the mantissas into fractions, since they are plain
        // integers without an implied leading one. Each result fits a float exactly, so no
        // tolerance is needed.
        const int exponent = static_cast<int>(word >> 27) - 15 - 9;
        const Color value = Unpack(R9G9B9E5SharedExp, Holding(word).data());
        for (uint32_t channel = 0; channel < 3; ++channel) {
            ASSERT_EQ(value[channel], std::ldexp(double(word >> (9 * channel) & 511), exponent)) << std::hex << word;
        }
        ASSERT_EQ(value[kAlpha], 1.0f);
    }
    // The red mantissa 256 at exponent 15 is one half.
    EXPECT_EQ(Unpack(R9G9B9E5SharedExp, Holding(256u | 15u << 27).data()), (Color{0.5f, 0, 0, 1}));
}

TEST(PixelRoutines, SrgbFollowsItsFormulaAndRoundTripsEveryByte) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        // The three colour channels share the byte while alpha stays 128, so a curve wrongly
        // applied to alpha would show as something other than 128 / 255.
        const uint32_t word = byte * 0x010101 | 0x80000000;
        const Color linear = Unpack(R8G8B8A8Unorm, Holding(word).data(), true);
        const double expected = SrgbToLinearReference(byte / 255.0);
        ASSERT_NEAR(linear[kRed], expected, 1e-6 + expected * 1e-6) << byte;
        ASSERT_EQ(linear[kAlpha], 128.0f / 255.0f);
        Element back{};
        ASSERT_EQ(Library().PackColor(R8G8B8A8Unorm, linear.data(), back.data(), kAllChannels, true), 0u);
        ASSERT_EQ(Read<uint32_t>(back), word) << byte;
        // The runtime's sRGB format decodes alike.
        Color runtime{};
        GetUnpackRoutine(ddi::DxgiFormat::R8G8B8A8UnormSrgb)(&word, 0, runtime.data());
        ASSERT_EQ(runtime, linear);
    }
    // Linear 0.5 encodes to 1.055 x 0.5^(1 / 2.4) - 0.055, about 0.73536; times 255 that is about
    // 187.52, which rounds to 188.
    Element half{};
    const Color grey = {0.5f, 0.5f, 0.5f, 1.0f};
    Library().PackColor(R8Unorm, grey.data(), half.data(), kAllChannels, true);
    EXPECT_EQ(half[0], 188);
}

// Channels left out of a colour are 0. The start fills the element before packing, so the expected
// value includes whatever the mask or the format leaves in place.
struct PackCase {
    PixelFormat format;
    Color color;
    uint32_t mask;
    uint64_t start;
    uint64_t expected;
};

// In the depth formats red is the depth and green the stencil. A mask of 0b0010 on D24UnormS8Uint
// writes the stencil and keeps the depth. Without a mask the format decides: R24G8Unorm clears the
// top byte of its start, whereas StencilOfD32FloatS8 keeps the low word and clears the three bytes
// above the stencil.
TEST(PixelRoutines, PackSaturatesAndRoundsByFamily) {
    // Normalised values round to nearest: 0.5 x 255 = 127.5 gives 128. Integers are cut towards
    // zero, 2.9 to 2 and -2.9 to -2, and saturate at their range. The one-bit alpha is set by 0.1
    // already. Halves are cut as well: 1.0009765 lies just below 1 + 1 / 1024 and stays 0x3C00. A
    // finite 70000 stops at 0x7BFF, the largest finite half, while infinity passes through.
    const PackCase cases[] = {
        {R8Unorm, {0.5f}, kAllChannels, 0, 128},
        {R8Unorm, {1.5f}, kAllChannels, 0, 255},
        {R8Unorm, {-3.0f}, kAllChannels, 0, 0},
        {R8Unorm, {kNan}, kAllChannels, 0, 0},
        {R8Unorm, {0.5f}, 0b0010, 0x55, 0x55},
        {R8Snorm, {-1.0f}, kAllChannels, 0, 0x81},
        {R8Snorm, {0.3f}, kAllChannels, 0, 38},
        {R8Uint, {300.0f}, kAllChannels, 0, 255},
        {R8Uint, {2.9f}, kAllChannels, 0, 2},
        {R16Sint, {-40000.0f}, kAllChannels, 0, 0x8000},
        {R16Sint, {-2.9f}, kAllChannels, 0, 0xFFFE},
        {R32Uint, {5e9f}, kAllChannels, 0, 0xFFFFFFFF},
        {R32Sint, {-3e9f}, kAllChannels, 0, 0x80000000},
        {B5G5R5A1Unorm, {0, 0, 0, 0.1f}, 0b1000, 0x1234, 0x9234},
        {B5G5R5A1Unorm, {1, 1, 1, 0.0f}, 0b1000, 0xFFFF, 0x7FFF},
        {R16Float, {1.0009765f}, kAllChannels, 0, 0x3C00},
        {R16Float, {70000.0f}, kAllChannels, 0, 0x7BFF},
        {R16Float, {kInfinity}, kAllChannels, 0, 0x7C00},
        {R16Float, {kNan}, kAllChannels, 0, 0x7FFF},
        {R11G11B10Float, {-1.0f}, kAllChannels, 0, 0},
        {R11G11B10Float, {40000.0f}, 0b0001, 0, 30 << 6 | 14},  // 39936 = (1 + 14/64) x 2^15
        {R10G10B10A2Uint, {2000, 0, 0, 9}, kAllChannels, 0, 0xC00003FF},
        {D24UnormS8Uint, {1.0f, 7.0f}, 0b0010, 0xFFFFFF, 0x07FFFFFF},
        {R24G8Unorm, {1.0f, 7.0f}, kAllChannels, 0xAB000000, 0x00FFFFFF},
        {R24G8Uint, {1.0f, 7.0f}, kAllChannels, 0xFFFFFF, 0x07000000},
        {D32FloatS8Uint, {2.0f, 300.0f}, kAllChannels, ~0ull, 0x000000FF40000000},
        {StencilOfD32FloatS8, {2.0f, 5.0f}, kAllChannels, 0xFFFFFFFF12345678, 0x0000000512345678},
    };
    for (const PackCase& test : cases) {
        const Element element = Pack(test.format, test.color, test.mask, Holding(test.start));
        // An element can be narrower than the 64 bits read, so both sides are cut to the format's
        // width.
        EXPECT_EQ(Read<uint64_t>(element) & LowMask<uint64_t>(Library().GetFormatRecord(test.format)->bitsPerElement),
                  test.expected & LowMask<uint64_t>(Library().GetFormatRecord(test.format)->bitsPerElement))
            << IndexOf(test.format) << " " << test.color[0];
    }
}

TEST(PixelRoutines, OneBitFormatAddressesItsBit) {
    const PackRoutine pack = PackRoutineOf(R1Unorm);
    uint8_t byte = 0x0F;
    const Color one = {1.0f}, zero = {0.0f}, nan = {kNan};
    // The second argument is a bit number counted from the lowest bit: setting bit 6 turns 0x0F
    // into 0x4F, and clearing bit 1 gives 0x4D. The third call's mask lacks red, so bit 2 stays.
    // NaN then sets bit 7, although R8Unorm packs it as 0.
    pack(one.data(), 6, &byte, kAllChannels);
    pack(zero.data(), 1, &byte, kAllChannels);
    pack(zero.data(), 2, &byte, 0b1110);
    EXPECT_EQ(byte, 0x4D);
    pack(nan.data(), 7, &byte, kAllChannels);
    EXPECT_EQ(byte, 0xCD);
    Color color{};
    UnpackRoutineOf(R1Unorm)(&byte, 7, color.data());
    EXPECT_EQ(color, (Color{1, 0, 0, 1}));
    UnpackRoutineOf(R1Unorm)(&byte, 1, color.data());
    EXPECT_EQ(color, (Color{0, 0, 0, 1}));
}

struct UnpackCase {
    PixelFormat format;
    uint64_t element;
    Color expected;
};

TEST(PixelRoutines, UnpackFillsAbsentChannelsAndClampsSnorm) {
    // R8Unorm leaves absent colours 0 and alpha 1, while L8Unorm repeats its value in red, green
    // and blue, and I8Sint in alpha too. Snorm 0x80 would be -128 / 127 and is clamped to -1, like
    // 0x81. The largest R32Uint becomes 4294967296, the nearest float. In 0xFFFFFF2A3F800000 only
    // the byte 0x2A is stencil, and the ones above it are ignored.
    const UnpackCase cases[] = {
        {R8Unorm, 255, {1, 0, 0, 1}},
        {R8Unorm, 128, {128.0f / 255.0f, 0, 0, 1}},
        {R8Snorm, 0x80, {-1.0f, 0, 0, 1}},
        {R8Snorm, 0x81, {-1.0f, 0, 0, 1}},
        {R16G16Snorm, 0x80000001, {1.0f / 32767.0f, -1.0f, 0, 1}},
        {A8Unorm, 51, {0, 0, 0, 0.2f}},
        {L8Unorm, 51, {0.2f, 0.2f, 0.2f, 1}},
        {I8Sint, 0xFE, {-2, -2, -2, -2}},
        {L16A16Uint, 0x00070003, {3, 3, 3, 7}},
        {B5G5R5A1Unorm, 0x8000, {0, 0, 0, 1}},
        {B5G5R5A1Unorm, 0x7FFF, {1, 1, 1, 0}},
        {R32Uint, 0xFFFFFFFF, {4294967296.0f, 0, 0, 1}},
        {R24G8Uint, 0x2AFFFFFF, {0, 42, 0, 1}},
        {D24UnormS8Uint, 0x2AFFFFFF, {1, 42, 0, 1}},
        {D32FloatS8Uint, 0xFFFFFF2A3F800000, {1.0f, 42, 0, 1}},
        {A8B8G8R8Unorm, 0x000000FF, {0, 0, 0, 1}},
        {B8G8R8X8Unorm, 0x00FF0000, {1, 0, 0, 0}},
    };
    for (const UnpackCase& test : cases) {
        EXPECT_EQ(Unpack(test.format, Holding(test.element).data()), test.expected) << IndexOf(test.format);
    }
}

TEST(PixelRoutines, RuntimeFormatsShareTheRoutines) {
    Color color{};
    // One and the same value is read twice: the stencil view gives 42 in green, the depth view 1
    // in red, and each leaves the other's channel 0.
    const uint64_t depthStencil = 0xFFFFFF2A3F800000;
    GetUnpackRoutine(ddi::DxgiFormat::X32TypelessG8X24Uint)(&depthStencil, 0, color.data());
    EXPECT_EQ(color, (Color{0, 42, 0, 1}));
    GetUnpackRoutine(ddi::DxgiFormat::R32FloatX8X24Typeless)(&depthStencil, 0, color.data());
    EXPECT_EQ(color, (Color{1, 0, 0, 1}));
    // In the table above the library's B8G8R8X8Unorm gives this word alpha 0; the runtime's format
    // of that name gives alpha 1.
    const uint32_t bgrx = 0x00FF0000;
    GetUnpackRoutine(ddi::DxgiFormat::B8G8R8X8Unorm)(&bgrx, 0, color.data());
    EXPECT_EQ(color, (Color{1, 0, 0, 1}));
    // A format without a routine is left alone.
    color = {5, 5, 5, 5};
    GetUnpackRoutine(ddi::DxgiFormat::Bc1Unorm)(&bgrx, 0, color.data());
    EXPECT_EQ(color, (Color{5, 5, 5, 5}));
    EXPECT_EQ(GetUnpackRoutine(ddi::DxgiFormat::R16G16Float), UnpackRoutineOf(R16G16Float));
}

// Status 4 is the refusal, and it depends on the direction: StencilOfD32FloatS8 packs in the table
// above but does not unpack. A value equal to the format count is refused the same way. The 9s in
// out show that a refused unpack writes nothing.
TEST(PixelRoutines, EntryPointsRefuseFormatsWithoutRoutines) {
    Element element{};
    const Color color{};
    EXPECT_EQ(Library().PackColor(L16Unorm, color.data(), element.data(), kAllChannels, false), 4u);
    EXPECT_EQ(Library().PackColor(Yuv420PlanesUV, color.data(), element.data(), kAllChannels, false), 4u);
    Color out = {9, 9, 9, 9};
    EXPECT_EQ(Library().UnpackColor(StencilOfD32FloatS8, element.data(), out.data(), false), 4u);
    EXPECT_EQ(Library().UnpackColor(static_cast<PixelFormat>(kPixelFormatCount), element.data(), out.data(), false),
              4u);
    EXPECT_EQ(out, (Color{9, 9, 9, 9}));
}

}  // namespace
}  // namespace yub::iop
