#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/formats/legacy_formats.h"
#include "driver/device/resources/hw_formats.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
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
// The display-format number of four 8-bit channels, blue first.
constexpr uint32_t kBgra8 = 21;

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

// The format codes of descriptions: display-format numbers, 350 and up for the formats the older interface lacks, and
// a few four-character codes; the rows are numbered as the runtime's formats.
TEST(DescriptionFormatTest, FormatCodesNameTheirRows) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {21, 87},
        {22, 88},
        {23, 85},
        {116, 2},
        {119, 89},
        {350, 1},
        {351, 3},
        {358, 12},
        {428, 99},
        {429, 0},
        {0, 0},
        {349, 0},
        {FourCc("DXT1"), 71},
        {FourCc("DXT2"), 74},
        {FourCc("DXT3"), 74},
        {FourCc("DXT4"), 74},
        {FourCc("DXT5"), 74},
        {FourCc("NV12"), 103},
        {FourCc("YUY2"), 107},
        {FourCc("NV11"), 110},
        {FourCc("AI44"), 111},
        {FourCc("GRGB"), 69},
        {FourCc("RGBG"), 68},
        {FourCc("AYUV"), 0},
    };
    for (const auto& [code, row] : cases) {
        EXPECT_EQ(HwlMapSurfaceFormat(code), row) << code;
    }
}

// The descriptions' tile modes against the layout's: each way by the fixed pairs, and back again.
TEST(DescriptionFormatTest, TileModesTranslateBothWays) {
    const std::pair<uint32_t, uint32_t> toHw[] = {{0, 9},  {1, 1},   {2, 3},   {3, 10},  {4, 11}, {7, 14},
                                                  {8, 4},  {9, 15},  {10, 16}, {17, 23}, {18, 1}, {19, 24},
                                                  {20, 1}, {22, 26}, {24, 1},  {99, 1}};
    for (const auto& [mode, hw] : toHw) {
        EXPECT_EQ(HwlTileModeToHw(mode), hw) << mode;
    }
    const std::pair<uint32_t, uint32_t> fromHw[] = {{1, 1},   {3, 2},   {4, 8}, {10, 3}, {14, 7}, {15, 9}, {16, 10},
                                                    {23, 17}, {24, 19}, {0, 0}, {2, 0},  {9, 0},  {25, 0}, {26, 0}};
    for (const auto& [hw, mode] : fromHw) {
        EXPECT_EQ(HwlTileModeFromHw(hw), mode) << hw;
    }
    for (uint32_t mode = 1; mode <= 19; ++mode) {
        if (mode != 18) {
            EXPECT_EQ(HwlTileModeFromHw(HwlTileModeToHw(mode)), mode) << mode;
        }
    }
}

// A tiling word is the view form of the resource's tile word: the hardware layer's surface layout moves the fields
// from bit 16 on into one of the two orders, and unpacking gives them back.
TEST(DescriptionFormatTest, TilingWordsUnpackInTheChipsLayout) {
    // Resource form: four 3-bit codes, the tile split, the second plane's split, a 3-bit field, the pipe configuration.
    const uint32_t resourceWord = 1 | 2 << 3 | 3 << 6 | 4 << 9 | 9 << 12 | 0xA << 16 | 5 << 20 | 0x13 << 23;
    const uint32_t firstForm = (resourceWord & 0xFFFF) | ((resourceWord & 0xF0000) << 7) |
                               ((((resourceWord >> 1) & 0x7C00000) | (resourceWord & 0x300000)) >> 4);
    const uint32_t secondForm =
        (resourceWord & 0xFFFF) | ((resourceWord >> 4) & 0xFF0000) | ((resourceWord & 0xF0000) << 8);
    const HwlTilingFields expected = {.banks = 1,
                                      .bankWidth = 2,
                                      .bankHeight = 3,
                                      .macroAspect = 4,
                                      .tileSplit = 9,
                                      .pipeConfig = 0x13,
                                      .secondTileSplit = 0xA,
                                      .lastField = 5};
    EXPECT_EQ(HwlUnpackTilingWord(LayoutFeature::SecondTilingWordLayout, secondForm), expected);
    HwlTilingFields twoBits = expected;
    twoBits.lastField = 5 & 3;
    EXPECT_EQ(HwlUnpackTilingWord(LayoutFeature::FirstTilingWordLayout, firstForm), twoBits);
}

