// The surfaces of a draw pass as GPU state: a register block for every colour target, the depth target's block with
// its hierarchical-depth metadata, a pixel resource for every source, and the allocations they reference.

#include <algorithm>
#include <bit>
#include <cmath>

#include "driver/formats/device/op_register_image.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
namespace {

using packets::Opcode;

// Allocation report codes and kinds.
constexpr uint32_t kColourCode = 1;
constexpr uint32_t kDepthCode = 3;
constexpr uint32_t kMetadataCode = 0x37;
constexpr uint32_t kFragmentMaskCode = 0x36;
constexpr uint32_t kHiZCode = 0x33;

constexpr uint32_t kAreaAccounting = 1u << 6;
constexpr uint32_t kFastClearFlag = surface_flag::kMetadataKind2;

uint32_t Log2IfPowerOfTwo(uint32_t n) {
    return n >= 2 && std::has_single_bit(n) ? static_cast<uint32_t>(std::countr_zero(n)) : 0;
}

uint32_t Bits(uint32_t word, uint32_t shift, uint32_t width) {
    return (word >> shift) & ((1u << width) - 1);
}

uint32_t Field(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((1u << width) - 1)) << shift;
}

void Report(const InternalOpDevice& device, const InternalOpState& state, uint32_t allocation, uint32_t address,
            uint32_t code, uint32_t index, uint32_t kind, uint32_t flags) {
    device.AddFixup(state.stream, {allocation, address, code, index, kind, flags});
}

void WriteRegs(InternalOpState& state, uint32_t reg, std::span<const uint32_t> values) {
    state.WriteRegisters(Opcode::SetContextReg, reg - packets::kContextRegBase, values);
}

// The pixel program's output mask, which decides the alpha export of each target; 0 without a program.
uint32_t PixelOutputMask(const InternalOpDevice& device, const InternalOpRecord& record) {
    uint32_t outputMask = 0;
    if (device.opState) {
        if (const InternalPixelShader* pixel = device.opState->GetPixelShader(device.PixelShaderForOp(record))) {
            for (uint32_t i = 0; pixel->listB && i < pixel->countB; ++i) {
                if (pixel->listB[i].reg == packets::kColourChannelMask) {
                    outputMask = pixel->listB[i].value;
                }
            }
        }
    }
    return outputMask;
}

// What a colour target's planes give it besides its own memory.
struct TargetPlanes {
    bool fragmentMask;
    bool metadata;
    bool compression;
};

// A colour target's information word: its format, number type, swap, and how its metadata is used.
uint32_t ColourInfoWord(const InternalOpDevice& device, OpKind kind, const SurfaceDesc& d, uint32_t code, bool filler,
                        const TargetPlanes& planes) {
    const FormatRecord* f = device.RecordOf(d.format);
    uint32_t info = Field(d.compatibilityWord, 0, 2) | Field(code, 2, 5);
    const bool normalized = f && f->Has(FormatKind::Normalized);
    const bool integer = f && f->Has(FormatKind::Integer);
    info |= Field(f ? static_cast<uint32_t>(NumberTypeOf(*f)) : 7, 8, 3);
    uint32_t swap = device.formatLibrary ? ComponentSwapOf(*device.formatLibrary, d.format) : 0;
    if (kind == OpKind::SplitDepthStencil && code == 1) {
        swap = 1;
    }
    info |= Field(swap, 11, 2);
    bool fastClear = (d.flags & kFastClearFlag) != 0;
    if (filler) {
        fastClear = fastClear && planes.metadata;
        if (planes.compression) {
            info |= 1u << 28;
        }
    }
    info |= Field(fastClear ? 1 : 0, 13, 1);
    info |= Field((d.flags >> 2) & 1, 14, 1);
    const bool wideCode = code >= 20 && code <= 22;
    info |= Field(normalized && !integer && !wideCode ? 1 : 0, 15, 1);
    info |= Field(integer || wideCode ? 1 : 0, 16, 1);
    info |= Field(normalized ? 0 : 1, 18, 1);
    if (planes.metadata && !filler) {
        info |= Field(d.fastClearPlane.flags & 1, 19, 1);
    } else if (planes.metadata) {
        const uint32_t mode = (d.fastClearPlane.IsPending() && planes.fragmentMask) ? 2
                              : (d.fastClearPlane.flags & 1) != 0                   ? 1
                                                                                    : 0;
        info |= Field(mode, 29, 2);
    }
    if (filler && planes.fragmentMask && d.fragmentMaskPlane.IsPending()) {
        info |= 1u << 27;
    }
    return info;
}

