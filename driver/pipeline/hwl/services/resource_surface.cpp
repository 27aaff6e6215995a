#include "driver/pipeline/hwl/services/resource_surface.h"

#include <algorithm>

#include "driver/core/heap.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/hwl/surface_meta.h"
#include "driver/pipeline/resource_layout.h"
#include "support/align.h"

namespace yub {
namespace {

constexpr uint32_t kBufferDimension = 0;
constexpr uint32_t kLineDimension = 1;
constexpr uint32_t kVolumeDimension = 3;

// The layout leaves this much room after the colour mask, after the compression metadata when there is some, or
// after the hierarchical depth; the clear values of the subresources, 8 bytes each, lie there.
constexpr uint64_t kClearValueRoom = 128;
constexpr uint64_t kClearValueBytes = 8;

uint64_t LevelMetaEnd(const HwlResourceLayout& layout, HwlMetaKind kind) {
    uint64_t end = 0;
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        const HwlMetaLevel& meta = layout.levels[i].meta[ToUnderlying(kind)];
        end = std::max(end, meta.offset + meta.size);
    }
    return end;
}

}  // namespace

HwlResourceSurface::~HwlResourceSurface() = default;

HwlSurface* HwlResourceSurface::Create(const HwlResourceLayout& layout, const HwlGpuDevice* device) {
    UniquePtr<HwlResourceSurface> surface = New<HwlResourceSurface>();
    if (!surface) {
        return nullptr;
    }
    surface->width = static_cast<uint32_t>(layout.input.width);
    surface->gpuAddress = layout.address;
    if (layout.input.dimension != kBufferDimension) {
        // A surface is colour or depth: one of the two makes its metadata record, the other leaves it.
        if (!surface->InitTexture(layout) || (device && (!surface->InitColorMetadata(layout, *device) ||
                                                         !surface->InitDepthMetadata(layout, *device)))) {
            return nullptr;
        }
        return surface.release();
    }
    surface->kind = HwlSurfaceKind::Buffer;
    surface->flags = HwlSurface::LinearLayout;
    if (!surface->levels_.Resize(1)) {
        return nullptr;
    }
    surface->levels_[0] = {.size = layout.size,
                           .address = layout.address,
                           .width = surface->width,
                           .height = 1,
                           .depth = 1,
                           .pitch = surface->width};
    surface->object_.levels = std::span(surface->levels_.data(), 1);
    surface->object_.kind = HwlSurfaceObject::kBufferKind;
    return surface.release();
}

bool HwlResourceSurface::InitTexture(const HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    const bool depthStencil = in.usage & HwlLayoutInput::DepthStencil;
    kind = depthStencil ? HwlSurfaceKind::Special : HwlSurfaceKind::Image;
    isDepthStencil = depthStencil;
    flags |= in.dimension == kLineDimension     ? OneDimensional
             : in.dimension == kVolumeDimension ? ThreeDimensional
                                                : TwoDimensional;
    dataFormat = in.dataFormat;
    height = in.height;
    depth = in.depth;
    mipCount = layout.levelCount;
    arraySize = in.dimension == kVolumeDimension ? 1 : in.arraySize;
    sampleCount = in.sampleCount;
    if (!levels_.Resize(layout.levelCount) || !records_.Append(layout.subresources)) {
        return false;
    }
    const bool blocks = IsBlockCompressed(in.dataFormat);
    const bool compressed = layout.metaFlags & HwlResourceLayout::HasCompression;
    bytesPerElement_ = std::max(layout.levels[0].bitsPerElement / 8, 1u);
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        const HwlLevelLayout& level = layout.levels[i];
        // The descriptors count texels, also of block-compressed formats.
        const uint32_t scale = blocks ? 4 : 1;
        levels_[i] = {.size = level.size,
                      .address = layout.address + level.offset,
                      .width = static_cast<uint32_t>(level.width),
                      .height = level.height,
                      .depth = level.depth,
                      .pitch = level.pitch * scale,
                      .alignedHeight = level.alignedHeight * scale,
                      .tilingIndex = level.tileIndex,
                      .tileMode = level.tileMode,
                      .flags = compressed ? uint32_t{HwlSurfaceLevel::Compressed} : 0u};
        if (level.stencilSize != 0) {
            // The stencil plane shares the level's tiling, and so its tile swizzle.
            levels_[i].secondPlaneAddress = layout.address + level.stencilOffset;
            levels_[i].secondPlaneTilingIndex = level.stencilTileIndex;
        }
    }
    // Views of the stencil take the second plane.
    if (layout.flags & HwlResourceLayout::SecondPlane) {
        hasSecondPlane = true;
        object_.flags |= HwlSurfaceObject::AlternatePlanes;
    }
    subresources = std::span(records_.data(), records_.size());
    object_.levels = std::span(levels_.data(), levels_.size());
    object_.sampleCount = in.sampleCount;
    object_.sampleQuality = in.quality;
    object_.arraySize = arraySize;
    object_.mipCount = mipCount;
    object_.formatIndex = in.dataFormat;
    // A tiled resource's views and copies take its tiling by its codes.
    object_.tilingWord = layout.tileInfoWord.value_or(layout.tileIndex);
    return true;
}

