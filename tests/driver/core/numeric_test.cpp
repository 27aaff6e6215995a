/*
 * Checks the driver's number conversions, MD5 digests and texel packing against fixed results.
 * Tables of cases hold the inputs next to the exact bits expected, and half floats are tried in
 * full, all 65536 of them. The cases lean on the edges: NaN, infinity, negative zero, values out
 * of range and values halfway between two codes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver/core/numeric/conversions.h"
#include "driver/core/numeric/format_pack.h"
#include "driver/core/numeric/md5.h"

namespace yub {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    }
    return text;
}

TEST(Md5, GivesThePublishedDigests) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : vectors) {
        const auto bytes = std::as_bytes(std::span(message));
        Md5 md5;
        // Splitting the message tests the buffering between updates: the 80 byte message arrives
        // as 40 and 40, so its second half crosses the 64 byte block. The 62 byte message leaves
        // no room for the padding and length and needs a second block.
        md5.Update(bytes.first(bytes.size() / 2));
        md5.Update(bytes.subspan(bytes.size() / 2));
        EXPECT_EQ(Hex(md5.Final()), digest);
    }
}

// The pipeline keys its records of 60 bytes: one fills less than a block, the second crosses into the next.
TEST(Md5, DigestsWholeSixtyByteRecords) {
    std::array<std::byte, 60> record;
    for (size_t index = 0; index < record.size(); ++index) {
        record[index] = static_cast<std::byte>(index);
    }
    Md5 md5;
    md5.Update(record);
    // The copy is taken before Final, so it goes on from the state after 60 bytes and digests 120
    // in all.
    Md5 twice = md5;
    EXPECT_EQ(Hex(md5.Final()), "63ed72093ae09e2c8553ee069e63d702");
    twice.Update(record);
    EXPECT_EQ(Hex(twice.Final()), "9a055da4a42e64f4042d4afdddf0c772");
}

TEST(FloatFormat, EveryHalfHasItsValueAndRoundTrips) {
    for (uint32_t half = 0; half <= 0xFFFF; ++half) {
        const int exponent = half >> 10 & 31;
        const int mantissa = half & 1023;
        const float value = HalfToFloat(half);
        if (exponent == 31 && mantissa != 0) {
            ASSERT_TRUE(std::isnan(value));
            ASSERT_EQ(kFloat16.Encode(value), 0x7FFFu);
            continue;
        }
        // A normal half is (1024 + mantissa) * 2^(exponent - 25): for 0x3C00 that is 1024 * 2^-10
        // = 1. Exponent 0 has no leading bit and counts as exponent 1, which the doubled mantissa
        // makes up for.
        const double magnitude =
            exponent == 31 ? kInfinity : std::ldexp(exponent ? 1024 + mantissa : 2 * mantissa, exponent - 25);
        ASSERT_EQ(std::fabs(value), magnitude) << half;
        // The magnitude above ignores the sign; this round trip checks it, negative zero included.
        ASSERT_EQ(kFloat16.Encode(value), half);
        // The unsigned formats are halves with a shorter mantissa.
        ASSERT_EQ(kFloat11.Encode(value), half < 0x8000 ? half >> 4 : 0);
        ASSERT_EQ(kFloat10.Encode(value), half < 0x8000 ? half >> 5 : 0);
    }
}

TEST(FloatFormat, TruncatesAndNeverOverflowsToInfinity) {
    // Extra bits are cut off: 1.0019 * 1024 is 1025.9 and gives 0x3C01. Finite values that are too
    // large stop at the largest finite code, such as 0x7BFF, and NaN gives all ones in the
    // format's bits without a sign. In eleven bits 40000 is 1.2207 * 2^15, so the exponent is 30
    // and the mantissa 14, which makes 0x78E.
    const std::tuple<FloatFormat, float, uint32_t> cases[] = {
        {kFloat16, 1.0019f, 0x3C01}, {kFloat16, 65535.0f, 0x7BFF},   {kFloat16, -1e30f, 0xFBFF},
        {kFloat16, 0x1p-25f, 0},     {kFloat16, -0x1p-140f, 0x8000}, {kFloat11, 40000.0f, 0x78E},
        {kFloat11, 1e6f, 0x7BF},     {kFloat10, 1e6f, 0x3DF},        {kFloat11, -kNan, 0x7FF},
    };
    for (const auto& [format, value, code] : cases) {
        EXPECT_EQ(format.Encode(value), code) << value;
    }
}

TEST(FloatToUFixed, ScalesRoundsAndSaturates) {
    using enum FixedRounding;
    // Without integer bits the scale is 2^8 - 1, so 0.5 becomes 127.5, cut to 127 or rounded to
    // 128. With integer bits it is a power of two: 15.99 * 256 is 4093.44. Thirty-two integer bits
    // drop the fraction whatever its width, and NaN gives 0.
    const std::tuple<unsigned, unsigned, FixedRounding, float, uint32_t> cases[] = {
        {0, 8, Truncate, 0.5f, 127},   {0, 8, Nearest, 0.5f, 128},        {0, 8, Truncate, 2.0f, 255},
        {0, 8, Nearest, -3.0f, 0},     {0, 8, Nearest, kNan, 0},          {4, 8, Nearest, 15.99f, 4093},
        {4, 8, Nearest, 100.0f, 4095}, {8, 0, Truncate, 254.9f, 254},     {32, 5, Truncate, 3.7f, 3},
        {32, 0, Truncate, 5e9f, ~0u},  {16, 16, Truncate, 1.5f, 0x18000}, {16, 16, Nearest, kInfinity, ~0u},
    };
    for (const auto& [integerBits, fractionBits, rounding, value, code] : cases) {
        EXPECT_EQ(FloatToUFixed(integerBits, fractionBits, rounding, value), code) << value;
    }
}

TEST(FixedFields, RoundForAnyFlagAndKeepTheFieldsBits) {
    // The rounding argument is a flag here: 2 and 7 round to nearest just as 1 does, and 0
    // truncates.
    const std::tuple<unsigned, unsigned, uint32_t, float, uint32_t> unsignedCases[] = {
        {4, 8, 2, 1.0f, 256},
        {0, 8, 0, 1.0f, 255},
        {0, 8, 7, 0.5f, 128},
        {32, 0, 0, 5e9f, ~0u},
    };
    for (const auto& [integerBits, fractionBits, rounding, value, code] : unsignedCases) {
        EXPECT_EQ(FloatToUFixedField(integerBits, fractionBits, rounding, value), code) << value;
    }
    // Negative codes are in two's complement, cut to the width of the field. With four fraction
    // bits -0.04 becomes -0.64 and rounds to -1, which is 0xFF, while -0.03 becomes -0.48 and
    // rounds to 0. A half rounds away from zero: -2.5 gives -3.
    const std::tuple<unsigned, unsigned, uint32_t, float, uint32_t> signedCases[] = {
        // Normalised: [-1, 1] onto -127 to 127, in eight bits.
        {0, 8, 0, -1.0f, 0x81},
        {0, 8, 0, 1.0f, 127},
        {0, 8, 1, -2.0f, 0x81},
        {0, 8, 1, 0.5f, 64},
        // Four integer and four fraction bits: [-8, 7.9375].
        {4, 4, 1, -8.0f, 0x80},
        {4, 4, 0, 100.0f, 0x7F},
        {4, 4, 1, -0.03f, 0},
        {4, 4, 1, -0.04f, 0xFF},
        {4, 4, 0, kNan, 0},
        // Thirty-two integer bits only saturate.
        {32, 0, 0, -5e9f, 0x80000000},
        {32, 0, 0, 5e9f, 0x7FFFFFFF},
        {32, 0, 1, -2.5f, 0xFFFFFFFD},
    };
    for (const auto& [integerBits, fractionBits, rounding, value, code] : signedCases) {
        EXPECT_EQ(FloatToSFixedField(integerBits, fractionBits, rounding, value), code)
            << integerBits << "." << fractionBits << " " << value;
    }
}

TEST(Log2Floor64, CountsHalvings) {
    EXPECT_EQ(Log2Floor64(0, 0), 0u);
    EXPECT_EQ(Log2Floor64(1, 0), 0u);
    EXPECT_EQ(Log2Floor64(2, 0), 1u);
    EXPECT_EQ(Log2Floor64(3, 0), 1u);
    // The low word comes first, so bit 8 of the second word is bit 40 of the whole. Zero has no
    // logarithm and gives 0.
    EXPECT_EQ(Log2Floor64(0, 1u << 8), 40u);
    EXPECT_EQ(Log2Floor64(~0u, ~0u), 63u);
}

TEST(NonZeroPairMask, FoldsEachPairIntoItsBit) {
    // Bit n of the result stands for bits 2n and 2n + 1 of the four words. 0b1110 has two non-zero
    // pairs and gives bits 0 and 1, the 1 in the second word gives bit 16, and the last word gives
    // bits 48 and 63.
    EXPECT_EQ(NonZeroPairMask(std::array<uint32_t, 4>{0b1110, 1, 0, 0x80000002}), 0x8001'0000'0001'0003u);
}

// The bytes up to the last one that changed, in hexadecimal.
std::string PackedTexel(ddi::DxgiFormat format, std::array<float, 4> color) {
    // One byte more than the largest texel of 16, so a routine that writes too far shows up in the
    // text. A new case needs a last byte other than a5, because a byte equal to the filler counts
    // as unchanged.
    std::array<uint8_t, 17> texel;
    texel.fill(0xA5);
    GetPackRoutine(format)(color.data(), 3, texel.data());
    const auto last = std::find_if(texel.rbegin(), texel.rend(), [](uint8_t byte) { return byte != 0xA5; });
    return Hex(std::span(texel.begin(), last.base()));
}

TEST(FormatPack, WritesExactlyOneTexel) {
    using enum ddi::DxgiFormat;
    // Texels are little-endian: for B5G6R5Unorm red is 31 << 11 and green 32 << 5, together
    // 0xFC00, written as 00fc. The sRGB curve leaves alpha alone, so 0.5 gives bc in red but 80 in
    // alpha. R1Unorm changes one bit of its byte, a5 to ad; a zero finds that bit already clear
    // and leaves an empty text, just as a format without packing does.
    const std::tuple<ddi::DxgiFormat, std::array<float, 4>, std::string_view> cases[] = {
        {R8G8B8A8Unorm, {0.5f, 1.5f, -0.2f, kNan}, "80ff0000"},
        {R8G8B8A8UnormSrgb, {0.5f, 0.002f, 2.0f, 0.5f}, "bc07ff80"},
        {B8G8R8X8UnormSrgb, {0.5f, kNan, 1.0f, 0.0f}, "ff00bcff"},
        {B8G8R8A8Unorm, {1.0f, 0.5f, 0.0f, 0.25f}, "0080ff40"},
        {R8G8B8A8Snorm, {-1.0f, 0.5f, -0.5f, kNan}, "8140c000"},
        {R8G8B8A8Uint, {3.9f, 300.0f, -1.0f, kNan}, "03ff0000"},
        {R8G8B8A8Sint, {-3.9f, -200.0f, 200.0f, kNan}, "fd807f00"},
        {R16G16Snorm, {-2.0f, 2.0f}, "0180ff7f"},
        {R16G16B16A16Float, {1.0f, -2.0f, 1e6f, 0.0f}, "003c00c0ff7b0000"},
        {R32G32B32Sint, {-3e9f, 3e9f, -1.0f}, "00000080ffffff7fffffffff"},
        {R32G32Uint, {5e9f, 3e9f}, "ffffffff005ed0b2"},
        {R32G32B32A32Float, {1.0f, -0.0f, kInfinity, 2.0f}, "0000803f000000800000807f00000040"},
        {R10G10B10A2Unorm, {1.0f, 0.0f, 0.5f, 0.5f}, "ff0300a0"},
        {R10G10B10A2Uint, {1.0f, 2.0f, 3.0f, 9.0f}, "010830c0"},
        {R11G11B10Float, {1.0f, -1.0f, 1.0f}, "c0030078"},
        {B5G6R5Unorm, {1.0f, 0.5f, 0.0f}, "00fc"},
        {B5G5R5A1Unorm, {0.0f, 0.0f, 1.0f, 0.1f}, "1f80"},
        {B5G5R5A1Unorm, {1.0f, 0.0f, 0.0f, kNan}, "007c"},
        {B4G4R4A4Unorm, {1.0f, 0.0f, 0.2f, 0.4f}, "036f"},
        {R24UnormX8Typeless, {1.0f, 1.0f}, "ffffff00"},
        {X24TypelessG8Uint, {1.0f, 7.0f}, "00000007"},
        {R32FloatX8X24Typeless, {1.0f, 7.0f}, "0000803f00000000"},
        {X32TypelessG8X24Uint, {1.0f, 7.0f}, "0000000007000000"},
        {A8Unorm, {0.0f, 0.0f, 0.0f, 1.0f}, "ff"},
        {R1Unorm, {kNan}, "ad"},
        {R1Unorm, {-0.0f}, ""},
        {Bc1Unorm, {1.0f}, ""},
    };
    for (const auto& [format, color, texel] : cases) {
        EXPECT_EQ(PackedTexel(format, color), texel) << "format " << static_cast<int>(format);
    }
}

TEST(FormatPack, CoversFiftySixFormats) {
    int packable = 0;
    for (uint32_t format = 0; format < ddi::kDxgiFormatCount; ++format) {
        // Every format must give a routine that can be called. One that cannot pack leaves the
        // filler untouched and is not counted.
        packable += !PackedTexel(static_cast<ddi::DxgiFormat>(format), {1, 1, 1, 1}).empty();
    }
    EXPECT_EQ(packable, 56);
}

}  // namespace
}  // namespace yub
