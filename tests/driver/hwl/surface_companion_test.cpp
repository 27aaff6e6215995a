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
    HwlDevice& Start(const sim::AdapterModel& model) {
        OpenHwl(model);
        return HardwareOf(CreateDevice(kOk));
    }
};

TEST(SurfaceHelpers, ViewsGetTheirDimensionAndLastSlice) {
    const Desc single{.arraySize = 12};
    const Desc multi{.samples = 4, .arraySize = 3};
    struct Case {
        const Desc& resource;
        uint32_t dimension, hardware, last;
    };
    for (const Case c :
         {Case{single, Desc::OneD, 12, 11}, Case{single, Desc::TwoD, 13, 11}, Case{multi, Desc::TwoD, 15, 2},
          Case{single, Desc::ThreeD, 10, 6}, Case{single, Desc::Cube, 11, 1}, Case{single, Desc::Buffer, 9, 5}}) {
        EXPECT_EQ(HwDimensionOf(c.resource, c.dimension), c.hardware) << c.dimension;
        EXPECT_EQ(LastViewIndex(c.resource, c.dimension, 5, 7), c.last) << c.dimension;
    }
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
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[5]}) {
        HwlDevice& device = Start(model);
        const bool later = device.ChipSettings().IsGen130();
        const HwlSurfaceCompanion target(device, {.flags = Desc::RenderTarget});
        EXPECT_EQ(target.Usage(), 0x2003FC0u | 0x28C00000u | (later ? 0x40000u : 0));
        EXPECT_EQ(target.CompressionBits(), uint32_t{HwlSurfaceCompanion::FastClear});
        EXPECT_TRUE(target.IsShareable());
        // Unordered access alone does not keep its usage bit; with a render target it does.
        const HwlSurfaceCompanion unordered(device, {.flags = Desc::UnorderedAccess});
        EXPECT_EQ(unordered.Usage() & 0x800000u, 0u);
        HwlSurfaceCompanion shared(device, {.flags = Desc::UnorderedAccess | Desc::Shared});
        EXPECT_EQ(shared.Usage() & 0x800000u, 0x800000u);
        EXPECT_FALSE(shared.IsShareable());
        // Several samples, or a format that cannot take it, lose the fast clear.
        EXPECT_EQ(HwlSurfaceCompanion(device, {.flags = Desc::RenderTarget, .samples = 4}).CompressionBits(), 0u);
        EXPECT_EQ(HwlSurfaceCompanion(device, {.flags = Desc::RenderTarget, .formatTableValue = 128}).CompressionBits(),
                  0u);
        HwlSurfaceCompanion depth(device, {.flags = Desc::Depth, .samples = 8, .quality = 16});
        depth.InitSampleLayout();
        EXPECT_EQ(depth.SamplesLog2(), 4u);
        EXPECT_EQ(depth.FragmentsLog2(), 3u);
        shared.SwapUsage(depth);
        EXPECT_EQ(depth.Usage() & 0x800000u, 0x800000u);
    }
}

TEST_F(SurfaceCompanionTest, MetadataNeedsALaterChipAndAMetadataTileMode) {
    HwlDevice& later = Start(sim::kAdapterModels[0]);
    ASSERT_TRUE(later.ChipSettings().IsGen130());
    const Desc colour{.flags = Desc::MetadataRequested, .extraFlags = Desc::kReadableMetadata};
    EXPECT_TRUE(MetadataAllowed(later, colour, 4));
    EXPECT_TRUE(MetadataAllowed(later, colour, 17));
    EXPECT_FALSE(MetadataAllowed(later, colour, 3));
    EXPECT_FALSE(MetadataAllowed(later, colour, 18));
    EXPECT_FALSE(MetadataAllowed(later, {.flags = Desc::MetadataRequested, .mipLevels = 2}, 4));
    EXPECT_FALSE(MetadataAllowed(later, {.flags = 0, .extraFlags = Desc::kReadableMetadata}, 4));
    const Desc depth{.flags = Desc::MetadataRequested | Desc::Depth, .depthKind = 3};
    EXPECT_TRUE(MetadataAllowed(later, depth, 8));
    EXPECT_FALSE(MetadataAllowed(later, {.flags = depth.flags, .dimension = Desc::ThreeD, .depthKind = 3}, 8));
    HwlDevice& older = Start(sim::kAdapterModels[2]);
    EXPECT_FALSE(MetadataAllowed(older, colour, 4));
}

TEST_F(SurfaceCompanionTest, TileWordsRoundTripOnEveryChip) {
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[5]}) {
        HwlDevice& device = Start(model);
        const auto& layout = dynamic_cast<const HwlSurfaceLayout&>(*device.AddressClient());
        std::mt19937 random(7);
        for (int i = 0; i < 1000; ++i) {
            // The family-110 form has no place for bit 22.
            const uint32_t word = random() & (device.ChipSettings().IsGen110() ? ~0xF0400000u : ~0xF0000000u);
            EXPECT_EQ(layout.UnpackTileWord(layout.PackTileWord(word)), word) << std::hex << word;
        }
        if (!device.ChipSettings().IsGen110()) {
            EXPECT_EQ(layout.PackTileWord(0x000F0000), 0x0F000000u);
            EXPECT_EQ(layout.PackTileWord(0x0FF00000), 0x00FF0000u);
        }
        uint32_t word = 0xF0000000;
        ASSERT_TRUE(layout.ComputeTileInfoWord(8, -1, word)) << model.name;
        EXPECT_EQ(word >> 28, 0xFu);
        EXPECT_FALSE(layout.ComputeTileInfoWord(40, -1, word));
    }
}

}  // namespace
}  // namespace yub
