#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>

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
    const FormatLibrary other(static_cast<AbsentChannelMode>(2));
    using Map = std::array<Source, 4>;
    EXPECT_EQ(zero.GetFormatRecord(R8Unorm)->channelMap,
              (Map{Source::Component0, Source::Zero, Source::Zero, Source::One}));
    EXPECT_EQ(other.GetFormatRecord(R8Unorm)->channelMap, zero.GetFormatRecord(R8Unorm)->channelMap);
    EXPECT_EQ(one.GetFormatRecord(R8Unorm)->channelMap,
              (Map{Source::Component0, Source::One, Source::One, Source::One}));
    for (const FormatLibrary* library : {&zero, &one}) {
        EXPECT_EQ(library->GetFormatRecord(A8Unorm)->channelMap,
                  (Map{Source::Zero, Source::Zero, Source::Zero, Source::Component0}));
    }
}

TEST(FormatLibrary, RecordsAndPlanes) {
    const FormatLibrary library(AbsentChannelMode::Zero);
    const FormatRecord* unknown = library.GetFormatRecord(Unknown);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->kindFlags, 0u);
    EXPECT_EQ(unknown->pack, nullptr);
    EXPECT_EQ(unknown->unpack, nullptr);

    const FormatRecord* chroma = library.GetFormatRecord(Yuv420PlanesUV, 1);
    EXPECT_EQ(chroma->bitsPerElement, 16u);
    EXPECT_EQ(chroma->componentCount, 2u);
    EXPECT_EQ(chroma->kindFlags, kUnormKind);
    EXPECT_EQ(chroma->channelMap,
              (std::array{Source::Component0, Source::Component0, Source::Component1, Source::Component1}));
    EXPECT_EQ(library.GetFormatRecord(Yuv420PlanesUV, 2)->bitsPerElement, 0u);
    EXPECT_EQ(library.GetFormatRecord(R8Unorm, 2), library.GetFormatRecord(R8Unorm));
    EXPECT_EQ(library.GetFormatRecord(static_cast<PixelFormat>(169)), nullptr);
    EXPECT_EQ(library.GetFormatRecord(static_cast<PixelFormat>(-1)), nullptr);

    EXPECT_EQ(library.GetBytesPerElement(R1Unorm), 0u);
    EXPECT_EQ(library.GetBytesPerElement(D32FloatS8Packed), 5u);
    EXPECT_EQ(library.GetBytesPerElement(Yuv444VUYA), 4u);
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
    EXPECT_FALSE(IsDepthFormat(R32Float));
    EXPECT_TRUE(HasStencil(D16UnormS8Uint));
    EXPECT_FALSE(HasStencil(D32Float));
    EXPECT_TRUE(HasListedAlpha(B5G5R5A1Unorm));
    EXPECT_FALSE(HasListedAlpha(B8G8R8X8Unorm));
    EXPECT_TRUE(IsInterleavedYuv(Yuv444VUYA));
    EXPECT_FALSE(IsInterleavedYuv(Yuv420ThreePlanes));
    EXPECT_FALSE(IsInterleavedYuv(D16UnormS8Uint));
    EXPECT_EQ(PixelsPerElement(Yuv422VY0UY1), 2u);
    EXPECT_EQ(PixelsPerElement(Yuv420PlanesUV), 1u);
}

TEST(FixedPoint, SignedCodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ConvertFloatToFixed(0, 16, true, 1.0f), 32767);
    EXPECT_EQ(ConvertFloatToFixed(0, 16, true, -1.0f), -32767);
    EXPECT_EQ(ConvertFloatToFixed(0, 16, true, nan), 0);
    EXPECT_EQ(ConvertFloatToFixed(0, 8, true, 0.5f), 64);
    EXPECT_EQ(ConvertFloatToFixed(32, 0, false, 3e9f), 0x7FFFFFFF);
    EXPECT_EQ(ConvertFloatToFixed(32, 0, false, -3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ConvertFloatToFixed(4, 4, false, 100.0f), 127);  // 7.9375 in 4.4
    EXPECT_EQ(ConvertFloatToFixed(4, 4, true, -1.03f), -16);
    EXPECT_EQ(ConvertFloatToFixed(8, 0, false, -2.9f), -2);
    EXPECT_EQ(MaskOfBits(32), 0xFFFFFFFFu);
    EXPECT_EQ(MaskOfBits(0), 0u);
    EXPECT_EQ(MaxSignedOfBits(1), 0u);
    EXPECT_EQ(MaxSignedOfBits(8), 127u);
    EXPECT_EQ(MaxSignedOfBits(40), 0x7FFFFFFFu);
}

