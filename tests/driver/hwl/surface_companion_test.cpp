/*
 * Checks how the surface layer turns resource descriptions into hardware words, on simulated
 * adapters and, where the address library has an answer of its own, against that answer. Small
 * helpers are checked with tables, and companion objects are built from a description and asked
 * for their usage, compression and sizing words. The layout tests follow one path: a request
 * becomes a library input, the library's tiling becomes a tile word, and the same tiling yields
 * the swizzles. The layout object keeps swizzle counters between calls, so the order of calls
 * matters in the last test.
 */
#include <gtest/gtest.h>

#include <random>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/surface/hwl_surface_layout.h"
#include "driver/hwl/surface/surface_companion.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub {
namespace {

using Desc = HwlSurfaceDesc;

class SurfaceCompanionTest : public test::HwlDeviceTest {
protected:
    // Opens the adapter model, creates a device that must succeed, and returns its hardware part.
    // Tests that go on to a second model take a new reference from here and no longer use the
    // earlier one.
    HwlDevice& Start(const sim::AdapterModel& model) {
        OpenHwl(model);
        return HardwareOf(CreateDevice(kOk));
    }
};

// The description and the dimension of the view are separate arguments, so one resource can be
// asked about as several kinds. The expected last index matches arraySize - 1 for 1D and 2D (12
// layers give 11, 3 give 2), 12 / 6 - 1 = 1 for a cube and 7 - 1 = 6 for a volume, while a buffer
// answers with the 5 it was given.
TEST(SurfaceHelpers, ViewsGetTheirDimensionAndLastSlice) {
    const Desc single{.arraySize = 12};
    const Desc multi{.samples = 4, .arraySize = 3};
    struct Case {
        // Held by reference, so the descriptions have to be locals that outlive the loop, as
        // single and multi do.
        const Desc& resource;
        uint32_t dimension, hardware, last;
    };
    // The two 2D rows differ in their resource: four samples change the hardware code from 13 to
    // 15.
    for (const Case c :
         {Case{single, Desc::OneD, 12, 11}, Case{single, Desc::TwoD, 13, 11}, Case{multi, Desc::TwoD, 15, 2},
          Case{single, Desc::ThreeD, 10, 6}, Case{single, Desc::Cube, 11, 1}, Case{single, Desc::Buffer, 9, 5}}) {
        EXPECT_EQ(HwDimensionOf(c.resource, c.dimension), c.hardware) << c.dimension;
        EXPECT_EQ(LastViewIndex(c.resource, c.dimension, 5, 7), c.last) << c.dimension;
    }
    // Both conditions are needed: kind 3 fails although the depth flag is set, and kind 44 fails
    // without the flag.
    EXPECT_TRUE(IsDepthKind44or19({.flags = Desc::Depth, .depthKind = 44}));
    EXPECT_TRUE(IsDepthKind44or19({.flags = Desc::Depth, .depthKind = 19}));
    EXPECT_FALSE(IsDepthKind44or19({.flags = Desc::Depth, .depthKind = 3}));
    EXPECT_FALSE(IsDepthKind44or19({.depthKind = 44}));
}

TEST(SurfaceHelpers, FormatCodesFollowTheClassAndTheUse) {
    using Use = HwlSurfaceFormatKey::Use;
    struct Case {
        HwlSurfaceFormatKey key;
        uint32_t code;
    };
    // Depth keys differ in their second member, the others in their third. The same class can give
    // different codes by use: 63 gives 56 for a texture and 0 for a target. The fourth member
    // matters too, as it turns texture class 2 from code 5 into 6. A result of 0 is what a key
    // without a code gives, as for texture class 15.
    for (const Case c :
         {Case{{Use::Depth, 2}, 17}, Case{{Use::Depth, 4}, 0}, Case{{Use::Target, 0, 2}, 5},
          Case{{Use::Texture, 0, 2, true}, 6}, Case{{Use::Texture, 0, 2}, 5}, Case{{Use::Target, 0, 13}, 0},
          Case{{Use::Texture, 0, 13, true}, 48}, Case{{Use::Buffer, 0, 7}, 0}, Case{{Use::Buffer, 0, 14}, 34},
          Case{{Use::Texture, 0, 63}, 56}, Case{{Use::Target, 0, 63}, 0}, Case{{Use::Texture, 0, 15}, 0}}) {
        EXPECT_EQ(HwlSurfaceLayout::SurfaceFormatOf(c.key), c.code)
            << ToUnderlying(c.key.use) << " " << c.key.formatClass;
    }
}

TEST_F(SurfaceCompanionTest, UsageAndCompressionFollowTheBindings) {
    // Model 0 is a generation-130 chip and model 5 a family-110 one, so both sides of the
    // chip-dependent usage bit are covered.
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[5]}) {
        HwlDevice& device = Start(model);
        const bool later = device.ChipSettings().IsGen130();
        const HwlSurfaceCompanion target(device, {.flags = Desc::RenderTarget});
        // The two constants share no bits: together they make 0x2AC03FC0, and the later chip adds
        // 0x40000 to give 0x2AC43FC0. The whole word is compared, so a stray extra bit fails as
        // well as a missing one.
        EXPECT_EQ(target.Usage(), 0x2003FC0u | 0x28C00000u | (later ? 0x40000u : 0));
        EXPECT_EQ(target.CompressionBits(), uint32_t{HwlSurfaceCompanion::FastClear});
        EXPECT_TRUE(target.IsShareable());
        // Unordered access alone does not keep its usage bit; with a render target it does.
        const HwlSurfaceCompanion unordered(device, {.flags = Desc::UnorderedAccess});
        EXPECT_EQ(unordered.Usage() & 0x800000u, 0u);
        // The second flag here is Shared. It brings back the 0x800000 bit that unordered access
        // alone lacks, and the same surface then answers false to IsShareable. The object is not
        // const because SwapUsage changes it below.
        HwlSurfaceCompanion shared(device, {.flags = Desc::UnorderedAccess | Desc::Shared});
        EXPECT_EQ(shared.Usage() & 0x800000u, 0x800000u);
        EXPECT_FALSE(shared.IsShareable());
        // Several samples, or a format that cannot take it, lose the fast clear.
        EXPECT_EQ(HwlSurfaceCompanion(device, {.flags = Desc::RenderTarget, .samples = 4}).CompressionBits(), 0u);
        // The description carries the boundary value itself, so this also pins that the first
        // value of the range already counts as uncompressible.
        EXPECT_EQ(HwlSurfaceCompanion(
                      device, {.flags = Desc::RenderTarget, .formatTableValue = Desc::kFirstUncompressibleValue})
                      .CompressionBits(),
                  0u);
        // Quality and sample count are given different values so that the two logs can be told
        // apart: quality 16 gives a samples log of 4, and 8 samples give a fragments log of 3. The
        // logs are read only after InitSampleLayout.
        HwlSurfaceCompanion depth(device, {.flags = Desc::Depth, .samples = 8, .quality = 16});
        depth.InitSampleLayout();
        EXPECT_EQ(depth.SamplesLog2(), 4u);
        EXPECT_EQ(depth.FragmentsLog2(), 3u);
        // The depth companion takes over the usage word of the shared one, and with it the
        // 0x800000 bit checked above.
        shared.SwapUsage(depth);
        EXPECT_EQ(depth.Usage() & 0x800000u, 0x800000u);
    }
}