// A colour target's attributes word: its tile mode, its samples and fragments, and its mask's tile mode.
uint32_t ColourAttributesWord(const InternalOpDevice& device, const SurfaceDesc& d, uint32_t fragments, bool wide,
                              bool hasFragmentMask) {
    const uint32_t tileIndex = static_cast<uint32_t>(d.tileModeIndex) & 0x1F;
    uint32_t attributes =
        tileIndex | Field(Log2IfPowerOfTwo(d.samples), 12, 3) | Field(Log2IfPowerOfTwo(fragments), 15, 2);
    int32_t maskIndex = 0;
    if (hasFragmentMask) {
        maskIndex = d.fragmentMaskTileModeIndex;
    } else if ((d.flags & kFastClearFlag) != 0) {
        maskIndex = d.tileModeIndex;
    }
    attributes |= Field(static_cast<uint32_t>(maskIndex), 5, 5);
    if (!wide && maskIndex >= 0 && maskIndex < device.tileModeCount && device.tileModes) {
        attributes |= Field(Bits(device.tileModes[maskIndex], 18, 2), 10, 2);
    }
    return attributes;
}

// A compressed colour target's control word: its plane's slice size, or one computed from its fragments.
uint32_t CompressionControlWord(const InternalOpDevice& device, const SurfaceDesc& d, uint32_t fragments) {
    constexpr uint32_t kComputedControl = 1u << 20;
    if (!device.HasOption(kComputedControl)) {
        return d.compressionPlane.sliceSize;
    }
    uint32_t control = 1u << 3;
    const uint32_t bytes = device.BytesOf(d.format);
    if (fragments > 1 && bytes == 2) {
        control = 1u << 2;
    } else if (fragments > 1 && bytes == 1) {
        control = 0;
    }
    if (!d.compressionPlane.IsPending()) {
        control = (control & ~0x270u) | Bits(control, 2, 2) << 5;
    } else {
        control = (control & ~0x70u) | 1u << 9;
    }
    return control & 0xFFFC027F;
}

// The words of a colour target's fast-clear metadata, fragment mask and compression planes, beside those of its own
// memory in `a`; the stored clear value of a fast-cleared target.
void FillMaskWords(const InternalOpDevice& device, const InternalOpState& state, const SurfaceDesc& d, uint32_t target,
                   uint32_t flags, bool filler, const TargetPlanes& planes, const std::array<uint32_t, 7>& a,
                   std::array<uint32_t, 7>& b) {
    if ((d.flags & kFastClearFlag) != 0) {
        b[4] = std::bit_cast<uint32_t>(d.storedDepth);
        b[5] = d.storedStencil;
    }
    if (planes.metadata) {
        uint32_t base = static_cast<uint32_t>(d.fastClearPlane.offset >> 8);
        if (filler && d.fastClearPlane.IsPending()) {
            base |= d.fastClearPlane.addressKey;
        }
        b[0] = base;
        Report(device, state, d.fastClearPlane.allocation, b[0], kMetadataCode, target, 2, flags);
        b[1] = d.fastClearPlane.sliceSize & 0x3FFF;
    }
    if (planes.fragmentMask) {
        b[2] = static_cast<uint32_t>(d.fragmentMaskPlane.offset >> 8) | d.fragmentMaskPlane.addressKey;
        Report(device, state, d.fragmentMaskPlane.allocation, b[2], kFragmentMaskCode, target, 4, flags);
        b[3] = d.fragmentMaskPlane.sliceSize & 0x3FFFFF;
    } else if ((d.flags & kFastClearFlag) != 0) {
        b[2] = a[0];
        Report(device, state, d.allocation, b[2], kFragmentMaskCode, target, 4, flags);
        b[3] = a[2];
    }
    if (planes.compression) {
        b[6] = static_cast<uint32_t>(d.compressionPlane.offset >> 8) | d.compressionPlane.addressKey;
        Report(device, state, d.compressionPlane.allocation, b[6], kMetadataCode, target, 8, flags);
    }
}

}  // namespace