TEST(FormatCodes, RegisterCodes) {
    EXPECT_EQ(ColorTargetFormatOf(Yuv420PlanesUVSecond, 1), 3u);
    EXPECT_EQ(ColorTargetFormatOf(Yuv420PlanesUVSecond, 2), 0u);
    EXPECT_EQ(ColorTargetFormatOf(R8G8B8A8Unorm, 0), 10u);
    EXPECT_EQ(ColorTargetFormatOf(R32G32B32Float, 0), 0u);
    EXPECT_EQ(ColorTargetFormatOf(static_cast<PixelFormat>(169), 0), 0u);
    EXPECT_EQ(ImageFormatCodeOf(R32G32B32Float, 0), 13u);
    EXPECT_EQ(ImageFormatCodeOf(Yuv422UY0VY1, 1), 10u);
    EXPECT_EQ(ImageFormatCodeOf(FragmentMask16S8F, 0), 56u);
    EXPECT_EQ(ImageFormatCodeOf(B2G3R3Unorm, 0), 0u);
    EXPECT_EQ(BufferFormatCodeOf(D24UnormS8Uint), 0u);
    EXPECT_EQ(BufferFormatCodeOf(L8A8Sint), 3u);
    EXPECT_EQ(FormatGroupCode(static_cast<PixelFormat>(145)), 1u);
    EXPECT_EQ(FormatGroupFlag(static_cast<PixelFormat>(24)), 1u);
}

TEST(FormatCodes, ChannelOrderAndExport) {
    const FormatLibrary library(AbsentChannelMode::Zero);
    const std::pair<PixelFormat, uint32_t> swaps[] = {
        {R8G8B8A8Unorm, 0}, {B8G8R8A8Unorm, 1}, {A8B8G8R8Unorm, 2},  {A8R8G8B8Unorm, 3},
        {R8Unorm, 0},       {A8Unorm, 3},       {L8A8Uint, 1},       {R4A4Unorm, 1},
        {B5G6R5Unorm, 2},   {Yuv444VUYA, 1},    {Yuv420PlanesUV, 0},
    };
    for (const auto& [format, swap] : swaps) {
        EXPECT_EQ(ComponentSwapOf(library, format), swap) << IndexOf(format);
    }
    EXPECT_TRUE(IsUnorm8888(library, B8G8R8X8Unorm));
    EXPECT_FALSE(IsUnorm8888(library, R8G8B8A8Uint));

    struct Case {
        PixelFormat format;
        bool noNorm, checkAlpha, allowUnorm8;
        uint32_t expected;
    };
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
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    EXPECT_EQ(classify(R8G8B8A8Uint, {255, 255, 255, 255}), ClearColorClass::White);
    EXPECT_EQ(classify(R8G8B8A8Uint, {255, 255, 255, 0}), ClearColorClass::Transparent);
    EXPECT_EQ(classify(R8G8B8A8Uint, {300, 255, 255, 300}), ClearColorClass::White);
    EXPECT_EQ(classify(R8G8B8A8Sint, {127, 127, 127, 0}), ClearColorClass::Transparent);
    EXPECT_EQ(classify(R8G8B8A8Sint, {0xFFFFFFFF, 127, 127, 127}), ClearColorClass::Other);
    EXPECT_EQ(classify(R8G8B8A8Unorm, {0, 0, 0, bits(1.0f)}), ClearColorClass::OpaqueBlack);
    EXPECT_EQ(classify(R8G8B8A8Unorm, {0, 0, 0, 0}), ClearColorClass::Black);
    EXPECT_EQ(classify(R8G8B8A8Unorm, {bits(0.5f), 0, 0, 0}), ClearColorClass::Other);
    // One component feeds every channel: alpha alone decides for A8.
    EXPECT_EQ(classify(A8Unorm, {0, 0, 0, bits(1.0f)}), ClearColorClass::White);
    // Two components of red and green: green stands for alpha.
    EXPECT_EQ(classify(R16G16Float, {0, bits(1.0f), bits(1.0f), 0}), ClearColorClass::OpaqueBlack);
    EXPECT_EQ(classify(R16G16Float, {0, bits(1.0f), 0, 0}), ClearColorClass::OpaqueBlack);
    // Three components: alpha counts as zero.
    EXPECT_EQ(classify(R32G32B32Float, {bits(1.0f), bits(1.0f), bits(1.0f), 0}), ClearColorClass::Transparent);
    // Whatever alpha the caller passes, since the surface has no alpha to keep.
    EXPECT_EQ(classify(R32G32B32Float, {bits(1.0f), bits(1.0f), bits(1.0f), bits(1.0f)}), ClearColorClass::Transparent);
    EXPECT_EQ(classify(R32G32B32Float, {0, 0, 0, bits(1.0f)}), ClearColorClass::Black);
}

}  // namespace
}  // namespace yub::iop