// A flags word of 128 or more hands the filter-quality setting to the device; a lower one leaves the device as it was.
TEST_F(SurfaceCompanionTest, HighFlagsSetTheDevicesMetadataOption) {
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    const uint32_t quality = device.ChipSettings().textureFilterQuality;
    // With a quality of 0 the checks below could not tell a written option from an untouched one.
    ASSERT_NE(quality, 0u);
    EXPECT_EQ(device.MetadataOption(), 0u);
    // These two flags together still make a word below 128, so the option must stay at 0.
    HwlSurfaceCompanion(device, {.flags = Desc::RenderTarget | Desc::Depth}).InitSampleLayout();
    EXPECT_EQ(device.MetadataOption(), 0u);
    HwlSurfaceCompanion(device, {.flags = Desc::UnorderedAccess}).InitSampleLayout();
    EXPECT_EQ(device.MetadataOption(), quality);
    // Cleared by hand, since otherwise the next check would pass on the value left by the
    // unordered-access surface.
    device.SetMetadataOption(0);
    // 1 << 7 is exactly 128, the lowest flags word that has the effect.
    HwlSurfaceCompanion(device, {.flags = 1u << 7}).InitSampleLayout();
    EXPECT_EQ(device.MetadataOption(), quality);
}

// Only a depth surface of a packed depth-stencil format takes the packed sizing words.
TEST_F(SurfaceCompanionTest, PackedDepthFormatsTakeTheirOwnSizing) {
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    using Sizing = HwlSurfaceCompanion::Sizing;
    struct Case {
        uint32_t flags, depthKind;
        Sizing sizing;
    };
    // Kinds 44 and 19 share one set of words. The last two rows each break one condition, the kind
    // or the depth flag, and must give a default Sizing.
    for (const Case& c : {Case{Desc::Depth, 44, {2, 1, 40, 62}}, Case{Desc::Depth, 19, {2, 1, 40, 62}},
                          Case{Desc::Depth, 3, {}}, Case{Desc::RenderTarget, 44, {}}}) {
        EXPECT_EQ(HwlSurfaceCompanion(device, {.flags = c.flags, .depthKind = c.depthKind}).SizingWords(), c.sizing)
            << c.flags << " " << c.depthKind;
    }
}

