#include "driver/pipeline/resource_layout.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "driver/device/formats/legacy_formats.h"
#include "driver/device/resources/hw_formats.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/layout/layout_service.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

using addr::TileMode;
using addr::TileType;
using Usage = HwlLayoutInput::Usage;

// The dimension kind of resources without one: buffers.
constexpr uint32_t kNoDimension = 0;
constexpr uint32_t kOneDimensional = 1;
constexpr uint32_t kTwoDimensional = 2;
constexpr uint32_t kVolume = 3;
constexpr uint32_t kFlaggedTwoDimensional = 4;
// Of a description whose surface block names no dimension the layout knows: no tiled mode is chosen for it.
constexpr uint32_t kUnknownDimension = 5;
// The format class of row 0, of data without a format: a one-dimensional resource of it is a buffer.
constexpr uint32_t kBufferFormatClass = 32;
constexpr uint64_t kMaxExtent = 16384;
constexpr uint32_t kMaxMipCount = 15;
// A buffer is laid out as one row of bytes, at least this many.
constexpr uint32_t kBufferElementBits = 8;
constexpr uint32_t kSmallestBufferPitch = 256;
constexpr uint32_t kTileBytes = 65536;
// The layout codes of the input: row-major, the two 64 KB layouts, and the driver's choice.

// Layout flags that only the description sets: bit 3 and bit 4 keep the colour compression away, bit 4 also the
// micro-tiled modes of small surfaces.
constexpr uint32_t kDeniesCompression = 1u << 3;
constexpr uint32_t kDeniesMicroTiles = 1u << 4;

// Classes of tile modes: linear, paged (64 KB), or any other.
enum class TileClass : uint32_t { Linear = 0, Paged = 2, Other = 3 };

// What every description must satisfy before the address library sees it.
HwlStatus HwlValidateLayout(const HwlLayoutInput& in) {
    const bool extents = in.width >= 1 && (in.dimension == kNoDimension || in.width <= kMaxExtent) && in.height >= 1 &&
                         in.height <= kMaxExtent && in.depth >= 1 && in.depth <= kMaxExtent && in.arraySize >= 1 &&
                         (in.depth == 1 || in.arraySize == 1);
    if (!extents) {
        return HwlStatus::MissingData;
    }
    const uint64_t largest = std::max({in.width, uint64_t{in.height}, uint64_t{in.depth}});
    const uint32_t fullChain = 1 + static_cast<uint32_t>(std::bit_width(largest - 1));
    if (in.mipCount > fullChain || in.mipCount >= kMaxMipCount) {
        return HwlStatus::MissingData;
    }
    const bool samples = in.sampleCount == 1 || in.sampleCount == 2 || in.sampleCount == 4 || in.sampleCount == 8 ||
                         in.sampleCount == 16;
    return samples ? HwlStatus::Ok : HwlStatus::MissingData;
}

HwlStatus ComputeBufferLayout(const HwlLayoutService& addressing, HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    // A row of bytes has no tiled mode for depth and stencil.
    if (in.width > UINT32_MAX || (in.usage & Usage::DepthStencil)) {
        return HwlStatus::Unsupported;
    }
    addr::LayoutInput request;
    request.tiling.mode = TileMode::LinearGeneral;
    request.bitsPerElement = kBufferElementBits;
    request.samples = in.sampleCount;
    request.fragments = in.sampleCount;
    request.width = static_cast<uint32_t>(in.width);
    request.height = 1;
    request.slices = 1;
    addr::LayoutOutput output;
    if (addressing.Library().ComputeSurfaceLayout(request, output) != addr::Status::Ok) {
        return HwlStatus::Failed;
    }
    layout.size = std::max<uint64_t>(output.surfaceBytes, std::max(output.pitch, kSmallestBufferPitch));
    layout.alignment = std::max(output.baseAlignment, 1u);
    layout.tileIndex = HwlResourceLayout::kLinearTileIndex;
    if (layout.reserved) {
        // One row of 64 KB tiles.
        layout.size = AlignUp<uint64_t>(layout.size, kTileBytes);
        layout.alignment = std::max(layout.alignment, kTileBytes);
        layout.tileWidth = kTileBytes;
        layout.tileHeight = 1;
        layout.tilesPerSlice = static_cast<uint32_t>(layout.size / kTileBytes);
        if (layout.size > UINT32_MAX || !layout.tiledRecords.Resize(1)) {
            return layout.size > UINT32_MAX ? HwlStatus::Unsupported : HwlStatus::OutOfMemory;
        }
        layout.tiledRecords[0] = {
            .gpuAddress = 0, .size = layout.size, .width = static_cast<uint32_t>(layout.size), .height = 1};
        layout.tiledSubresources = std::span(layout.tiledRecords.data(), layout.tiledRecords.size());
    }
    return HwlStatus::Ok;
}

const std::array<HwlColorFormatRow, kHwlFormats>& FormatRows() {
    static const auto rows = BuildColorFormatRows();
    return rows;
}

TileClass ClassOf(uint32_t layoutCode) {
    switch (layoutCode) {
    case HwlLayoutInput::RowMajor: return TileClass::Linear;
    case HwlLayoutInput::StandardSwizzle:
    case HwlLayoutInput::UndefinedSwizzle: return TileClass::Paged;
    default: return TileClass::Other;
    }
}

bool Has(uint32_t flags, uint32_t bits) {
    return (flags & bits) == bits;
}

// What a texture's layout is computed from, beside the input.
struct TextureFacts {
    const LayoutLimits& limits;
    uint32_t flags;
    TileClass tileClass;
    uint32_t dimension;
    uint32_t bits;
    bool blocks;
    bool texelPairs;
};

