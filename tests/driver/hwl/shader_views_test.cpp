/*
 * Checks the descriptors that shader views encode over textures and buffers by decoding them field
 * by field against hand-worked values. Each test describes a resource, constructs a view over it
 * and reads the descriptor from the view itself, from the shadow copy of the descriptor tables
 * after a heap write, or both. Image views go through Build before their descriptor is read.
 * Several tests change the device's chip settings in place, and because views pick those settings
 * up as they are built or written, the values are set first and put back afterwards. The last test
 * checks the format code lookups directly, with no view involved.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/image_descriptor.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/resource_records.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "driver/memory/surface_address_client.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Views built over resources, their descriptors read back field by field.
namespace yub {
namespace {

using ddi::DxgiFormat;
using sc::HwDataFormat;
using sc::HwNumberFormat;
namespace image = sc::image_field;
namespace buffer = sc::buffer_field;

// Red, green, blue and alpha from the first four components.
constexpr uint32_t kIdentitySelects = 4 | 5 << 3 | 6 << 6 | 7 << 9;
// Red from the first component, green and blue zero, alpha one.
constexpr uint32_t kRedOnlySelects = 4 | 0 << 3 | 0 << 6 | 1 << 9;
// A depth format's stencil: the plane's one component in the second channel.
constexpr uint32_t kStencilSelects = 0 | 4 << 3 | 0 << 6 | 1 << 9;

// Supplies one device, two allocations and a table of eight mip levels, from which the helpers
// describe resources. The resources are plain descriptions rather than created objects, so a test
// can alter a field, such as the metadata pointer, before it constructs a view.
class ShaderViewTest : public test::HwlViewMemoryTest {
protected:
    void SetUp() override {
        OpenHwl();
        device_ = &HardwareOf(CreateDevice(kOk));
        memory_ = Allocate(1 << 20);
        metadata_ = Allocate(1 << 16);
        // The offsets serve to tell levels apart, not to form a real layout: level 1 starts at
        // 0x10000, though one 256 by 128 slice of 4-byte texels would need 0x20000. The swizzle is
        // level + 1, so it is nonzero even for level 0, and an address that lost its swizzle or
        // took another level's cannot match. Level 7 is 2 by 1, where the lower bound of 1 matters
        // if levels are added.
        for (uint32_t level = 0; level < 8; ++level) {
            levels_.push_back({.offset = level * 0x10000ull,
                               .width = std::max(256u >> level, 1u),
                               .height = std::max(128u >> level, 1u),
                               .tileSwizzle = level + 1});
        }
    }

    // Describes a 2D array of six slices without metadata. The tiling index 13 and pitch field 255
    // are values the tests expect to find unchanged in the descriptor; the pitch is already stored
    // less one.
    HwlViewResource Texture(DxgiFormat format, uint32_t flags = 0, uint32_t samples = 1) const {
        return {.desc = {.flags = flags, .dimension = HwlSurfaceDesc::TwoD, .samples = samples, .arraySize = 6},
                .format = format,
                .memory = memory_.get(),
                .levels = levels_,
                .tilingIndex = 13,
                .pitchField = 255};
    }
    // Carries no format, since the buffer views take theirs from the view description, or their
    // element size from a structure stride.
    HwlViewResource Buffer() const {
        return {.desc = {.dimension = HwlSurfaceDesc::Buffer}, .memory = memory_.get(), .levels = levels_};
    }
    const FormatTable& Formats() const { return *device_->Device().Formats(); }

    // Filled by SetUp, and also read by the tests to work out the addresses and extents they
    // expect.
    std::vector<HwlViewLevel> levels_;
};

// What a view asks for of an image, and the fields that must come back.
struct ImageCase {
    const char* name;
    DxgiFormat resourceFormat;
    DxgiFormat viewFormat;
    uint32_t resourceFlags;
    uint32_t samples;
    // Chooses which of the two views is built and checked, the unordered one or the
    // shader-resource one.
    bool unordered;
    HwDataFormat data;
    HwNumberFormat number;
    // Three bits per channel, red lowest: 0 gives zero, 1 gives one, and 4 to 7 pick the first to
    // fourth component.
    uint32_t selects;
    uint32_t level;  // Whose address and extents the descriptor holds.
    // For a multisampled image the level fields do not hold mips: the base is 0 and the last is
    // the base-2 logarithm of the sample count, so four samples give 2.
    uint32_t baseLevel;
    uint32_t lastLevel;
};

// Every case asks for the same mips and slices, so differences in the level fields come from the
// kind of view and the sample count alone. A shader-resource view keeps the address and size of
// level 0 and selects mips through the level fields. An unordered view instead points straight at
// its one mip and leaves both level fields at 0.
TEST_F(ShaderViewTest, ImageDescriptorsDecodeToTheViewsThatWereAsked) {
    const ImageCase cases[] = {
        {"mips 2 to 4", DxgiFormat::R8G8B8A8Typeless, DxgiFormat::R8G8B8A8Unorm, 0, 1, false, HwDataFormat::X8Y8Z8W8,
         HwNumberFormat::Unorm, kIdentitySelects, 0, 2, 4},
        {"srgb", DxgiFormat::R8G8B8A8Typeless, DxgiFormat::R8G8B8A8UnormSrgb, 0, 1, false, HwDataFormat::X8Y8Z8W8,
         HwNumberFormat::Srgb, kIdentitySelects, 0, 2, 4},
        {"depth plane", DxgiFormat::R32G8X24Typeless, DxgiFormat::R32FloatX8X24Typeless, HwlSurfaceDesc::Depth, 1,
         false, HwDataFormat::X32, HwNumberFormat::Float, kRedOnlySelects, 0, 2, 4},
        {"stencil plane", DxgiFormat::R24G8Typeless, DxgiFormat::X24TypelessG8Uint, HwlSurfaceDesc::Depth, 1, false,
         HwDataFormat::X8, HwNumberFormat::Uint, kStencilSelects, 0, 2, 4},
        {"stencil plane of 64 bits", DxgiFormat::R32G8X24Typeless, DxgiFormat::X32TypelessG8X24Uint,
         HwlSurfaceDesc::Depth, 1, false, HwDataFormat::X8, HwNumberFormat::Uint, kStencilSelects, 0, 2, 4},
        {"four samples", DxgiFormat::R16G16Typeless, DxgiFormat::R16G16Sint, 0, 4, false, HwDataFormat::X16Y16,
         HwNumberFormat::Sint, 4 | 5 << 3 | 0 << 6 | 1 << 9, 0, 0, 2},
        {"unordered mip 2", DxgiFormat::R32Typeless, DxgiFormat::R32Float, 0, 1, true, HwDataFormat::X32,
         HwNumberFormat::Float, kRedOnlySelects, 2, 0, 0},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Mips 2 to 4, from 2 + 3 - 1, and slices 1 to 4, from 1 + 4 - 1. The unordered view uses
        // mip 2 and ignores the count.
        const HwlShaderViewDesc desc = {.format = c.viewFormat,
                                        .dimension = HwlSurfaceDesc::TwoD,
                                        .mostDetailedMip = 2,
                                        .mipCount = 3,
                                        .firstArraySlice = 1,
                                        .arraySize = 4};
        const HwlViewResource resource = Texture(c.resourceFormat, c.resourceFlags, c.samples);
        HwlImageSrv srv(*device_, resource, desc);
        HwlImageUav uav(*device_, resource, desc);
        // Both views are constructed for each case, but only the chosen one is built. The cast
        // gives the two arms of the conditional a common base type, which lets the reference bind
        // to the view itself.
        HwlImageShaderView& view = c.unordered ? static_cast<HwlImageShaderView&>(uav) : srv;
        ASSERT_EQ(view.Build(), kOk);
        const sc::ImageDescriptor d = view.Descriptor();
        const HwlViewLevel& level = levels_[c.level];
        // The swizzle sits in the address from bit 8 up. Level 0 adds 0x100; the unordered case on
        // mip 2 has offset 0x20000 and swizzle 3, so it adds 0x20300 to an allocation whose low
        // bits are clear.
        EXPECT_EQ(d.Address(), (memory_->GetGpuAddress() + level.offset) | uint64_t{level.tileSwizzle} << 8);
        EXPECT_EQ(d.Get(image::kDataFormat), c.data);
        EXPECT_EQ(d.Get(image::kNumberFormat), c.number);
        EXPECT_EQ(d.Get(image::kChannelSelects), c.selects);
        // Extents are stored less one: 255 by 127 for level 0, and 63 by 31 for the unordered view
        // of mip 2.
        EXPECT_EQ(d.Get(image::kWidthLessOne), level.width - 1);
        EXPECT_EQ(d.Get(image::kHeightLessOne), level.height - 1);
        EXPECT_EQ(d.Get(image::kBaseLevel), c.baseLevel);
        EXPECT_EQ(d.Get(image::kLastLevel), c.lastLevel);
        EXPECT_EQ(d.Get(image::kTilingIndex), 13u);
        EXPECT_EQ(d.Get(image::kPitchLessOne), 255u);
        // The depth field follows the resource's six slices and not the four of the view, whose
        // range is given by the two slice fields below.
        EXPECT_EQ(d.Get(image::kDepthLessOne), 5u) << "the slices of the whole resource";
        EXPECT_EQ(d.Get(image::kBaseSlice), 1u);
        EXPECT_EQ(d.Get(image::kLastSlice), 4u);
        EXPECT_EQ(d.Get(image::kType), c.samples > 1 ? sc::HwImageType::MultisampledArray : sc::HwImageType::Array2D);
        EXPECT_FALSE(d.Get(image::kCompressed));
        EXPECT_EQ(view.Kind(), HwlShaderView::kPlain);
    }
}

// Follows one view through its life: built with metadata, given another format in place, then
// written to the heap. The write comes after the format change, so the stored copy also shows that
// the heap receives the changed descriptor and not the one first built.
TEST_F(ShaderViewTest, ImageViewsOfResourcesWithMetadataAddressItAndChangeFormatInPlace) {
    HwlViewResource resource = Texture(DxgiFormat::B8G8R8A8Typeless);
    resource.metadata = metadata_.get();
    resource.metadataActive = true;
    // A nonzero swizzle shows up in the low bits of the metadata address, which is held in units
    // of 256 bytes.
    resource.metadataSwizzle = 3;
    HwlImageSrv view(*device_, resource, {.format = DxgiFormat::B8G8R8A8Unorm, .minLodClamp = 1.5f});
    ASSERT_EQ(view.Build(), kOk);
    sc::ImageDescriptor d = view.Descriptor();
    EXPECT_EQ(view.Kind(), HwlShaderView::kWithMetadata);
    EXPECT_TRUE(d.Get(image::kCompressed));
    EXPECT_EQ(d.Get(image::kMetadataAddress), (metadata_->GetGpuAddress() >> 8 | 3));
    // Blue and red trade places: the alpha stays the most significant channel only for the plain orders.
    EXPECT_EQ(d.Get(image::kChannelSelects), 6 | 5 << 3 | 4 << 6 | 7 << 9);
    EXPECT_EQ(HwlSwapModeOf(Formats(), DxgiFormat::B8G8R8A8Unorm), 1u);
    EXPECT_TRUE(d.Get(image::kAlphaIsMostSignificant));
    EXPECT_FALSE(view.IsStencilPlaneView());

    // A lone alpha channel is swap mode 3, which has no alpha hint.
    HwlViewResource alphaOnly = Texture(DxgiFormat::A8Unorm);
    // This resource leaves the metadata swizzle alone and differs from the first in its format, so
    // the missing alpha hint comes from the swap mode and not from a lack of compression.
    alphaOnly.metadata = metadata_.get();
    alphaOnly.metadataActive = true;
    HwlImageSrv alphaView(*device_, alphaOnly, {.format = DxgiFormat::A8Unorm});
    ASSERT_EQ(alphaView.Build(), kOk);
    EXPECT_EQ(HwlSwapModeOf(Formats(), DxgiFormat::A8Unorm), 3u);
    EXPECT_TRUE(alphaView.Descriptor().Get(image::kCompressed));
    EXPECT_FALSE(alphaView.Descriptor().Get(image::kAlphaIsMostSignificant));

    // Reformat replaces the data and number formats without another Build. Both formats take 32
    // bits per texel, so extents and addresses remain valid.
    view.Reformat(DxgiFormat::R32Uint);
    d = view.Descriptor();
    EXPECT_EQ(d.Get(image::kDataFormat), HwDataFormat::X32);
    EXPECT_EQ(d.Get(image::kNumberFormat), HwNumberFormat::Uint);
    EXPECT_EQ(d.Get(image::kWidthLessOne), 255u) << "the rest stays";

    // Stored in the pixel stage's resources with its minimum LOD, the memory of both listed.
    constexpr uint32_t kPixelStage = 3;
    view.WriteToHeap(kPixelStage, 5);
    const HwlDescriptorTables& tables = *device_->DescriptorTables();
    // Looks up where one entry at slot 5 of the pixel stage's resource table starts in the shadow
    // copy. The result is empty for a slot outside the table, hence the check before it is
    // dereferenced.
    const std::optional<uint32_t> offset = tables.EntryOffset(ShaderResourceTableKind(kPixelStage), 5, 1);
    ASSERT_TRUE(offset.has_value());
    sc::ImageDescriptor stored;
    // An image descriptor is eight dwords, so 32 bytes are copied.
    std::memcpy(stored.words.data(), tables.Shadow().data() + *offset, 32);
    // The minimum LOD is fixed point with eight fraction bits: 1.5 * 256 = 384 = 0x180.
    EXPECT_EQ(stored.Get(image::kMinLod), 0x180u);
    EXPECT_EQ(stored.Get(image::kDataFormat), HwDataFormat::X32);

    HwlViewResource depth = Texture(DxgiFormat::R24G8Typeless, HwlSurfaceDesc::Depth);
    // Asked without a Build, because the answer depends on the view's format and its resource
    // rather than on the descriptor.
    HwlImageSrv stencil(*device_, depth, {.format = DxgiFormat::X24TypelessG8Uint});
    EXPECT_TRUE(stencil.IsStencilPlaneView());
}

// A view written with a metadata state reads past the metadata where the state says that the memory holds what it
// reads: the whole subresource, or the plane of a depth resource that the view shows; otherwise through it.
TEST_F(ShaderViewTest, ImageViewsWrittenWithAMetadataStateReadPastTheMetadataWhereTheMemoryHoldsTheirPlane) {
    using namespace metadata_state;
    // The state names what the memory already holds in readable form. Expanded covers every view;
    // a plane state covers only a depth resource's view of that same plane. So the depth plane
    // state sends the R24 view past the metadata, while the stencil plane state leaves it going
    // through, and a colour view is not affected by either plane.
    const struct {
        const char* name;
        DxgiFormat resourceFormat;
        DxgiFormat viewFormat;
        uint32_t state;
        bool throughMetadata;
    } kCases[] = {
        {"colour, unset", DxgiFormat::B8G8R8A8Typeless, DxgiFormat::B8G8R8A8Unorm, kUnset, true},
        {"colour, expanded", DxgiFormat::B8G8R8A8Typeless, DxgiFormat::B8G8R8A8Unorm, kExpanded, false},
        {"colour, a depth plane", DxgiFormat::B8G8R8A8Typeless, DxgiFormat::B8G8R8A8Unorm, kDepthPlane, true},
        {"depth view, its plane", DxgiFormat::R24G8Typeless, DxgiFormat::R24UnormX8Typeless, kDepthPlane, false},
        {"depth view, the stencil plane", DxgiFormat::R24G8Typeless, DxgiFormat::R24UnormX8Typeless, kStencilPlane,
         true},
        {"stencil view, its plane", DxgiFormat::R32G8X24Typeless, DxgiFormat::X32TypelessG8X24Uint, kStencilPlane,
         false},
        {"stencil view, expanded", DxgiFormat::R32G8X24Typeless, DxgiFormat::X32TypelessG8X24Uint, kExpanded, false},
    };
    constexpr uint32_t kPixelStage = 3;
    constexpr uint32_t kSlot = 2;
    const HwlDescriptorTables& tables = *device_->DescriptorTables();
    // All cases write the same slot, so one offset serves the whole loop.
    const std::optional<uint32_t> offset = tables.EntryOffset(ShaderResourceTableKind(kPixelStage), kSlot, 1);
    ASSERT_TRUE(offset.has_value());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HwlViewResource resource = Texture(c.resourceFormat);
        resource.metadata = metadata_.get();
        resource.metadataActive = true;
        HwlImageSrv view(*device_, resource, {.format = c.viewFormat});
        ASSERT_EQ(view.Build(), kOk);
        // A plain write first, then the state's, and back: each write follows the state it is given.
        view.WriteToHeapWithMetadataState(kPixelStage, kSlot, c.state);
        sc::ImageDescriptor stored;
        std::memcpy(stored.words.data(), tables.Shadow().data() + *offset, 32);
        // Kind follows the most recent write, not just the build, so it has to be read before the
        // next write below.
        EXPECT_EQ(view.Kind(), c.throughMetadata ? HwlShaderView::kWithMetadata : HwlShaderView::kPlain);
        EXPECT_EQ(stored.Get(image::kCompressed), c.throughMetadata);
        EXPECT_EQ(stored.Get(image::kMetadataAddress) != 0, c.throughMetadata);
        // Writing the unset state to the same slot must bring the metadata back. A view that
        // dropped its metadata address for good on the earlier write would fail here. The swizzle
        // is not set in this test, so the address is the bare allocation address shifted right by
        // 8.
        view.WriteToHeapWithMetadataState(kPixelStage, kSlot, kUnset);
        std::memcpy(stored.words.data(), tables.Shadow().data() + *offset, 32);
        EXPECT_TRUE(stored.Get(image::kCompressed));
        EXPECT_EQ(stored.Get(image::kMetadataAddress), metadata_->GetGpuAddress() >> 8);
    }

    // Without active metadata every state gives the plain descriptor.
    HwlImageSrv plain(*device_, Texture(DxgiFormat::B8G8R8A8Typeless), {.format = DxgiFormat::B8G8R8A8Unorm});
    // This resource never had metadata, so even the unset state, which otherwise reads through the
    // metadata, leaves the view plain.
    ASSERT_EQ(plain.Build(), kOk);
    plain.WriteToHeapWithMetadataState(kPixelStage, kSlot, kUnset);
    EXPECT_EQ(plain.Kind(), HwlShaderView::kPlain);
}

// On chips with second descriptors, an image view of the compute or pixel stage in a slot below the second table's
// size also writes that slot: the fragment metadata's image when the resource has it, zeros for an array without it
// (unless the chip keeps stencil metadata apart), and nothing for one slice. The shader state learns of the slot.
TEST_F(ShaderViewTest, ImageViewsWriteTheirSlotOfTheSecondTableOnChipsThatHaveOne) {
    // The sample count is shared by the address library input, the render target and the view's
    // texture, which have to agree for the fragment image to describe the same surface.
    constexpr uint32_t kSamples = 4;
    HwlMetadataLayout layout{.flags = HwlMetadataLayout::MetadataMayDrop,
                             .tileMode = 4,
                             .width = 256,
                             .height = 128,
                             .slices = 1,
                             .bitsPerElement = 32};
    // Repeats the size, element width and tile mode of the layout above, because the library fills
    // in layout.surface from this input.
    const addr::LayoutInput input{.tiling = {.mode = TileModeToLibrary(4)},
                                  .bitsPerElement = 32,
                                  .samples = kSamples,
                                  .fragments = kSamples,
                                  .width = 256,
                                  .height = 128,
                                  .slices = 1};
    ASSERT_EQ(device_->AddressClient()->Library()->ComputeSurfaceLayout(input, layout.surface), addr::Status::Ok);
    const HwlResourceDesc targetDesc{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = kSamples}};
    // The order matters: the layout gets its surface first, then the metadata decision, and only
    // then is the target constructed from it. CreateMetadata afterwards provides the SurfaceB
    // whose texture descriptor is the expected content of the second slot.
    HwlResource::DecideMetadata(layout, *device_, targetDesc);
    HwlResource target(*device_, targetDesc, layout);
    ASSERT_EQ(target.CreateMetadata(), kOk);
    ASSERT_NE(target.SurfaceB(), nullptr);
    const sc::ImageDescriptor fragments = target.SurfaceB()->BuildTexture();

    HwlViewResource multisampled = Texture(DxgiFormat::R8G8B8A8Typeless, 0, kSamples);
    // Only this resource points at created surfaces. The view reaches the fragment image through
    // that pointer, so the target must outlive the views built over it.
    multisampled.surfaces = &target;
    HwlViewResource oneSlice = Texture(DxgiFormat::R8G8B8A8Typeless);
    // The slice count that decides between zeros and no write is the resource's own: every view in
    // the loop asks for a single slice, yet the six-slice array still gets zeros.
    oneSlice.desc.arraySize = 1;
    const HwlViewResource array = Texture(DxgiFormat::R8G8B8A8Typeless);

    auto& chip = static_cast<HwlChipSettings&>(device_->GetAdapter().Chip().Settings());
    HwlDescriptorTables& tables = *device_->DescriptorTables();
    HwlShaderState& state = *device_->ShaderState();
    const uint32_t limit = chip.resourceTableSlots;
    // Placed in the slot before each write, so that an untouched entry can be told from one that
    // was written with zeros.
    const std::array<uint32_t, 8> marker = {0xA5A5A5A5, 1, 2, 3, 4, 5, 6, 7};
    const std::array<uint32_t, 8> zeros{};
    enum Expect { Unchanged, Fragments, Zeros };
    struct Case {
        const char* name;
        bool second;
        bool separateStencil;
        const HwlViewResource* resource;
        DdiStage stage;
        uint32_t slot;
        Expect expect;
    } const cases[] = {
        {"chip without second descriptors", false, false, &multisampled, DdiStage::Pixel, 2, Unchanged},
        {"pixel, fragments", true, false, &multisampled, DdiStage::Pixel, 2, Fragments},
        {"compute, fragments", true, false, &multisampled, DdiStage::Compute, 7, Fragments},
        {"array without fragments", true, false, &array, DdiStage::Pixel, 4, Zeros},
        {"array, stencil metadata apart", true, true, &array, DdiStage::Compute, 6, Unchanged},
        {"one slice", true, false, &oneSlice, DdiStage::Pixel, 8, Unchanged},
        {"the last slot", true, false, &array, DdiStage::Compute, limit - 1, Zeros},
        {"past the table", true, false, &array, DdiStage::Pixel, limit, Unchanged},
        {"the vertex stage", true, false, &array, DdiStage::Vertex, 2, Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t selector = ToUnderlying(c.stage);
        const uint32_t kind = SecondResourceTableKind(selector);
        const std::optional<uint32_t> offset = tables.EntryOffset(kind, c.slot, 1);
        if (offset) {
            tables.Write(kind, c.slot, 1, std::as_bytes(std::span(marker)));
        }
        // One mask bit stands for two dword-sized quads of slots, so slots 2 and 3 share bit 1.
        const uint64_t slotBit = uint64_t{1} << (c.slot / 2);
        const uint64_t maskBefore = state.SlotMask(c.stage, SlotClass::Uavs);
        // The settings are in force from construction to the heap write, then cleared so that the
        // next case and the expectations start from a chip without second descriptors.
        chip.secondViewDescriptors = c.second;
        chip.separateStencilMetadata = c.separateStencil;
        HwlImageSrv view(*device_, *c.resource, {.format = DxgiFormat::R8G8B8A8Unorm, .arraySize = 1});
        ASSERT_EQ(view.Build(), kOk);
        view.WriteToHeap(selector, c.slot);
        chip.secondViewDescriptors = false;
        chip.separateStencilMetadata = false;

        // The notice depends on the chip, the slot and the stage, not on whether the entry
        // changed. The one-slice case writes nothing to the table, yet its bit is expected to be
        // set.
        const bool notified =
            c.second && c.slot < limit && (c.stage == DdiStage::Pixel || c.stage == DdiStage::Compute);
        // A bit set before the write says nothing about this case, so it is checked only when it
        // was clear. Compute slot 7 sets bit 3, for example, and the later compute case on slot 6
        // then skips this check.
        if (c.slot / 2 < 64 && !(maskBefore & slotBit)) {
            EXPECT_EQ((state.SlotMask(c.stage, SlotClass::Uavs) & slotBit) != 0, notified);
        }
        // A slot past the table has no entry to compare, so such a case may only expect no change.
        if (!offset) {
            EXPECT_EQ(c.expect, Unchanged) << "a slot with no place in the table";
            continue;
        }
        std::array<uint32_t, 8> stored{};
        std::memcpy(stored.data(), tables.Shadow().data() + *offset, tables.EntrySize(kind));
        const std::array<uint32_t, 8>& want = c.expect == Fragments ? fragments.words
                                              : c.expect == Zeros   ? zeros
                                                                    : marker;
        // The comparison stops at the table's own entry size, which may be less than the eight
        // dwords that the arrays hold.
        const size_t dwords = tables.EntrySize(kind) / 4;
        EXPECT_EQ(std::vector<uint32_t>(stored.begin(), stored.begin() + dwords),
                  std::vector<uint32_t>(want.begin(), want.begin() + dwords));
    }
}

// Covers the three kinds of buffer view: raw, structured and typed. The first two get their start
// through SetFirstElement, which takes a byte offset and shortens the range, while the typed view
// starts at an element index from its description.
TEST_F(ShaderViewTest, BufferDescriptorsCountTheRecordsThatTheViewCovers) {
    const uint64_t base = memory_->GetGpuAddress();
    // Ten dwords less a 6-byte offset: 34 bytes, of which 32 are whole dwords.
    HwlBufferSrv raw(*device_, Buffer(),
                     {.format = DxgiFormat::R32Typeless, .elementCount = 10, .flags = HwlShaderViewDesc::kRaw});
    raw.SetFirstElement(6);
    sc::BufferDescriptor d = raw.Descriptor();
    EXPECT_EQ(d.Get(buffer::kRecords), 32u);
    EXPECT_EQ(d.Address(), base + 6);
    EXPECT_EQ(d.words[3], sc::kRawBufferFormatWord);

    // A structured view whose offset cuts into its first element loses that element.
    HwlBufferSrv structured(*device_, Buffer(), {.elementCount = 10, .structureStride = 16});
    // Ten records of 16 bytes are 160 bytes; less the one-byte offset, 159 remain, which hold nine
    // whole records, or 144 bytes.
    structured.SetFirstElement(1);
    d = structured.Descriptor();
    EXPECT_EQ(d.Get(buffer::kStride), 16u);
    // The default chip's buffers count their records in bytes.
    EXPECT_EQ(structured.Records(), 9u * 16);

    HwlBufferUav typed(*device_, Buffer(),
                       {.format = DxgiFormat::R32G32B32A32Float,
                        .firstElement = 3,
                        .elementCount = 8,
                        .flags = HwlShaderViewDesc::kCounter});
    ASSERT_EQ(typed.Build(), kOk);
    d = typed.Descriptor();
    // The start is element 3 of a 16-byte format, so the address moves by 48 bytes.
    EXPECT_EQ(d.Address(), base + 3 * 16);
    EXPECT_EQ(d.Get(buffer::kStride), 16u);
    EXPECT_EQ(d.Get(buffer::kDataFormat), HwDataFormat::X32Y32Z32W32);
    EXPECT_EQ(d.Get(buffer::kNumberFormat), HwNumberFormat::Float);
    EXPECT_EQ(d.Get(buffer::kChannelSelects), kIdentitySelects);
    EXPECT_EQ(d.Get(buffer::kType), 0u);
    EXPECT_NE(typed.Counter(), nullptr);
    // Eight dwords, twice what a buffer needs, and zeroed beforehand so that the words past the
    // fourth can be checked.
    std::array<uint32_t, 8> copy{};
    typed.CopyDescriptor(copy);
    EXPECT_EQ(std::vector<uint32_t>(copy.begin(), copy.begin() + 4),
              std::vector<uint32_t>(d.words.begin(), d.words.end()));
    EXPECT_EQ(copy[4], 0u) << "a buffer's descriptor is four dwords";
}

// The performance modulation that the device asks for reaches shader-resource images alone; a chip's size clamp
// describes every image as one level and one slice no wider or taller than the clamp.
TEST_F(ShaderViewTest, ImageDescriptorsTakeTheDevicesModulationAndTheChipsClamp) {
    auto& chip = static_cast<HwlChipSettings&>(device_->GetAdapter().Chip().Settings());
    const HwlShaderViewDesc desc = {.format = DxgiFormat::R8G8B8A8Unorm,
                                    .dimension = HwlSurfaceDesc::TwoD,
                                    .mostDetailedMip = 0,
                                    .mipCount = 3,
                                    .firstArraySlice = 1,
                                    .arraySize = 4};
    const HwlViewResource resource = Texture(DxgiFormat::R8G8B8A8Typeless);
    // Settings 1 and 3 both give level 4 and setting 2 gives 7. The always-highest switch gives 7
    // even where the setting is 0.
    struct {
        uint32_t setting;
        bool alwaysHighest;
        uint32_t level;
    } const cases[] = {{0, false, 0}, {1, false, 4}, {2, false, 7}, {3, false, 4}, {0, true, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.alwaysHighest);
        chip.imagePerfModulation = c.setting;
        chip.imagePerfModulationAlwaysHighest = c.alwaysHighest;
        HwlImageSrv srv(*device_, resource, desc);
        HwlImageUav uav(*device_, resource, desc);
        ASSERT_EQ(srv.Build(), kOk);
        ASSERT_EQ(uav.Build(), kOk);
        EXPECT_EQ(srv.Descriptor().Get(image::kPerfModulation), c.level);
        // The unordered view is built under the same settings, and its field must stay 0 in every
        // case.
        EXPECT_EQ(uav.Descriptor().Get(image::kPerfModulation), 0u);
        EXPECT_EQ(srv.Descriptor().words[2] >> 31, 0u);
    }
    chip.imagePerfModulation = 0;
    chip.imagePerfModulationAlwaysHighest = false;

    chip.imageDescriptorClamp = 200;
    HwlImageSrv clamped(*device_, resource, desc);
    ASSERT_EQ(clamped.Build(), kOk);
    // Reset before the descriptor is read: the clamp was applied during Build, so the clamped
    // values below must survive the change.
    chip.imageDescriptorClamp = 0;
    const sc::ImageDescriptor d = clamped.Descriptor();
    // The width drops from 256 to the clamp of 200, stored as 199, while the height of 128 is
    // already below it and stays. The three mips and four slices that the view asked for collapse
    // to level 0 and slice 0.
    EXPECT_EQ(d.Get(image::kWidthLessOne), 199u) << "256 wide";
    EXPECT_EQ(d.Get(image::kHeightLessOne), 127u) << "128 high, within the clamp";
    EXPECT_EQ(d.Get(image::kBaseLevel), 0u);
    EXPECT_EQ(d.Get(image::kLastLevel), 0u);
    EXPECT_EQ(d.Get(image::kBaseSlice), 0u);
    EXPECT_EQ(d.Get(image::kLastSlice), 0u);
    EXPECT_EQ(d.Get(image::kPitchLessOne), 0u);
    EXPECT_EQ(d.Get(image::kTilingIndex), 13u) << "the rest stays";
}

// One format can have different codes for different uses, so each lookup is checked on its own.
// R32G32B32Float shows why: it has buffer code 13 but colour code 0, which here means that it
// cannot be a render target.
TEST_F(ShaderViewTest, FormatCodesFollowTheFamilyOfTheFormat) {
    const FormatTable& table = Formats();
    EXPECT_EQ(HwlDataFormatOf(table, DxgiFormat::R10G10B10A2Uint), 9u);
    EXPECT_EQ(HwlColorFormatOf(table, DxgiFormat::R16G16B16A16Float), 12u);
    EXPECT_EQ(HwlColorFormatOf(table, DxgiFormat::R32G32B32Float), 0u) << "no render target of three dwords";
    EXPECT_EQ(HwlBufferFormatOf(table, DxgiFormat::R32G32B32Float), 13u);
    EXPECT_EQ(HwlDepthFormatCode(table, DxgiFormat::D24UnormS8Uint), 2u);
    EXPECT_EQ(HwlDepthFormatCode(table, DxgiFormat::D16Unorm), 1u);
    EXPECT_TRUE(HwlHasStencil(table, DxgiFormat::D32FloatS8X24Uint));
    EXPECT_FALSE(HwlHasStencil(table, DxgiFormat::D32Float));
    EXPECT_EQ(HwlNumberTypeOf(table, DxgiFormat::R8G8B8A8Snorm), 1u);
    // The last argument asks for the buffer's number type, where an sRGB format falls back to the
    // code 0 of plain unorm.
    EXPECT_EQ(HwlNumberTypeOf(table, DxgiFormat::R8G8B8A8UnormSrgb, true), 0u) << "buffers have no sRGB";
    EXPECT_EQ(HwlNumberTypeOf(table, DxgiFormat::Bc6hSf16), 1u);
}

}  // namespace
}  // namespace yub