TEST_F(SurfaceCompanionTest, MetadataNeedsALaterChipAndAMetadataTileMode) {
    HwlDevice& later = Start(sim::kAdapterModels[0]);
    // The refusals below must come from the request and not from the chip, so the generation is
    // settled first.
    ASSERT_TRUE(later.ChipSettings().IsGen130());
    const Desc colour{.flags = Desc::MetadataRequested, .extraFlags = Desc::kReadableMetadata};
    // Modes 4 and 17 are accepted and their outer neighbours 3 and 18 are refused, which pins both
    // ends of the accepted modes.
    EXPECT_TRUE(MetadataAllowed(later, colour, 4));
    EXPECT_TRUE(MetadataAllowed(later, colour, 17));
    EXPECT_FALSE(MetadataAllowed(later, colour, 3));
    EXPECT_FALSE(MetadataAllowed(later, colour, 18));
    EXPECT_FALSE(MetadataAllowed(later, {.flags = Desc::MetadataRequested, .mipLevels = 2}, 4));
    // The readable-metadata flag is not enough by itself: without MetadataRequested the answer is
    // no.
    EXPECT_FALSE(MetadataAllowed(later, {.flags = 0, .extraFlags = Desc::kReadableMetadata}, 4));
    // A depth surface passes without the readable-metadata flag that the colour description
    // carries. The next check changes only its dimension, so the refusal there is due to the
    // volume.
    const Desc depth{.flags = Desc::MetadataRequested | Desc::Depth, .depthKind = 3};
    EXPECT_TRUE(MetadataAllowed(later, depth, 8));
    EXPECT_FALSE(MetadataAllowed(later, {.flags = depth.flags, .dimension = Desc::ThreeD, .depthKind = 3}, 8));
    HwlDevice& older = Start(sim::kAdapterModels[2]);
    // The request is the one accepted in mode 4 above, so only the chip can cause this refusal.
    EXPECT_FALSE(MetadataAllowed(older, colour, 4));
}

TEST_F(SurfaceCompanionTest, TileWordsRoundTripOnEveryChip) {
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[5]}) {
        HwlDevice& device = Start(model);
        // Casting to a reference throws if the device's address client is of another type, so a
        // wrong client fails the test here and is never used.
        const auto& layout = dynamic_cast<const HwlSurfaceLayout&>(*device.AddressClient());
        // A fixed seed gives every run and both chips the same sequence, so a failing word can be
        // reproduced.
        std::mt19937 random(7);
        for (int i = 0; i < 1000; ++i) {
            // The family-110 form has no place for bit 22.
            const uint32_t word = random() & (device.ChipSettings().IsGen110() ? ~0xF0400000u : ~0xF0000000u);
            EXPECT_EQ(layout.UnpackTileWord(layout.PackTileWord(word)), word) << std::hex << word;
        }
        if (!device.ChipSettings().IsGen110()) {
            // In this form the packed word swaps two neighbouring fields: the four bits from bit
            // 16 move up to bit 24, and the eight bits from bit 20 move down to bit 16. A round
            // trip alone would not notice a wrong position, so the places are checked directly.
            EXPECT_EQ(layout.PackTileWord(0x000F0000), 0x0F000000u);
            EXPECT_EQ(layout.PackTileWord(0x0FF00000), 0x00FF0000u);
        }
        // The caller's top four bits are set beforehand to show that filling in the tiling
        // information keeps them. Index 8 is accepted and index 40 is refused with a false result.
        uint32_t word = 0xF0000000;
        ASSERT_TRUE(layout.ComputeTileInfoWord(8, -1, word)) << model.name;
        EXPECT_EQ(word >> 28, 0xFu);
        EXPECT_FALSE(layout.ComputeTileInfoWord(40, -1, word));
    }
}