// The tile mode of the first level, with the micro-tile type; Unsupported for combinations that no mode serves.
HwlStatus HwlChooseTileMode(const TextureFacts& facts, const HwlLayoutInput& in, addr::Tiling& tiling) {
    const uint32_t flags = facts.flags;
    const FlagSet<LayoutFeature>& features = facts.limits.features;
    const bool depth = flags & Usage::DepthStencil;
    tiling.type = depth ? TileType::Depth : TileType::Display;
    tiling.tileIndex = addr::kNoTileIndex;
    // No tiled mode holds elements of three dwords, nor the texel pairs.
    if (facts.tileClass == TileClass::Linear || facts.dimension == 1 || facts.bits == 96 || facts.texelPairs) {
        tiling.mode = depth ? TileMode::Thin1D : TileMode::LinearAligned;
        return in.sampleCount > 1 || facts.tileClass == TileClass::Paged ? HwlStatus::Unsupported : HwlStatus::Ok;
    }
    if (facts.tileClass == TileClass::Paged || (flags & HwlResourceLayout::PagedTiles)) {
        tiling.mode = features.Has(LayoutFeature::FirstTilingWordLayout) ? TileMode::Thin2D : TileMode::PagedThin;
        return facts.dimension == 2 ? HwlStatus::Ok : HwlStatus::Unsupported;
    }
    const bool single = in.sampleCount == 1;
    const bool preferPaged = features.Has(LayoutFeature::PreferPagedTiling) && !(flags & HwlResourceLayout::ByLevel);
    if (facts.dimension == kTwoDimensional || facts.dimension == kFlaggedTwoDimensional) {
        if (in.width <= facts.limits.microTiledMaxWidth && in.height <= facts.limits.microTiledMaxHeight &&
            !(flags & kDeniesMicroTiles) && single) {
            tiling.mode = TileMode::Thin1D;
        } else {
            tiling.mode = preferPaged && single ? TileMode::PagedThin : TileMode::Thin2D;
        }
        return HwlStatus::Ok;
    }
    if (facts.dimension == kVolume) {
        const bool colour = flags & Usage::RenderTarget;
        const bool thickAllowed = !(features.Has(LayoutFeature::NoThickTargets) && colour);
        if (in.depth >= 8 && thickAllowed) {
            tiling.mode = TileMode::ExtraThick2D;
        } else if (in.depth >= 4) {
            tiling.mode = TileMode::Thick2D;
        } else {
            tiling.mode = TileMode::Thin2D;
        }
        if (colour && in.depth >= 4) {
            tiling.mode = TileMode::Thick2D;
            tiling.type = TileType::Thin;
        }
        if (preferPaged) {
            const uint64_t bytes = uint64_t{facts.bits / 8} * in.height * in.width;
            tiling.mode = bytes < kTileBytes ? TileMode::Thick1D : TileMode::PagedThin;
        }
        return HwlStatus::Ok;
    }
    return HwlStatus::Failed;
}

// A level may only lose thickness or macro tiling as it shrinks into the mip tail.
bool IsExpectedStep(TileMode first, TileMode level) {
    const addr::TileModeTraits a = addr::TraitsOf(first);
    const addr::TileModeTraits b = addr::TraitsOf(level);
    return b.kind <= a.kind && b.thickness <= a.thickness;
}

struct MetaChoice {
    bool colorClear = false;
    bool fragments = false;
    bool compression = false;
    bool hierarchicalDepth = false;
};

// Whether a colour target takes the colour compression: a chip that has it, a target that asks for compression
// and fast clears in a mode past the thick micro-tiled one, and no 8-bit elements of several samples.
bool HwlMetaPredicateA(const TextureFacts& facts, const HwlLayoutInput& in, TileMode firstMode) {
    const uint32_t f = facts.flags;
    const bool candidate = facts.limits.features.Has(LayoutFeature::ColorCompression) &&
                           Has(f, Usage::ColorCompression | Usage::FastClear) &&
                           ToUnderlying(firstMode) > ToUnderlying(TileMode::Thick1D);
    return candidate && (f & Usage::RenderTarget) && !(f & Usage::DepthStencil) &&
           facts.tileClass != TileClass::Linear && !(f & (kDeniesCompression | kDeniesMicroTiles)) &&
           !(in.sampleCount > 1 && facts.bits == 8);
}

MetaChoice ChooseMetadata(const TextureFacts& facts, const HwlLayoutInput& in, TileMode firstMode) {
    const uint32_t f = facts.flags;
    MetaChoice choice;
    choice.compression = HwlMetaPredicateA(facts, in, firstMode);
    const bool clearCandidate = Has(f, Usage::ColorCompression | Usage::RenderTarget) &&
                                (facts.dimension == 1 || facts.dimension == 2) && in.arraySize == 1 &&
                                facts.tileClass != TileClass::Linear && (in.sampleCount > 1 || facts.bits <= 64);
    choice.colorClear = clearCandidate;
    if (in.sampleCount > 1) {
        choice.fragments = clearCandidate;
    } else if (choice.compression) {
        choice.colorClear = false;
    }
    choice.hierarchicalDepth = Has(f, Usage::DepthCompression | Usage::DepthStencil);
    return choice;
}

// The metadata of one level; false when the library refuses any of it.
bool LayOutLevelMetadata(const addr::SurfaceAddressLibrary& library, const MetaChoice& choice, const HwlLayoutInput& in,
                         const addr::Tiling& tiling, HwlLevelLayout& level) {
    const uint32_t slices = in.dimension == kVolume ? level.depth : in.arraySize;
    const addr::MetaSurface surface = {
        .tiling = tiling, .pitch = level.pitch, .height = level.alignedHeight, .slices = slices};
    auto meta = [&](HwlMetaKind kind) -> HwlMetaLevel& { return level.meta[ToUnderlying(kind)]; };
    if (choice.hierarchicalDepth) {
        addr::MetaLayoutInput input{.surface = surface};
        addr::MetaLayoutOutput output;
        if (library.ComputeMeta32Layout(input, output) != addr::Status::Ok) {
            return false;
        }
        meta(HwlMetaKind::HierarchicalDepth) = {0, output.totalBytes, output.baseAlignment, output.blockMax};
        return true;
    }
    if (choice.compression) {
        addr::CompressMetaInput input{.tiling = tiling,
                                      .bitsPerElement = level.bitsPerElement,
                                      .samples = in.sampleCount,
                                      .surfaceBytes = level.size};
        addr::CompressMetaOutput output;
        if (library.ComputeCompressMetaLayout(input, output) != addr::Status::Ok) {
            return false;
        }
        meta(HwlMetaKind::Compression) = {0, output.metaBytes, static_cast<uint32_t>(output.alignment),
                                          static_cast<uint32_t>(output.sampleGroupBytes)};
    }
    if (choice.fragments) {
        addr::SampleMaskInput input{.mode = tiling.mode,
                                    .width = level.pitch,
                                    .height = level.alignedHeight,
                                    .slices = slices,
                                    .samples = in.sampleCount,
                                    .fragments = in.sampleCount};
        addr::SampleMaskOutput output;
        if (library.ComputeSampleMaskLayout(input, output) != addr::Status::Ok) {
            return false;
        }
        meta(HwlMetaKind::Fragments) = {0, output.surfaceBytes, output.baseAlignment, output.bitsPerElement};
    }
    if (choice.colorClear) {
        addr::MetaLayoutInput input{.surface = surface};
        addr::MetaLayoutOutput output;
        if (library.ComputeMeta4Layout(input, output) != addr::Status::Ok) {
            return false;
        }
        meta(HwlMetaKind::ColorClear) = {0, output.totalBytes, output.baseAlignment, output.blockMax};
    }
    return true;
}