uint64_t InternalOpDevice::AdvancedAddress(const InternalOpRecord& record, const SurfaceDesc& surface) const {
    uint64_t address = surface.offset;
    if ((record.flags2 & kAreaAccounting) != 0 && record.rectsDone != 0 && record.dstRects) {
        const uint64_t bytes = BytesOf(surface.format);
        for (uint32_t i = 0; i < record.rectsDone && i < record.rectCount; ++i) {
            const InternalOpRect& rect = record.dstRects[i];
            address +=
                static_cast<uint64_t>(static_cast<uint32_t>(rect.right)) * static_cast<uint32_t>(rect.bottom) * bytes;
        }
    }
    return address;
}

void InternalOpDevice::BindDrawSurfaces(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    state.registerImage.EmitColourTargets(state, record);
    state.registerImage.EmitDepthTarget(state, record);
    const OpKind kind = record.kind;
    for (uint32_t i = 0; i < record.srcCount && i < OpBindings::kSlots; ++i) {
        SurfaceDesc local = record.srcSurfaces[i];
        local.offset = AdvancedAddress(record, local);
        BindingFlags flags;
        flags.variant = kind == OpKind::CopyToPackedYuv || kind == OpKind::CopyFromYuv ? i : 0;
        const bool multisampled = local.samples >= 2;
        const bool firstOnly = SamplesFirstSourceOnly(kind);
        if (multisampled && kind != OpKind::LargeParameterBlockDraw && (!firstOnly || i == 0)) {
            flags.numberFormat = (record.flags & op_flag::kFromSrgb) != 0 ? 1 : 0;
        }
        state.bindings.BindResource(state, OpBindings::kPixelStage, local, flags, i);
    }
}

void OpRegisterImage::LowerScissor(uint32_t pitch, uint32_t rows) {
    words_[kScissorTopLeft] = 0;
    const uint32_t x = std::min(words_[kScissorBottomRight] & 0xFFFF, pitch & 0xFFFF);
    const uint32_t y = std::min(words_[kScissorBottomRight] >> 16, rows & 0xFFFF);
    words_[kScissorBottomRight] = y << 16 | x;
}

void OpRegisterImage::EmitColourTargets(InternalOpState& state, const InternalOpRecord& record) {
    const InternalOpDevice& device = *state.device;
    const bool wide = device.IsWideChip();
    const bool filler = device.HasChipFlag(chip_flag::kPacketFiller);
    const OpKind kind = record.kind;
    const bool fixedResolve = record.kind == OpKind::Resolve && record.resolveMode == 1;
    const uint32_t outputMask = PixelOutputMask(device, record);
    const uint32_t reportFlags = (record.sampleIndex & 0x3F) << 1;
    words_[kExportFormat] = 0;
    for (uint32_t i = 0; i < record.dstCount && i < 8; ++i) {
        const SurfaceDesc& d = record.dstSurfaces[i];
        const uint32_t code = ColorTargetFormatOf(d.format, 0);
        const uint32_t flags = reportFlags | ((d.flags >> 6) & 1);
        const TargetPlanes planes{.fragmentMask = d.fragmentMaskPlane.allocation != 0,
                                  .metadata = d.fastClearPlane.allocation != 0,
                                  .compression = filler && d.compressionPlane.allocation != 0};
        const bool hasFragmentMask = planes.fragmentMask;
        const bool hasCompression = planes.compression;
        LowerScissor(d.pitch, d.rowsPerSlice);

        std::array<uint32_t, 7> a{};
        std::array<uint32_t, 7> b{};
        const uint64_t address = device.AdvancedAddress(record, d);
        a[0] = static_cast<uint32_t>(address >> 8) | d.addressKey;
        Report(device, state, d.allocation, a[0], kColourCode, i, 2, flags);
        const uint32_t pitchField = (d.pitch / 8 - 1) & 0x7FF;
        a[1] = pitchField;
        if (wide) {
            const uint32_t maskPitch = hasFragmentMask ? (d.fragmentMaskPlane.blockWidth / 8 - 1) & 0x7FF : pitchField;
            a[1] |= maskPitch << 20;
        }
        a[2] = (d.pitch * d.rowsPerSlice / 64 - 1) & 0x3FFFFF;
        a[3] = (d.slice & 0x7FF) | (d.slice & 0x7FF) << 13;
        a[4] = ColourInfoWord(device, kind, d, code, filler, planes);
        const uint32_t fragments = d.fragments != 0 ? d.fragments : d.samples;
        a[5] = ColourAttributesWord(device, d, fragments, wide, hasFragmentMask);
        if (hasCompression) {
            a[6] = CompressionControlWord(device, d, fragments);
        }

        FillMaskWords(device, state, d, i, flags, filler, planes, a, b);
        const uint32_t count = filler ? 7 : 6;
        const uint32_t step = packets::kColourTargetStride * i;
        WriteRegs(state, packets::kColourTarget0.base + step, std::span<const uint32_t>(a.data(), count));
        WriteRegs(state, packets::kTargetColourMaskBase + step, std::span<const uint32_t>(b.data(), count));

        uint32_t exportFormat = 0;
        if (kind == OpKind::SplitDepthStencil) {
            words_[kExportFormat] |= 1u << 1;
            continue;
        }
        if (device.formatLibrary) {
            const bool alpha = ((outputMask >> (4 * i)) & 0x8) != 0;
            const bool convert = (record.flags & op_flag::kToSrgb) != 0 && kind != OpKind::LargeParameterBlockDraw;
            exportFormat = ExportFormatOf(*device.formatLibrary, d.format, kind == OpKind::FlaggedCopy, alpha, convert);
        }
        if (fixedResolve && i == 1) {
            exportFormat = 0;
        }
        words_[kExportFormat] |= (exportFormat & 0xF) << (4 * i);
    }
    state.WriteContextReg(packets::kPixelColourExportFormat, words_[kExportFormat]);
}