TEST_F(SurfaceCompanionTest, NewResourcesTakeTheTileModeOfTheirShapeAndHints) {
    using R = HwlTileModeRequest;
    struct Case {
        const char* name;
        R request;
        // The expected modes on the three adapters, in the order of the models array below.
        uint32_t later, older, volumeTargets;
    };
    const Desc texture{.dimension = Desc::TwoD};
    const Desc multisampled{.dimension = Desc::TwoD, .samples = 4};
    const Desc depth{.flags = Desc::Depth, .dimension = Desc::TwoD};
    const Desc volume{.dimension = Desc::ThreeD};
    // Differs from the plain volume only in the render-target flag, which is what makes the third
    // column of the last case differ.
    const Desc volumeTarget{.flags = Desc::RenderTarget, .dimension = Desc::ThreeD};
    // Several rows come in pairs that isolate one rule. The 2D hint gives mode 1 at 64 by 64 but
    // mode 4 at 4096 wide or when treated as large. Four samples give mode 4 without any hint, yet
    // a primary with four samples gets mode 1 when primaries are linear. Extra thick gives mode 16
    // at depth 8, while at depth 4 the thick 2D hint decides and gives 7. A thin-only format skips
    // its thick hint and takes the thin one, mode 2.
    const Case cases[] = {
        {"2D, no hints", {.surface = texture, .width = 64, .height = 64, .bitsPerElement = 32}, 1, 1, 1},
        {"2D, thin 1D hint", {.surface = texture, .hints = R::kHintThin1D, .bitsPerElement = 32}, 2, 2, 2},
        {"2D, 2D hint but small", {.surface = texture, .hints = R::kHintThin2D, .width = 64, .height = 64}, 1, 1, 1},
        {"2D, 2D hint and wide", {.surface = texture, .hints = R::kHintThin2D, .width = 4096, .height = 64}, 4, 4, 4},
        {"2D, 2D hint, treated as large",
         {.surface = texture, .hints = R::kHintThin2D, .callerFlags = R::kTreatAsLarge},
         4,
         4,
         4},
        {"multisampled", {.surface = multisampled, .width = 16, .height = 16}, 4, 4, 4},
        {"depth", {.surface = depth, .width = 16, .height = 16}, 2, 2, 2},
        {"1D drops its hints", {.surface = {.dimension = Desc::OneD}, .hints = R::kHintThin1D}, 1, 1, 1},
        {"buffer", {.surface = {.dimension = Desc::Buffer}, .hints = R::kHintThin2D}, 0, 0, 0},
        {"paged", {.surface = texture, .paged = true}, 19, 4, 19},
        {"primary on a linear-primary adapter",
         {.surface = {.flags = Desc::Primary, .dimension = Desc::TwoD, .samples = 4}, .linearPrimaries = true},
         1,
         1,
         1},
        {"volume, extra thick",
         {.surface = volume, .hints = R::kHintExtraThick | R::kHintThin2D, .depth = 8, .bitsPerElement = 32},
         16,
         16,
         16},
        {"volume, extra thick but shallow",
         {.surface = volume, .hints = R::kHintExtraThick | R::kHintThick2D, .depth = 4, .bitsPerElement = 32},
         7,
         7,
         7},
        {"volume of a thin-only format",
         {.surface = volume,
          .hints = R::kHintThick1D | R::kHintThin1D,
          .depth = 8,
          .formatIndex = 68,
          .bitsPerElement = 32},
         2,
         2,
         2},
        {"volume of 96-bit elements",
         {.surface = volume, .hints = R::kHintThick1D, .depth = 8, .bitsPerElement = 96},
         1,
         1,
         1},
        {"volume target",
         {.surface = volumeTarget, .hints = R::kHintExtraThick | R::kHintThin2D, .depth = 8, .bitsPerElement = 32},
         16,
         16,
         4},
    };
    const sim::AdapterModel models[] = {sim::kAdapterModels[0], sim::kAdapterModels[5], sim::kAdapterModels[3]};
    // The index picks both the adapter and the column of expected values. The two assertions tie
    // them together: only the third adapter has thin-tile volume targets, and only the second is
    // of family 110.
    for (uint32_t m = 0; m < 3; ++m) {
        HwlDevice& device = Start(models[m]);
        const auto& layout = dynamic_cast<const HwlSurfaceLayout&>(*device.AddressClient());
        ASSERT_EQ(device.ChipSettings().thinTileVolumeTargets, m == 2);
        ASSERT_EQ(device.ChipSettings().IsGen110(), m == 1);
        for (const Case& c : cases) {
            // Two rows depend on the adapter: a paged texture gets 4 in place of 19 on the older
            // chip, and a volume target gets 4 in place of 16 on the third.
            const uint32_t expected = m == 0 ? c.later : m == 1 ? c.older : c.volumeTargets;
            EXPECT_EQ(layout.ChooseTileMode(c.request), expected) << c.name << " on " << models[m].name;
        }
    }
}