namespace {

// Each subresource's tile mode and the level layout of each colour metadata part, slice by slice; only the first
// slice of a level counts the part's bytes.
void ListColorMetaLevels(const HwlResourceLayout& layout, uint32_t slices,
                         HeapVector<HwlMetaSurfaceLayout::Subresource>& subs,
                         std::array<HeapVector<HwlMetaLevelLayout>, HwlMetaSurfaceLayout::kParts>& levels) {
    const uint32_t mips = layout.levelCount;
    const std::pair<HwlMetaSurfaceLayout::Part, HwlMetaKind> kinds[] = {
        {HwlMetaSurfaceLayout::ColorClear, HwlMetaKind::ColorClear},
        {HwlMetaSurfaceLayout::Fragment, HwlMetaKind::Fragments},
        {HwlMetaSurfaceLayout::Compression, HwlMetaKind::Compression}};
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const uint32_t index = slice * mips + mip;
            const HwlLevelLayout& level = layout.levels[mip];
            subs[index] = {.tileBits = 0, .tileModeCode = level.tileMode};
            for (const auto& [part, kind] : kinds) {
                const HwlMetaLevel& meta = level.meta[ToUnderlying(kind)];
                levels[part][index] = {.values = {0, meta.formatWord},
                                       .offset = meta.offset,
                                       .bytes = slice == 0 ? meta.size : 0,
                                       .levelBit = mip == 0};
            }
        }
    }
}

// The colour surface's record: its format, tile mode and address, the clear values after the last part's
// metadata, and the parts that it wants.
HwlMetaSurfaceRecord ColorMetaRecord(const HwlResourceLayout& layout, uint32_t dataFormat, uint32_t sampleCount) {
    const bool compression = layout.metaFlags & HwlResourceLayout::HasCompression;
    HwlMetaSurfaceRecord record{};
    record.formatIndex = dataFormat;
    record.kindCode = layout.levels[0].tileMode;
    record.baseAddress = layout.address;
    const HwlMetaKind last = compression ? HwlMetaKind::Compression : HwlMetaKind::ColorClear;
    record.clearValueAddress = layout.address + AlignUp<uint64_t>(LevelMetaEnd(layout, last), 4);
    record.sampleCount = sampleCount;
    record.fragmentSamples = (layout.metaFlags & HwlResourceLayout::HasFragments) ? sampleCount : 0;
    record.flags = HwlMetaSurfaceRecord::kColor;
    if (layout.metaFlags & HwlResourceLayout::HasFragments) {
        record.flags |= HwlMetaSurfaceRecord::kFragmentWanted;
    }
    if (compression) {
        record.flags |= HwlMetaSurfaceRecord::kCompressionWanted;
    }
    return record;
}

}  // namespace

// The parts follow the kinds that the layout gave the surface: the colour mask, the fragment masks and the
// compression metadata, each laid out level by level; the further slices of a level share its metadata.
bool HwlResourceSurface::InitColorMetadata(const HwlResourceLayout& layout, const HwlGpuDevice& device) {
    constexpr uint32_t kColorKinds =
        HwlResourceLayout::HasColorClear | HwlResourceLayout::HasFragments | HwlResourceLayout::HasCompression;
    if (isDepthStencil || !(layout.metaFlags & kColorKinds) || layout.levelCount == 0) {
        return true;
    }
    const uint32_t mips = layout.levelCount;
    const uint32_t slices = arraySize;
    const uint32_t count = mips * slices;
    const bool compression = layout.metaFlags & HwlResourceLayout::HasCompression;
    if (uint64_t{count} * kClearValueBytes > kClearValueRoom) {
        // The clear values would run past the room that the layout keeps for them.
        return true;
    }
    HeapVector<HwlMetaSurfaceLayout::Subresource> subs;
    std::array<HeapVector<HwlMetaLevelLayout>, HwlMetaSurfaceLayout::kParts> levels;
    if (!subs.Resize(count)) {
        return false;
    }
    for (HeapVector<HwlMetaLevelLayout>& part : levels) {
        if (!part.Resize(count)) {
            return false;
        }
    }
    ListColorMetaLevels(layout, slices, subs, levels);
    HwlMetaSurfaceLayout meta;
    meta.surface = ColorMetaRecord(layout, dataFormat, sampleCount);
    meta.subresources = std::span(subs.data(), subs.size());
    if (layout.metaFlags & HwlResourceLayout::HasColorClear) {
        meta.levels[HwlMetaSurfaceLayout::ColorClear] =
            std::span(levels[HwlMetaSurfaceLayout::ColorClear].data(), count);
    }
    if (layout.metaFlags & HwlResourceLayout::HasFragments) {
        meta.levels[HwlMetaSurfaceLayout::Fragment] = std::span(levels[HwlMetaSurfaceLayout::Fragment].data(), count);
    }
    if (compression) {
        meta.levels[HwlMetaSurfaceLayout::Compression] =
            std::span(levels[HwlMetaSurfaceLayout::Compression].data(), count);
    }
    meta_ = HwlSurfaceMeta::Create(device, meta);
    if (!meta_) {
        return false;
    }
    // A colour mask that the layout has no room for would address the surface itself: such a surface goes without.
    if (meta_->ColorClearPart() && !(layout.metaFlags & HwlResourceLayout::HasColorClear)) {
        meta_.reset();
        return true;
    }
    if (meta_->CompressionPart()) {
        metadata[MetadataCompression] = meta_->CompressionPart();
    }
    if (meta_->ColorClearPart()) {
        metadata[MetadataColorMask] = meta_->ColorClearPart();
    }
    if (meta_->FragmentPart()) {
        metadata[MetadataFragments] = meta_->FragmentPart();
    }
    const uint32_t derived = meta_->Surface().flags;
    if (derived & HwlMetaSurfaceRecord::kLoadsClearValues) {
        flags |= ExpandsColorMask;
        object_.flags |= HwlSurfaceObject::OwnMetadataPackets;
    }
    if (derived & HwlMetaSurfaceRecord::kReadableFragments) {
        flags |= ExpandsFragments;
    }
    object_.meta = meta_.get();
    return true;
}

