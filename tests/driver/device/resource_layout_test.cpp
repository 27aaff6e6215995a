#include <gtest/gtest.h>

#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/resources/hw_formats.h"
#include "driver/pipeline/layout/layout_service.h"
#include "driver/pipeline/resource_layout.h"
#include "tests/driver/device/adapter_fixture.h"

// The 64 KB tiling of reserved textures: a level fills whole tiles while it is at least one tile shape across and
// down, the shape growing with the samples of each texel.
namespace yub {
namespace {

using ResourceLayoutTest = test::AdapterFixture;

constexpr uint32_t kRgba8 = 28;
constexpr uint32_t kTexelPairs = 68;

HwlResourceLayout TextureLayout(const HwlLayoutService& service, uint32_t format, uint32_t samples,
                                uint32_t layoutCode) {
    HwlResourceLayout layout;
    HwlLayoutInput& in = layout.input;
    in.addressing = &service;
    in.width = 512;
    in.height = 512;
    in.sampleCount = samples;
    in.dimension = 2;
    in.layout = layoutCode;
    in.dataFormat = HwFormatOf(format).dataFormat;
    in.numberFormat = HwFormatOf(format).numberFormat;
    in.usage = samples > 1 ? uint32_t{HwlLayoutInput::RenderTarget} : 0u;
    return layout;
}

TEST_F(ResourceLayoutTest, TheSamplesOfATexelWidenTheTilesOfAReservedTexture) {
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    struct Case {
        uint32_t samples;
        uint32_t mips;
        uint32_t tileWidth;
        uint32_t tileHeight;
        uint32_t packedMips;
    };
    // 1024 × 1024 texels: with one sample levels 0-3 (1024 down to 128) fill whole 128 × 128 tiles.
    for (const Case& c : {Case{1, 11, 128, 128, 7}, Case{2, 1, 256, 128, 0}}) {
        HwlResourceLayout layout;
        layout.reserved = true;
        HwlLayoutInput& in = layout.input;
        in.addressing = &service;
        in.width = 1024;
        in.height = 1024;
        in.mipCount = c.mips;
        in.sampleCount = c.samples;
        in.dimension = 2;
        in.layout = HwlLayoutInput::UndefinedSwizzle;
        in.dataFormat = HwFormatOf(kRgba8).dataFormat;
        in.numberFormat = HwFormatOf(kRgba8).numberFormat;
        in.usage = c.samples > 1 ? uint32_t{HwlLayoutInput::RenderTarget} : 0u;
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), HwlStatus::Ok) << c.samples;
        EXPECT_EQ(layout.tileWidth, c.tileWidth) << c.samples;
        EXPECT_EQ(layout.tileHeight, c.tileHeight) << c.samples;
        EXPECT_EQ(layout.packedMipCount, c.packedMips) << c.samples;
        if (c.samples == 1) {
            // 64 + 16 + 4 + 1 tiles of the standard levels, then the tail of levels of 64 × 64 texels and less.
            EXPECT_EQ(layout.tilesPerSlice, 85u + layout.packedTileCount);
            EXPECT_GE(layout.packedTileCount, 1u);
        }
    }
}

// Texel pairs (two texels in four bytes) are laid out in rows: no tiled mode takes them, so neither several samples
// nor a 64 KB layout can be had.
TEST_F(ResourceLayoutTest, TexelPairsAreLaidOutInRowsOnly) {
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    struct Case {
        uint32_t format;
        uint32_t samples;
        uint32_t layoutCode;
        HwlStatus status;
        bool linear;
    };
    for (const Case& c : {Case{kTexelPairs, 1, HwlLayoutInput::AnyLayout, HwlStatus::Ok, true},
                          Case{kTexelPairs + 1, 1, HwlLayoutInput::AnyLayout, HwlStatus::Ok, true},
                          Case{kTexelPairs, 4, HwlLayoutInput::AnyLayout, HwlStatus::Unsupported, true},
                          Case{kTexelPairs, 1, HwlLayoutInput::UndefinedSwizzle, HwlStatus::Unsupported, true},
                          Case{kRgba8, 1, HwlLayoutInput::AnyLayout, HwlStatus::Ok, false}}) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.samples << " " << c.layoutCode);
        HwlResourceLayout layout = TextureLayout(service, c.format, c.samples, c.layoutCode);
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), c.status);
        if (c.status == HwlStatus::Ok) {
            EXPECT_EQ(layout.tileIndex == HwlResourceLayout::kLinearTileIndex, c.linear);
            EXPECT_GE(layout.levels[0].pitch * 2ull * layout.levels[0].alignedHeight, 512ull * 512 * 2);
        }
    }
}

// A buffer is one row of bytes, and no row is shorter than 256 bytes.
TEST_F(ResourceLayoutTest, ABufferTakesARowOfAtLeast256Bytes) {
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    for (const auto& [width, size] : {std::pair<uint64_t, uint64_t>{1, 256}, {255, 256}, {256, 256}, {1000, 1000}}) {
        HwlResourceLayout layout;
        layout.input.addressing = &service;
        layout.input.width = width;
        layout.input.height = 1;
        layout.input.dataFormat = HwFormatOf(0).dataFormat;
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), HwlStatus::Ok) << width;
        EXPECT_EQ(layout.size, size) << width;
    }
}

// What the address library never sees: extents past 16384 (but for buffers), more levels than the largest extent
// halves into or 15 of them, a sample count that is no power of two up to 16, and a buffer for depth and stencil.
TEST_F(ResourceLayoutTest, DescriptionsOutsideTheLimitsAreRefused) {
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    struct Case {
        const char* what;
        uint32_t dimension;
        uint64_t width;
        uint32_t height;
        uint32_t mips;
        uint32_t samples;
        uint32_t usage;
        HwlStatus status;
    };
    constexpr uint32_t kBuffer = 0;
    constexpr uint32_t kTexture2D = 2;
    const Case cases[] = {
        {"widest texture", kTexture2D, 16384, 1, 1, 1, 0, HwlStatus::Ok},
        {"too wide", kTexture2D, 16385, 1, 1, 1, 0, HwlStatus::MissingData},
        {"too high", kTexture2D, 1, 16385, 1, 1, 0, HwlStatus::MissingData},
        {"wide buffer", kBuffer, 65536, 1, 1, 1, 0, HwlStatus::Ok},
        {"full chain", kTexture2D, 256, 256, 9, 1, 0, HwlStatus::Ok},
        {"one level more", kTexture2D, 256, 256, 10, 1, 0, HwlStatus::MissingData},
        {"fifteen levels", kTexture2D, 16384, 16384, 15, 1, 0, HwlStatus::MissingData},
        {"three samples", kTexture2D, 64, 64, 1, 3, HwlLayoutInput::RenderTarget, HwlStatus::MissingData},
        {"sixteen samples", kTexture2D, 64, 64, 1, 16, HwlLayoutInput::RenderTarget, HwlStatus::Ok},
        {"depth buffer", kBuffer, 256, 1, 1, 1, HwlLayoutInput::DepthStencil, HwlStatus::Unsupported},
    };
    for (const Case& c : cases) {
        HwlResourceLayout layout = TextureLayout(service, kRgba8, c.samples, HwlLayoutInput::AnyLayout);
        layout.input.dimension = c.dimension;
        layout.input.width = c.width;
        layout.input.height = c.height;
        layout.input.mipCount = c.mips;
        layout.input.usage = c.usage;
        EXPECT_EQ(HwlComputeResourceLayout(service, layout), c.status) << c.what;
    }
}

}  // namespace
}  // namespace yub