// The 64 KB tiles of a texture in a 64 KB layout: the levels that fill whole tiles, then the packed tail. Pitches
// and heights count elements, blocks of 4 × 4 for block-compressed formats; the tile shape is kept in texels.
void HwlComputeTiling(const HwlLayoutInput& in, uint32_t bytesPerElement, bool blocks, HwlResourceLayout& layout) {
    HwlTileShape shape = in.dimension == kVolume ? HwlTileShape3D(bytesPerElement) : HwlTileShape2D(bytesPerElement);
    // The samples of a tile's texels widen it first, then deepen it: {sample count, width and height factors}.
    constexpr std::array<std::array<uint32_t, 3>, 4> kSampleFactors = {{{2, 2, 1}, {4, 2, 2}, {8, 4, 2}, {16, 4, 4}}};
    for (const auto& [samples, across, down] : kSampleFactors) {
        if (samples == in.sampleCount) {
            shape.width *= across;
            shape.height *= down;
        }
    }
    uint32_t standardTiles = 0;
    uint32_t standard = 0;
    uint64_t tailBytes = 0;
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        const HwlLevelLayout& level = layout.levels[i];
        if (tailBytes == 0 && level.pitch >= shape.width && level.alignedHeight >= shape.height) {
            ++standard;
            standardTiles += HwlMipTiles(level, shape, blocks) * (level.alignedHeight / shape.height);
        } else {
            tailBytes += level.size;
        }
    }
    const uint32_t blockSize = blocks ? 4 : 1;
    layout.tileWidth = shape.width * blockSize;
    layout.tileHeight = shape.height * blockSize;
    layout.packedMipCount = layout.levelCount - standard;
    layout.packedTileCount = static_cast<uint32_t>((tailBytes + kTileBytes - 1) >> 16);
    layout.tilesPerSlice = layout.packedTileCount + standardTiles;
}

// Where the 64 KB tiles of each subresource of a reserved texture lie, slice by slice: the levels of whole tiles
// one by one, then the packed tail, which follows the last of them.
HwlStatus ListTiledSubresources(const HwlLayoutInput& in, HwlResourceLayout& layout) {
    const uint32_t mips = layout.levelCount;
    const uint32_t slices = in.dimension == kVolume ? 1 : in.arraySize;
    if (!layout.tiledRecords.Resize(size_t{mips} * slices)) {
        return HwlStatus::OutOfMemory;
    }
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const HwlLevelLayout& level = layout.levels[mip];
            const uint64_t sliceBytes = in.dimension == kVolume ? level.size : level.sliceBytes;
            layout.tiledRecords[size_t{slice} * mips + mip] = {.gpuAddress = level.offset + slice * sliceBytes,
                                                               .size = sliceBytes,
                                                               .width = static_cast<uint32_t>(level.width),
                                                               .height = level.height};
        }
    }
    layout.tiledSubresources = std::span(layout.tiledRecords.data(), layout.tiledRecords.size());
    return HwlStatus::Ok;
}

// The levels back to back, then each kind of metadata.
// A depth format with stencil keeps its stencil in a plane of its own.
bool HasStencilPlane(const HwlLayoutInput& in) {
    if (!(in.usage & HwlLayoutInput::DepthStencil) || in.dataFormat >= kHwlFormats) {
        return false;
    }
    const HwlFormatCodes& codes = kHwlFormatCodes[in.dataFormat];
    return codes.depth != 0 && (codes.stencil & 1) != 0;
}

// The stencil plane of a level: one byte for each element, in the depth's tiling and with its pitch, so that the
// depth unit finds each element's stencil by the depth's tiling index. Its bases take an address ÷ 256.
HwlStatus LayOutStencilPlane(const addr::SurfaceAddressLibrary& library, const addr::LayoutInput& depthRequest,
                             const addr::LayoutOutput& depth, HwlLevelLayout& level) {
    constexpr uint32_t kStencilBits = 8;
    constexpr uint32_t kBaseAlignment = 256;
    addr::LayoutInput request = depthRequest;
    request.tiling = depth.tiling;
    request.bitsPerElement = kStencilBits;
    request.width = depth.pitch;
    request.height = depth.height;
    request.flags.Set(addr::SurfaceFlag::Stencil, true);
    addr::LayoutOutput output;
    if (library.ComputeSurfaceLayout(request, output) != addr::Status::Ok) {
        return HwlStatus::Failed;
    }
    const uint64_t slices = std::max(depthRequest.slices, 1u);
    level.stencilSliceBytes = std::max(output.sliceBytes, uint64_t{depth.pitch} * depth.height);
    level.stencilSize = std::max(output.surfaceBytes, level.stencilSliceBytes * slices);
    level.stencilAlignment = std::max(output.baseAlignment, kBaseAlignment);
    level.stencilTileIndex = level.tileIndex;
    return HwlStatus::Ok;
}

