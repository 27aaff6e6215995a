/*
 * Turns the layout of a depth resource, a view description and a few chip words into a set of
 * register images, and writes those images into the device's primary command buffer. Build
 * computes the images once and keeps them in the object; Bind and SetReadOnlyBits send the stored
 * words, so Build has to succeed first. Inside Build the tiling step assigns the info words that
 * the metadata and sample steps then add to, which fixes their order. The target slot passed to
 * Bind and Unbind carries the bound view and the depth-bias scale from one view to the next.
 */
#include "driver/hwl/view/hwl_depth_stencil_view.h"

#include <algorithm>

#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"

namespace yub {
namespace {

constexpr uint32_t kDepthTargetKind = 3;
constexpr uint32_t kMetadataKind = 4;
constexpr uint32_t kTargetAccess = 256;
// Has to match the number of rows in Bind's table, because the space for the packets is reserved
// from it before they are written.
constexpr uint32_t kRegisterCount = 15;

// The view's register constants have the context base subtracted; this adds it back for the packet
// writer.
constexpr uint32_t Ctx(uint32_t reg) {
    return packets::kContextRegBase + reg;
}

// The shift binds tighter than the mask: Field(0xA00, 9, 3) is 0xA00 >> 9 = 5, then 5 & 7 = 5. The
// width must stay below 32, or the shift that makes the mask is undefined.
uint32_t Field(uint32_t word, uint32_t shift, uint32_t width) {
    return word >> shift & ((1u << width) - 1);
}

uint32_t Place(uint32_t value, uint32_t shift, uint32_t width) {
    // Masking before the shift keeps an oversized value out of the neighbouring fields. Place(5,
    // 23, 3) gives 0x02800000.
    return (value & ((1u << width) - 1)) << shift;
}

void AddReference(HwlCmdBuf& buffer, GpuMemoryObject* memory, uint32_t kind) {
    if (memory) {
        buffer.AddAllocationRef(nullptr, memory, 0, memory->GetGpuAddress(), kind, 0,
                                ToUnderlying(ddi::PatchKind::None), 0, kTargetAccess);
    }
}

}  // namespace

HwlDepthChipWords HwlDepthChipWords::FromSettings(const HwlSettingsBlock& settings) {
    return {.tilingByIndex = settings.IsGen110(),
            .depthTargetOption = settings.depthInfoOption,
            .metadataInfoField = settings.depthInfoField,
            .sampleControlOption = settings.depthControlOption ? 1u : 0u};
}

HwlDepthStencilView::HwlDepthStencilView(HwlDevice& device, const HwlDepthViewResource& resource,
                                         const HwlDepthViewDesc& desc, const HwlDepthChipWords& chip)
    : device_(device), resource_(resource), desc_(desc), chip_(chip) {}

void HwlDepthStencilView::FillAddresses() {
    // The index is not checked here. Build rejects a level out of range before it calls this, and
    // Bind relies on that when it calls again.
    const HwlViewLevel& level = resource_.levels[desc_.mipLevel];
    const uint64_t base = (resource_.memory ? resource_.memory->GetGpuAddress() : 0) + level.offset;
    // With a single plane any stored offset is ignored, so the stencil starts from the depth's
    // address and differs at most by its swizzle.
    const uint64_t stencilOffset = resource_.planes >= 2 ? resource_.stencilOffset : 0;
    depthReadBase = packets::TiledBaseAddress(base, level.tileSwizzle);
    depthWriteBase = depthReadBase;
    stencilReadBase = packets::TiledBaseAddress(base + stencilOffset, resource_.stencilSwizzle);
    stencilWriteBase = stencilReadBase;
}

// The format and tiling fields of the z, stencil and depth info words: family 110 by the tile index alone, the later
// chips from the tile descriptor, field by field.
void HwlDepthStencilView::FillTilingInfo() {
    // Plain assignments drop whatever an earlier Build left, so bits added by later steps would be
    // lost if this ran after them.
    zInfo = packets::kDepthFormat(resource_.depthFormatCode) | packets::kDepthChipOption(chip_.depthTargetOption);
    stencilInfo = packets::kStencilFormat(resource_.stencilFormatCode != 0);
    depthInfo = 0;
    if (chip_.tilingByIndex) {
        zInfo |= packets::kDepthTilingIndex(resource_.tileSplit);
        stencilInfo |= packets::kDepthTilingIndex(resource_.stencilTileSplit);
    } else {
        const uint32_t tile = resource_.tileModeWord;
        using namespace packets;
        using Resource = HwlDepthViewResource;
        depthInfo = kDepthArrayMode(Resource::kTileArrayMode.Get(tile)) |
                    kDepthPipeConfigCode(Resource::kTilePipeConfig.Get(tile)) |
                    kDepthBankWidthCode(Resource::kTileBankWidth.Get(tile)) |
                    kDepthBankHeightCode(Resource::kTileBankHeight.Get(tile)) |
                    kDepthMacroAspectCode(Resource::kTileMacroAspect.Get(tile)) |
                    kDepthBanksCode(Resource::kTileBanks.Get(tile));
        // A stencil plane of its own has its own tile split and index.
        const uint32_t stencilTile = resource_.planes >= 2 ? resource_.stencilTileModeWord : tile;
        zInfo |=
            kDepthTileSplitCode(Resource::kTileSplit.Get(tile)) | kDepthTilingIndex(Resource::kTileIndex.Get(tile));
        stencilInfo |= kDepthTileSplitCode(Resource::kTileSplit.Get(stencilTile)) |
                       kDepthTilingIndex(Resource::kTileIndex.Get(stencilTile));
    }
}

// The metadata's part of the info words and of the third control word.
void HwlDepthStencilView::FillMetadataControl() {
    thirdControl = 0;
    if (resource_.metadata) {
        const uint32_t flags = resource_.metadataFlags;
        packets::kDepthMetadataEnable.Set(zInfo, true);
        if (!(flags & HwlDepthViewResource::kStencilMetadata)) {
            packets::kNoStencilMetadata.Set(stencilInfo, true);
        }
        // A plane that its metadata does not compress is written decompressed.
        packets::kDecompressDepth.Set(thirdControl, !(flags & HwlDepthViewResource::kDepthCompressed));
        packets::kDecompressStencil.Set(thirdControl, !(flags & HwlDepthViewResource::kStencilCompressed));
        depthInfo = packets::kDepthTileSwizzle.With(depthInfo, chip_.metadataInfoField);
        if (resource_.metadataLayoutKind == 1) {
            packets::kClearedByHierarchicalDepth.Set(thirdControl, false);
            depthInfo = packets::kDepthTileSwizzle.With(depthInfo, 0);
            // The old three bits are cleared first, since OR alone would mix them with the new
            // code. Flags of 0xA00 hold 5 in bits 9-11, which lands in bits 23-25 as 0x02800000.
            zInfo = (zInfo & ~Place(7, 23, 3)) | Place(Field(flags, 9, 3), 23, 3);
        }
    } else {
        packets::kDepthMetadataEnable.Set(zInfo, false);
        packets::kNoStencilMetadata.Set(stencilInfo, true);
        thirdControl |= packets::kDecompressDepth.kMask | packets::kDecompressStencil.kMask;
    }
}

HResult HwlDepthStencilView::Build() {
    // A slice count of zero is refused because the last slice is first + count - 1, which would
    // wrap for a view from slice 0. The return comes before any image is touched.
    if (desc_.mipLevel >= resource_.levels.size() || desc_.sliceCount == 0) {
        return kInvalidArg;
    }
    const HwlViewLevel& level = resource_.levels[desc_.mipLevel];

    using packets::kTargetPitchTileElements, packets::kTargetSliceTileElements;
    // The size fields hold tile counts less one, so the padded extents must cover at least one
    // tile; a quotient of 0 would wrap.
    depthSlice = packets::kTargetSliceTilesLessOne(level.width * level.height / kTargetSliceTileElements - 1);
    depthSize = packets::kDepthPitchTilesLessOne(level.width / kTargetPitchTileElements - 1) |
                packets::kDepthHeightTilesLessOne(level.height / kTargetPitchTileElements - 1);
    // The last slice is inclusive: first slice 2 with 3 slices gives 4.
    const uint32_t lastSlice = desc_.firstSlice + desc_.sliceCount - 1;
    depthView = packets::kTargetFirstSlice(desc_.firstSlice) | packets::kTargetLastSlice(lastSlice) |
                packets::kDepthReadOnlyFlags(desc_.readOnly);

    FillAddresses();

    FillTilingInfo();
    FillMetadataControl();

    // Formats other than the two tested keep -23, float depth included. The count travels as two's
    // complement: -24 becomes 0xE8 in the low byte, which PolyOffsetBits reads back as -24.
    int32_t offsetBits = -23;
    if (desc_.format == ddi::DxgiFormat::D24UnormS8Uint) {
        offsetBits = -24;
    } else if (desc_.format == ddi::DxgiFormat::D16Unorm) {
        offsetBits = -16;
    }
    polyOffsetFormat = packets::kPolygonOffsetBits(static_cast<uint32_t>(offsetBits)) |
                       packets::kPolygonOffsetFloat(HwlDepthViewResource::kFloatDepth.Get(resource_.pixelFormatWord));

    zInfo |= packets::kDepthSampleCode(resource_.sampleCountCode);
    firstControl = packets::kOverrideManySamples(resource_.samples > 2) |
                   packets::kOverrideSampleControlOption(chip_.sampleControlOption == 1);
    fourthWord = 0;
    // The cast comes before the shift because a 16-bit value would promote to signed int, and a
    // high half of 0x8000 or more would reach its sign bit. High 1080 and low 1920 give
    // 0x04380780.
    extents = static_cast<uint32_t>(resource_.extentHigh) << 16 | resource_.extentLow;
    // The smaller bit count wins: 24 format bits against 32 configured give -0.4 * 24 = -9.6.
    depthBiasScale = chip_.configMode == HwlDepthChipWords::kScaledDepthBias
                         ? -0.4f * static_cast<float>(std::min(resource_.sampleFormatBits, chip_.configDepthBits))
                         : 0.0f;
    return kOk;
}

void HwlDepthStencilView::AddRefs(HwlCmdBuf& buffer) const {
    AddReference(buffer, resource_.memory, kDepthTargetKind);
    AddReference(buffer, resource_.metadata, kMetadataKind);
}

void HwlDepthStencilView::Bind(HwlDepthTargetSlot& target) {
    HwlCmdBuf& buffer = device_.Primary();
    const uint32_t metadataRefs = resource_.metadata ? 1 : 0;
    // One reference is for the depth memory and a second for metadata if present, matching what
    // AddRefs can list.
    buffer.Reserve(kRegisterCount * packets::kRegisterPacketDwords, metadataRefs + 1);
    AddRefs(buffer);
    // Recomputes the four base addresses from the memory's present GPU address. It has to precede
    // the table below, which copies the values.
    if (resource_.samples > 1 && !device_.Device().Flags().Has(DeviceFlag::MarkSomeShaderVisible)) {
        FillAddresses();
    }
    const std::pair<uint32_t, uint32_t> writes[] = {
        {kDepthWriteBaseReg, depthWriteBase},
        {kDepthReadBaseReg, depthReadBase},
        {kStencilWriteBaseReg, stencilWriteBase},
        {kStencilReadBaseReg, stencilReadBase},
        {kSliceReg, depthSlice},
        {kSizeReg, depthSize},
        {kViewReg, depthView},
        {kZInfoReg, zInfo},
        {kDepthInfoReg, depthInfo},
        {kStencilInfoReg, stencilInfo},
        {kPolyOffsetFormatReg, polyOffsetFormat},
        {kThirdControlReg, thirdControl},
        {kFirstControlReg, firstControl},
        {kFourthWordReg, fourthWord},
        {kExtentsReg, extents},
    };
    for (const auto& [reg, value] : writes) {
        buffer.WriteContextReg(Ctx(reg), value);
    }
    target.view = this;
    // The flag is raised only on a change of scale and is not cleared here, so a pending update
    // survives binding a view of equal scale.
    if (target.depthBiasScale != depthBiasScale) {
        target.depthBiasScale = depthBiasScale;
        target.depthBiasDirty = true;
    }
}

// The stored images change too, so a later Bind repeats these bits, while a new Build drops them.
// The registers are written without a check that this view is the bound one.
void HwlDepthStencilView::SetReadOnlyBits(bool depth, bool stencil) {
    zInfo = (zInfo & ~kReadOnlyBit) | (depth ? kReadOnlyBit : 0);
    stencilInfo = (stencilInfo & ~kReadOnlyBit) | (stencil ? kReadOnlyBit : 0);
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(2 * packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(Ctx(kZInfoReg), zInfo);
    buffer.WriteContextReg(Ctx(kStencilInfoReg), stencilInfo);
}

// Zeroes both info words and leaves the address, size and view registers as they were; the next
// Bind rewrites them all. The slot keeps its depth-bias scale, which that Bind compares against.
void HwlDepthStencilView::Unbind(HwlDevice& device, HwlDepthTargetSlot& target) {
    HwlCmdBuf& buffer = device.Primary();
    buffer.Reserve(4 * packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(Ctx(kZInfoReg), 0);
    buffer.WriteContextReg(Ctx(kStencilInfoReg), 0);
    buffer.WriteContextReg(Ctx(kFourthWordReg), 0);
    buffer.WriteContextReg(Ctx(kExtentsReg), kUnboundExtents);
    target.view = nullptr;
}

}  // namespace yub