// Packing the fields again gives the word back, less the bits above the last field.
TEST(DescriptionFormatTest, TilingWordsPackBackInTheChipsLayout) {
    for (const uint32_t word : {0xFFFFFFFFu, 0x12345678u, 0x0A5A5A5Au}) {
        EXPECT_EQ(HwlPackTilingWord(LayoutFeature::FirstTilingWordLayout,
                                    HwlUnpackTilingWord(LayoutFeature::FirstTilingWordLayout, word)),
                  word & 0x07FFFFFF);
        EXPECT_EQ(HwlPackTilingWord(LayoutFeature::SecondTilingWordLayout,
                                    HwlUnpackTilingWord(LayoutFeature::SecondTilingWordLayout, word)),
                  word & 0x0FFFFFFF);
    }
}

// A view descriptor for each subresource, levels within slices: the level's layout, its tile mode in the
// descriptions' numbering, its tile index with the mark that it names one, and the description's tiling word.
TEST_F(ResourceLayoutTest, EachSubresourceGetsTheViewDescriptorOfItsLevel) {
    using Record = HwlSubresourceViewDescriptor;
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    constexpr uint32_t kBc1 = 71;
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t dimension;
        uint32_t depth;
        uint32_t arraySize;
        uint32_t recordDimension;
    };
    const Case cases[] = {
        {"planar array", kRgba8, 2, 1, 2, Record::Planar},
        {"block-compressed", kBc1, 2, 1, 1, Record::Planar},
        {"volume", kRgba8, 3, 8, 1, Record::Volume},
        {"one row", kRgba8, 1, 1, 3, Record::Linear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HwlResourceLayout layout = TextureLayout(service, c.format, 1, HwlLayoutInput::AnyLayout);
        layout.input.width = c.dimension == 1 ? 512 : 100;
        layout.input.height = c.dimension == 1 ? 1 : 36;
        layout.input.dimension = c.dimension;
        layout.input.depth = c.depth;
        layout.input.arraySize = c.arraySize;
        layout.input.mipCount = 3;
        layout.tilingFields = {.banks = 2, .bankWidth = 1, .tileSplit = 4, .pipeConfig = 9};
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), HwlStatus::Ok);
        std::vector<Record> records(3 * c.arraySize);
        ASSERT_EQ(HwlDeriveViewDescriptor(service, layout, records), HwlStatus::Ok);
        const uint32_t tiling = HwlPackTilingWord(service.Limits().features, layout.tilingFields);
        for (uint32_t k = 0; k < records.size(); ++k) {
            const Record& r = records[k];
            const HwlLevelLayout& level = layout.levels[k % 3];
            EXPECT_EQ(r.size, 96u);
            EXPECT_EQ(r.dimension, c.recordDimension);
            EXPECT_EQ(r.viewFormat, layout.input.dataFormat);
            EXPECT_EQ(r.viewNumberFormat, layout.input.numberFormat);
            EXPECT_EQ(r.elements, c.format == kBc1 ? (level.width + 3) / 4 : level.width) << k;
            EXPECT_EQ(r.pitch, level.pitch) << k;
            EXPECT_EQ(r.height, level.alignedHeight) << k;
            EXPECT_EQ(r.sliceBytes, level.sliceBytes) << k;
            EXPECT_EQ(r.offset, level.offset) << k;
            EXPECT_EQ(r.alignment, level.alignment) << k;
            EXPECT_EQ(r.tileMode, HwlTileModeToHw(level.tileMode)) << k;
            EXPECT_EQ(r.tileIndex, level.tileIndex & 0xFF) << k;
            EXPECT_EQ(r.tilingWord, tiling | ((level.tileIndex & 0xFF) < 0xFF ? 1u << 31 : 0u)) << k;
            EXPECT_EQ(r.flags, 0u);
        }
    }
}