void OpRegisterImage::SetDepthOverride(bool a, bool b, bool c, bool d) {
    const uint32_t first = a ? 0 : 2;
    const uint32_t second = b ? 0 : 2;
    words_[kDepthOverride] = (words_[kDepthOverride] & ~0x3Fu) | first | second << 2 | second << 4;
    words_[kRenderControl] = (words_[kRenderControl] & ~0x60u) | (c ? 0 : 1u << 6) | (d ? 0 : 1u << 5);
}

uint32_t OpRegisterImage::DecompressZPlanes(uint32_t samples) const {
    switch (samples) {
    case 0:
    case 1: return 5;
    case 2: return 3;
    case 4: return 3 - (state_ && state_->device ? state_->device->chipExtraFlags & 1 : 0);
    case 8: return 2;
    default: return 0;
    }
}

namespace {

// The window of the hierarchical-depth preload, in 64-pixel units packed as bytes.
uint32_t PreloadWindow(const SurfaceDesc& m, uint32_t q, uint32_t p) {
    const MetadataPlane& plane = m.fastClearPlane;
    if (plane.sliceSize != 0 && plane.blockWidth != 0) {
        return (plane.windowStartX & 0xFF) | (plane.windowStartY & 0xFF) << 8 | (plane.sliceSize & 0xFF) << 16 |
               (plane.blockWidth >> 24) << 24;
    }
    if (q <= 0x80000) {
        return ((m.width - 1) / 64 & 0xFF) << 16 | ((m.height - 1) / 64 & 0xFF) << 24;
    }
    const uint32_t w64 = (m.width + 63) & ~63u;
    const uint32_t h64 = (m.height + 63) & ~63u;
    const uint64_t area = static_cast<uint64_t>(p) << 19;
    const double aspect = static_cast<double>(w64) / static_cast<double>(h64);
    auto n = static_cast<uint64_t>(std::sqrt(static_cast<double>(area) / aspect));
    n = std::max<uint64_t>(n, 1);
    uint64_t w = area / n;
    uint64_t h = n;
    if (w < 64) {
        w = 64;
        h = area / 64;
    } else if (n < 64) {
        h = 64;
        w = area / 64;
    }
    w = std::min<uint64_t>(w, w64);
    h = std::min<uint64_t>(h, h64);
    const auto startX = static_cast<uint32_t>((w64 - w) / 128);
    const auto startY = static_cast<uint32_t>((h64 - h) / 128);
    const auto endX = static_cast<uint32_t>((startX * 64 + w - 1) / 64);
    const auto endY = static_cast<uint32_t>((startY * 64 + h - 1) / 64);
    return (startX & 0xFF) | (startY & 0xFF) << 8 | (endX & 0xFF) << 16 | (endY & 0xFF) << 24;
}

}  // namespace