TEST_F(SurfaceCompanionTest, LayoutInputsCarryTheSurfaceFlagsAndPlaneSizes) {
    using addr::SurfaceFlag;
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    const auto& layout = dynamic_cast<const HwlSurfaceLayout&>(*device.AddressClient());
    // Kind 44 is a packed depth-stencil kind, so the same description serves for both planes:
    // plane 0 is the depth and plane 1 the stencil.
    const HwlLayoutRequest packed{.surface = {.flags = Desc::Depth, .depthKind = 44},
                                  .bitsPerElement = 32,
                                  .tileMode = 4,
                                  .width = 64,
                                  .height = 32};
    addr::LayoutInput input = layout.FillLayoutInput(packed, false);
    EXPECT_TRUE(input.flags.Has(SurfaceFlag::Depth));
    EXPECT_FALSE(input.flags.Has(SurfaceFlag::NoStencil));
    EXPECT_EQ(input.tiling.mode, addr::TileMode::Thin2D);
    HwlLayoutRequest stencil = packed;
    stencil.plane = 1;
    input = layout.FillLayoutInput(stencil, false);
    // The stencil plane carries the stencil flag in place of the depth flag, although the
    // description still says depth.
    EXPECT_TRUE(input.flags.Has(SurfaceFlag::Stencil));
    EXPECT_FALSE(input.flags.Has(SurfaceFlag::Depth));
    // Kind 3 has no stencil plane, which the library is told through a flag of its own. Whether
    // the depth is marked as compressed follows the chip's setting.
    input = layout.FillLayoutInput({.surface = {.flags = Desc::Depth, .depthKind = 3}}, false);
    EXPECT_TRUE(input.flags.Has(SurfaceFlag::Depth) && input.flags.Has(SurfaceFlag::NoStencil));
    EXPECT_EQ(input.flags.Has(SurfaceFlag::CompressedDepth), device.ChipSettings().depthMetadata);

    // Format 104 has a second plane of half the size both ways, so 64 by 32 becomes 32 by 16 for
    // plane 1. The other members are set so that one request raises many surface flags at once.
    const HwlLayoutRequest planar{.surface = {.flags = Desc::Primary, .dimension = Desc::ThreeD, .mipLevels = 3},
                                  .formatIndex = 104,
                                  .width = 64,
                                  .height = 32,
                                  .plane = 1,
                                  .display = true,
                                  .stereoWord = 2};
    input = layout.FillLayoutInput(planar, true);
    EXPECT_EQ(input.width, 32u);
    EXPECT_EQ(input.height, 16u);
    for (const SurfaceFlag flag : {SurfaceFlag::Color, SurfaceFlag::Volume, SurfaceFlag::PadToPowerOfTwo,
                                   SurfaceFlag::Display, SurfaceFlag::Stereo, SurfaceFlag::TextureCompatible}) {
        EXPECT_TRUE(input.flags.Has(flag)) << ToUnderlying(flag);
    }
    HwlLayoutRequest quartered = planar;
    // Format 110 divides only the width of its second plane: 64 becomes 16 and the height stays
    // 32.
    quartered.formatIndex = 110;
    EXPECT_EQ(layout.FillLayoutInput(quartered, false).width, 16u);
    EXPECT_EQ(layout.FillLayoutInput(quartered, false).height, 32u);
    EXPECT_TRUE(layout.FillLayoutInput({.surface = {.dimension = Desc::Cube}}, false).flags.Has(SurfaceFlag::Cube));
}