// A layout that keeps compression away marks its records; a dimension kind without a view dimension still gets
// linear records, and an array too short for the subresources gets none.
TEST_F(ResourceLayoutTest, ViewDescriptorsOfUnusualLayouts) {
    using Record = HwlSubresourceViewDescriptor;
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    HwlResourceLayout layout = TextureLayout(service, kRgba8, 1, HwlLayoutInput::AnyLayout);
    layout.input.arraySize = 2;
    ASSERT_EQ(HwlComputeResourceLayout(service, layout), HwlStatus::Ok);
    std::vector<Record> records(2);
    layout.layoutFlags |= 1u << 3;
    ASSERT_EQ(HwlDeriveViewDescriptor(service, layout, records), HwlStatus::Ok);
    EXPECT_EQ(records[1].flags, uint32_t{Record::DeniesCompression});

    layout.input.dimension = 5;
    records.assign(2, Record{.size = 0});
    EXPECT_EQ(HwlDeriveViewDescriptor(service, layout, records), HwlStatus::MissingData);
    EXPECT_EQ(records[0].size, 96u);
    EXPECT_EQ(records[1].dimension, uint32_t{Record::Linear});

    records.assign(1, Record{.size = 0});
    EXPECT_EQ(HwlDeriveViewDescriptor(service, layout, records), HwlStatus::MissingData);
    EXPECT_EQ(records[0].size, 0u);
}

// What the description's surface block, flag word, format and tile mode make of the layout's input.
// The metadata a texture takes follow from its usage, its samples and the chip: colour compression where the chip
// has it and the target asks for fast clears too, the clear bits otherwise (and beside compression only with several
// samples, which also take fragment masks), hierarchical depth for depth alone, nothing for rows. They lie after the
// levels in the order clear bits, fragments, compression, hierarchical depth, each at its alignment; 128 bytes follow
// the clear bits when no compression comes after them, and follow compression and hierarchical depth.
TEST_F(ResourceLayoutTest, TheMetadataFollowTheUsageAndLieAfterTheLevelsInTheirOrder) {
    using L = HwlResourceLayout;
    constexpr uint32_t kTarget = HwlLayoutInput::RenderTarget | HwlLayoutInput::ColorCompression;
    constexpr uint32_t kFastTarget = kTarget | HwlLayoutInput::FastClear;
    constexpr uint32_t kDepth = HwlLayoutInput::DepthStencil | HwlLayoutInput::DepthCompression;
    constexpr uint32_t kD32 = ToUnderlying(ddi::DxgiFormat::D32Float);
    const sim::AdapterModel& compressing = sim::kAdapterModels[0];  // Family 130.
    const sim::AdapterModel& older = sim::kAdapterModels[2];        // Family 120.
    struct Case {
        const char* what;
        const sim::AdapterModel& model;
        uint32_t format;
        uint32_t samples;
        uint32_t layoutCode;
        uint32_t usage;
        uint32_t meta;
    };
    const Case cases[] = {
        {"compressed target", compressing, kRgba8, 1, HwlLayoutInput::AnyLayout, kFastTarget, L::HasCompression},
        {"no compression on the chip", older, kRgba8, 1, HwlLayoutInput::AnyLayout, kFastTarget, L::HasColorClear},
        {"no fast clears asked for", compressing, kRgba8, 1, HwlLayoutInput::AnyLayout, kTarget, L::HasColorClear},
        {"four samples", compressing, kRgba8, 4, HwlLayoutInput::AnyLayout, kFastTarget,
         L::HasColorClear | L::HasFragments | L::HasCompression},
        {"depth", compressing, kD32, 1, HwlLayoutInput::AnyLayout, kDepth, L::HasHierarchicalDepth},
        {"rows", compressing, kRgba8, 1, HwlLayoutInput::RowMajor, kFastTarget, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HwlLayoutService& service = Open(c.model).Ddi().LayoutService(0);
        HwlResourceLayout layout = TextureLayout(service, c.format, c.samples, c.layoutCode);
        layout.input.usage = c.usage;
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), HwlStatus::Ok);
        ASSERT_EQ(layout.metaFlags, c.meta);
        const std::pair<uint32_t, HwlMetaKind> order[] = {{L::HasColorClear, HwlMetaKind::ColorClear},
                                                          {L::HasFragments, HwlMetaKind::Fragments},
                                                          {L::HasCompression, HwlMetaKind::Compression},
                                                          {L::HasHierarchicalDepth, HwlMetaKind::HierarchicalDepth}};
        uint64_t end = layout.baseSize;
        for (const auto& [flag, kind] : order) {
            const HwlMetaLevel& meta = layout.levels[0].meta[ToUnderlying(kind)];
            if (!(c.meta & flag)) {
                EXPECT_EQ(meta.size, 0u) << ToUnderlying(kind);
                continue;
            }
            ASSERT_GT(meta.size, 0u) << ToUnderlying(kind);
            EXPECT_GE(meta.offset, end) << ToUnderlying(kind);
            EXPECT_EQ(meta.offset % std::max(meta.alignment, 1u), 0u) << ToUnderlying(kind);
            end = meta.offset + meta.size;
            const bool padded = flag != L::HasFragments && !(flag == L::HasColorClear && (c.meta & L::HasCompression));
            end += padded ? 128 : 0;
        }
        EXPECT_GE(layout.baseSize + layout.metaSize, end);
        EXPECT_EQ(layout.size, layout.baseSize + layout.metaSize);
    }
}

