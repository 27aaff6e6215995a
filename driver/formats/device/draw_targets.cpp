// The surfaces of a draw pass as GPU state: a register block for every colour target, the depth target's block with
// its hierarchical-depth metadata, a pixel resource for every source, and the allocations they reference.

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/data_format.h"
#include "driver/formats/device/op_register_image.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "support/align.h"

namespace yub::iop {
namespace {

using packets::Opcode;

// Allocation report codes and kinds.
constexpr uint32_t kColourCode = 1;
constexpr uint32_t kDepthCode = 3;
constexpr uint32_t kMetadataCode = 0x37;
constexpr uint32_t kFragmentMaskCode = 0x36;
constexpr uint32_t kHiZCode = 0x33;

// A colour target's two groups of registers, each word by its register's place in its group: the target's own memory
// from its base register, and its metadata planes from the colour mask's address. The last word of each group, the
// compression control and the compression metadata's address, goes only to the chips with the packet filler.
namespace target_word {
constexpr uint32_t kBase = 0;
constexpr uint32_t kPitch = packets::kColourTarget0.pitch - packets::kColourTarget0.base;
constexpr uint32_t kSlice = packets::kColourTarget0.slice - packets::kColourTarget0.base;
constexpr uint32_t kView = packets::kColourTarget0.view - packets::kColourTarget0.base;
constexpr uint32_t kInfo = packets::kColourTarget0.info - packets::kColourTarget0.base;
constexpr uint32_t kAttributes = packets::kColourTarget0.attributes - packets::kColourTarget0.base;
constexpr uint32_t kCompressionControl = packets::kTargetCompressionControl - packets::kColourTarget0.base;
}  // namespace target_word
namespace mask_word {
constexpr uint32_t kColourMask = 0;
constexpr uint32_t kColourMaskSlice = kColourMask + 1;
constexpr uint32_t kFragmentMask = packets::kTargetFragmentMask - packets::kTargetColourMaskBase;
constexpr uint32_t kFragmentMaskSlice = kFragmentMask + 1;
constexpr uint32_t kFirstClearWord = packets::kTargetClearWords - packets::kTargetColourMaskBase;
constexpr uint32_t kSecondClearWord = kFirstClearWord + 1;
constexpr uint32_t kCompressionBase = packets::kTargetCompressionBase - packets::kTargetColourMaskBase;
}  // namespace mask_word
constexpr uint32_t kTargetGroupWords = target_word::kCompressionControl + 1;
static_assert(kTargetGroupWords == mask_word::kCompressionBase + 1);
using TargetGroup = std::array<uint32_t, kTargetGroupWords>;

// The depth target's registers from its depth info to its slice word, each word by its register's place.
namespace depth_word {
constexpr uint32_t At(uint32_t reg) {
    return reg - packets::kDepthTarget.depthInfo;
}
constexpr uint32_t kDepthInfo = At(packets::kDepthTarget.depthInfo);
constexpr uint32_t kZInfo = At(packets::kDepthTarget.zInfo);
constexpr uint32_t kStencilInfo = At(packets::kDepthTarget.stencilInfo);
constexpr uint32_t kZReadBase = At(packets::kDepthTarget.zReadBase);
constexpr uint32_t kStencilReadBase = At(packets::kDepthTarget.stencilReadBase);
constexpr uint32_t kZWriteBase = At(packets::kDepthTarget.zWriteBase);
constexpr uint32_t kStencilWriteBase = At(packets::kDepthTarget.stencilWriteBase);
constexpr uint32_t kSize = At(packets::kDepthTarget.size);
constexpr uint32_t kSlice = At(packets::kDepthTarget.slice);
}  // namespace depth_word
using DepthGroup = std::array<uint32_t, depth_word::kSlice + 1>;

uint32_t Log2IfPowerOfTwo(uint32_t n) {
    return n >= 2 && std::has_single_bit(n) ? static_cast<uint32_t>(std::countr_zero(n)) : 0;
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
    using namespace packets;
    // Without a format record the number type is the one that no format has.
    constexpr uint32_t kNoNumberType = 7;
    const FormatRecord* f = device.RecordOf(d.format);
    uint32_t info = kTargetEndian(d.compatibilityWord) | kTargetFormat(code);
    const bool normalized = f && f->Has(FormatKind::Normalized);
    const bool integer = f && f->Has(FormatKind::Integer);
    info |= kTargetNumberType(f ? static_cast<uint32_t>(NumberTypeOf(*f)) : kNoNumberType);
    uint32_t swap = device.formatLibrary ? ComponentSwapOf(*device.formatLibrary, d.format) : 0;
    // The stencil plane of a split, an 8-bit target, takes the alternate swap.
    if (kind == OpKind::SplitDepthStencil && code == ToUnderlying(sc::HwDataFormat::X8)) {
        swap = kSwapAlternate;
    }
    info |= kTargetSwap(swap);
    bool fastClear = (d.flags & surface_flag::kHoldsFastClear) != 0;
    if (filler) {
        fastClear = fastClear && planes.metadata;
        kTargetCompression.Set(info, planes.compression);
    }
    kTargetFastClear.Set(info, fastClear);
    kTargetFragmentCompression.Set(info, (d.flags & surface_flag::kFragmentMask) != 0);
    const bool wideCode = code >= 20 && code <= 22;
    kTargetNormalizedBlend.Set(info, normalized && !integer && !wideCode);
    kTargetNoBlend.Set(info, integer || wideCode);
    kTargetNumberTypeFlag.Set(info, !normalized);
    const bool maskEnabled = (d.fastClearPlane.flags & MetadataPlane::kEnabled) != 0;
    if (planes.metadata && !filler) {
        kTargetColourMaskEnabled.Set(info, maskEnabled);
    } else if (planes.metadata) {
        const ColourMaskState state = (d.fastClearPlane.IsPending() && planes.fragmentMask) ? ColourMaskState::InUse
                                      : maskEnabled                                         ? ColourMaskState::Enabled
                                                                                            : ColourMaskState::Off;
        info |= kTargetColourMaskState(ToUnderlying(state));
    }
    kTargetFragmentMaskInUse.Set(info, filler && planes.fragmentMask && d.fragmentMaskPlane.IsPending());
    return info;
}

// A colour target's attributes word: its tile mode, its samples and fragments, and its mask's tile mode.
uint32_t ColourAttributesWord(const InternalOpDevice& device, const SurfaceDesc& d, uint32_t fragments, bool wide,
                              bool hasFragmentMask) {
    using namespace packets;
    // The two bits of a tile-mode word that give the fragment mask's tile code.
    constexpr BitField<18, 2> kModeWordMaskTileCode{};
    uint32_t attributes = kTargetTilingIndex(static_cast<uint32_t>(d.tileModeIndex)) |
                          kTargetSamplesLog2(Log2IfPowerOfTwo(d.samples)) |
                          kTargetFragmentsLog2(Log2IfPowerOfTwo(fragments));
    int32_t maskIndex = 0;
    if (hasFragmentMask) {
        maskIndex = d.fragmentMaskTileModeIndex;
    } else if ((d.flags & surface_flag::kHoldsFastClear) != 0) {
        maskIndex = d.tileModeIndex;
    }
    attributes |= kTargetMaskTilingIndex(static_cast<uint32_t>(maskIndex));
    if (!wide && maskIndex >= 0 && maskIndex < device.tileModeCount && device.tileModes) {
        attributes |= kTargetMaskTileCode(kModeWordMaskTileCode.Get(device.tileModes[maskIndex]));
    }
    return attributes;
}

// A compressed colour target's control word: its plane's slice size, or one computed from its fragments.
uint32_t CompressionControlWord(const InternalOpDevice& device, const SurfaceDesc& d, uint32_t fragments) {
    constexpr uint32_t kComputedControl = 1u << 20;
    if (!device.HasOption(kComputedControl)) {
        return d.compressionPlane.sliceSize;
    }
    using namespace packets;
    // The sample codes by the bytes of a sample: wider than two, two, and one byte with several fragments.
    constexpr uint32_t kWideSamples = 2;
    constexpr uint32_t kTwoByteSamples = 1;
    constexpr uint32_t kByteSamples = 0;
    uint32_t code = kWideSamples;
    const uint32_t bytes = device.BytesOf(d.format);
    if (fragments > 1 && bytes == 2) {
        code = kTwoByteSamples;
    } else if (fragments > 1 && bytes == 1) {
        code = kByteSamples;
    }
    const bool inUse = d.compressionPlane.IsPending();
    uint32_t control = kCompressionSampleCode(code) | kCompressionInUse(inUse);
    if (!inUse) {
        kCompressionIdleSampleCode.Set(control, code);
    }
    return control & kCompressionControlKept;
}

// The words of a colour target's fast-clear metadata, fragment mask and compression planes, beside those of its own
// memory in `a`; the stored clear value of a fast-cleared target.
void FillMaskWords(const InternalOpDevice& device, const InternalOpState& state, const SurfaceDesc& d, uint32_t target,
                   uint32_t flags, bool filler, const TargetPlanes& planes, const TargetGroup& a, TargetGroup& b) {
    // The stored clear value goes with a metadata or compression plane that can hold the clear.
    if ((d.flags & surface_flag::kHoldsFastClear) != 0 && (planes.metadata || planes.compression)) {
        b[mask_word::kFirstClearWord] = std::bit_cast<uint32_t>(d.storedDepth);
        b[mask_word::kSecondClearWord] = d.storedStencil;
    }
    if (planes.metadata) {
        uint32_t base = packets::BaseAddress(d.fastClearPlane.offset);
        if (filler && d.fastClearPlane.IsPending()) {
            base |= d.fastClearPlane.addressKey;
        }
        b[mask_word::kColourMask] = base;
        Report(device, state, d.fastClearPlane.allocation, b[mask_word::kColourMask], kMetadataCode, target, 2, flags);
        b[mask_word::kColourMaskSlice] = packets::kColourMaskSliceField(d.fastClearPlane.sliceSize);
    }
    if (planes.fragmentMask) {
        b[mask_word::kFragmentMask] = packets::BaseAddress(d.fragmentMaskPlane.offset) | d.fragmentMaskPlane.addressKey;
        Report(device, state, d.fragmentMaskPlane.allocation, b[mask_word::kFragmentMask], kFragmentMaskCode, target, 4,
               flags);
        b[mask_word::kFragmentMaskSlice] = packets::kFragmentMaskSliceField(d.fragmentMaskPlane.sliceSize);
    } else if ((d.flags & surface_flag::kHoldsFastClear) != 0) {
        b[mask_word::kFragmentMask] = a[target_word::kBase];
        Report(device, state, d.allocation, b[mask_word::kFragmentMask], kFragmentMaskCode, target, 4, flags);
        b[mask_word::kFragmentMaskSlice] = a[target_word::kSlice];
    }
    if (planes.compression) {
        b[mask_word::kCompressionBase] =
            packets::BaseAddress(d.compressionPlane.offset) | d.compressionPlane.addressKey;
        Report(device, state, d.compressionPlane.allocation, b[mask_word::kCompressionBase], kMetadataCode, target, 8,
               flags);
    }
}

}  // namespace

uint64_t InternalOpDevice::AdvancedAddress(const InternalOpRecord& record, const SurfaceDesc& surface) const {
    uint64_t address = surface.offset;
    if ((record.runState & op_run::kSplitLinearRange) != 0 && record.nextRect != 0 && record.dstRects) {
        const uint64_t bytes = BytesOf(surface.format);
        for (uint32_t i = 0; i < record.nextRect && i < record.rectCount; ++i) {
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
    // The corner never grows, so it stays within the fields.
    const uint32_t corner = words_[kScissorBottomRight];
    words_[kScissorBottomRight] = packets::kScissorLeft(std::min(packets::kScissorLeft.Get(corner), pitch)) |
                                  packets::kScissorTop(std::min(packets::kScissorTop.Get(corner), rows));
}

void OpRegisterImage::EmitColourTargets(InternalOpState& state, const InternalOpRecord& record) {
    const InternalOpDevice& device = *state.device;
    const bool wide = device.IsWideChip();
    const bool filler = device.HasChipFlag(chip_flag::kPacketFiller);
    const OpKind kind = record.kind;
    const bool fixedResolve = record.kind == OpKind::Resolve && record.resolveMode == resolve_mode::kFixedFunction;
    const uint32_t outputMask = PixelOutputMask(device, record);
    const uint32_t reportFlags = (record.sampleIndex & 0x3F) << 1;
    words_[kExportFormat] = 0;
    for (uint32_t i = 0; i < record.dstCount && i < 8; ++i) {
        const SurfaceDesc& d = record.dstSurfaces[i];
        const uint32_t code = ColorTargetFormatOf(d.format, 0);
        const uint32_t flags = reportFlags | ((d.flags & surface_flag::kPerSample) != 0 ? 1u : 0u);
        const TargetPlanes planes{.fragmentMask = d.fragmentMaskPlane.allocation != 0,
                                  .metadata = d.fastClearPlane.allocation != 0,
                                  .compression = filler && d.compressionPlane.allocation != 0};
        const bool hasFragmentMask = planes.fragmentMask;
        const bool hasCompression = planes.compression;
        LowerScissor(d.pitch, d.rowsPerSlice);

        TargetGroup a{};
        TargetGroup b{};
        const uint64_t address = device.AdvancedAddress(record, d);
        a[target_word::kBase] = packets::BaseAddress(address) | d.addressKey;
        Report(device, state, d.allocation, a[target_word::kBase], kColourCode, i, 2, flags);
        using packets::kTargetPitchTileElements;
        const uint32_t pitchTiles = d.pitch / kTargetPitchTileElements - 1;
        a[target_word::kPitch] = packets::kTargetPitchTilesLessOne(pitchTiles);
        if (wide) {
            const uint32_t maskPitchTiles =
                hasFragmentMask ? d.fragmentMaskPlane.blockWidth / kTargetPitchTileElements - 1 : pitchTiles;
            a[target_word::kPitch] |=
                packets::kTargetMaskPitchTilesLessOne(packets::kTargetPitchTilesLessOne(maskPitchTiles));
        }
        a[target_word::kSlice] =
            packets::kTargetSliceTilesLessOne(d.pitch * d.rowsPerSlice / packets::kTargetSliceTileElements - 1);
        a[target_word::kView] = packets::kTargetFirstSlice(d.slice) | packets::kTargetLastSlice(d.slice);
        a[target_word::kInfo] = ColourInfoWord(device, kind, d, code, filler, planes);
        const uint32_t fragments = d.fragments != 0 ? d.fragments : d.samples;
        a[target_word::kAttributes] = ColourAttributesWord(device, d, fragments, wide, hasFragmentMask);
        if (hasCompression) {
            a[target_word::kCompressionControl] = CompressionControlWord(device, d, fragments);
        }

        FillMaskWords(device, state, d, i, flags, filler, planes, a, b);
        const uint32_t count = filler ? kTargetGroupWords : target_word::kCompressionControl;
        const uint32_t step = packets::kColourTargetStride * i;
        WriteRegs(state, packets::kColourTarget0.base + step, std::span<const uint32_t>(a.data(), count));
        WriteRegs(state, packets::kTargetColourMaskBase + step, std::span<const uint32_t>(b.data(), count));

        uint32_t exportFormat = 0;
        if (kind == OpKind::SplitDepthStencil) {
            // The depth and the stencil leave as two 32-bit channels of the first target.
            words_[kExportFormat] |= packets::AtTargetNibble(ToUnderlying(sc::ColourExportFormat::RedGreen32), 0);
            continue;
        }
        if (device.formatLibrary) {
            const bool alpha = (packets::TargetNibble(outputMask, i) & packets::kAlphaChannelBit) != 0;
            const bool convert = (record.flags & op_flag::kToSrgb) != 0 && kind != OpKind::LargeParameterBlockDraw;
            exportFormat = ExportFormatOf(*device.formatLibrary, d.format, kind == OpKind::FlaggedCopy, alpha, convert);
        }
        if (fixedResolve && i == 1) {
            exportFormat = 0;
        }
        words_[kExportFormat] |= packets::AtTargetNibble(exportFormat, i);
    }
    state.WriteContextReg(packets::kPixelColourExportFormat, words_[kExportFormat]);
}

void OpRegisterImage::SetDepthOverride(bool depthMetadata, bool stencilMetadata, bool depthCompressed,
                                       bool stencilCompressed) {
    using namespace packets;
    const uint32_t first = depthMetadata ? kMetadataOverrideNone : kMetadataOverrideOff;
    const uint32_t second = stencilMetadata ? kMetadataOverrideNone : kMetadataOverrideOff;
    uint32_t& override = words_[kDepthOverride];
    kOverrideDepthMetadata.Set(override, first);
    kOverrideStencilMetadata.Set(override, second);
    kOverrideSecondStencilMetadata.Set(override, second);
    kDecompressDepth.Set(words_[kRenderControl], !depthCompressed);
    kDecompressStencil.Set(words_[kRenderControl], !stencilCompressed);
}

namespace {

// The metadata planes of a decompressing depth target by its sample count (no count is one sample); other counts
// keep none. Chips with fewer four-sample planes keep one plane fewer at four samples.
struct ZPlanesRow {
    uint32_t samples;
    uint32_t planes;
};
constexpr ZPlanesRow kZPlanesBySamples[] = {{0, 5}, {1, 5}, {2, 3}, {4, 3}, {8, 2}};
constexpr uint32_t kSamplesWithFewerPlanes = 4;

}  // namespace

uint32_t OpRegisterImage::DecompressZPlanes(uint32_t samples) const {
    const auto row = std::ranges::find(kZPlanesBySamples, samples, &ZPlanesRow::samples);
    if (row == std::end(kZPlanesBySamples)) {
        return 0;
    }
    const bool fewer = samples == kSamplesWithFewerPlanes && state_ && state_->device &&
                       (state_->device->chipExtraFlags & InternalOpDevice::kFewerFourSamplePlanes) != 0;
    return row->planes - (fewer ? 1 : 0);
}

namespace {

// The window of the hierarchical-depth preload, in units of kPreloadUnit pixels packed as bytes. Up to
// kWholePreloadPixels for each size class it is the whole surface; past that, a centred window of
// kPreloadPixelsPerSizeClass pixels for each.
constexpr uint32_t kPreloadUnit = 64;
constexpr uint32_t kWholePreloadPixels = 0x80000;
constexpr uint64_t kPreloadPixelsPerSizeClass = uint64_t{1} << 19;

uint32_t PreloadWindow(const SurfaceDesc& m, uint32_t q, uint32_t p) {
    using namespace packets;
    const MetadataPlane& plane = m.fastClearPlane;
    if (plane.sliceSize != 0 && plane.blockWidth != 0) {
        // The client's window gives its last byte from the top of blockWidth.
        return kPreloadStartX(plane.windowStartX) | kPreloadStartY(plane.windowStartY) | kPreloadEndX(plane.sliceSize) |
               kPreloadEndY(kPreloadEndY.Get(plane.blockWidth));
    }
    if (q <= kWholePreloadPixels) {
        return kPreloadEndX((m.width - 1) / kPreloadUnit) | kPreloadEndY((m.height - 1) / kPreloadUnit);
    }
    const uint32_t alignedWidth = AlignUp(m.width, kPreloadUnit);
    const uint32_t alignedHeight = AlignUp(m.height, kPreloadUnit);
    const uint64_t area = static_cast<uint64_t>(p) * kPreloadPixelsPerSizeClass;
    const double aspect = static_cast<double>(alignedWidth) / static_cast<double>(alignedHeight);
    auto n = static_cast<uint64_t>(std::sqrt(static_cast<double>(area) / aspect));
    n = std::max<uint64_t>(n, 1);
    uint64_t w = area / n;
    uint64_t h = n;
    if (w < kPreloadUnit) {
        w = kPreloadUnit;
        h = area / kPreloadUnit;
    } else if (n < kPreloadUnit) {
        h = kPreloadUnit;
        w = area / kPreloadUnit;
    }
    w = std::min<uint64_t>(w, alignedWidth);
    h = std::min<uint64_t>(h, alignedHeight);
    // Centred: half of what is left over on each side, in units.
    const auto startX = static_cast<uint32_t>((alignedWidth - w) / (2 * kPreloadUnit));
    const auto startY = static_cast<uint32_t>((alignedHeight - h) / (2 * kPreloadUnit));
    const auto endX = static_cast<uint32_t>((startX * kPreloadUnit + w - 1) / kPreloadUnit);
    const auto endY = static_cast<uint32_t>((startY * kPreloadUnit + h - 1) / kPreloadUnit);
    return kPreloadStartX(startX) | kPreloadStartY(startY) | kPreloadEndX(endX) | kPreloadEndY(endY);
}

// The depth info word of the wide chips: the tiling of the depth surface.
uint32_t DepthInfoWord(const InternalOpDevice& device, const SurfaceDesc& z) {
    using namespace packets;
    const TilingCodes& t = z.tilingBlock;
    return kDepthTileSwizzle(t.swizzleMask) | kDepthArrayMode(TilingModeToArrayMode(device.GetTilingMode(z))) |
           kDepthPipeConfigCode(t.pipeConfig) | kDepthBankWidthCode(t.bankWidth) | kDepthBankHeightCode(t.bankHeight) |
           kDepthMacroAspectCode(t.macroAspect) | kDepthBanksCode(t.banks);
}

// The z info word of the depth surface, but for its metadata planes and its clear flag.
uint32_t ZInfoWord(const InternalOpDevice& device, const SurfaceDesc& z) {
    using namespace packets;
    const MetadataPlane& metadata = z.fastClearPlane;
    // The depth unit counts the samples that the surface holds: a depth surface may keep fewer than its colour.
    uint32_t info = kDepthFormat(DepthFormatCodeOf(z.format)) | kDepthSampleCode(Log2IfPowerOfTwo(FragmentsOf(z))) |
                    kDepthTilingIndex(static_cast<uint32_t>(z.tileModeIndex));
    if (device.IsWideChip()) {
        info |= kDepthTileSplitCode(z.tilingBlock.tileSplit);
    }
    kInfoTileStencil.Set(info, (metadata.flags & MetadataPlane::kStencilInDepthTiles) != 0);
    if (metadata.allocation != 0) {
        kDepthMetadataEnable.Set(info, true);
        kZInfoMetadataFlag.Set(info, (metadata.flags & MetadataPlane::kMetadataFlag) != 0);
    }
    return info;
}

// The stencil info word of the depth surface, but for its clear flag. Without a stencil plane it names no stencil
// format, but keeps the tile split and the metadata's stencil switch.
uint32_t StencilInfoWord(const InternalOpDevice& device, const SurfaceDesc& z) {
    using namespace packets;
    const MetadataPlane& metadata = z.fastClearPlane;
    uint32_t info = kNoStencilMetadata((metadata.flags & MetadataPlane::kNoStencil) != 0);
    if (device.IsWideChip()) {
        info |= kDepthTileSplitCode(z.tilingBlock.stencilTileSplit);
    }
    if (z.stencilPlane.allocation != 0) {
        info |= kStencilFormat(StencilFormatCodeOf(z.format) != 0) |
                kDepthTilingIndex(static_cast<uint32_t>(z.stencilTileModeIndex)) |
                kInfoTileStencil((metadata.flags & MetadataPlane::kStencilInDepthTiles) != 0);
    }
    return info;
}

// The read bases from the metadata's surface and the write bases from the depth surface, each reported.
void FillDepthBases(const InternalOpDevice& device, const InternalOpState& state, const SurfaceDesc& z,
                    const SurfaceDesc& m, DepthGroup& d) {
    d[depth_word::kZReadBase] = packets::BaseAddress(m.offset) | m.addressKey;
    Report(device, state, m.allocation, d[depth_word::kZReadBase], kDepthCode, 0, 5, 0);
    d[depth_word::kStencilReadBase] = packets::BaseAddress(m.stencilPlane.offset) | m.stencilPlane.addressKey;
    if (m.stencilPlane.allocation != 0) {
        Report(device, state, m.stencilPlane.allocation, d[depth_word::kStencilReadBase], kDepthCode, 0, 6, 0);
    }
    d[depth_word::kZWriteBase] = packets::BaseAddress(z.offset) | z.addressKey;
    Report(device, state, z.allocation, d[depth_word::kZWriteBase], kDepthCode, 0, 7, 0);
    d[depth_word::kStencilWriteBase] = packets::BaseAddress(z.stencilPlane.offset) | z.stencilPlane.addressKey;
    if (z.stencilPlane.allocation != 0) {
        Report(device, state, z.stencilPlane.allocation, d[depth_word::kStencilWriteBase], kDepthCode, 0, 8, 0);
    }
}

struct DepthClears {
    float depth;
    uint32_t stencil;
};

// The values that the metadata stores, or those of a clear of the whole surface that writes them into it.
DepthClears ClearValuesOf(const InternalOpRecord& record, const SurfaceDesc& m) {
    DepthClears clears{m.storedDepth, m.storedStencil};
    if (record.dstRects && record.rectCount > 0) {
        const InternalOpRect& r = record.dstRects[0];
        const bool whole = r.left <= 0 && r.top <= 0 && r.right >= static_cast<int32_t>(m.width) &&
                           r.bottom >= static_cast<int32_t>(m.height);
        if (whole && (record.flags & op_flag::kMetadataDepthClear) != 0) {
            clears.depth = record.depthValue;
        }
        if (whole && (record.flags & op_flag::kMetadataStencilClear) != 0) {
            clears.stencil = record.stencilValue;
        }
    }
    return clears;
}

// The depth metadata's control word and preload window.
struct MetadataControl {
    uint32_t control;
    uint32_t window;
};

MetadataControl MetadataControlOf(const InternalOpDevice& device, const SurfaceDesc& m) {
    using namespace packets;
    const MetadataPlane& metadata = m.fastClearPlane;
    constexpr uint32_t kSummaryOption = 1u << 16;
    MetadataControl out{kHiZLevelFlag((metadata.flags & MetadataPlane::kEnabled) != 0), 0};
    if (device.HasChipFlag(chip_flag::kPacketFiller)) {
        kHiZUsable.Set(out.control, metadata.IsPending());
    }
    kHiZSummary.Set(out.control, !device.HasOption(kSummaryOption) || (metadata.flags & MetadataPlane::kSummary) != 0);
    const uint32_t p = device.sizeClassDivisor;
    const bool skipPreload = (device.chipExtraFlags & InternalOpDevice::kNoPreloadInUse) != 0 && metadata.IsPending();
    if (p == 0 || skipPreload) {
        return out;
    }
    const uint32_t q = m.pitch * m.rowsPerSlice / p;
    kHiZPreloadFlag.Set(out.control, (metadata.flags & MetadataPlane::kStencilResults) != 0);
    // The size class of a windowed preload, by the surface's pitch.
    constexpr uint32_t kNarrowPreload = 0x110;
    constexpr uint32_t kMiddlePreload = 0x090;
    constexpr uint32_t kWidePreload = 0x010;
    uint32_t size = 0;
    if (q > kWholePreloadPixels) {
        size = m.pitch <= 512 ? kNarrowPreload : m.pitch <= 1024 ? kMiddlePreload : kWidePreload;
    }
    out.control |= kHiZPreloadSize(size) | kHiZPreload(true);
    out.window = PreloadWindow(m, q, p);
    return out;
}

}  // namespace

void OpRegisterImage::EmitDepthTarget(InternalOpState& state, const InternalOpRecord& record) {
    using namespace packets;
    const InternalOpDevice& device = *state.device;
    const SurfaceDesc* z = record.depthSurface;
    const SurfaceDesc* m = record.kind == OpKind::DepthDecompress ? record.auxSurface : z;
    if (!z || !m) {
        state.WriteContextReg(kDepthTarget.zInfo, 0);
        state.WriteContextReg(kDepthTarget.stencilInfo, 0);
        return;
    }
    const bool filler = device.HasChipFlag(chip_flag::kPacketFiller);
    constexpr uint32_t kComputedControl = 1u << 20;
    const bool computed = device.HasOption(kComputedControl);
    LowerScissor(z->pitch, z->rowsPerSlice);
    const MetadataPlane& mMeta = m->fastClearPlane;
    const bool mInUse = filler && mMeta.allocation != 0 && mMeta.IsPending();

    DepthGroup d{};
    d[depth_word::kDepthInfo] = device.IsWideChip() ? DepthInfoWord(device, *z) : 0;
    uint32_t depthInfo = ZInfoWord(device, *z);
    if (mInUse && m == z) {
        depthInfo |= kZInfoMetadataPlanes(computed ? DecompressZPlanes(m->samples) : mMeta.blockHeight);
    }
    uint32_t stencilInfo = StencilInfoWord(device, *z);
    FillDepthBases(device, state, *z, *m, d);
    d[depth_word::kSize] = kDepthPitchTilesLessOne(z->pitch / kTargetPitchTileElements - 1) |
                           kDepthHeightTilesLessOne(z->rowsPerSlice / kTargetPitchTileElements - 1);
    d[depth_word::kSlice] = kTargetSliceTilesLessOne(z->pitch * z->rowsPerSlice / kTargetSliceTileElements - 1);

    const DepthClears clears = ClearValuesOf(record, *m);
    if (mInUse) {
        // Without the computed control the plane's blockHeight gives the two flags: the depth's, then the stencil's.
        constexpr BitFlag<0> kDepthOtherClear{};
        constexpr BitFlag<1> kStencilOtherClear{};
        if (!computed) {
            kInfoOtherClearValue.Set(depthInfo, kDepthOtherClear.Get(mMeta.blockHeight));
            kInfoOtherClearValue.Set(stencilInfo, kStencilOtherClear.Get(mMeta.blockHeight));
        } else {
            kInfoOtherClearValue.Set(depthInfo, clears.depth != 0.0f && clears.depth != 1.0f);
            kInfoOtherClearValue.Set(stencilInfo, clears.stencil != 0);
        }
    }
    d[depth_word::kZInfo] = depthInfo;
    d[depth_word::kStencilInfo] = stencilInfo;
    WriteRegs(state, kDepthTarget.depthInfo, d);
    state.WriteContextReg(kDepthTarget.view, kTargetFirstSlice(z->slice) | kTargetLastSlice(z->slice));

    if (mMeta.allocation == 0) {
        state.WriteContextReg(kHiZBase, 0);
        state.WriteContextReg(kDepthMetadataControl, 0);
        state.WriteContextReg(kDepthMetadataPreload, 0);
        return;
    }
    SetDepthOverride((m->flags & surface_flag::kDepthMetadata) != 0, (m->flags & surface_flag::kStencilMetadata) != 0,
                     (m->flags & surface_flag::kDepthCompressed) != 0,
                     (m->flags & surface_flag::kStencilCompressed) != 0);
    kStencilClearValueField.Set(words_[kStencilClear], clears.stencil);
    words_[kDepthClear] = std::bit_cast<uint32_t>(clears.depth);
    kStencilResultFirstByte.Set(words_[kStencilResult], clears.stencil);
    uint32_t base = packets::BaseAddress(mMeta.offset);
    if (filler && mMeta.IsPending()) {
        base |= mMeta.addressKey;
    }
    const MetadataControl control = MetadataControlOf(device, *m);
    Report(device, state, mMeta.allocation, base, kHiZCode, 0, 2, 0);
    state.WriteContextReg(kHiZBase, base);
    state.WriteContextReg(kDepthMetadataControl, control.control);
    state.WriteContextReg(kDepthMetadataPreload, control.window);
}

}  // namespace yub::iop