TEST_F(SurfaceCompanionTest, TileWordsComeFromTheLibrarysTilingOfEachPlane) {
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    const auto& layout = dynamic_cast<const HwlSurfaceLayout&>(*device.AddressClient());
    ASSERT_NE(layout.Library(), nullptr);
    const HwlLayoutRequest colour{.bitsPerElement = 32, .tileMode = 4, .width = 256, .height = 256};
    addr::LayoutOutput output;
    // The expected word is built by hand in two steps, the library's layout and then the word of
    // the tile and macro mode indices it returns. ComputeTileWord has to reach the same result in
    // one call.
    ASSERT_EQ(layout.Library()->ComputeSurfaceLayout(layout.FillLayoutInput(colour, false), output), addr::Status::Ok);
    uint32_t expected = 0xA0000000;
    ASSERT_TRUE(layout.ComputeTileInfoWord(output.tiling.tileIndex, output.tiling.macroModeIndex, expected));

    // Starts from the same top bits as the expected word, so the comparison also shows that they
    // survive.
    uint32_t word = 0xA0000000;
    EXPECT_EQ(layout.ComputeTileWord(device, colour, 1, word), 0u);
    EXPECT_EQ(word, expected);
    // Guards against both paths agreeing on a word without any tiling information.
    EXPECT_NE(word & 0x0FFFFFFF, 0u);

    // The stencil plane of a packed depth surface gives only the second tile-split field.
    const HwlLayoutRequest packed{.surface = {.flags = Desc::Depth, .depthKind = 44},
                                  .bitsPerElement = 32,
                                  .tileMode = 4,
                                  .width = 256,
                                  .height = 256};
    HwlLayoutRequest stencil = packed;
    stencil.plane = 1;
    // Each plane is first computed alone, the stencil with its 8-bit elements, to give the
    // reference for the combined call.
    stencil.bitsPerElement = 8;
    uint32_t depthWord = 0, stencilWord = 0;
    ASSERT_EQ(layout.ComputeTileWord(device, packed, 1, depthWord), 0u);
    ASSERT_EQ(layout.ComputeTileWord(device, stencil, 1, stencilWord), 0u);
    uint32_t both = 0;
    HwlLayoutRequest planes = packed;
    // With two planes the call starts from the depth request and works out the stencil plane
    // itself. Bits 16 to 19 of the result come from bits 12 to 15 of the stencil word, and all the
    // other bits from the depth word.
    EXPECT_EQ(layout.ComputeTileWord(device, planes, 2, both), 0u);
    EXPECT_EQ(both & ~0xF0000u, depthWord & ~0xF0000u);
    EXPECT_EQ(both >> 16 & 15, stencilWord >> 12 & 15);

    // A plane the library refuses (a thick mode of several samples) leaves the word alone.
    uint32_t refused = 0x12345;
    const HwlLayoutRequest thick{
        .surface = {.samples = 4}, .bitsPerElement = 32, .tileMode = 7, .width = 64, .height = 64};
    // The result is 0 when the planes are accepted and 1 here, where the single plane is refused.
    EXPECT_EQ(layout.ComputeTileWord(device, thick, 1, refused), 1u);
    EXPECT_EQ(refused, 0x12345u);
}