// The levels lie back to back, but for given levels that keep their offsets; the base ends after the level that
// ends last, so that nothing laid out after it overlaps a kept level.
void HwlFinishLayout(const MetaChoice& choice, const HwlLayoutInput& in, HwlResourceLayout& layout) {
    const bool keepOffsets = (layout.layoutFlags & HwlResourceLayout::KeepsGivenOffsets) != 0;
    uint64_t end = 0;
    uint32_t alignment = 1;
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        HwlLevelLayout& level = layout.levels[i];
        alignment = std::max(alignment, level.alignment);
        if (keepOffsets && i < layout.givenLevelCount) {
            level.offset = layout.givenLevels[i].offset;
        } else {
            level.offset = AlignUp<uint64_t>(end, std::max(level.alignment, 1u));
        }
        end = std::max(end, level.offset + level.size);
    }
    layout.baseSize = AlignUp<uint64_t>(end, alignment);
    uint64_t running = layout.baseSize;
    uint32_t metaAlignment = 1;
    const HwlMetaKind order[] = {HwlMetaKind::ColorClear, HwlMetaKind::Fragments, HwlMetaKind::Compression,
                                 HwlMetaKind::HierarchicalDepth};
    const bool present[] = {choice.colorClear, choice.fragments, choice.compression, choice.hierarchicalDepth};
    for (uint32_t k = 0; k < kHwlMetaKinds; ++k) {
        if (!present[k]) {
            continue;
        }
        for (uint32_t i = 0; i < layout.levelCount; ++i) {
            HwlMetaLevel& meta = layout.levels[i].meta[ToUnderlying(order[k])];
            const uint32_t kindAlignment = std::max(meta.alignment, 1u);
            metaAlignment = std::max(metaAlignment, kindAlignment);
            running = AlignUp<uint64_t>(running, kindAlignment);
            meta.offset = running;
            running += meta.size;
        }
        const bool padded = (order[k] == HwlMetaKind::ColorClear && !choice.compression) ||
                            order[k] == HwlMetaKind::Compression || order[k] == HwlMetaKind::HierarchicalDepth;
        if (padded) {
            running = AlignUp<uint64_t>(running, 4) + 128;
        }
    }
    layout.metaSize = AlignUp<uint64_t>(running - layout.baseSize, metaAlignment);
    layout.metaAlignment = metaAlignment;
    // The stencil planes follow the metadata, level by level.
    const uint64_t stencilStart = layout.baseSize + layout.metaSize;
    uint64_t stencilEnd = stencilStart;
    uint32_t stencilAlignment = 1;
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        HwlLevelLayout& level = layout.levels[i];
        if (level.stencilSize == 0) {
            continue;
        }
        stencilAlignment = std::max(stencilAlignment, level.stencilAlignment);
        stencilEnd = AlignUp<uint64_t>(stencilEnd, level.stencilAlignment);
        level.stencilOffset = stencilEnd;
        stencilEnd += level.stencilSize;
    }
    layout.stencilSize = AlignUp<uint64_t>(stencilEnd - stencilStart, stencilAlignment);
    layout.size = stencilStart + layout.stencilSize;
    layout.alignment = std::max({alignment, metaAlignment, stencilAlignment});
    static_cast<void>(in);
}

// The layout flags of a texture: its usage, laid out by level, in paged tiles for the standard and undefined
// swizzles, and packed into tiles when it is reserved.
uint32_t TextureLayoutFlags(const HwlLayoutInput& in, bool reserved) {
    uint32_t flags = in.usage | HwlResourceLayout::ByLevel;
    if (in.layout == HwlLayoutInput::StandardSwizzle || in.layout == HwlLayoutInput::UndefinedSwizzle) {
        flags |= HwlResourceLayout::PagedTiles;
    }
    if (reserved) {
        flags |= HwlResourceLayout::PagedTiles | HwlResourceLayout::TilePacking;
    }
    return flags;
}

// What the library is asked for level `i`: its elements (blocks of four by four texels for a compressed format)
// in the first level's tiling, which the library resolves for the level.
addr::LayoutInput HwlFillSurfaceRequest(const TextureFacts& facts, const HwlLayoutInput& in, const addr::Tiling& first,
                                        const HwlLevelLayout& level, uint32_t i) {
    addr::LayoutInput request;
    request.tiling = first;
    request.tiling.tileIndex = addr::kNoTileIndex;
    request.bitsPerElement = facts.bits;
    request.samples = in.sampleCount;
    request.fragments = in.sampleCount;
    request.width = static_cast<uint32_t>(facts.blocks ? (level.width + 3) / 4 : level.width);
    request.height = facts.blocks ? (level.height + 3) / 4 : level.height;
    request.slices = in.dimension == kVolume ? level.depth : in.arraySize;
    request.mipLevel = i;
    request.baseWidth = static_cast<uint32_t>(in.width);
    request.flags = addr::SurfaceFlag::Texture;
    request.flags.Set(addr::SurfaceFlag::Color, (facts.flags & Usage::RenderTarget) != 0);
    request.flags.Set(addr::SurfaceFlag::Depth, (facts.flags & Usage::DepthStencil) != 0);
    request.flags.Set(addr::SurfaceFlag::Volume, in.dimension == kVolume);
    // Each 64 KB tile holds the texels of its place in the level, also where the tile mode itself is not paged.
    request.flags.Set(addr::SurfaceFlag::Paged, (facts.flags & HwlResourceLayout::PagedTiles) != 0);
    return request;
}

// A level whose pitch, height and depth were given keeps them, and its size follows from them. A given level smaller
// than the elements it must hold is refused, as its rows or slices would overlap.
HwlStatus KeepGivenPitch(const HwlGivenLevel& given, const addr::LayoutInput& request, const HwlLayoutInput& in,
                         HwlLevelLayout& level) {
    const bool volume = in.dimension == kVolume;
    if (given.pitch < request.width || given.height < request.height || (volume && given.depth < level.depth)) {
        return HwlStatus::MissingData;
    }
    level.pitch = given.pitch;
    level.alignedHeight = given.height;
    if (volume) {
        level.depth = given.depth;
    }
    const uint64_t slices = volume ? level.depth : std::max(in.arraySize, 1u);
    level.sliceBytes =
        uint64_t{given.pitch} * given.height * std::max(level.bitsPerElement / 8, 1u) * std::max(in.sampleCount, 1u);
    level.size = level.sliceBytes * slices;
    return HwlStatus::Ok;
}

// A packed level takes whole tiles of its element size in every direction.
void PackLevelIntoTiles(const TextureFacts& facts, uint32_t slices, HwlLevelLayout& level) {
    // A pair of texels is one element of four bytes.
    const uint32_t bytes = facts.texelPairs ? 4 : std::max(facts.bits / 8, 1u);
    const HwlTileShape shape = facts.dimension == 2 ? HwlTileShape2D(bytes) : HwlTileShape3D(bytes);
    const uint32_t width = AlignUp(facts.texelPairs ? (level.pitch + 1) / 2 : level.pitch, shape.width);
    const uint32_t height = AlignUp(level.alignedHeight, shape.height);
    const uint32_t depth = AlignUp(slices, shape.depth);
    level.size = uint64_t{width} * height * depth * bytes;
    level.alignment = kTileBytes;
}