// A multisampled depth texture is macro-tiled, and a depth view finds its tiling in the chip's table from the codes
// that the resource object's tiling word holds (banks, bank width and height, macro-tile aspect, tile split and pipe
// configuration), as the depth unit does: the level's own entry. The word once held the tile index, whose bits named
// no such tiling.
TEST_F(ResourceLayoutTest, AMultisampledDepthTexturesTilingWordNamesItsTiling) {
    constexpr uint32_t kD32 = ToUnderlying(ddi::DxgiFormat::D32Float);
    for (const sim::AdapterModel* model : {&sim::kAdapterModels[0], &sim::kAdapterModels[2]}) {
        SCOPED_TRACE(model->name);
        const HwlLayoutService& service = Open(*model).Ddi().LayoutService(0);
        HwlResourceLayout layout = TextureLayout(service, kD32, 4, HwlLayoutInput::AnyLayout);
        layout.input.usage = HwlLayoutInput::DepthStencil;
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), HwlStatus::Ok);
        const auto mode = static_cast<addr::TileMode>(layout.levels[0].tileMode);
        ASSERT_TRUE(addr::IsMacroTiled(mode));
        UniquePtr<HwlSurface> surface(HwlResourceSurface::Create(layout));
        ASSERT_NE(surface, nullptr);
        const uint32_t t = HwlResourceSurface::ObjectOf(surface.get())->tilingWord;
        const auto code = [&](uint32_t first, uint32_t count) { return (t >> first) & ((1u << count) - 1); };
        const addr::TileDescriptor descriptor{.banks = 2u << code(0, 2),
                                              .bankWidth = 1u << code(3, 2),
                                              .bankHeight = 1u << code(6, 2),
                                              .macroAspect = 1u << code(9, 2),
                                              .tileSplitBytes = 64u << code(12, 3),
                                              .pipeConfig = code(23, 5) + 1};
        const addr::SurfaceAddressLibrary& library = service.Library();
        const int32_t found = library.FindTileIndexFor(descriptor, mode, addr::TileType::Depth);
        ASSERT_GE(found, 0);
        EXPECT_EQ(static_cast<uint32_t>(found), layout.levels[0].tileIndex);
    }
}