void OpRegisterImage::EmitDepthTarget(InternalOpState& state, const InternalOpRecord& record) {
    const InternalOpDevice& device = *state.device;
    const SurfaceDesc* z = record.depthSurface;
    const SurfaceDesc* m = record.kind == OpKind::MetadataSubOp1 ? record.auxSurface : z;
    if (!z || !m) {
        state.WriteContextReg(packets::kDepthTarget.zInfo, 0);
        state.WriteContextReg(packets::kDepthTarget.stencilInfo, 0);
        return;
    }
    const bool wide = device.IsWideChip();
    const bool filler = device.HasChipFlag(chip_flag::kPacketFiller);
    constexpr uint32_t kComputedControl = 1u << 20;
    const bool computed = device.HasOption(kComputedControl);
    LowerScissor(z->pitch, z->rowsPerSlice);
    const MetadataPlane& zMeta = z->fastClearPlane;
    const MetadataPlane& mMeta = m->fastClearPlane;
    const bool mCompressed = filler && m == z && mMeta.allocation != 0 && mMeta.IsPending();

    std::array<uint32_t, 9> d{};
    if (wide) {
        const TilingCodes& t = z->tilingBlock;
        d[0] = Field(t.swizzleMask, 0, 4) | Field(TilingModeToArrayMode(device.GetTilingMode(*z)), 4, 4) |
               Field(t.pipeConfig, 8, 5) | Field(t.bankWidth, 13, 2) | Field(t.bankHeight, 15, 2) |
               Field(t.macroAspect, 17, 2) | Field(t.banks, 19, 2);
    }
    const auto format = static_cast<uint32_t>(z->format);
    uint32_t depthInfo = Field(format >= 15 && format <= 159 ? FormatGroupCode(z->format) : 0, 0, 2);
    depthInfo |= Field(Log2IfPowerOfTwo(z->samples), 2, 2);
    depthInfo |= Field(static_cast<uint32_t>(z->tileModeIndex) & 7, 20, 3);
    if (wide) {
        depthInfo |= Field(z->tilingBlock.tileSplit, 13, 3);
    }
    depthInfo |= Field((zMeta.flags >> 2) & 1, 27, 1);
    if (zMeta.allocation != 0) {
        depthInfo |= 1u << 29;
        depthInfo |= Field((zMeta.flags >> 1) & 1, 31, 1);
    }
    if (mCompressed) {
        const uint32_t planes = computed ? DecompressZPlanes(m->samples) : mMeta.blockHeight & 0xF;
        depthInfo |= Field(planes, 23, 4);
    }
    uint32_t stencilInfo = 0;
    if (z->stencilPlane.allocation != 0) {
        stencilInfo = Field(FormatGroupFlag(z->format), 0, 1) |
                      Field(static_cast<uint32_t>(z->stencilTileModeIndex), 20, 3) |
                      Field((zMeta.flags >> 2) & 1, 27, 1) | Field((zMeta.flags >> 3) & 1, 29, 1);
        if (wide) {
            stencilInfo |= Field(z->tilingBlock.stencilTileSplit, 13, 3);
        }
    }
    d[3] = static_cast<uint32_t>(m->offset >> 8) | m->addressKey;
    Report(device, state, m->allocation, d[3], kDepthCode, 0, 5, 0);
    d[4] = static_cast<uint32_t>(m->stencilPlane.offset >> 8) | m->stencilPlane.addressKey;
    if (m->stencilPlane.allocation != 0) {
        Report(device, state, m->stencilPlane.allocation, d[4], kDepthCode, 0, 6, 0);
    }
    d[5] = static_cast<uint32_t>(z->offset >> 8) | z->addressKey;
    Report(device, state, z->allocation, d[5], kDepthCode, 0, 7, 0);
    d[6] = static_cast<uint32_t>(z->stencilPlane.offset >> 8) | z->stencilPlane.addressKey;
    if (z->stencilPlane.allocation != 0) {
        Report(device, state, z->stencilPlane.allocation, d[6], kDepthCode, 0, 8, 0);
    }
    d[7] = Field(z->pitch / 8 - 1, 0, 11) | Field(z->rowsPerSlice / 8 - 1, 11, 11);
    d[8] = (z->pitch * z->rowsPerSlice / 64 - 1) & 0x3FFFFF;

    float depthClear = m->storedDepth;
    uint32_t stencilClear = m->storedStencil;
    if (record.dstRects && record.rectCount > 0) {
        const InternalOpRect& r = record.dstRects[0];
        const bool whole = r.left <= 0 && r.top <= 0 && r.right >= static_cast<int32_t>(m->width) &&
                           r.bottom >= static_cast<int32_t>(m->height);
        if (whole && (record.flags & (1u << 1)) != 0) {
            depthClear = record.depthValue;
        }
        if (whole && (record.flags & (1u << 2)) != 0) {
            stencilClear = record.stencilValue;
        }
    }
    if (filler && mMeta.allocation != 0 && mMeta.IsPending()) {
        if (!computed) {
            depthInfo |= Field(mMeta.blockHeight & 1, 30, 1);
            stencilInfo |= Field((mMeta.blockHeight >> 1) & 1, 30, 1);
        } else {
            depthInfo |= Field(depthClear != 0.0f && depthClear != 1.0f ? 1 : 0, 30, 1);
            stencilInfo |= Field(stencilClear != 0 ? 1 : 0, 30, 1);
        }
    }
    d[1] = depthInfo;
    d[2] = stencilInfo;
    WriteRegs(state, packets::kDepthTarget.depthInfo, d);
    state.WriteContextReg(packets::kDepthTarget.view,
                          packets::kTargetFirstSlice(z->slice) | packets::kTargetLastSlice(z->slice));

    if (mMeta.allocation == 0) {
        state.WriteContextReg(packets::kHiZBase, 0);
        state.WriteContextReg(packets::kDepthMetadataControl, 0);
        state.WriteContextReg(packets::kDepthMetadataPreload, 0);
        return;
    }
    SetDepthOverride((m->flags >> 3) & 1, (m->flags >> 4) & 1, m->flags & 1, (m->flags >> 1) & 1);
    uint32_t h = Field(mMeta.flags & 1, 0, 1);
    if (filler) {
        h |= Field((mMeta.flags >> 6) & 1, 17, 1);
    }
    constexpr uint32_t kSummaryOption = 1u << 16;
    h |= device.HasOption(kSummaryOption) ? Field((mMeta.flags >> 5) & 1, 1, 1) : 1u << 1;
    words_[kStencilClear] = (words_[kStencilClear] & ~0xFFu) | (stencilClear & 0xFF);
    words_[kDepthClear] = std::bit_cast<uint32_t>(depthClear);
    words_[kStencilResult] = (words_[kStencilResult] & ~0xFF0u) | (stencilClear & 0xFF) << 4;
    uint32_t base = static_cast<uint32_t>(mMeta.offset >> 8);
    if (filler && mMeta.IsPending()) {
        base |= mMeta.addressKey;
    }
    uint32_t window = 0;
    const uint32_t p = device.sizeClassDivisor;
    const bool skipPreload = (device.chipExtraFlags & 2) != 0 && mMeta.IsPending();
    if (p != 0 && !skipPreload) {
        const uint32_t q = m->pitch * m->rowsPerSlice / p;
        h |= Field((mMeta.flags >> 4) & 1, 2, 1);
        uint32_t size = 0;
        if (q > 0x80000) {
            size = m->pitch <= 512 ? 0x110 : m->pitch <= 1024 ? 0x090 : 0x010;
        }
        h |= Field(size, 4, 12) | 1u << 3;
        window = PreloadWindow(*m, q, p);
    }
    Report(device, state, mMeta.allocation, base, kHiZCode, 0, 2, 0);
    state.WriteContextReg(packets::kHiZBase, base);
    state.WriteContextReg(packets::kDepthMetadataControl, h);
    state.WriteContextReg(packets::kDepthMetadataPreload, window);
}

}  // namespace yub::iop