// Lays out every level in the first level's tiling, and the stencil plane beside each; `levelTilings` takes each
// level's tiling as the library resolved it for its element and samples, over which the metadata are laid out.
// Failed when the library refuses a level or steps to a tile mode that the first level's does not lead to.
HwlStatus HwlComputeSliceLayouts(const addr::SurfaceAddressLibrary& library, const TextureFacts& facts,
                                 const addr::Tiling& first, bool stencilPlane, HwlResourceLayout& layout,
                                 std::array<addr::Tiling, HwlResourceLayout::kMaxLevels>& levelTilings) {
    const HwlLayoutInput& in = layout.input;
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        HwlLevelLayout& level = layout.levels[i];
        level.width = std::max<uint64_t>(1, in.width >> i);
        level.height = std::max(1u, in.height >> i);
        level.depth = std::max(1u, in.depth >> i);
        const HwlGivenLevel* given = i < layout.givenLevelCount ? &layout.givenLevels[i] : nullptr;
        addr::LayoutInput request = HwlFillSurfaceRequest(facts, in, first, level, i);
        // Past the first level a given level keeps its own tile mode.
        if (given && i > 0) {
            request.tiling.mode = static_cast<TileMode>(given->tileMode);
        }
        addr::LayoutOutput output;
        if (library.ComputeSurfaceLayout(request, output) != addr::Status::Ok) {
            return HwlStatus::Failed;
        }
        if (i > 0 && !IsExpectedStep(static_cast<TileMode>(layout.levels[0].tileMode), output.tiling.mode)) {
            return HwlStatus::Failed;
        }
        level.pitch = output.pitch;
        level.alignedHeight = output.height;
        level.sliceBytes = output.sliceBytes;
        level.size = output.surfaceBytes;
        level.tileMode = ToUnderlying(output.tiling.mode);
        level.tileIndex = static_cast<uint32_t>(output.tiling.tileIndex);
        levelTilings[i] = output.tiling;
        level.bitsPerElement = output.bitsPerElement ? output.bitsPerElement : facts.bits;
        level.alignment = std::max(output.baseAlignment, 1u);
        if (given && (facts.flags & HwlResourceLayout::GivenPitch)) {
            YUB_RETURN_STATUS(KeepGivenPitch(*given, request, in, level));
        }
        if (stencilPlane) {
            YUB_RETURN_STATUS(LayOutStencilPlane(library, request, output, level));
        }
        if (facts.flags & HwlResourceLayout::TilePacking) {
            PackLevelIntoTiles(facts, request.slices, level);
        }
    }
    return HwlStatus::Ok;
}

// The metadata that the texture takes, laid out level by level; when one level cannot take them no level does.
// The metadata of a reserved texture would lie in tiles that the application does not know to map.
MetaChoice HwlComputeMetadata(const addr::SurfaceAddressLibrary& library, const TextureFacts& facts,
                              const std::array<addr::Tiling, HwlResourceLayout::kMaxLevels>& levelTilings,
                              HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    MetaChoice meta =
        layout.reserved ? MetaChoice{} : ChooseMetadata(facts, in, static_cast<TileMode>(layout.levels[0].tileMode));
    for (uint32_t i = 0; i < layout.levelCount; ++i) {
        if (!LayOutLevelMetadata(library, meta, in, levelTilings[i], layout.levels[i])) {
            meta = {};
            for (HwlLevelLayout& level : std::span(layout.levels).first(layout.levelCount)) {
                level.meta = {};
            }
            break;
        }
    }
    layout.metaFlags = (meta.colorClear ? HwlResourceLayout::HasColorClear : 0u) |
                       (meta.fragments ? HwlResourceLayout::HasFragments : 0u) |
                       (meta.compression ? HwlResourceLayout::HasCompression : 0u) |
                       (meta.hierarchicalDepth ? HwlResourceLayout::HasHierarchicalDepth : 0u);
    return meta;
}

// One record per subresource, slice by slice, each with its level's offset, row pitch and rows, and its stencil
// plane's where the level has one.
HwlStatus ListSubresourceRecords(HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    const uint32_t mips = layout.levelCount;
    const uint32_t slices = in.dimension == kVolume ? 1 : in.arraySize;
    if (!layout.records.Resize(size_t{mips} * slices)) {
        return HwlStatus::OutOfMemory;
    }
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const HwlLevelLayout& level = layout.levels[mip];
            HwlSubresourceRecord& record = layout.records[size_t{slice} * mips + mip];
            record = {.offset = level.offset + slice * level.sliceBytes,
                      .rowPitch = level.pitch * std::max(level.bitsPerElement / 8, 1u),
                      .rows = level.alignedHeight};
            if (level.stencilSize != 0) {
                record.secondOffset = level.stencilOffset + slice * level.stencilSliceBytes;
                record.secondRowPitch = level.pitch;
            }
        }
    }
    layout.subresources = std::span(layout.records.data(), layout.records.size());
    return HwlStatus::Ok;
}

