/*
 * Turns render-target and depth-stencil views into ready register images, then writes those
 * images, viewports, scissors and cache flushes into a command list. Packing reads the view's
 * surface level and format codes, and lets the surface's metadata, if it has any, amend the words
 * last. Binding works from a finished image: it copies the registers out in runs, adds a packet
 * that loads the clear value where the surface needs one, and for depth also decides on a flush.
 * The list remembers the bound depth view between calls, and the next depth bind compares against
 * it. Register writes go to the draw stream, while the flush for indirect arguments goes to
 * whichever stream is current.
 */
#include "driver/pipeline/hwl/target_views.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/surface_meta.h"

namespace yub {

namespace {

// The header of a context-register run, whose count of values is ORed in at bit 16.
constexpr uint32_t kInvalidTilingIndex = 0xFFFFFFFE;
// Set wherever no level limits drawing: after targets are unbound and for filler scissor
// rectangles.
constexpr uint32_t kDefaultScissorBottomRight = packets::kScissorUnbounded;
constexpr uint32_t kDepthFlushControl = 0x4004000;
// The largest coordinate a scissor rectangle keeps, 2^14 - 1.
constexpr uint32_t kScissorMax = 16383;
// A buffer view spans the widest pitch and slice; its offset into the first 256 bytes goes to the view word.
constexpr uint32_t kBufferPitchTilesLessOne = packets::kTargetPitchTilesLessOne.kMax;
constexpr uint32_t kBufferSliceTilesLessOne = 255;
constexpr uint32_t kTargetRegisterStride = packets::kColourTargetStride;
// Viewports and scissors that a pipeline can index.
constexpr uint32_t kMaxViewports = 16;

// Packets address a context register by its distance from the start of the context space, so `reg`
// must not lie below kContextRegBase or the unsigned difference wraps.
constexpr uint32_t Context(uint32_t reg) {
    return reg - packets::kContextRegBase;
}

// Registers of the context space, by their offset in it.
enum ContextRegister : uint32_t {
    // Some names mark the start of a run that is written in one packet: kDepthInfo starts nine
    // registers, kColorBase six. The order of the values in such a SetContext call is therefore
    // the order of the registers.
    kRenderControl = Context(packets::kRenderControl),
    kDepthView = Context(packets::kDepthTarget.view),
    kDepthOverrideSecond = Context(packets::kDepthOverride + 1),
    kHiZBase = Context(packets::kHiZBase),
    kScreenScissor = Context(packets::kScreenScissor),
    kDepthInfo = Context(packets::kDepthTarget.depthInfo),
    kZInfo = Context(packets::kDepthTarget.zInfo),
    kGenericScissor = Context(packets::kGenericScissor),
    kScissorRects = Context(packets::kViewportScissors),
    kDepthRanges = Context(packets::kViewportDepthRanges),
    kViewportTransforms = Context(packets::kViewportTransforms),
    kHiZSurface = Context(packets::kDepthMetadataControl),
    kCompareState = Context(packets::kStencilResults),
    kPreloadControl = Context(packets::kDepthMetadataPreload),
    kPolygonOffsetFormat = Context(packets::kPolygonOffsetFormat),
    kClipControl = Context(packets::kGuardBand),
    kColorBase = Context(packets::kColourTarget0.base),
    kCompressionControl = Context(packets::kTargetCompressionControl),
    kColorMaskBase = Context(packets::kTargetColourMaskBase),
    kFragmentMaskBase = Context(packets::kTargetFragmentMask),
    kCompressionBase = Context(packets::kTargetCompressionBase),
    kColorInfo = Context(packets::kColourTarget0.info),
};

// Takes `count` bits of `value` starting at bit `first`; `count` must stay below 32, as the mask
// is made by a 32-bit shift. Bits(t, 23, 5) moves bits 23-27 down and masks with 31.
uint32_t Bits(uint32_t value, unsigned first, unsigned count) {
    return value >> first & ((1u << count) - 1);
}

uint32_t BitsOf(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Writes the context registers from `reg` on into the draw stream.
void SetContext(HwlCmdList& list, uint32_t reg, std::span<const uint32_t> values) {
    // The space covers the packet's fixed dwords plus one per value. When the list can't supply
    // it, this run is dropped without a report and the caller carries on with its next one.
    uint32_t* out = list.Reserve(
        HwlStream::Draw, packets::kPacketDwords<packets::Opcode::SetContextReg> + static_cast<uint32_t>(values.size()));
    if (!out) {
        return;
    }
    packets::PacketWriter(out).PutRegisters(packets::Opcode::SetContextReg, reg, values);
}

// Lets callers write the values in braces. The span points into the caller's temporary list, which
// lives until the call ends, and the values are written out before then.
void SetContext(HwlCmdList& list, uint32_t reg, std::initializer_list<uint32_t> values) {
    SetContext(list, reg, std::span(values.begin(), values.size()));
}

// The metadata of a view's surface that loads its clear values from memory when bound.
const HwlSurfaceMeta* OwnClearValues(const HwlTargetView& view) {
    // Null also comes back when the surface has the flag but no metadata object, so callers test
    // the result before they use it.
    const HwlSurfaceObject* resource = view.resource;
    if (!resource || !(resource->flags & HwlSurfaceObject::OwnMetadataPackets)) {
        return nullptr;
    }
    return resource->meta;
}

// Null when the view has no resource or the resource has no levels; both packing methods then stop
// with an image that is zero apart from its view. A first level beyond the last one falls back to
// level 0.
const HwlSurfaceLevel* LevelOf(const HwlTargetView& view) {
    if (!view.resource || view.resource->levels.empty()) {
        return nullptr;
    }
    const auto& levels = view.resource->levels;
    return &levels[view.firstLevel < levels.size() ? view.firstLevel : 0];
}

// Looks at level 0 whichever level the view shows; a view without a resource or levels counts as
// uncompressed.
bool Compressed(const HwlTargetView& view) {
    return view.resource && !view.resource->levels.empty() &&
           (view.resource->levels[0].flags & HwlSurfaceLevel::Compressed);
}

// The bottom-right corner of a scissor over the whole level.
uint32_t ScissorExtent(uint32_t width, uint32_t height) {
    // A zero width or height becomes 1, so the corner never describes an empty area.
    return packets::kScissorLeft(std::max(width, 1u)) | packets::kScissorTop(std::max(height, 1u));
}

uint32_t ClampScissor(int32_t value) {
    return static_cast<uint32_t>(std::clamp<int32_t>(value, 0, kScissorMax));
}

}  // namespace

// Fills the image in three stages: format and tiling, then addresses and sizes, then metadata. The
// last stage has two exits, because a surface with a depth metadata part returns early and one
// without gets its compression switched off.
void HwlGpuDevice::PackDepthStencilView(const HwlTargetView& view, HwlDepthStencilImage& out) const {
    // Clearing first matters beyond the early return: renderControl is only ORed into below, and
    // on gen110 depthInfo is never assigned, so both rely on starting at zero.
    out = {};
    out.view = view;
    const HwlSurfaceLevel* level = LevelOf(view);
    if (!level) {
        return;
    }
    const HwlSurfaceObject& resource = *view.resource;
    // A format index outside the table reads row 0 instead of running past its end.
    const HwlFormatCodes& codes = kHwlFormatCodes[view.formatIndex < kHwlFormats ? view.formatIndex : 0];
    const uint32_t fragments = GetSampleQualityInfo(resource.sampleCount, resource.sampleQuality).anchorLog2;

    using namespace packets;
    out.zInfo = kDepthFormat(codes.depth) | kDepthSampleCode(fragments) | kZInfoMetadataFlag(true);
    out.stencilInfo = kStencilFormat((codes.stencil & 1) != 0);
    // On gen110 each plane names its tiling by an index. Otherwise the tiling is spelled out from
    // the packed tiling word, where depth and stencil share all fields but the tile split: bits
    // 12-14 for depth, bits 16-18 for stencil.
    if (config_.gen110) {
        out.zInfo |= kDepthTilingIndex(level->tilingIndex);
        out.stencilInfo |= kDepthTilingIndex(level->secondPlaneTilingIndex);
    } else {
        const uint32_t t = resource.tilingWord;
        out.depthInfo = kDepthArrayMode(level->tileMode) | kDepthPipeConfigCode(Bits(t, 23, 5)) |
                        kDepthBankWidthCode(Bits(t, 3, 2)) | kDepthBankHeightCode(Bits(t, 6, 2)) |
                        kDepthMacroAspectCode(Bits(t, 9, 2)) | kDepthBanksCode(Bits(t, 0, 2));
        out.zInfo |= kDepthTileSplitCode(Bits(t, 12, 3));
        out.stencilInfo |= kDepthTileSplitCode(Bits(t, 16, 3));
    }
    // Reads and writes use the same address. Stencil lies in the level's second plane but takes
    // the same swizzle as depth.
    out.zReadBase = out.zWriteBase = packets::TiledBaseAddress(level->address, level->tileSwizzle);
    out.stencilReadBase = out.stencilWriteBase =
        packets::TiledBaseAddress(level->secondPlaneAddress, level->tileSwizzle);
    // The rows of the padded level, which the last row of pixels lies within whatever the level's height. A slice
    // spans all of them, so that the slices after the first are found where the layout put them.
    const uint32_t rows = (std::max(level->alignedHeight, level->height) + 7) / 8;
    // The registers hold counts less one. A level with pitch 256, height 100 and aligned height
    // 128 has 32 tiles across and (128 + 7) / 8 = 16 rows, so the size words get 31 and 15 and the
    // slice word 32 * 16 - 1 = 511.
    out.depthSize = kDepthPitchTilesLessOne(level->pitch / 8 - 1) | kDepthHeightTilesLessOne(rows - 1);
    out.depthSlice = kTargetSliceTilesLessOne(level->pitch / 8 * rows - 1);
    // The last slice is inclusive: first slice 2 with three slices gives 4, so sliceCount must be
    // at least 1. Bits 4 and 5 of the view flags, ReadOnlyDepth and ReadOnlyStencil, move down
    // together as a value from 0 to 3.
    out.depthView = kTargetFirstSlice(view.firstSlice) | kTargetLastSlice(view.firstSlice + view.sliceCount - 1) |
                    kDepthReadOnlyFlags(Bits(view.flags, 4, 2));
    // Depth code 1 gives 240, code 2 gives 232 and all others 233; the float bit is added for code
    // 3 alone.
    out.polygonOffsetFormat = codes.depth == 1 ? 240 : codes.depth == 2 ? 232 : 233;
    kPolygonOffsetFloat.Set(out.polygonOffsetFormat, codes.depth == 3);
    out.screenScissorBottomRight = ScissorExtent(level->width, level->height);
    if (resource.meta && resource.meta->DepthPart()) {
        // Runs after the plain words are complete, since it receives the image to amend. The early
        // return keeps the code below from turning the metadata off again.
        resource.meta->SetUpDepthView(view, out);
        kDepthExpand.Set(out.renderControl, view.flags & HwlTargetView::ClearDepth);
        kMetadataStencilClear.Set(out.renderControl, view.flags & HwlTargetView::ClearStencil);
        return;
    }
    // Without hierarchical depth: no depth or stencil compression.
    out.zInfo &= ~(kInfoTileStencil.kMask | kDepthMetadataEnable.kMask);
    out.renderControl |= kDecompressStencil.kMask | kDecompressDepth.kMask;
    out.stencilInfo = (out.stencilInfo | kNoStencilMetadata.kMask) & ~kInfoTileStencil.kMask;
}

// Builds the colour registers so that the surface can be used without metadata, and only at the
// end lets SetUpTargetView amend them.
void HwlGpuDevice::PackRenderTargetView(const HwlTargetView& view, HwlRenderTargetImage& out) const {
    out = {};
    out.view = view;
    const HwlSurfaceLevel* level = LevelOf(view);
    if (!level) {
        return;
    }
    const HwlSurfaceObject& resource = *view.resource;
    const uint32_t format = view.formatIndex < kHwlFormats ? view.formatIndex : 0;
    const uint32_t type = view.numberType < kHwlNumberTypes ? view.numberType : 0;
    const bool buffer = view.flags & HwlTargetView::Buffer;

    uint64_t address = level->address;
    if (buffer) {
        // The offset is in bytes: element 70 of a 32-bit format starts at 70 * 4 = 280. It goes
        // into both the base address and the view word, so the two must come from the same value.
        // Without the colour-format table the element size counts as 0 and the view starts at the
        // level's address.
        const uint64_t offset = view.firstElement * (colorFormats_ ? colorFormats_->Row(format).bitsPerElement / 8 : 0);
        address += offset;
        out.pitch = packets::kTargetPitchTilesLessOne(kBufferPitchTilesLessOne);
        out.slice = packets::kTargetSliceTilesLessOne(kBufferSliceTilesLessOne);
        out.viewWord = packets::kTargetBufferOffset(Low32(offset));
    } else {
        out.pitch = packets::kTargetPitchTilesLessOne(level->pitch / packets::kTargetPitchTileElements - 1);
        // A slice spans the rows the layout gives it: a tiled surface is laid out in whole tiles.
        out.slice = packets::kTargetSliceTilesLessOne(
            level->pitch * level->alignedHeight / packets::kTargetSliceTileElements - 1);
        out.viewWord = packets::kTargetFirstSlice(view.firstSlice) |
                       packets::kTargetLastSlice(view.firstSlice + view.sliceCount - 1);
    }
    out.base = packets::TiledBaseAddress(address, level->tileSwizzle);

    const std::span<const HwlColorFormatRow> rows =
        colorFormats_ ? colorFormats_->Rows() : std::span<const HwlColorFormatRow>{};
    uint32_t info = packets::kTargetFormat(kHwlFormatCodes[format].colorClass);
    packets::kTargetLinear.Set(info, level->tilingIndex == kInvalidTilingIndex);
    info |= packets::kTargetNumberType(kHwlNumberTypeCodes[type].color);
    // Component swap and both blend settings come from the colour-format table; without it these
    // bits stay zero.
    if (!rows.empty()) {
        info |= packets::kTargetSwap(GetColorSwap(rows, format)) |
                packets::kTargetNormalizedBlend(IsNormalizedBlendable(rows, format, type) != 0);
        const bool blendable = rows[format].flags & HwlColorFormatRow::Blendable;
        const bool normalOrFloat =
            type == kHwlNumberUnorm || type == kHwlNumberSnorm || type == kHwlNumberFloat || type == kHwlNumberSrgb;
        // Blending needs a blendable format and a unorm, snorm, float or sRGB number type. Any
        // other type, such as an integer one, sets the bit even if the format row is blendable.
        packets::kTargetNoBlend.Set(info, !(normalOrFloat && blendable));
    }
    info |= packets::kTargetNumberTypeFlag((kHwlNumberTypeCodes[type].colorFlag & 1) != 0);
    out.info = info;

    const HwlSampleQualityInfo& quality = GetSampleQualityInfo(resource.sampleCount, resource.sampleQuality);
    out.attributes = packets::kTargetTilingIndex(level->tilingIndex) |
                     packets::kTargetSamplesLog2(quality.samplesLog2) |
                     packets::kTargetFragmentsLog2(quality.fragmentsLog2);
    // This format has no alpha channel, only an unused byte in its place.
    packets::kTargetOpaqueAlpha.Set(out.attributes, format == kHwlFormatB8G8R8X8);
    // Without colour-mask and compression metadata their words stay 0 and their enables off.
    out.info &= ~(packets::kTargetFastClear.kMask | packets::kTargetCompression.kMask);
    out.scissorTopLeft = packets::kScissorAlwaysSet.kMask;
    // A buffer is drawn as a single row, one pixel per element.
    out.scissorBottomRight = buffer ? packets::kScissorLeft(view.elementCount) | packets::kScissorTop(1)
                                    : ScissorExtent(level->width, level->height);
    // A buffer view skips the metadata even if its resource has some.
    if (!buffer && resource.meta) {
        resource.meta->SetUpTargetView(view, out);
    }
}

// Writes the image's registers, or turns depth off for a null image, then flushes if the
// serialization mode asks for it and records the new view. Mode 2 flushes on each call, even an
// unbind. Mode 1 flushes when no depth target was bound before, or when the old and new surfaces
// differ in compression.
void HwlGpuDevice::BindDepthStencil(const HwlDepthStencilImage* image, HwlCmdList& list) const {
    // Read before SetBoundDepthTarget replaces it at the end; the flush decision needs the old
    // view.
    const HwlTargetView* previous = list.BoundDepthTarget();
    const uint32_t s = shaderSettings_ ? shaderSettings_->serializationMode : 0;
    bool flush = s == 2;
    if (!image) {
        // Zeroing the depth and stencil info words is enough to switch the target off, so the
        // addresses and sizes keep their old values.
        SetContext(list, kZInfo, {0, 0});
        SetContext(list, kScreenScissor, {0, kDefaultScissorBottomRight});
    } else {
        const HwlDepthStencilImage& d = *image;
        SetContext(list, kDepthInfo,
                   {d.depthInfo, d.zInfo, d.stencilInfo, d.zReadBase, d.stencilReadBase, d.zWriteBase,
                    d.stencilWriteBase, d.depthSize, d.depthSlice});
        SetContext(list, kDepthView, {d.depthView});
        SetContext(list, kDepthOverrideSecond, {d.depthOverrideSecond});
        SetContext(list, kRenderControl, {d.renderControl});
        SetContext(list, kPolygonOffsetFormat, {d.polygonOffsetFormat});
        SetContext(list, kScreenScissor, {d.screenScissorTopLeft, d.screenScissorBottomRight});
        SetContext(list, kHiZBase, {d.hiZBase});
        SetContext(list, kHiZSurface, {d.hiZSurface});
        SetContext(list, kPreloadControl, {d.preloadControl});
        SetContext(list, kCompareState, {d.compareState[0], d.compareState[1]});
        // The image carries no clear value, so for these surfaces a packet loads it from memory.
        // It is built in a local array first because its length is known only afterwards, and the
        // list should get exactly that much.
        if (const HwlSurfaceMeta* meta = OwnClearValues(d.view)) {
            uint32_t packet[8];
            const uint32_t dwords = meta->WriteDepthClearLoad(d.view.firstLevel, packet);
            if (uint32_t* out = list.Reserve(HwlStream::Draw, dwords)) {
                std::copy_n(packet, dwords, out);
            }
        }
        if (!previous) {
            flush = flush || s != 0;
        } else if (s == 1 && Compressed(*previous) != Compressed(d.view)) {
            flush = true;
        }
    }
    if (flush) {
        uint32_t packet[16];
        const uint32_t dwords =
            hwlpackets::BuildCacheSync(*packetBuilder_, packet, kDepthFlushControl, 0, 0, hwlpackets::kWholeRange);
        if (uint32_t* out = list.Reserve(HwlStream::Draw, dwords)) {
            std::copy_n(packet, dwords, out);
        }
    }
    // Unbinding records null, so under mode 1 the next depth bind flushes.
    list.SetBoundDepthTarget(image ? &image->view : nullptr);
}

// Room to reserve for one bind, to be kept in step with BindDepthStencil. The 45 are its ten
// register runs, with 20 values and two leading dwords each (40), plus five for the clear-value
// load; any mode other than 0 adds five for the flush. Adding a register there without raising
// this makes the figure too small.
uint32_t HwlGpuDevice::DepthStencilBindDwords() const {
    constexpr uint32_t kBindDwords = 45;
    constexpr uint32_t kFlushDwords = 5;
    return shaderSettings_ && shaderSettings_->serializationMode != 0 ? kBindDwords + kFlushDwords : kBindDwords;
}

// Binds slots `first` to `first` + `count` - 1. An empty span switches all of them off, and a null
// entry switches off its own slot. When there are fewer images than `count`, the slots beyond them
// are left as they were, so pass null entries to clear them.
void HwlGpuDevice::BindRenderTargets(std::span<const HwlRenderTargetImage* const> images, uint32_t first,
                                     uint32_t count, HwlCmdList& list) const {
    if (images.empty()) {
        for (uint32_t i = 0; i < count; ++i) {
            SetContext(list, kColorInfo + kTargetRegisterStride * (first + i), {0});
        }
        // Only a call for eight slots lifts the scissor; after a smaller one, targets in other
        // slots may still be bound.
        if (count == 8) {
            SetContext(list, kGenericScissor, {0, kDefaultScissorBottomRight});
        }
        return;
    }
    for (uint32_t i = 0; i < count && i < images.size(); ++i) {
        // Each target has its own block of registers, a fixed stride apart, so one offset serves
        // every per-target run below. The generic scissor exists once and takes no offset.
        const uint32_t r = kTargetRegisterStride * (first + i);
        const HwlRenderTargetImage* image = images[i];
        if (!image) {
            SetContext(list, kColorInfo + r, {0});
            continue;
        }
        SetContext(list, kColorBase + r,
                   {image->base, image->pitch, image->slice, image->viewWord, image->info, image->attributes});
        SetContext(list, kGenericScissor, {image->scissorTopLeft, image->scissorBottomRight});
        // Metadata registers are written only for images that use them. For the others they keep
        // old values, which is why packing clears the matching enables in the info word.
        if (image->flags & HwlRenderTargetImage::Compression) {
            SetContext(list, kCompressionBase + r, {image->compressionBase});
            SetContext(list, kCompressionControl + r, {image->compressionControl});
        }
        if (image->flags & (HwlRenderTargetImage::ColorMask | HwlRenderTargetImage::FragmentMask)) {
            SetContext(list, kColorMaskBase + r, {image->colorMaskBase, image->colorMaskSlice});
            SetContext(list, kFragmentMaskBase + r, {image->fragmentMaskBase, image->fragmentMaskSlice});
        }
        if (const HwlSurfaceMeta* meta = OwnClearValues(image->view)) {
            uint32_t packet[8];
            const uint32_t dwords = meta->WriteTargetClearLoad(image->view.firstLevel, first + i, packet);
            if (uint32_t* out = list.Reserve(HwlStream::Draw, dwords)) {
                std::copy_n(packet, dwords, out);
            }
        }
    }
}

// Writes transforms and depth ranges for up to 16 viewports, then the guard band. Fillers pad the
// list after the given ones: two viewports and three fillers make five entries, or 30 transform
// words and 10 range words. Entries past 16 are dropped, fillers first. The return value is the
// same register offset each time, that of the guard band.
uint32_t HwlGpuDevice::SetViewports(std::span<const HwlViewport> viewports, uint32_t fillers, HwlCmdList& list) const {
    const uint32_t given = std::min<uint32_t>(static_cast<uint32_t>(viewports.size()), kMaxViewports);
    const uint32_t total = std::min(given + fillers, kMaxViewports);
    std::array<uint32_t, 6 * kMaxViewports> transforms{};
    std::array<uint32_t, 2 * kMaxViewports> ranges{};
    float horizontal = 1.0f;
    float vertical = 1.0f;
    for (uint32_t i = 0; i < given; ++i) {
        const HwlViewport& v = viewports[i];
        const float xScale = v.width * 0.5f;
        const float halfHeight = v.height * 0.5f;
        // Scale and offset for x, y and z. Negating the y scale turns clip space, where y points
        // up, into rows that count downwards: a 1920x1080 viewport at the origin gives 960, 960,
        // -540, 540.
        const float words[] = {xScale,    v.x + xScale, -halfHeight, v.y + halfHeight, v.maxDepth - v.minDepth,
                               v.minDepth};
        for (uint32_t k = 0; k < 6; ++k) {
            transforms[6 * i + k] = BitsOf(words[k]);
        }
        ranges[2 * i] = BitsOf(v.minDepth);
        ranges[2 * i + 1] = BitsOf(v.maxDepth);
        if (i == 0) {
            // The guard band tells how far past the viewport triangles may reach before they need
            // clipping, as a multiple of its half size. The first viewport decides it for all.
            // With x 0 and width 1920 the nearer limit is 32768 - 1920 = 30848 pixels away, so the
            // factor is (30848 + 960) / 960, about 33.1.
            horizontal = (std::min(v.x + 32768.0f, 32768.0f - (v.x + v.width)) + xScale) / xScale;
            vertical = (std::min(32768.0f - (v.y + v.height), v.y + 32768.0f) + halfHeight) / halfHeight;
        }
    }
    // A filler keeps a transform of zeros but gets the full depth range from 0 to 1.
    for (uint32_t i = given; i < total; ++i) {
        ranges[2 * i] = BitsOf(0.0f);
        ranges[2 * i + 1] = BitsOf(1.0f);
    }
    // A list that has no viewports, as when an internal operation restores none, writes no empty register packets.
    if (total != 0) {
        SetContext(list, kViewportTransforms, std::span(transforms).first(6 * total));
        SetContext(list, kDepthRanges, std::span(ranges).first(2 * total));
    }
    // Written even when there are no viewports; the factors are then 1, which leaves no margin
    // around the viewport.
    SetContext(list, kClipControl, {BitsOf(vertical), BitsOf(1.0f), BitsOf(horizontal), BitsOf(1.0f)});
    return kClipControl;
}

// Follows the same counting as SetViewports: up to 16 rectangles, with fillers after the given
// ones. Each filler is an unbounded scissor, so it cuts nothing off.
void HwlGpuDevice::SetScissorRects(std::span<const HwlRect> rects, uint32_t fillers, HwlCmdList& list) const {
    const uint32_t given = std::min<uint32_t>(static_cast<uint32_t>(rects.size()), kMaxViewports);
    const uint32_t total = std::min(given + fillers, kMaxViewports);
    std::array<uint32_t, 2 * kMaxViewports> pairs{};
    for (uint32_t i = 0; i < given; ++i) {
        const HwlRect& rect = rects[i];
        // Coordinates are signed and may lie outside the register's range, so they are clamped: a
        // left of -5 becomes 0 and a right of 20000 becomes 16383.
        pairs[2 * i] = packets::kScissorAlwaysSet.kMask | packets::kScissorLeft(ClampScissor(rect.left)) |
                       packets::kScissorTop(ClampScissor(rect.top));
        pairs[2 * i + 1] =
            packets::kScissorLeft(ClampScissor(rect.right)) | packets::kScissorTop(ClampScissor(rect.bottom));
    }
    for (uint32_t i = given; i < total; ++i) {
        pairs[2 * i] = packets::kScissorAlwaysSet.kMask;
        pairs[2 * i + 1] = kDefaultScissorBottomRight;
    }
    if (total != 0) {
        SetContext(list, kScissorRects, std::span(pairs).first(2 * total));
    }
}

// Marks the list as using indirect arguments and flushes the caches for its current stream. The
// packet is built for the same stream that it is written to, so both calls must ask for the
// current one. The flag is set even if no space can be reserved for the packet.
void HwlGpuDevice::BeginIndirectArguments(HwlCmdList& list) const {
    list.SetIndirectArgsFlag();
    uint32_t packet[16];
    const uint32_t dwords = hwlpackets::BuildStreamCacheFlush(*packetBuilder_, packet, list.CurrentStream());
    if (uint32_t* out = list.Reserve(list.CurrentStream(), dwords)) {
        std::copy_n(packet, dwords, out);
    }
}

}  // namespace yub
