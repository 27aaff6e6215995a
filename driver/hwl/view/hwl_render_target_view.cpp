/*
 * Turns a view of a colour resource into images of the colour-buffer registers and writes them,
 * with the memory references they need, into the primary command buffer. Build computes the images
 * and the space that a bind takes; Bind reserves that space, lists the allocations, has the
 * metadata surfaces bind themselves and then emits the images. Build has to succeed before Bind,
 * which uses the stored values as they are, apart from adjustments to the base and attribute
 * images. WriteInfo changes the stored info image, so a later Bind repeats what it set.
 */
#include "driver/hwl/view/hwl_render_target_view.h"

#include <algorithm>
#include <bit>

#include "compiler/include/hw/data_format.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/view_formats.h"

namespace yub {
namespace {

using ddi::DxgiFormat;

constexpr uint32_t kTargetKind = 1;
constexpr uint32_t kCompressionKind = 55;
constexpr uint32_t kFragmentKind = 54;
constexpr uint32_t kTargetAccess = 256;
constexpr uint32_t kMetadataDwords = 6;

// Of a buffer target: the largest pitch and slice fields.
constexpr uint32_t kBufferPitchField = 0x7FF;
constexpr uint32_t kBufferSliceField = 255;
// A buffer target's view word holds the low byte of its size in bytes.
constexpr BitField<0, 8> kBufferViewBytes;

// Of the info image.
constexpr uint32_t kFixedBlendClear = 1u << 21 | 1u << 22 | 1u << 24 | 1u << 25;
// Bits 20 and 23. With the four bits cleared above, the outcome for bits 20 to 25 does not depend
// on what they held.
constexpr uint32_t kFixedBlendSet = 0x900000;

constexpr uint32_t Ctx(uint32_t reg) {
    return packets::kContextRegBase + reg;
}

void AddReference(HwlCmdBuf& buffer, GpuMemoryObject* memory, uint32_t slot, uint32_t kind) {
    // Null memory adds no reference, so a bind may list fewer allocations than it reserved room
    // for.
    if (memory) {
        buffer.AddAllocationRef(nullptr, memory, slot, memory->GetGpuAddress(), kind, 0,
                                ToUnderlying(ddi::PatchKind::None), 0, kTargetAccess);
    }
}

}  // namespace

// A typeless format that is not an integer one takes the unsigned integer type.
uint32_t RenderTargetNumberType(uint32_t f) {
    using sc::HwNumberFormat;
    const bool isSigned = (f & ToUnderlying(FormatFlag::Signed)) != 0;
    // The order of the tests decides: sRGB wins over normalised, and normalised over integer.
    // Normalized with Signed gives Snorm, for example, and no flags at all gives Float.
    if (f & ToUnderlying(FormatFlag::Srgb)) {
        return packets::kTargetSrgb;
    }
    if (f & ToUnderlying(FormatFlag::Normalized)) {
        return ToUnderlying(isSigned ? HwNumberFormat::Snorm : HwNumberFormat::Unorm);
    }
    if (!(f & ToUnderlying(FormatFlag::Integer))) {
        return ToUnderlying(f & ToUnderlying(FormatFlag::Typeless) ? HwNumberFormat::Uint : HwNumberFormat::Float);
    }
    return ToUnderlying(isSigned ? HwNumberFormat::Sint : HwNumberFormat::Uint);
}

HwlRenderTargetView::HwlRenderTargetView(HwlDevice& device, const HwlViewResource& resource,
                                         const HwlTargetViewDesc& desc, HwlResource* metadata)
    : device_(device), resource_(resource), desc_(desc), metadata_(metadata) {}

uint32_t HwlRenderTargetView::ComputeBase(uint64_t offset) const {
    // The clamp bears on the swizzle alone: `offset` is added as given, so the caller picks the
    // level's offset. The resource must have at least one level, since size() - 1 wraps for none.
    const uint32_t mip = std::min<uint32_t>(desc_.mipLevel, static_cast<uint32_t>(resource_.levels.size()) - 1);
    return packets::TiledBaseAddress(resource_.Address() + offset, resource_.levels[mip].tileSwizzle);
}

HResult HwlRenderTargetView::Build() {
    // A resource without levels fails here for any mip. A slice count of zero is refused because
    // the last slice, first + count - 1, would fall before the first.
    if (desc_.mipLevel >= resource_.levels.size() || desc_.sliceCount == 0) {
        return kInvalidArg;
    }
    const FormatTable& formats = *device_.Device().Formats();
    const HwlViewLevel& level = resource_.levels[desc_.mipLevel];
    if (resource_.desc.dimension == HwlSurfaceDesc::Buffer) {
        // At least one byte, so that a format under 8 bits does not give a size of zero. The
        // offset is formed in 64 bits: element 10 of a 32-bit format begins at byte 40.
        const uint32_t bytes = std::max(formats[desc_.format].bitsPerElement / 8, 1u);
        cbBase = ComputeBase(uint64_t{desc_.firstElement} * bytes);
        cbPitch = kBufferPitchField;
        cbSlice = kBufferSliceField;
        cbView = kBufferViewBytes(desc_.elementCount * bytes);
    } else {
        cbBase = ComputeBase(level.offset);
        // Both fields hold a count of tiles less one, so the padded pitch must come to at least
        // one tile: a quotient of zero would wrap in the subtraction.
        cbPitch = packets::kTargetPitchTilesLessOne(desc_.pitch / packets::kTargetPitchTileElements - 1);
        cbSlice = packets::kTargetSliceTilesLessOne(desc_.pitch * desc_.rows / packets::kTargetSliceTileElements - 1);
        const uint32_t last = desc_.firstSlice + desc_.sliceCount - 1;
        cbView = packets::kTargetFirstSlice(desc_.firstSlice) | packets::kTargetLastSlice(last);
    }

    const uint32_t samples = std::max(resource_.desc.samples, 1u);
    // A count that is not a power of two is rounded down: 6 samples become 4, with a logarithm of
    // 2. The fragment code stops at 3, so 16 samples give sample code 4 and fragment code 3.
    const uint32_t sampleLog = static_cast<uint32_t>(std::countr_zero(std::bit_floor(samples)));
    cbAttrib = packets::kTargetTilingIndex(resource_.tilingIndex) | packets::kTargetSamplesLog2(sampleLog) |
               packets::kTargetFragmentsLog2(std::min(sampleLog, 3u));
    if (desc_.format == DxgiFormat::B8G8R8X8Unorm || desc_.format == DxgiFormat::B8G8R8X8UnormSrgb) {
        packets::kTargetOpaqueAlpha.Set(cbAttrib, true);
    }
    cbInfo = packets::kTargetFormat(HwlColorFormatOf(formats, desc_.format)) |
             packets::kTargetNumberType(RenderTargetNumberType(formats[desc_.format].flags.Bits())) |
             packets::kTargetSwap(HwlSwapModeOf(formats, desc_.format));

    // Eight packets: the six colour registers and the two scissor corners that Bind writes. Each
    // metadata surface below adds its dwords and one reference, so a new write in Bind needs its
    // room added here.
    registerDwords = 8 * packets::kRegisterPacketDwords;
    references = 1;
    if (metadata_) {
        if (const HwlCompressionMetadata* d = metadata_->SurfaceD()) {
            // Read when the view is built; Bind writes the info image without asking again.
            if (d->IsFastCleared()) {
                packets::kTargetCompression.Set(cbInfo, true);
            }
            registerDwords += kMetadataDwords;
            ++references;
        }
        if (metadata_->SurfaceA()) {
            packets::kTargetFastClear.Set(cbInfo, true);
            if (metadata_->StatusFlags() & HwlResource::MetadataEnabled) {
                packets::kTargetColourMaskEnabled.Set(cbInfo, true);
            }
            registerDwords += kMetadataDwords;
            ++references;
        }
        if (metadata_->SurfaceB()) {
            registerDwords += kMetadataDwords;
            ++references;
        }
    }
    scissorTopLeft = 0;
    scissorBottomRight = packets::kScissorLeft(level.width) | packets::kScissorTop(level.height);
    return kOk;
}

void HwlRenderTargetView::WriteInfo(uint32_t slot, uint32_t rounding, uint32_t clamp) {
    // With fixedBlendInfo at 1 the two arguments go unused. Otherwise both fields are replaced at
    // each call, so values set for an earlier slot do not linger.
    if (device_.ChipSettings().fixedBlendInfo != 1) {
        cbInfo = packets::kTargetBlendOptimisationSecond.With(
            packets::kTargetBlendOptimisationFirst.With(cbInfo, rounding), clamp);
    } else {
        cbInfo = (cbInfo & ~kFixedBlendClear) | kFixedBlendSet;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(Ctx(kInfoReg + kSlotStride * slot), cbInfo);
}

void HwlRenderTargetView::AddRefs(HwlCmdBuf& buffer, uint32_t slot) {
    AddMetadataRefs(buffer, slot);
    AddReference(buffer, resource_.memory, slot, kTargetKind);
}

void HwlRenderTargetView::AddMetadataRefs(HwlCmdBuf& buffer, uint32_t slot) {
    if (!metadata_) {
        return;
    }
    // The surfaces tested here are the ones that Build counts into `references`, so the two have
    // to change together.
    if (const HwlColorMaskMetadata* a = metadata_->SurfaceA()) {
        AddReference(buffer, a->Allocation(), slot, kCompressionKind);
    }
    if (const HwlCompressionMetadata* d = metadata_->SurfaceD()) {
        AddReference(buffer, d->Allocation(), slot, kCompressionKind);
    }
    if (const HwlSampleMetadata* b = metadata_->SurfaceB()) {
        AddReference(buffer, b->Allocation(), slot, kFragmentKind);
    }
}

void HwlRenderTargetView::EmitScissor(HwlCmdBuf& buffer) const {
    // Reserves nothing itself: the caller's reservation must cover both registers, as Bind's does.
    buffer.WriteContextReg(Ctx(kScissorTopLeftReg), scissorTopLeft);
    buffer.WriteContextReg(Ctx(kScissorBottomRightReg), scissorBottomRight);
}

void HwlRenderTargetView::Bind(uint32_t slot) {
    HwlCmdBuf& buffer = device_.Primary();
    const uint32_t r = kSlotStride * slot;
    buffer.Reserve(registerDwords, references);
    AddRefs(buffer, slot);
    // Without the device's flag, a level of an array is addressed from its own offset.
    if (resource_.desc.arraySize >= 2 && !device_.Device().Flags().Has(DeviceFlag::MarkSomeShaderVisible)) {
        // At mip 0 the address is the resource's own, with no level offset added. This replaces
        // Build's base and has to come before the mask registers below, which take the same value.
        cbBase = ComputeBase(desc_.mipLevel == 0 ? 0 : resource_.levels[desc_.mipLevel].offset);
    }
    HwlColorMaskMetadata* a = metadata_ ? metadata_->SurfaceA() : nullptr;
    HwlSampleMetadata* b = metadata_ ? metadata_->SurfaceB() : nullptr;
    HwlCompressionMetadata* d = metadata_ ? metadata_->SurfaceD() : nullptr;
    if (a) {
        a->Bind(slot);
        if (!b) {
            buffer.WriteContextReg(Ctx(kMaskBaseReg + r), cbBase);
            buffer.WriteContextReg(Ctx(kMaskSliceReg + r), cbSlice);
            // Without sample metadata the fragment mask takes the target's own tiling index.
            cbAttrib = packets::kTargetMaskTilingIndex.With(cbAttrib, packets::kTargetTilingIndex.Get(cbAttrib));
        } else {
            b->Bind(slot);
        }
    }
    if (d) {
        d->Bind(slot);
    }
    const std::pair<uint32_t, uint32_t> writes[] = {
        {kBaseReg, cbBase}, {kPitchReg, cbPitch}, {kSliceReg, cbSlice},
        {kViewReg, cbView}, {kInfoReg, cbInfo},   {kAttribReg, cbAttrib},
    };
    // Emitted after the steps above, which may still have changed the base and attribute images.
    for (const auto& [reg, value] : writes) {
        buffer.WriteContextReg(Ctx(reg + r), value);
    }
    // What the target writes replaces what a clear left in the metadata: it holds the slices' data from now on.
    if (metadata_ && (metadata_->StatusFlags() & HwlResource::MetadataEnabled)) {
        // The flag is read afresh at each bind, while the colour-mask bit in cbInfo keeps what
        // Build found.
        metadata_->MarkMetadataValid();
    }
    EmitScissor(buffer);
}

}  // namespace yub