// The first level's tile mode: rows for the row-major layout, one-dimensional textures, elements of three dwords and
// texel pairs (micro tiles for depth), none of them with several samples; the paged mode for the 64 KB layouts, of
// two-dimensional textures only; micro tiles for small one-sample planes unless the description denies them, macro
// tiles otherwise; for volumes the extra-thick mode from 8 slices (not for colour targets), the thick mode from 4.
TEST_F(ResourceLayoutTest, TheFirstLevelsTileModeFollowsTheDimensionLayoutAndUsage) {
    using addr::TileMode;
    constexpr uint32_t kRgb32 = ToUnderlying(ddi::DxgiFormat::R32G32B32Float);
    constexpr uint32_t kD32 = ToUnderlying(ddi::DxgiFormat::D32Float);
    constexpr uint32_t kDeniesMicroTiles = 1u << 4;
    constexpr uint32_t kTarget = HwlLayoutInput::RenderTarget;
    constexpr uint32_t kAny = HwlLayoutInput::AnyLayout;
    constexpr uint32_t kRows = HwlLayoutInput::RowMajor;
    constexpr uint32_t kPaged = HwlLayoutInput::UndefinedSwizzle;
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t dimension;
        uint32_t width, height, depth;
        uint32_t samples;
        uint32_t layoutCode;
        uint32_t usage;
        HwlStatus status;
        TileMode mode;
    };
    const Case cases[] = {
        {"rows", kRgba8, 2, 512, 512, 1, 1, kRows, 0, HwlStatus::Ok, TileMode::LinearAligned},
        {"rows of depth", kD32, 2, 512, 512, 1, 1, kRows, HwlLayoutInput::DepthStencil, HwlStatus::Ok,
         TileMode::Thin1D},
        {"rows of samples", kRgba8, 2, 512, 512, 1, 4, kRows, kTarget, HwlStatus::Unsupported, TileMode::LinearGeneral},
        {"one-dimensional", kRgba8, 1, 512, 1, 1, 1, kAny, 0, HwlStatus::Ok, TileMode::LinearAligned},
        {"three dwords", kRgb32, 2, 512, 512, 1, 1, kAny, 0, HwlStatus::Ok, TileMode::LinearAligned},
        {"paged plane", kRgba8, 2, 512, 512, 1, 1, kPaged, 0, HwlStatus::Ok, TileMode::PagedThin},
        {"paged volume", kRgba8, 3, 64, 64, 8, 1, kPaged, 0, HwlStatus::Unsupported, TileMode::LinearGeneral},
        {"small plane", kRgba8, 2, 256, 256, 1, 1, kAny, 0, HwlStatus::Ok, TileMode::Thin1D},
        {"small plane, micro tiles denied", kRgba8, 2, 256, 256, 1, 1, kAny, kDeniesMicroTiles, HwlStatus::Ok,
         TileMode::Thin2D},
        {"small plane of samples", kRgba8, 2, 256, 256, 1, 4, kAny, kTarget, HwlStatus::Ok, TileMode::Thin2D},
        {"large plane", kRgba8, 2, 512, 512, 1, 1, kAny, 0, HwlStatus::Ok, TileMode::Thin2D},
        {"deep volume", kRgba8, 3, 64, 64, 8, 1, kAny, 0, HwlStatus::Ok, TileMode::ExtraThick2D},
        {"deep target volume", kRgba8, 3, 64, 64, 8, 1, kAny, kTarget, HwlStatus::Ok, TileMode::Thick2D},
        {"volume of four", kRgba8, 3, 64, 64, 4, 1, kAny, 0, HwlStatus::Ok, TileMode::Thick2D},
        {"thin volume", kRgba8, 3, 64, 64, 2, 1, kAny, 0, HwlStatus::Ok, TileMode::Thin2D},
    };
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HwlResourceLayout layout = TextureLayout(service, c.format, c.samples, c.layoutCode);
        HwlLayoutInput& in = layout.input;
        in.dimension = c.dimension;
        in.width = c.width;
        in.height = c.height;
        in.depth = c.depth;
        in.usage = c.usage;
        ASSERT_EQ(HwlComputeResourceLayout(service, layout), c.status);
        if (c.status == HwlStatus::Ok) {
            EXPECT_EQ(static_cast<TileMode>(layout.levels[0].tileMode), c.mode);
        }
    }
}