HwlStatus ComputeTextureLayout(const HwlLayoutService& service, HwlResourceLayout& layout) {
    const HwlLayoutInput& in = layout.input;
    if (in.dataFormat >= kHwlFormats || FormatRows()[in.dataFormat].bitsPerElement == 0) {
        return HwlStatus::MissingData;
    }
    const uint32_t bits = FormatRows()[in.dataFormat].bitsPerElement;
    const bool blocks = IsBlockCompressed(in.dataFormat);
    const uint32_t flags = TextureLayoutFlags(in, layout.reserved);
    const TextureFacts facts = {
        service.Limits(), flags, ClassOf(in.layout), in.dimension, bits, blocks, IsTexelPairFormat(in.dataFormat)};
    // The stencil of a reserved texture would lie in tiles that the application does not know to map.
    const bool stencilPlane = HasStencilPlane(in) && !layout.reserved;
    if (stencilPlane) {
        layout.flags |= HwlResourceLayout::SecondPlane;
    }
    layout.layoutFlags = flags;
    layout.samplePattern = GetSampleQualityInfo(in.sampleCount, in.quality);

    addr::Tiling first;
    YUB_RETURN_STATUS(HwlChooseTileMode(facts, in, first));
    const addr::SurfaceAddressLibrary& library = service.Library();
    layout.levelCount = std::max(in.mipCount, 1u);
    std::array<addr::Tiling, HwlResourceLayout::kMaxLevels> levelTilings{};
    YUB_RETURN_STATUS(HwlComputeSliceLayouts(library, facts, first, stencilPlane, layout, levelTilings));
    const MetaChoice meta = HwlComputeMetadata(library, facts, levelTilings, layout);
    if (flags & HwlResourceLayout::PagedTiles) {
        HwlComputeTiling(in, std::max(bits / 8, 1u), blocks, layout);
    }
    HwlFinishLayout(meta, in, layout);
    if (layout.reserved) {
        YUB_RETURN_STATUS(ListTiledSubresources(in, layout));
    }
    const bool linear =
        addr::TraitsOf(static_cast<TileMode>(layout.levels[0].tileMode)).kind == addr::TileModeTraits::Kind::Linear;
    layout.tileIndex = linear ? HwlResourceLayout::kLinearTileIndex : layout.levels[0].tileIndex;
    if (!linear) {
        layout.tileInfoWord = HwlTileInfoWord(library, levelTilings[0], bits);
    }
    return ListSubresourceRecords(layout);
}

}  // namespace

uint32_t HwlMipTiles(const HwlLevelLayout& level, const HwlTileShape& shape, bool blocks) {
    const uint64_t width = blocks ? (level.width + 3) / 4 : level.width;
    return static_cast<uint32_t>((width + shape.width - 1) / shape.width);
}

namespace {

// The tile shapes of the 64 KB layouts by element size; `other` for sizes the rows do not list (16 bytes).
struct TileShapeTable {
    std::array<std::pair<uint32_t, HwlTileShape>, 4> bySize;
    HwlTileShape other;

    constexpr HwlTileShape Of(uint32_t bytesPerElement) const {
        for (const auto& [bytes, shape] : bySize) {
            if (bytes == bytesPerElement) {
                return shape;
            }
        }
        return other;
    }
};

constexpr TileShapeTable kTileShapes2D = {
    .bySize = {{{1, {256, 256}}, {2, {256, 128}}, {4, {128, 128}}, {8, {128, 64}}}},
    .other = {64, 64},
};

constexpr TileShapeTable kTileShapes3D = {
    .bySize = {{{1, {64, 32, 32}}, {2, {32, 32, 32}}, {4, {32, 32, 16}}, {8, {32, 16, 16}}}},
    .other = {16, 16, 16},
};

}  // namespace

HwlTileShape HwlTileShape2D(uint32_t bytesPerElement) {
    return kTileShapes2D.Of(bytesPerElement);
}

HwlTileShape HwlTileShape3D(uint32_t bytesPerElement) {
    return kTileShapes3D.Of(bytesPerElement);
}

HwlPackedViewRecord HwlPackViewRecord(const HwlViewDescription& description) {
    constexpr uint32_t kAllButOne = 0xFFFFFFFE;
    constexpr uint32_t kAll = 0xFFFFFFFF;
    constexpr uint32_t kLastSlice = 65533;
    HwlPackedViewRecord record{.words = description.words};
    switch (description.arraySlice) {
    case kAllButOne: record.arraySlice = 65534; break;
    case kAll: record.arraySlice = 65535; break;
    default: record.arraySlice = static_cast<uint16_t>(std::min(description.arraySlice, kLastSlice)); break;
    }
    if ((description.flags & HwlViewDescription::OneDimensional) != 0) {
        record.flags |= HwlPackedViewRecord::OneDimensional;
    }
    if ((description.flags & HwlViewDescription::Cube) != 0) {
        record.flags |= HwlPackedViewRecord::Cube;
    }
    return record;
}

HwlStatus HwlComputeResourceLayout(const HwlLayoutService& addressing, HwlResourceLayout& layout) {
    YUB_RETURN_STATUS(HwlValidateLayout(layout.input));
    if (layout.input.dimension == kNoDimension) {
        return ComputeBufferLayout(addressing, layout);
    }
    return ComputeTextureLayout(addressing, layout);
}