// The hierarchical depth of each level, as the layout placed it after the levels; the further slices of a level share
// its metadata. The clear values follow the last level's metadata.
bool HwlResourceSurface::InitDepthMetadata(const HwlResourceLayout& layout, const HwlGpuDevice& device) {
    // The blocks of each level lie in one plane of words, so a depth array goes without.
    if (!isDepthStencil || !(layout.metaFlags & HwlResourceLayout::HasHierarchicalDepth) || layout.levelCount == 0 ||
        arraySize > 1) {
        return true;
    }
    const uint32_t mips = layout.levelCount;
    const uint32_t count = mips * arraySize;
    if (uint64_t{count} * kClearValueBytes > kClearValueRoom) {
        // The clear values would run past the room that the layout keeps for them.
        return true;
    }
    HeapVector<HwlMetaSurfaceLayout::Subresource> subs;
    HeapVector<HwlMetaLevelLayout> levels;
    if (!subs.Resize(count) || !levels.Resize(count)) {
        return false;
    }
    for (uint32_t slice = 0; slice < arraySize; ++slice) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const uint32_t index = slice * mips + mip;
            const HwlLevelLayout& level = layout.levels[mip];
            const HwlMetaLevel& meta = level.meta[ToUnderlying(HwlMetaKind::HierarchicalDepth)];
            subs[index] = {.tileBits = 0, .tileModeCode = level.tileMode};
            levels[index] = {.values = {0, meta.formatWord},
                             .offset = meta.offset,
                             .bytes = slice == 0 ? meta.size : 0,
                             .levelBit = mip == 0};
        }
    }
    HwlMetaSurfaceLayout meta;
    HwlMetaSurfaceRecord& record = meta.surface;
    record.formatIndex = dataFormat;
    record.kindCode = layout.levels[0].tileMode;
    record.baseAddress = layout.address;
    record.clearValueAddress =
        layout.address + AlignUp<uint64_t>(LevelMetaEnd(layout, HwlMetaKind::HierarchicalDepth), 4);
    record.sampleCount = sampleCount;
    record.flags = HwlMetaSurfaceRecord::kDepthWanted;
    meta.subresources = std::span(subs.data(), subs.size());
    meta.levels[HwlMetaSurfaceLayout::Depth] = std::span(levels.data(), count);
    meta_ = HwlSurfaceMeta::Create(device, meta);
    if (!meta_) {
        return false;
    }
    if (!meta_->DepthPart()) {
        meta_.reset();
        return true;
    }
    metadata[MetadataDepth] = meta_->DepthPart();
    // The clear values lie in memory, and each binding of the surface loads them.
    if (meta_->Surface().flags & HwlMetaSurfaceRecord::kLoadsClearValues) {
        flags |= FastClears;
        object_.flags |= HwlSurfaceObject::OwnMetadataPackets;
    }
    object_.meta = meta_.get();
    return true;
}

const HwlSurfaceObject* HwlResourceSurface::ObjectOf(const HwlSurface* surface) {
    const auto* made = dynamic_cast<const HwlResourceSurface*>(surface);
    return made ? &made->object_ : nullptr;
}

uint32_t HwlResourceSurface::BytesPerElement(const HwlSurface& surface) {
    const auto* made = dynamic_cast<const HwlResourceSurface*>(&surface);
    return made ? made->bytesPerElement_ : 1;
}

}  // namespace yub