TEST_F(ResourceLayoutTest, ADescriptionSetsTheDimensionUsageAndTilingOfItsLayout) {
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    using Block = HwlResourceDescription::SurfaceBlock;
    using Flag = HwlResourceDescription::Flag;
    constexpr uint32_t kHwThin2D = 11;
    constexpr uint32_t kHwLinearAligned = 1;
    constexpr uint32_t kHwPagedThin = 24;
    constexpr uint32_t kRenderAndUnordered = HwlLayoutInput::RenderTarget | HwlLayoutInput::UnorderedAccess;
    struct Case {
        const char* what;
        std::optional<Block> block;
        uint32_t format;
        uint32_t flags;
        uint32_t markOne;
        uint32_t markZero;
        uint32_t tileMode;
        HwlStatus status;
        uint32_t dimension;
        uint32_t usage;
        uint32_t layoutCode;
    };
    const Case cases[] = {
        {"compressed target", Block{2, Block::RenderTarget, 3, 1, 1}, FourCc("DXT1"), 0, 0, 0, kHwThin2D, HwlStatus::Ok,
         2, HwlLayoutInput::RenderTarget, HwlLayoutInput::AnyLayout},
        {"flagged plane", Block{2, Block::FlaggedTwoDimensional | Block::UnorderedAccess, 1, 1, 0}, kBgra8, 0, 0, 0,
         kHwThin2D, HwlStatus::Ok, 4, HwlLayoutInput::UnorderedAccess, HwlLayoutInput::AnyLayout},
        {"unformatted line", Block{1, 0, 1, 1, 1}, 0, 0, 0, 0, kHwLinearAligned, HwlStatus::Ok, 0, 0,
         HwlLayoutInput::RowMajor},
        {"depth with stencil", Block{2, Block::DepthStencil, 1, 1, 1}, 74, Flag::KeepsOffsets, 0, 0, kHwThin2D,
         HwlStatus::Ok, 2, HwlLayoutInput::DepthStencil | HwlLayoutInput::ReadableDepth, HwlLayoutInput::AnyLayout},
        {"unknown dimension", Block{7, 0, 1, 1, 1}, kBgra8, 0, 0, 0, kHwThin2D, HwlStatus::Failed, 5, 0,
         HwlLayoutInput::AnyLayout},
        {"no block", std::nullopt, kBgra8, 0, 0, 0, kHwPagedThin, HwlStatus::Ok, 2, kRenderAndUnordered,
         HwlLayoutInput::UndefinedSwizzle},
        {"marked buffer", std::nullopt, kBgra8, Flag::BufferMark, 1, 0, kHwLinearAligned, HwlStatus::Ok, 0,
         kRenderAndUnordered, HwlLayoutInput::RowMajor},
        {"half-marked", std::nullopt, kBgra8, Flag::BufferMark, 1, 1, kHwLinearAligned, HwlStatus::Ok, 2,
         kRenderAndUnordered, HwlLayoutInput::RowMajor},
        {"too many levels", Block{2, 0, 16, 1, 1}, kBgra8, 0, 0, 0, kHwThin2D, HwlStatus::MissingData, 2, 0,
         HwlLayoutInput::AnyLayout},
    };
    // More records than levels: only as many as there are levels are copied.
    const std::vector<HwlGivenLevel> records(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HwlResourceDescription description{.formatCode = c.format,
                                           .width = 256,
                                           .height = 256,
                                           .flags = c.flags,
                                           .bufferMarkOne = c.markOne,
                                           .bufferMarkZero = c.markZero,
                                           .tileMode = c.tileMode,
                                           .surface = c.block ? &*c.block : nullptr};
        if (c.status == HwlStatus::MissingData) {
            description.levels = records;
        }
        HwlResourceLayout layout;
        ASSERT_EQ(HwlBuildResourceLayout(service, description, layout), c.status);
        EXPECT_EQ(layout.input.dimension, c.dimension);
        EXPECT_EQ(layout.input.usage, c.usage);
        EXPECT_EQ(layout.input.layout, c.layoutCode);
        if (c.status == HwlStatus::Ok && c.dimension != 0) {
            const bool linear = layout.tileIndex == HwlResourceLayout::kLinearTileIndex;
            EXPECT_EQ(linear, c.layoutCode == HwlLayoutInput::RowMajor);
        }
    }
    // The compressed target is laid out in blocks of 4 × 4 texels.
    const Block block{2, Block::RenderTarget, 3, 1, 1};
    HwlResourceLayout layout;
    ASSERT_EQ(HwlBuildResourceLayout(
                  service,
                  {.formatCode = FourCc("DXT1"), .width = 256, .height = 256, .tileMode = kHwThin2D, .surface = &block},
                  layout),
              HwlStatus::Ok);
    EXPECT_EQ(layout.levelCount, 3u);
    EXPECT_GE(layout.levels[0].pitch, 64u);
    EXPECT_LT(layout.levels[0].pitch, 256u);
}

