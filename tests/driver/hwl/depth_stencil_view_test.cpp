/*
 * Builds depth-stencil views over a two-level depth resource and compares the register words they
 * compute with values worked out by hand. Build fills a view's words from three inputs: the
 * resource, the view description and the chip words. Bind then records them as context register
 * writes, and the fixture's Run submits and waits, after which the registers can be read back. A
 * separate test needs no device and checks how the chip words follow from the settings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/view/hwl_depth_stencil_view.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Depth-stencil views built over depth resources, their register images read back on the command processor.
namespace yub {
namespace {

using ddi::DxgiFormat;
using View = HwlDepthStencilView;

// The view's register constants are offsets within the context registers, while Register is asked
// for the full number, so the base is added here.
constexpr uint32_t Ctx(uint32_t reg) {
    return packets::kContextRegBase + reg;
}

class DepthStencilViewTest : public test::HwlViewMemoryTest {
protected:
    void SetUp() override {
        OpenHwl();
        device_ = &HardwareOf(CreateDevice(kOk));
        memory_ = Allocate(1 << 22);
        metadata_ = Allocate(1 << 16);
        // The two levels and their stencil planes share the 4 MiB allocation: depth at 0 and
        // 0x200000, stencil 0x100000 above each. The swizzles differ, so a base address shows
        // which level it was taken from.
        levels_ = {{.offset = 0, .width = 640, .height = 480, .tileSwizzle = 3},
                   {.offset = 0x200000, .width = 320, .height = 240, .tileSwizzle = 5}};
    }
    HwlDepthViewResource Depth(uint32_t planes = 2) const {
        return {.memory = memory_.get(),
                .levels = levels_,
                .planes = planes,
                .stencilOffset = 0x100000,
                .stencilSwizzle = 1,
                .samples = 4,
                .depthFormatCode = 3,
                .stencilFormatCode = 1,
                .sampleCountCode = 2,
                .sampleFormatBits = 24,
                .pixelFormatWord = 1 << 2,
                .tileModeWord = 0x5 | 0x11 << 4 | 2 << 9 | 1 << 11 | 3 << 13 | 2 << 15 | 6 << 17 | 4 << 20,
                // The stencil plane's own tiling: another split and index than the depth's.
                .stencilTileModeWord = 0x5 | 0x11 << 4 | 2 << 9 | 1 << 11 | 3 << 13 | 2 << 15 | 2 << 17 | 5 << 20,
                .extentLow = 640,
                .extentHigh = 480};
    }
    // Register writes are merely recorded until the flush, so a test calls this before it reads a
    // register back. It also fails the test on a fault of the simulated kernel driver.
    void Run() {
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    }
    uint64_t Base() const { return memory_->GetGpuAddress(); }

    std::vector<HwlViewLevel> levels_;
};

TEST_F(DepthStencilViewTest, ImagesDecodeToTheViewThatWasAsked) {
    const HwlDepthChipWords chip{.depthTargetOption = 1,
                                 .sampleControlOption = 1,
                                 .configMode = HwlDepthChipWords::kScaledDepthBias,
                                 .configDepthBits = 16};
    View view(*device_, Depth(),
              {.format = DxgiFormat::D32FloatS8X24Uint,
               .mipLevel = 1,
               .firstSlice = 2,
               .sliceCount = 3,
               .readOnly = HwlDepthViewDesc::kReadOnlyStencil},
              chip);
    ASSERT_EQ(view.Build(), kOk);
    // Sizes are counted in blocks of 8 by 8 pixels, less one: 320 * 240 / 64 - 1 = 1199 here, then
    // 39 and 29 in the next word.
    EXPECT_EQ(view.depthSlice, 320u * 240 / 64 - 1);
    EXPECT_EQ(view.depthSize, (320u / 8 - 1) | (240u / 8 - 1) << 11);
    // The last slice is stored, not the count: 2 + 3 - 1 = 4.
    EXPECT_EQ(view.depthView, 2u | 4u << 13 | 2u << 24);
    // Base registers hold the address in units of 256 bytes with the tile swizzle in the low bits.
    // The depth takes swizzle 5 from level 1. The stencil adds stencilOffset to the level's
    // offset, 0x200000 + 0x100000, and takes the resource's own swizzle 1.
    const uint32_t depthBase = static_cast<uint32_t>((Base() + 0x200000) >> 8) | 5;
    const uint32_t stencilBase = static_cast<uint32_t>((Base() + 0x300000) >> 8) | 1;
    EXPECT_EQ(view.depthReadBase, depthBase);
    EXPECT_EQ(view.depthWriteBase, depthBase);
    EXPECT_EQ(view.stencilReadBase, stencilBase);
    EXPECT_EQ(view.stencilWriteBase, stencilBase);
    // Format, samples, the option bit and the tile fields, the stencil plane's of its own; no metadata, so the
    // stencil's disable bit.
    EXPECT_EQ(view.zInfo, 3u | 2u << 2 | 6u << 13 | 4u << 20 | 1u << 28);
    EXPECT_EQ(view.stencilInfo, 1u | 2u << 13 | 5u << 20 | 1u << 29);
    // The lower fields of the tile mode word move up by four bits: 0x5 from bit 0 to 4, 0x11 from
    // bit 4 to 8, and so on up to the 2 that goes from bit 15 to 19.
    EXPECT_EQ(view.depthInfo, 5u << 4 | 0x11u << 8 | 2u << 13 | 1u << 15 | 3u << 17 | 2u << 19);
    EXPECT_EQ(view.thirdControl, 1u << 5 | 1u << 6);
    EXPECT_EQ(view.firstControl, 1u << 8 | 1u << 7);
    // A 32-bit float stores 23 mantissa bits, hence -23. The fixed-point formats further down give
    // their full widths, -24 and -16.
    EXPECT_EQ(view.PolyOffsetBits(), -23);
    EXPECT_EQ(view.polyOffsetFormat >> 8, 1u);
    // These are the extents of the resource, not the 320 by 240 of the level in view.
    EXPECT_EQ(view.extents, 480u << 16 | 640);
    EXPECT_FLOAT_EQ(view.depthBiasScale, -0.4f * 16);

    // One plane: the stencil shares the depth's address.
    View single(*device_, Depth(1), {.format = DxgiFormat::D24UnormS8Uint}, {});
    ASSERT_EQ(single.Build(), kOk);
    EXPECT_EQ(single.stencilReadBase, static_cast<uint32_t>(Base() >> 8) | 1);
    EXPECT_EQ(single.PolyOffsetBits(), -24);
    EXPECT_EQ(single.depthBiasScale, 0.0f);
    EXPECT_EQ(single.zInfo >> 28 & 1, 0u);

    View sixteen(*device_, Depth(), {.format = DxgiFormat::D16Unorm}, {});
    ASSERT_EQ(sixteen.Build(), kOk);
    EXPECT_EQ(sixteen.PolyOffsetBits(), -16);

    // Two levels allow the indices 0 and 1, so 2 is refused when the view is built.
    View beyond(*device_, Depth(), {.format = DxgiFormat::D16Unorm, .mipLevel = 2}, {});
    EXPECT_EQ(beyond.Build(), kInvalidArg);
}

TEST_F(DepthStencilViewTest, MetadataAndTilingByIndexChangeTheInfoWords) {
    HwlDepthViewResource resource = Depth();
    resource.metadata = metadata_.get();
    // The 5 at bit 9 has no effect on the first view; it reaches bit 23 of zInfo once
    // metadataLayoutKind is 1.
    resource.metadataFlags = HwlDepthViewResource::kDepthCompressed | 5u << 9;
    resource.tileSplit = 2;
    resource.stencilTileSplit = 3;
    const HwlDepthChipWords later{.tilingByIndex = true, .metadataInfoField = 9};
    View view(*device_, resource, {.format = DxgiFormat::D32Float}, later);
    ASSERT_EQ(view.Build(), kOk);
    // With tiling by index the field at bit 13 stays empty, and the value at bit 20 comes from
    // tileSplit instead of the 4 in the tile mode word. Bit 29 is set here because the depth has
    // metadata; in stencilInfo the same bit means that the stencil has none.
    EXPECT_EQ(view.zInfo, 3u | 2u << 2 | 2u << 20 | 1u << 29);
    // No stencil metadata and no stencil compression: the stencil plane is written decompressed (bit 5), the
    // compressed depth plane is not (bit 6).
    EXPECT_EQ(view.stencilInfo, 1u | 3u << 20 | 1u << 29);
    EXPECT_EQ(view.thirdControl, 1u << 5);
    // The tile fields are left out and metadataInfoField stands alone; layout kind 1 below clears
    // that as well.
    EXPECT_EQ(view.depthInfo, 9u);

    resource.metadataLayoutKind = 1;
    resource.metadataFlags |= HwlDepthViewResource::kStencilMetadata | HwlDepthViewResource::kStencilCompressed;
    View kindOne(*device_, resource, {.format = DxgiFormat::D32Float}, later);
    ASSERT_EQ(kindOne.Build(), kOk);
    EXPECT_EQ(kindOne.depthInfo, 0u);
    EXPECT_EQ(kindOne.zInfo >> 23 & 7, 5u);
    EXPECT_FALSE(packets::kNoStencilMetadata.Get(kindOne.stencilInfo));
    EXPECT_EQ(kindOne.thirdControl, 0u);
}

// The chip words a view is built with come from the hardware-layer settings.
TEST(DepthChipWordsTest, SettingsReachTheInfoAndControlImages) {
    HwlSettingsBlock settings;
    HwlSetSettingsDefaults(settings);
    settings.depthInfoOption = 1;
    settings.depthControlOption = true;
    settings.depthInfoField = 6;
    const HwlDepthChipWords chip = HwlDepthChipWords::FromSettings(settings);
    EXPECT_EQ(chip.depthTargetOption, 1u);
    EXPECT_EQ(chip.sampleControlOption, 1u);
    EXPECT_EQ(chip.metadataInfoField, 6u);
    settings.depthInfoOption = 0;
    settings.depthControlOption = false;
    EXPECT_EQ(HwlDepthChipWords::FromSettings(settings).depthTargetOption, 0u);
    EXPECT_EQ(HwlDepthChipWords::FromSettings(settings).sampleControlOption, 0u);
    // Only family 110 names the tiling by the tile index alone; the later chips take the tile descriptor's fields.
    for (const auto& [generation, byIndex] :
         {std::pair{ChipGeneration::Gen110, true}, std::pair{ChipGeneration::Gen120, false},
          std::pair{ChipGeneration::Gen130, false}}) {
        settings.generation = generation;
        EXPECT_EQ(HwlDepthChipWords::FromSettings(settings).tilingByIndex, byIndex) << ToUnderlying(generation);
    }
}

TEST_F(DepthStencilViewTest, BindWritesTheImagesAndUnbindClearsTheTarget) {
    View view(*device_, Depth(), {.format = DxgiFormat::D32FloatS8X24Uint, .sliceCount = 6},
              {.configMode = HwlDepthChipWords::kScaledDepthBias, .configDepthBits = 24});
    ASSERT_EQ(view.Build(), kOk);
    HwlDepthTargetSlot target;
    view.Bind(target);
    EXPECT_EQ(target.view, &view);
    // The flag goes up because the scale changed to -0.4 * 24 = -9.6. The test lowers it by hand
    // before the second bind.
    EXPECT_TRUE(target.depthBiasDirty);
    EXPECT_FLOAT_EQ(target.depthBiasScale, -0.4f * 24);
    Run();
    const std::pair<uint32_t, uint32_t> expected[] = {
        {View::kDepthWriteBaseReg, view.depthWriteBase},
        {View::kDepthReadBaseReg, view.depthReadBase},
        {View::kStencilWriteBaseReg, view.stencilWriteBase},
        {View::kStencilReadBaseReg, view.stencilReadBase},
        {View::kSliceReg, view.depthSlice},
        {View::kSizeReg, view.depthSize},
        {View::kViewReg, view.depthView},
        {View::kZInfoReg, view.zInfo},
        {View::kDepthInfoReg, view.depthInfo},
        {View::kStencilInfoReg, view.stencilInfo},
        {View::kPolyOffsetFormatReg, view.polyOffsetFormat},
        {View::kThirdControlReg, view.thirdControl},
        {View::kFirstControlReg, view.firstControl},
        {View::kFourthWordReg, 0u},
        {View::kExtentsReg, view.extents},
    };
    // Register returns an optional, and an empty one is not equal to 0, so even the word expected
    // to be zero must really have been written.
    for (const auto& [reg, value] : expected) {
        EXPECT_EQ(Register(Ctx(reg)), value) << "register " << reg;
    }

    // The same scale again is no change.
    target.depthBiasDirty = false;
    view.Bind(target);
    EXPECT_FALSE(target.depthBiasDirty);

    // The first argument rules the depth word and the second the stencil word. The call changes
    // the view's own images and records the register writes itself, so no new Bind is needed.
    view.SetReadOnlyBits(true, false);
    Run();
    EXPECT_EQ(Register(Ctx(View::kZInfoReg)), view.zInfo);
    EXPECT_EQ(view.zInfo & View::kReadOnlyBit, View::kReadOnlyBit);
    EXPECT_EQ(Register(Ctx(View::kStencilInfoReg)).value_or(0) & View::kReadOnlyBit, 0u);
    view.SetReadOnlyBits(false, true);
    Run();
    EXPECT_EQ(Register(Ctx(View::kZInfoReg)).value_or(0) & View::kReadOnlyBit, 0u);
    EXPECT_EQ(Register(Ctx(View::kStencilInfoReg)).value_or(0) & View::kReadOnlyBit, View::kReadOnlyBit);

    // Unbinding zeroes both format words and the fourth word, but the extents get a value of their
    // own.
    View::Unbind(*device_, target);
    EXPECT_EQ(target.view, nullptr);
    Run();
    EXPECT_EQ(Register(Ctx(View::kZInfoReg)), 0u);
    EXPECT_EQ(Register(Ctx(View::kStencilInfoReg)), 0u);
    EXPECT_EQ(Register(Ctx(View::kFourthWordReg)), 0u);
    EXPECT_EQ(Register(Ctx(View::kExtentsReg)), View::kUnboundExtents);
}

}  // namespace
}  // namespace yub