TEST_F(SurfaceCompanionTest, SurfacesTakeSwizzlesOfTheirKindAndSlicesTurnThem) {
    HwlDevice& device = Start(sim::kAdapterModels[0]);
    // Not const, unlike in the other tests, because handing out a swizzle moves the counters of
    // the layout.
    auto& layout = dynamic_cast<HwlSurfaceLayout&>(*device.AddressClient());
    ASSERT_NE(layout.Library(), nullptr);
    const HwlLayoutRequest colour{.bitsPerElement = 32, .tileMode = 4, .width = 256, .height = 256};
    addr::LayoutOutput output;
    ASSERT_EQ(layout.Library()->ComputeSurfaceLayout(layout.FillLayoutInput(colour, false), output), addr::Status::Ok);
    const HwlSwizzleRequest target{
        .surface = {.flags = Desc::RenderTarget}, .tileMode = 4, .formatCode = 25, .tiling = output.tiling};
    // The library's own base swizzle for an index, used below as the reference for what the layout
    // hands out.
    auto baseOf = [&](uint32_t index) {
        addr::SwizzleOutput swizzle;
        EXPECT_EQ(layout.Library()->ComputeBaseSwizzle({.tiling = output.tiling, .surfaceIndex = index}, swizzle),
                  addr::Status::Ok);
        return swizzle.swizzle;
    };

    // Each render target takes the next index of its counter; a reset starts them again.
    ASSERT_EQ(device.ChipSettings().swizzleMask, 7u);
    // Two separate statements, because each call moves the counter and the order decides which
    // swizzle is first.
    const uint32_t first = layout.ComputeSurfaceSwizzle(target);
    const uint32_t second = layout.ComputeSurfaceSwizzle(target);
    EXPECT_EQ(first, baseOf(0));
    EXPECT_EQ(second, baseOf(1));
    EXPECT_NE(first, second);
    layout.Reset();
    EXPECT_EQ(layout.ComputeSurfaceSwizzle(target), first);
    // An image takes the index it is given; a linear or non-macro mode none.
    HwlSwizzleRequest image = target;
    image.surface.flags = 0;
    // With the flags cleared the surface is no render target, so the index 3 given here counts and
    // the counter stays where it is.
    image.index = 3;
    EXPECT_EQ(layout.ComputeSurfaceSwizzle(image), baseOf(3));
    // Depth-like formats count apart from render targets.
    HwlSwizzleRequest depth = target;
    depth.formatCode = 14;
    // One target has been counted since the reset, yet this one starts at index 0, so its counter
    // is a separate one.
    EXPECT_EQ(layout.ComputeSurfaceSwizzle(depth), baseOf(0));
    HwlSwizzleRequest thin1D = target;
    thin1D.tileMode = 2;
    EXPECT_EQ(layout.ComputeSurfaceSwizzle(thin1D), 0u);

    // A later slice turns the base swizzle as the library does, also from the resource's tile word.
    HwlSwizzleRequest slice = target;
    slice.slice = 1;
    // The slice request is turned from this base and does not take a new index from the counter.
    slice.baseSwizzle = second;
    addr::SwizzleOutput turned;
    ASSERT_EQ(
        layout.Library()->ComputeSliceSwizzle({.tiling = output.tiling, .baseSwizzle = second, .slice = 1}, turned),
        addr::Status::Ok);
    EXPECT_EQ(layout.ComputeSurfaceSwizzle(slice), turned.swizzle);
    uint32_t tileWord = 0;
    ASSERT_EQ(layout.ComputeTileWord(device, colour, 1, tileWord), 0u);
    // Here the tiling is read back from the tile word alone, without the library's layout output,
    // and must lead to the same turn.
    EXPECT_EQ(layout.ComputeSliceTileWord(tileWord, 4, second, 1), turned.swizzle);
    EXPECT_EQ(layout.ComputeSliceTileWord(tileWord, 1, second, 1), 0u) << "linear surfaces are not swizzled";

    // A creation flag of the device leaves surfaces of several samples unswizzled.
    HwlSwizzleRequest multisample = target;
    multisample.surface.samples = 4;
    // A swizzle of 0 would make the unswizzled result below look the same as a swizzled one.
    ASSERT_NE(second, 0u);
    // This is index 1, the second since the reset. The image, depth-like, thin and slice requests
    // in between have therefore not moved the render-target counter.
    EXPECT_EQ(layout.ComputeSurfaceSwizzle(multisample), second);
    HwlDevice& flagged = HardwareOf(CreateDevice(kOk, ddi::kInterfaceVersion12, 1u << 5));
    auto& flaggedLayout = dynamic_cast<HwlSurfaceLayout&>(*flagged.AddressClient());
    // The new device has counters of its own and starts at index 0. The refused multisampled
    // surface takes no index either, as the next target still gets the second swizzle.
    EXPECT_EQ(flaggedLayout.ComputeSurfaceSwizzle(target), first);
    EXPECT_EQ(flaggedLayout.ComputeSurfaceSwizzle(multisample), 0u);
    EXPECT_EQ(flaggedLayout.ComputeSurfaceSwizzle(target), second);
}

}  // namespace
}  // namespace yub
