/*
 * Pins down the constant format data and the arithmetic around it: format records and planes,
 * class predicates, fixed-point conversion, register codes and the classes of clear colours. The
 * functions are called directly, without a device, and the only setting is the mode for absent
 * channels that a FormatLibrary is built with. Expected codes are written out as literals or as
 * ranges of format indices, so renumbering PixelFormat or moving an entry makes these tests fail.
 * A code of 0 is what formats get that have no entry in a list.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <utility>
#include <vector>

#include "driver/formats/fixed_point.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/format_library.h"

namespace yub::iop {
namespace {

using enum PixelFormat;
using Source = ChannelSource;

TEST(FormatLibrary, AbsentChannelsFollowTheDeviceMode) {
    const FormatLibrary zero(AbsentChannelMode::Zero);
    const FormatLibrary one(AbsentChannelMode::One);
    // A mode that is neither of the two above behaves as Zero.
    const FormatLibrary other(static_cast<AbsentChannelMode>(2));
    using Map = std::array<Source, 4>;
    // Red comes from the one stored component, and green and blue are absent. Alpha is absent too
    // but reads as one in both modes, so the mode changes green and blue only.
    EXPECT_EQ(zero.GetFormatRecord(R8Unorm)->channelMap,
              (Map{Source::Component0, Source::Zero, Source::Zero, Source::One}));
    EXPECT_EQ(other.GetFormatRecord(R8Unorm)->channelMap, zero.GetFormatRecord(R8Unorm)->channelMap);
    EXPECT_EQ(one.GetFormatRecord(R8Unorm)->channelMap,
              (Map{Source::Component0, Source::One, Source::One, Source::One}));
    for (const FormatLibrary* library : {&zero, &one}) {
        // For an alpha-only format the colour channels read as zero in both modes.
        EXPECT_EQ(library->GetFormatRecord(A8Unorm)->channelMap,
                  (Map{Source::Zero, Source::Zero, Source::Zero, Source::Component0}));
    }
}

TEST(FormatLibrary, RecordsAndPlanes) {
    const FormatLibrary library(AbsentChannelMode::Zero);
    // Unknown has a record of its own, empty but not null. Null is kept for values outside the
    // table.
    const FormatRecord* unknown = library.GetFormatRecord(Unknown);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->kindFlags, 0u);
    EXPECT_EQ(unknown->pack, nullptr);
    EXPECT_EQ(unknown->unpack, nullptr);

    // The second plane holds two 8-bit components, each of which feeds two channels.
    const FormatRecord* chroma = library.GetFormatRecord(Yuv420PlanesUV, 1);
    EXPECT_EQ(chroma->bitsPerElement, 16u);
    EXPECT_EQ(chroma->componentCount, 2u);
    EXPECT_EQ(chroma->kindFlags, kUnormKind);
    EXPECT_EQ(chroma->channelMap,
              (std::array{Source::Component0, Source::Component0, Source::Component1, Source::Component1}));
    // There is no third plane in this format: the record is still there, with zero bits.
    EXPECT_EQ(library.GetFormatRecord(Yuv420PlanesUV, 2)->bitsPerElement, 0u);
    // For a format with a single plane the plane number makes no difference.
    EXPECT_EQ(library.GetFormatRecord(R8Unorm, 2), library.GetFormatRecord(R8Unorm));
    EXPECT_EQ(library.GetFormatRecord(static_cast<PixelFormat>(kPixelFormatCount)), nullptr);
    // The cast turns -1 into an index far above the table, so the upper bound catches it as well.
    EXPECT_EQ(library.GetFormatRecord(static_cast<PixelFormat>(-1)), nullptr);

    // One bit per element is less than a byte and gives 0. The packed depth format has 32 + 8
    // bits, hence 5 bytes.
    EXPECT_EQ(library.GetBytesPerElement(R1Unorm), 0u);
    EXPECT_EQ(library.GetBytesPerElement(D32FloatS8Packed), 5u);
    EXPECT_EQ(library.GetBytesPerElement(Yuv444VUYA), 4u);
    // Outside the table the size is 0, so the caller gets a number even where the record would be
    // null.
    EXPECT_EQ(library.GetBytesPerElement(static_cast<PixelFormat>(200)), 0u);

    // Records of the same layout stay records of their own.
    EXPECT_NE(library.GetFormatRecord(D32Float), library.GetFormatRecord(R32Float));
    EXPECT_EQ(library.GetFormatRecord(D32Float)->bitsPerElement, library.GetFormatRecord(R32Float)->bitsPerElement);
}

TEST(FormatLibrary, FragmentMaskFormats) {
    struct Case {
        uint32_t fragments, samples;
        PixelFormat expected;
    };
    // Samples have to be 2, 4, 8 or 16, and a single sample has no mask. Three fragments of two
    // samples still get the mask for two, but 8 of 4 and 16 of 16 get none, so a fragment count
    // above the list is not simply cut down to the nearest one.
    const Case cases[] = {
        {1, 2, FragmentMask2S1F},
        {2, 2, FragmentMask2S2F},
        {3, 2, FragmentMask2S2F},
        {8, 4, Unknown},
        {4, 4, FragmentMask4S4F},
        {8, 8, FragmentMask8S8F},
        {8, 16, FragmentMask16S8F},
        {16, 16, Unknown},
        {1, 32, Unknown},
        {1, 1, Unknown},
        {2, 6, Unknown},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FragmentMaskFormat(test.fragments, test.samples), test.expected)
            << test.fragments << " of " << test.samples;
    }
}

TEST(FormatLibrary, ClassPredicates) {
    EXPECT_TRUE(IsDepthFormat(R24G8Unorm));
    // Not a depth format by this predicate, although DepthFormatCodeOf has a depth code for it.
    EXPECT_FALSE(IsDepthFormat(R32Float));
    EXPECT_TRUE(HasStencil(D16UnormS8Uint));
    EXPECT_FALSE(HasStencil(D32Float));
    EXPECT_TRUE(HasListedAlpha(B5G5R5A1Unorm));
    // The fourth byte is padding, so no alpha is listed.
    EXPECT_FALSE(HasListedAlpha(B8G8R8X8Unorm));
    EXPECT_TRUE(IsInterleavedYuv(Yuv444VUYA));
    // Planar formats do not count as interleaved.
    EXPECT_FALSE(IsInterleavedYuv(Yuv420ThreePlanes));
    EXPECT_FALSE(IsInterleavedYuv(D16UnormS8Uint));
    // Two neighbouring pixels share one element, each with its own luma and both with the same
    // chroma.
    EXPECT_EQ(PixelsPerElement(Yuv422VY0UY1), 2u);
    EXPECT_EQ(PixelsPerElement(Yuv420PlanesUV), 1u);
}

TEST(FixedPoint, SignedCodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Without integer bits the scale is the largest code, 2^15 - 1 = 32767, so 1 and -1 give codes
    // of equal size and -32768 is not reached.
    EXPECT_EQ(ConvertFloatToFixed(0, 16, true, 1.0f), 32767);
    EXPECT_EQ(ConvertFloatToFixed(0, 16, true, -1.0f), -32767);
    EXPECT_EQ(ConvertFloatToFixed(0, 16, true, nan), 0);
    // 0.5 * 127 = 63.5, which goes to 64 when the third argument is true. When it is false the
    // fraction is cut off, as with -2.9 below, which becomes -2.
    EXPECT_EQ(ConvertFloatToFixed(0, 8, true, 0.5f), 64);
    // Values beyond 32 bits stop at the ends of the range, where a plain cast of such a float
    // would be undefined.
    EXPECT_EQ(ConvertFloatToFixed(32, 0, false, 3e9f), 0x7FFFFFFF);
    EXPECT_EQ(ConvertFloatToFixed(32, 0, false, -3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ConvertFloatToFixed(4, 4, false, 100.0f), 127);  // 7.9375 in 4.4
    // -1.03 * 16 = -16.48, and the nearest code is -16.
    EXPECT_EQ(ConvertFloatToFixed(4, 4, true, -1.03f), -16);
    EXPECT_EQ(ConvertFloatToFixed(8, 0, false, -2.9f), -2);
    // A full 32 bits needs care, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(MaskOfBits(32), 0xFFFFFFFFu);
    EXPECT_EQ(MaskOfBits(0), 0u);
    // A single bit is all sign and leaves no positive value. Widths over 32 are treated as 32.
    EXPECT_EQ(MaxSignedOfBits(1), 0u);
    EXPECT_EQ(MaxSignedOfBits(8), 127u);
    EXPECT_EQ(MaxSignedOfBits(40), 0x7FFFFFFFu);
}

TEST(FormatCodes, RegisterCodes) {
    // The second argument picks the plane, and a plane that the format does not have gives 0.
    EXPECT_EQ(ColorTargetFormatOf(Yuv420PlanesUVSecond, 1), 3u);
    EXPECT_EQ(ColorTargetFormatOf(Yuv420PlanesUVSecond, 2), 0u);
    EXPECT_EQ(ColorTargetFormatOf(R8G8B8A8Unorm, 0), 10u);
    // Three 32-bit channels can be read as an image, code 13 below, but not be rendered to.
    EXPECT_EQ(ColorTargetFormatOf(R32G32B32Float, 0), 0u);
    EXPECT_EQ(ColorTargetFormatOf(static_cast<PixelFormat>(kPixelFormatCount), 0), 0u);
    EXPECT_EQ(ImageFormatCodeOf(R32G32B32Float, 0), 13u);
    EXPECT_EQ(ImageFormatCodeOf(Yuv422UY0VY1, 1), 10u);
    EXPECT_EQ(ImageFormatCodeOf(FragmentMask16S8F, 0), 56u);
    EXPECT_EQ(ImageFormatCodeOf(B2G3R3Unorm, 0), 0u);
    EXPECT_EQ(BufferFormatCodeOf(D24UnormS8Uint), 0u);
    EXPECT_EQ(BufferFormatCodeOf(L8A8Sint), 3u);
    EXPECT_EQ(FormatGroupCode(L8A8Sint), 1u);
    EXPECT_EQ(FormatGroupFlag(R11G11B10Float), 1u);
}

// Every format index against the codes of the hardware's format lists, written by index as those lists give them.
TEST(FormatCodes, EveryIndexTakesTheCodeOfItsList) {
    // A code and the format indices that take it, as ranges with both ends included.
    struct Row {
        uint32_t code;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    // The first row with a matching range wins, and an index in no range is expected to give 0.
    // Both return statements have to be of the same unsigned type, as the lambda's return type is
    // deduced from them.
    auto expected = [](const std::vector<Row>& rows, uint32_t index) {
        for (const Row& row : rows) {
            for (auto [first, last] : row.ranges) {
                if (index >= first && index <= last) {
                    return row.code;
                }
            }
        }
        return 0u;
    };
    const std::vector<Row> colorTarget = {
        {1, {{51, 55}, {57, 57}, {61, 61}, {126, 127}, {132, 133}, {138, 139}, {146, 151}, {162, 162}}},
        {2, {{45, 50}, {58, 59}, {62, 63}, {65, 66}, {124, 125}, {130, 131}, {136, 137}, {152, 153}, {159, 159}}},
        {3, {{41, 44}, {115, 115}, {144, 145}}},
        {4, {{34, 37}, {60, 60}, {64, 64}, {67, 67}, {122, 123}, {128, 129}, {134, 135}, {154, 156}}},
        {5, {{29, 33}, {116, 117}, {142, 143}}},
        {6, {{24, 24}}},
        {8, {{22, 23}}},
        {9, {{18, 21}}},
        {10, {{25, 28}, {82, 84}, {103, 107}, {160, 161}, {166, 168}}},
        {11, {{12, 14}, {118, 118}, {140, 141}, {157, 158}}},
        {12, {{7, 11}, {110, 112}}},
        {14, {{1, 3}, {108, 109}}},
        {16, {{78, 78}, {85, 85}}},
        {17, {{79, 81}}},
        {18, {{87, 87}, {89, 89}}},
        {19, {{93, 100}}},
        {20, {{38, 40}}},
        {22, {{15, 17}}},
    };
    const std::vector<Row> image = {
        {14, {{1, 3}, {108, 109}}},
        {13, {{4, 6}}},
        {12, {{7, 11}, {110, 112}}},
        {11, {{12, 14}, {118, 118}, {140, 141}}},
        {22, {{15, 17}}},
        {9, {{18, 21}}},
        {8, {{22, 23}}},
        {6, {{24, 24}}},
        {10, {{25, 28}, {82, 84}, {103, 107}, {168, 168}}},
        {5, {{29, 33}, {116, 117}, {142, 143}}},
        {4, {{34, 37}, {60, 60}, {64, 64}, {67, 67}, {122, 123}, {128, 129}, {134, 135}}},
        {20, {{38, 40}}},
        {3, {{41, 44}, {115, 115}, {144, 145}}},
        {2, {{45, 50}, {58, 59}, {62, 63}, {65, 66}, {124, 125}, {130, 131}, {136, 137}, {159, 159}}},
        {1, {{51, 55}, {57, 57}, {61, 61}, {126, 127}, {132, 133}, {138, 139}, {162, 162}}},
        {59, {{56, 56}}},
        {34, {{68, 68}}},
        {32, {{69, 69}}},
        {33, {{70, 70}}},
        {35, {{71, 71}}},
        {36, {{72, 72}}},
        {37, {{73, 73}}},
        {38, {{74, 75}}},
        {39, {{76, 77}}},
        {16, {{78, 78}, {85, 86}}},
        {17, {{79, 81}}},
        {18, {{87, 90}}},
        {19, {{93, 100}}},
        {57, {{101, 102}, {114, 114}}},
        {7, {{119, 121}}},
    };
    const std::vector<Row> buffer = {
        {14, {{1, 3}, {108, 109}}},
        {13, {{4, 6}}},
        {12, {{7, 11}, {110, 112}}},
        {11, {{12, 14}, {118, 118}, {140, 141}}},
        {9, {{18, 21}}},
        {8, {{22, 23}}},
        {6, {{24, 24}}},
        {10, {{25, 28}, {82, 84}, {103, 107}}},
        {5, {{29, 33}, {116, 117}, {142, 143}}},
        {4, {{34, 37}, {60, 60}, {64, 64}, {67, 67}, {122, 123}, {128, 129}, {134, 135}}},
        {3, {{41, 44}, {144, 145}}},
        {2, {{45, 50}, {58, 59}, {62, 63}, {65, 66}, {124, 125}, {130, 131}, {136, 137}}},
        {1, {{51, 55}, {57, 57}, {61, 61}, {126, 127}, {132, 133}, {138, 139}}},
        {7, {{119, 121}}},
    };
    // Index 0 is left out. 163 to 165 have codes that depend on the variant and are checked in a
    // loop of their own.
    for (uint32_t index = 1; index <= 168; ++index) {
        const auto format = static_cast<PixelFormat>(index);
        if (index < 163 || index > 165) {
            EXPECT_EQ(ColorTargetFormatOf(format, 0), expected(colorTarget, index)) << index;
        }
        // These four take one of two image codes depending on the variant. Their colour-target
        // code for variant 0 is still checked above.
        const bool twoWays = index == 160 || index == 161 || index == 166 || index == 167;
        if (index >= 146 && index <= 158) {
            // The image codes of this run follow the index: 146 gives 44 and 158 gives 56. The
            // image list above has no rows for it.
            EXPECT_EQ(ImageFormatCodeOf(format, 0), 44 + index - 146) << index;
        } else if (!twoWays && (index < 163 || index > 165)) {
            EXPECT_EQ(ImageFormatCodeOf(format, 0), expected(image, index)) << index;
        }
        // The buffer and group lists are compared only up to 145.
        if (index <= 145) {
            EXPECT_EQ(BufferFormatCodeOf(format), expected(buffer, index)) << index;
        }
    }
    for (uint32_t index : {160u, 161u, 166u, 167u}) {
        const auto format = static_cast<PixelFormat>(index);
        // Read as two channels in variant 0 and as four in variant 1; there is no third way, so
        // variant 2 gives 0.
        EXPECT_EQ(ImageFormatCodeOf(format, 0), 3u) << index;
        EXPECT_EQ(ImageFormatCodeOf(format, 1), 10u) << index;
        EXPECT_EQ(ImageFormatCodeOf(format, 2), 0u) << index;
    }
    for (uint32_t index : {163u, 164u, 165u}) {
        const auto format = static_cast<PixelFormat>(index);
        // The first plane has one channel and code 1, the second has two and code 3, and a third
        // does not exist.
        for (auto [variant, code] : {std::pair{0u, 1u}, {1u, 3u}, {2u, 0u}}) {
            EXPECT_EQ(ColorTargetFormatOf(format, variant), code) << index;
            EXPECT_EQ(ImageFormatCodeOf(format, variant), code) << index;
        }
    }
    for (uint32_t index = 1; index <= 145; ++index) {
        const auto format = static_cast<PixelFormat>(index);
        const uint32_t group = index == 1 || index == 2 || index == 20 || index == 21 ? 3
                               : index == 24 || index == 25                           ? 2
                               : index == 32 || index == 33 || index == 145           ? 1
                                                                                      : 0;
        // Groups 3, 2 and 1 are the exceptions and all other indices give 0. The flag is checked
        // apart from the group, because it does not follow from it: index 20 is in group 3 without
        // the flag, and index 24 is in group 2 with it.
        EXPECT_EQ(FormatGroupCode(format), group) << index;
        EXPECT_EQ(FormatGroupFlag(format), index == 1 || index == 2 || index == 24 || index == 145 ? 1u : 0u) << index;
    }
}

// A depth target's format names its depth and stencil codes: 3 for 32-bit float depth, 2 for 24-bit, 1 for 16-bit,
// and a stencil code only where the format keeps a stencil. A format that is no depth target has neither.
TEST(FormatCodes, DepthAndStencilCodesOfDepthTargets) {
    struct Case {
        PixelFormat format;
        uint32_t depth, stencil;
    };
    // R32Float and R16Unorm get the depth codes of the depth formats with the same layout, so the
    // code follows the bits and not the predicate IsDepthFormat. R24G8Unorm has a depth code but
    // no stencil code.
    for (const Case c : {Case{D32FloatS8Uint, 3, 1}, Case{D32FloatS8Packed, 3, 1}, Case{D32Float, 3, 0},
                         Case{R32Float, 3, 0}, Case{D24UnormS8Uint, 2, 1}, Case{R24G8Unorm, 2, 0}, Case{D16Unorm, 1, 0},
                         Case{R16Unorm, 1, 0}, Case{D16UnormS8Uint, 1, 1}, Case{StencilOfD32FloatS8, 0, 0},
                         Case{R32G32B32A32Float, 0, 0}, Case{R8G8B8A8Unorm, 0, 0}, Case{Yuv444VUYA, 0, 0}}) {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        EXPECT_EQ(DepthFormatCodeOf(c.format), c.depth);
        EXPECT_EQ(StencilFormatCodeOf(c.format), c.stencil);
    }
}

TEST(FormatCodes, ChannelOrderAndExport) {
    const FormatLibrary library(AbsentChannelMode::Zero);
    // The swap is the order of the channels in memory: 0 for RGBA, 1 for BGRA, 2 for ABGR and 3
    // for ARGB. Formats with fewer channels take the one that puts their components in place, so
    // A8 has 3 where R8 has 0.
    const std::pair<PixelFormat, uint32_t> swaps[] = {
        {R8G8B8A8Unorm, 0}, {B8G8R8A8Unorm, 1}, {A8B8G8R8Unorm, 2},  {A8R8G8B8Unorm, 3},
        {R8Unorm, 0},       {A8Unorm, 3},       {L8A8Uint, 1},       {R4A4Unorm, 1},
        {B5G6R5Unorm, 2},   {Yuv444VUYA, 1},    {Yuv420PlanesUV, 0},
    };
    for (const auto& [format, swap] : swaps) {
        EXPECT_EQ(ComponentSwapOf(library, format), swap) << IndexOf(format);
    }
    // The unused fourth byte does not matter here, but the number type does.
    EXPECT_TRUE(IsUnorm8888(library, B8G8R8X8Unorm));
    EXPECT_FALSE(IsUnorm8888(library, R8G8B8A8Uint));

    struct Case {
        PixelFormat format;
        bool noNorm, checkAlpha, allowUnorm8;
        uint32_t expected;
    };
    // The code depends on channels, width and number type. 16-bit normalized channels have codes
    // of their own, 5 and 6, and with noNorm the signed one goes out as 9, the code that 32-bit
    // channels take. A8Unorm is asked with checkAlpha and gets the four-channel code 4.
    const Case cases[] = {
        {R32Float, false, false, false, 1},         {R8Unorm, false, false, false, 1},
        {R8G8B8A8Unorm, false, false, false, 4},    {R16G16B16A16Snorm, false, false, false, 6},
        {R16G16B16A16Snorm, true, false, false, 9}, {R16G16B16A16Unorm, false, false, false, 5},
        {R16Uint, false, false, false, 1},          {R16G16Uint, false, false, false, 7},
        {R16G16Sint, false, false, false, 8},       {R32G32Float, false, false, false, 9},
        {A32Float, false, false, false, 3},         {R32G32B32A32Uint, false, false, false, 9},
        {D24UnormS8Uint, false, false, false, 9},   {R16Float, false, false, false, 1},
        {A8Unorm, false, true, false, 4},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ExportFormatOf(library, test.format, test.noNorm, test.checkAlpha, test.allowUnorm8), test.expected)
            << IndexOf(test.format);
    }
}

TEST(FormatCodes, ClearColorClasses) {
    const FormatLibrary library(AbsentChannelMode::Zero);
    auto classify = [&](PixelFormat format, std::array<uint32_t, 4> values) {
        return ClassifyClearColor(library, format, values.data());
    };
    // Integer formats take their values as plain integers, all others as the bits of floats.
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // White is every channel at its largest value. With alpha at zero instead, the same colour
    // counts as Transparent.
    EXPECT_EQ(classify(R8G8B8A8Uint, {255, 255, 255, 255}), ClearColorClass::White);
    EXPECT_EQ(classify(R8G8B8A8Uint, {255, 255, 255, 0}), ClearColorClass::Transparent);
    // Values are first limited to what the format can hold, so 300 counts as 255.
    EXPECT_EQ(classify(R8G8B8A8Uint, {300, 255, 255, 300}), ClearColorClass::White);
    EXPECT_EQ(classify(R8G8B8A8Sint, {127, 127, 127, 0}), ClearColorClass::Transparent);
    EXPECT_EQ(classify(R8G8B8A8Sint, {0xFFFFFFFF, 127, 127, 127}), ClearColorClass::Other);
    // Colour at zero with alpha at one. With alpha at zero as well the class is Black, as in the
    // next line.
    EXPECT_EQ(classify(R8G8B8A8Unorm, {0, 0, 0, bits(1.0f)}), ClearColorClass::OpaqueBlack);
    EXPECT_EQ(classify(R8G8B8A8Unorm, {0, 0, 0, 0}), ClearColorClass::Black);
    EXPECT_EQ(classify(R8G8B8A8Unorm, {bits(0.5f), 0, 0, 0}), ClearColorClass::Other);
    // One component feeds every channel: alpha alone decides for A8.
    EXPECT_EQ(classify(A8Unorm, {0, 0, 0, bits(1.0f)}), ClearColorClass::White);
    // Two components of red and green: green stands for alpha.
    EXPECT_EQ(classify(R16G16Float, {0, bits(1.0f), bits(1.0f), 0}), ClearColorClass::OpaqueBlack);
    // Blue changed from one to zero without effect, since the format does not store it.
    EXPECT_EQ(classify(R16G16Float, {0, bits(1.0f), 0, 0}), ClearColorClass::OpaqueBlack);
    // Three components: alpha counts as zero.
    EXPECT_EQ(classify(R32G32B32Float, {bits(1.0f), bits(1.0f), bits(1.0f), 0}), ClearColorClass::Transparent);
    // Whatever alpha the caller passes, since the surface has no alpha to keep.
    EXPECT_EQ(classify(R32G32B32Float, {bits(1.0f), bits(1.0f), bits(1.0f), bits(1.0f)}), ClearColorClass::Transparent);
    // An alpha of one is ignored here too: the class is Black, where a format with alpha would
    // give OpaqueBlack.
    EXPECT_EQ(classify(R32G32B32Float, {0, 0, 0, bits(1.0f)}), ClearColorClass::Black);
}

}  // namespace
}  // namespace yub::iop