// Levels that a description gives: past the first they keep their tile mode, with the given-pitch flag their pitch,
// height and depth (the size following from them), and with the offsets flag their offsets.
TEST_F(ResourceLayoutTest, GivenLevelsKeepTheirTileModePitchAndOffsets) {
    const HwlLayoutService& service = Open().Ddi().LayoutService(0);
    using Block = HwlResourceDescription::SurfaceBlock;
    using Flag = HwlResourceDescription::Flag;
    constexpr uint32_t kHwThin2D = 11;
    constexpr uint32_t kHwLinearAligned = 1;
    const Block block{2, 0, 2, 1, 1};
    auto build = [&](uint32_t flags, std::span<const HwlGivenLevel> levels, HwlResourceLayout& layout) {
        return HwlBuildResourceLayout(service,
                                      {.formatCode = kBgra8,
                                       .width = 256,
                                       .height = 256,
                                       .flags = flags,
                                       .tileMode = kHwThin2D,
                                       .surface = &block,
                                       .levels = levels},
                                      layout);
    };
    HwlResourceLayout computed;
    ASSERT_EQ(build(0, {}, computed), HwlStatus::Ok);
    ASSERT_NE(computed.levels[1].tileMode, ToUnderlying(addr::TileMode::LinearAligned));

    const uint32_t widePitch = computed.levels[0].pitch + 64;
    const HwlGivenLevel given[] = {
        {.offset = 0x100000, .pitch = widePitch, .height = 300, .tileMode = kHwThin2D},
        {.offset = 0x40000, .pitch = 128, .height = 128, .tileMode = kHwLinearAligned},
    };
    HwlResourceLayout kept;
    ASSERT_EQ(build(Flag::GivesPitch | Flag::KeepsOffsets, given, kept), HwlStatus::Ok);
    EXPECT_EQ(kept.levels[1].tileMode, ToUnderlying(addr::TileMode::LinearAligned));
    EXPECT_EQ(kept.levels[0].pitch, widePitch);
    EXPECT_EQ(kept.levels[0].alignedHeight, 300u);
    EXPECT_EQ(kept.levels[0].size, uint64_t{widePitch} * 300 * 4);
    EXPECT_EQ(kept.levels[0].offset, 0x100000u);
    EXPECT_EQ(kept.levels[1].offset, 0x40000u);
    // The base ends after the level that lies last, not after the sum of the sizes.
    EXPECT_GE(kept.baseSize, 0x100000u + kept.levels[0].size);

    // Without the flags the given records change neither pitch nor offsets.
    HwlResourceLayout unflagged;
    ASSERT_EQ(build(0, given, unflagged), HwlStatus::Ok);
    EXPECT_EQ(unflagged.levels[0].pitch, computed.levels[0].pitch);
    EXPECT_EQ(unflagged.levels[0].offset, 0u);

    // A given pitch narrower than the level, or fewer rows, would overlap its rows.
    for (const HwlGivenLevel& small : {HwlGivenLevel{.pitch = 255, .height = 256, .tileMode = kHwThin2D},
                                       HwlGivenLevel{.pitch = 256, .height = 255, .tileMode = kHwThin2D}}) {
        HwlResourceLayout refused;
        EXPECT_EQ(build(Flag::GivesPitch, std::span(&small, 1), refused), HwlStatus::MissingData);
    }
}

}  // namespace
}  // namespace yub
