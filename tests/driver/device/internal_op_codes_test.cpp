#include <gtest/gtest.h>

#include <bit>

#include "driver/device/formats/format_description.h"
#include "driver/device/formats/internal_op_codes.h"

namespace yub {
namespace {

using iop::PixelFormat;

TEST(InternalOpCodes, MapRuntimeFormats) {
    EXPECT_EQ(MapApiFormatCode(116), PixelFormat::Unknown);
    EXPECT_EQ(MapApiFormatCode(62), PixelFormat::R8Uint);
    EXPECT_EQ(MapApiFormatCode(0), PixelFormat::R8Uint);
    EXPECT_EQ(MapApiFormatCode(89), PixelFormat::R10G10B10A2Unorm);
    EXPECT_EQ(MapApiFormatCode(101), PixelFormat::Unknown);
    EXPECT_EQ(MapApiFormatCode(107), PixelFormat::Yuv422Y0UY1V);
}

// Planar formats keep their own code; every other format copies as raw elements of its size.
TEST(InternalOpCodes, CopyFormatsFollowTheElementSize) {
    for (const FormatDescription& description : AllFormats()) {
        const PixelFormat copy = FormatBitsToCopyFormat(description.format);
        if (description.flags.Has(FormatFlag::Planar)) {
            EXPECT_EQ(copy, MapApiFormatCode(static_cast<uint32_t>(description.format)));
            continue;
        }
        switch (description.bitsPerElement) {
        case 8: EXPECT_EQ(copy, PixelFormat::R8Uint); break;
        case 32: EXPECT_EQ(copy, PixelFormat::R8G8B8A8Unorm); break;
        case 128: EXPECT_EQ(copy, PixelFormat::R32G32B32A32Uint); break;
        case 24:
        case 0: EXPECT_EQ(copy, PixelFormat::Unknown); break;
        default: break;
        }
    }
}

TEST(InternalOpCodes, MapKindCodes) {
    EXPECT_EQ(MapCopyKindCode(5), 2u);
    EXPECT_EQ(MapCopyKindCode(7), 0u);
    EXPECT_EQ(MapSwapKindCode(4), 1u);
    EXPECT_EQ(MapQueryKindCode(17), 17u);
    EXPECT_EQ(MapQueryKindCode(19), 0x10000001u);
    EXPECT_EQ(MapQueryKindCode(21), 19u);
    EXPECT_EQ(MapQueryKindCode(22), 0u);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// Rows and columns of compressed formats count in blocks of four; integer clear components become the fractions
// of their channels' largest values, and a channel that the format lacks keeps its word.
TEST(InternalOpCodes, CopyUnitsAndIntegerClears) {
    EXPECT_EQ(CopyUnitsOf(ddi::DxgiFormat::Bc1Unorm, 9), 3u);
    EXPECT_EQ(CopyUnitsOf(ddi::DxgiFormat::Bc1Unorm, 8), 2u);
    EXPECT_EQ(CopyUnitsOf(ddi::DxgiFormat::R8G8B8A8Unorm, 9), 9u);

    std::array<uint32_t, 4> rgba = {255, 0, 51, 255};
    ASSERT_TRUE(IntegerClearToFloat(ddi::DxgiFormat::R8G8B8A8Unorm, rgba));
    EXPECT_EQ(rgba, (std::array<uint32_t, 4>{std::bit_cast<uint32_t>(1.0f), 0, std::bit_cast<uint32_t>(0.2f),
                                             std::bit_cast<uint32_t>(1.0f)}));

    std::array<uint32_t, 4> bgrx = {0, 0, 255, 9};
    ASSERT_TRUE(IntegerClearToFloat(ddi::DxgiFormat::B8G8R8X8Unorm, bgrx));
    EXPECT_EQ(bgrx[2], std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(bgrx[3], 9u) << "the format has no alpha";
}

}  // namespace
}  // namespace yub
