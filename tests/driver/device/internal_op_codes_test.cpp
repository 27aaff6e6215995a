#include <gtest/gtest.h>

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