namespace {

struct FourCcRow {
    uint32_t code;
    ddi::DxgiFormat row;
};

// The four-character codes that name a row; the others name none. The blocks of the last two of the five compressed
// codes are laid out as those of the two before them.
constexpr FourCcRow kFourCcRows[] = {
    {FourCc("DXT1"), ddi::DxgiFormat::Bc1Unorm},      {FourCc("DXT2"), ddi::DxgiFormat::Bc2Unorm},
    {FourCc("DXT3"), ddi::DxgiFormat::Bc2Unorm},      {FourCc("DXT4"), ddi::DxgiFormat::Bc2Unorm},
    {FourCc("DXT5"), ddi::DxgiFormat::Bc2Unorm},      {FourCc("NV12"), ddi::DxgiFormat::Nv12},
    {FourCc("YUY2"), ddi::DxgiFormat::Yuy2},          {FourCc("NV11"), ddi::DxgiFormat::Nv11},
    {FourCc("AI44"), ddi::DxgiFormat::Ai44},          {FourCc("GRGB"), ddi::DxgiFormat::G8R8G8B8Unorm},
    {FourCc("RGBG"), ddi::DxgiFormat::R8G8B8G8Unorm},
};

// The display-format numbers of the older interface, and its codes for the formats it lacks.
constexpr uint32_t kLastDisplayFormat = 119;
constexpr uint32_t kFirstExtendedFormat = 350;
constexpr uint32_t kLastExtendedFormat = 428;

// Of a format row's flags: depth, and stencil.
constexpr uint32_t kRowDepthAndStencil = 0x3;

// Between the descriptions' tile modes and the layout's. The last pair is one way only: the descriptions' code of the
// paged thick mode is not read back.
struct TileModePair {
    uint32_t hw;
    TileMode mode;
    bool fromHw;
};

constexpr TileModePair kTileModePairs[] = {
    {9, TileMode::LinearGeneral, true},
    {1, TileMode::LinearAligned, true},
    {3, TileMode::Thin1D, true},
    {10, TileMode::Thick1D, true},
    {11, TileMode::Thin2D, true},
    {12, TileMode::Thin2DAlt1, true},
    {13, TileMode::Thin2DAlt2, true},
    {14, TileMode::Thick2D, true},
    {4, TileMode::Thin2DSwapped, true},
    {15, TileMode::Thin2DSwappedAlt1, true},
    {16, TileMode::Thin2DSwappedAlt2, true},
    {17, TileMode::Thick2DSwapped, true},
    {18, TileMode::Thin3D, true},
    {19, TileMode::Thick3D, true},
    {20, TileMode::Thin3DSwapped, true},
    {21, TileMode::Thick3DSwapped, true},
    {22, TileMode::ExtraThick2D, true},
    {23, TileMode::ExtraThick3D, true},
    {24, TileMode::PagedThin, true},
    {26, TileMode::PagedThick, false},
};
constexpr uint32_t kHwLinearAligned = 1;

// The layout's code for the tiling of a translated tile mode: row-major for the linear modes, the 64 KB layout for the
// paged ones, the driver's choice for the others.
uint32_t LayoutCodeOfTileMode(uint32_t mode) {
    if (mode <= ToUnderlying(TileMode::LinearAligned)) {
        return HwlLayoutInput::RowMajor;
    }
    if (mode >= ToUnderlying(TileMode::PagedThin) && mode <= ToUnderlying(TileMode::PagedThick3D)) {
        return HwlLayoutInput::UndefinedSwizzle;
    }
    return HwlLayoutInput::AnyLayout;
}

// The two tiling-word layouts differ from bit 16 on: the first keeps a 2-bit last field there, then the pipe
// configuration and the second plane's tile split; the second a 3-bit one and both fields a bit higher.
template <unsigned LastCount, unsigned PipeFirst, unsigned SecondFirst>
HwlTilingFields UnpackTiling(uint32_t word) {
    return {.banks = BitField<0, 3>{}.Get(word),
            .bankWidth = BitField<3, 3>{}.Get(word),
            .bankHeight = BitField<6, 3>{}.Get(word),
            .macroAspect = BitField<9, 3>{}.Get(word),
            .tileSplit = BitField<12, 4>{}.Get(word),
            .pipeConfig = BitField<PipeFirst, 5>{}.Get(word),
            .secondTileSplit = BitField<SecondFirst, 4>{}.Get(word),
            .lastField = BitField<16, LastCount>{}.Get(word)};
}

template <unsigned LastCount, unsigned PipeFirst, unsigned SecondFirst>
uint32_t PackTiling(const HwlTilingFields& f) {
    uint32_t word = 0;
    BitField<0, 3>{}.Set(word, f.banks);
    BitField<3, 3>{}.Set(word, f.bankWidth);
    BitField<6, 3>{}.Set(word, f.bankHeight);
    BitField<9, 3>{}.Set(word, f.macroAspect);
    BitField<12, 4>{}.Set(word, f.tileSplit);
    BitField<16, LastCount>{}.Set(word, f.lastField);
    BitField<PipeFirst, 5>{}.Set(word, f.pipeConfig);
    BitField<SecondFirst, 4>{}.Set(word, f.secondTileSplit);
    return word;
}

// The levels given, in the layout's tile modes; a description gives at most one record a level.
void CopyGivenLevels(std::span<const HwlGivenLevel> levels, HwlResourceLayout& layout) {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(std::min<size_t>(levels.size(), UINT32_MAX)),
                                              std::max(layout.input.mipCount, 1u));
    for (uint32_t i = 0; i < count; ++i) {
        layout.givenLevels[i] = levels[i];
        layout.givenLevels[i].tileMode = HwlTileModeFromHw(levels[i].tileMode);
    }
    layout.givenLevelCount = count;
}

}  // namespace

uint32_t HwlMapSurfaceFormat(uint32_t formatCode) {
    if (const FourCcRow* found = std::ranges::find(kFourCcRows, formatCode, &FourCcRow::code);
        found != std::end(kFourCcRows)) {
        return ToUnderlying(found->row);
    }
    const bool numbered =
        formatCode <= kLastDisplayFormat || (formatCode >= kFirstExtendedFormat && formatCode <= kLastExtendedFormat);
    const uint32_t row = numbered ? ToUnderlying(LegacyFormatToDxgi(formatCode)) : 0;
    return row < kHwFormatCount ? row : 0;
}

uint32_t HwlUsageWithFormatRow(uint32_t usage, uint32_t rowFlags) {
    if ((usage & HwlLayoutInput::DepthStencil) && (rowFlags & kRowDepthAndStencil) == kRowDepthAndStencil) {
        return (usage & ~uint32_t{HwlLayoutInput::Default}) | HwlLayoutInput::ReadableDepth;
    }
    return usage;
}

uint32_t HwlTileModeFromHw(uint32_t descriptionMode) {
    for (const TileModePair& pair : kTileModePairs) {
        if (pair.hw == descriptionMode && pair.fromHw) {
            return ToUnderlying(pair.mode);
        }
    }
    return ToUnderlying(TileMode::LinearGeneral);
}

uint32_t HwlTileModeToHw(uint32_t layoutMode) {
    for (const TileModePair& pair : kTileModePairs) {
        if (ToUnderlying(pair.mode) == layoutMode) {
            return pair.hw;
        }
    }
    return kHwLinearAligned;
}

HwlTilingFields HwlUnpackTilingWord(FlagSet<LayoutFeature> features, uint32_t word) {
    if (features.Has(LayoutFeature::FirstTilingWordLayout)) {
        return UnpackTiling<2, 18, 23>(word);
    }
    return UnpackTiling<3, 19, 24>(word);
}

uint32_t HwlTileInfoWord(const addr::SurfaceAddressLibrary& library, const addr::Tiling& tiling,
                         uint32_t bitsPerElement) {
    addr::TilingOutput codes;
    if (library.ConvertTileDescriptor({.tiling = tiling, .bitsPerElement = bitsPerElement}, codes) !=
        addr::Status::Ok) {
        return 0;
    }
    const addr::TileDescriptor& d = codes.tiling.descriptor;
    uint32_t word = 0;
    BitField<0, 3>{}.Set(word, d.banks);
    BitField<3, 3>{}.Set(word, d.bankWidth);
    BitField<6, 3>{}.Set(word, d.bankHeight);
    BitField<9, 3>{}.Set(word, d.macroAspect);
    BitField<12, 4>{}.Set(word, d.tileSplitBytes);
    // The second plane, a depth's stencil, takes the depth's split.
    BitField<16, 4>{}.Set(word, d.tileSplitBytes);
    BitField<23, 5>{}.Set(word, d.pipeConfig);
    return word;
}

uint32_t HwlPackTilingWord(FlagSet<LayoutFeature> features, const HwlTilingFields& fields) {
    if (features.Has(LayoutFeature::FirstTilingWordLayout)) {
        return PackTiling<2, 18, 23>(fields);
    }
    return PackTiling<3, 19, 24>(fields);
}

HwlStatus HwlDeriveViewDescriptor(const HwlLayoutService& addressing, const HwlResourceLayout& layout,
                                  std::span<HwlSubresourceViewDescriptor> out) {
    using Record = HwlSubresourceViewDescriptor;
    const HwlLayoutInput& in = layout.input;
    const uint32_t mips = std::max(in.mipCount, 1u);
    const uint64_t count = uint64_t{mips} * std::max(in.arraySize, 1u);
    if (count > out.size()) {
        return HwlStatus::MissingData;
    }
    HwlStatus status = HwlStatus::Ok;
    Record::Dimension dimension = Record::Linear;
    switch (in.dimension) {
    case kNoDimension:
    case kOneDimensional: dimension = Record::Linear; break;
    case kTwoDimensional:
    case kFlaggedTwoDimensional: dimension = Record::Planar; break;
    case kVolume: dimension = Record::Volume; break;
    default: status = HwlStatus::MissingData; break;
    }
    const uint32_t tiling = HwlPackTilingWord(addressing.Limits().features, layout.tilingFields);
    const bool blocks = IsBlockCompressed(in.dataFormat);
    for (uint32_t k = 0; k < count; ++k) {
        const HwlLevelLayout& level = layout.levels[std::min(k % mips, HwlResourceLayout::kMaxLevels - 1)];
        Record& record = out[k];
        record = {};
        record.dimension = dimension;
        // A view reads the texture in the format codes of its layout.
        record.viewFormat = in.dataFormat;
        record.viewNumberFormat = in.numberFormat;
        record.elements = static_cast<uint32_t>(blocks ? (level.width + 3) >> 2 : level.width);
        record.pitch = level.pitch;
        record.height = level.alignedHeight;
        record.depth = level.depth;
        record.sliceBytes = level.sliceBytes;
        record.offset = level.offset;
        record.alignment = level.alignment;
        record.tileMode = HwlTileModeToHw(level.tileMode);
        record.tileIndex = static_cast<uint8_t>(level.tileIndex);
        record.tilingWord = tiling | (record.tileIndex < Record::kNoTileIndex ? Record::kTileIndexValid : 0u);
        record.flags = (layout.layoutFlags & kDeniesCompression) ? uint32_t{Record::DeniesCompression} : 0u;
    }
    return status;
}

HwlStatus HwlBuildResourceLayout(const HwlLayoutService& addressing, const HwlResourceDescription& description,
                                 HwlResourceLayout& layout) {
    using Block = HwlResourceDescription::SurfaceBlock;
    HwlLayoutInput& in = layout.input;
    in.addressing = &addressing;
    in.width = description.width;
    in.height = description.height;
    in.depth = description.depth;
    in.arraySize = description.arraySize;
    in.mipCount = description.mipCount;
    const HwFormatCodes row = HwFormatOf(HwlMapSurfaceFormat(description.formatCode));
    in.dataFormat = row.dataFormat;
    in.numberFormat = row.numberFormat;

    uint32_t usage = description.flags & (HwlResourceDescription::KeepsOffsets | HwlResourceDescription::GivesPitch);
    static_assert(uint32_t{HwlResourceDescription::KeepsOffsets} == HwlResourceLayout::KeepsGivenOffsets &&
                  uint32_t{HwlResourceDescription::GivesPitch} == HwlResourceLayout::GivenPitch);
    if (const Block* block = description.surface) {
        switch (block->dimension) {
        case kOneDimensional:
            in.dimension = row.dataFormat == kBufferFormatClass ? kNoDimension : kOneDimensional;
            break;
        case kTwoDimensional:
            in.dimension = (block->flags & Block::FlaggedTwoDimensional) ? kFlaggedTwoDimensional : kTwoDimensional;
            break;
        case kVolume: in.dimension = kVolume; break;
        default: in.dimension = kUnknownDimension; break;
        }
        usage |= ((block->flags & Block::RenderTarget) ? uint32_t{HwlLayoutInput::RenderTarget} : 0u) |
                 ((block->flags & Block::DepthStencil) ? uint32_t{HwlLayoutInput::DepthStencil} : 0u) |
                 ((block->flags & Block::UnorderedAccess) ? uint32_t{HwlLayoutInput::UnorderedAccess} : 0u);
        in.mipCount = block->mipCount;
        in.arraySize = block->arraySize;
        in.sampleCount = std::max(block->sampleCount, 1u);
    } else {
        const bool buffer = (description.flags & HwlResourceDescription::BufferMark) &&
                            description.bufferMarkOne == 1 && description.bufferMarkZero == 0;
        in.dimension = buffer ? kNoDimension : kTwoDimensional;
        usage |= HwlLayoutInput::RenderTarget | HwlLayoutInput::UnorderedAccess;
        in.arraySize = 1;
        in.sampleCount = 1;
    }
    in.usage = HwlUsageWithFormatRow(usage, row.flags);

    const uint32_t mode = HwlTileModeFromHw(description.tileMode);
    layout.levels[0].tileMode = mode;
    in.layout = LayoutCodeOfTileMode(mode);
    layout.tilingFields = HwlUnpackTilingWord(addressing.Limits().features, description.tilingWord);
    // Checked before the levels are copied, which have room for no more.
    if (in.mipCount > HwlResourceLayout::kMaxLevels) {
        return HwlStatus::MissingData;
    }
    CopyGivenLevels(description.levels, layout);
    return HwlComputeResourceLayout(addressing, layout);
}

}  // namespace yub
