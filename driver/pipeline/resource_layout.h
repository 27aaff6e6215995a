#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"
#include "driver/memory/address/records.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/layout/layout_limits.h"

namespace yub {
namespace addr {
class SurfaceAddressLibrary;
}

class HwlLayoutService;

// What the layout computation is asked: a resource description in the hardware layer's terms.
struct HwlLayoutInput {
    enum Usage : uint32_t {
        RenderTarget = 0x1,
        DepthStencil = 0x2,
        UnorderedAccess = 0x4,
        ReadableDepth = 0x20,
        Default = 0x40,
        DepthCompression = 0x80,
        ColorCompression = 0x100,
        ReadableCompression = 0x200,
        FastClear = 0x400,
        Hinted = 0x1000,
        StandardSwizzleDenied = 0x4000,
    };
    // The texture layouts; the driver chooses the tiling of `AnyLayout`.
    enum Layout : uint32_t { RowMajor = 0, StandardSwizzle = 1, UndefinedSwizzle = 2, AnyLayout = 3 };

    const HwlLayoutService* addressing = nullptr;
    uint32_t reserved1 = 0;
    uint64_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t arraySize = 1;
    uint32_t mipCount = 1;
    uint32_t sampleCount = 1;
    uint32_t quality = 0;
    uint32_t hintValue = 0;
    uint32_t reserved11 = 0;
    uint32_t hintCount = 0;
    uint32_t reserved13 = 0;
    uint32_t dimension = 0;
    uint32_t layout = 0;
    uint32_t dataFormat = 0;
    uint32_t numberFormat = 0;
    uint32_t usage = 0;
};

// Where a tile-mapped subresource lies, for the tile mappings. The layout gives its offset in the resource; the
// resource's tiling information turns that into its GPU address.
struct HwlTiledSubresource {
    uint64_t gpuAddress = 0;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The metadata kinds of a surface, each laid out after the levels: the colour-clear bits, the fragment masks, the
// hierarchical depth and the colour compression.
enum class HwlMetaKind : uint32_t { ColorClear = 0, Fragments = 1, Compression = 2, HierarchicalDepth = 3 };
constexpr uint32_t kHwlMetaKinds = 4;

struct HwlMetaLevel {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t alignment = 0;
    // The kind's own word: the slice value of the clear bits, the fragment masks' bits per element.
    uint32_t formatWord = 0;
};

// One mip level of a texture as the address library laid it out.
struct HwlLevelLayout {
    uint64_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint64_t offset = 0;
    // Of every slice of the level.
    uint64_t size = 0;
    // In elements (blocks of 4 × 4 for block-compressed formats).
    uint32_t pitch = 0;
    uint32_t alignedHeight = 0;
    uint64_t sliceBytes = 0;
    uint32_t tileMode = 0;
    uint32_t tileIndex = 0;
    uint32_t bitsPerElement = 0;
    uint32_t alignment = 0;
    std::array<HwlMetaLevel, kHwlMetaKinds> meta{};
    // Of a depth format with stencil: the level's plane of 8-bit stencil values, with the depth's pitch and tiling,
    // laid out after the metadata. A size of 0 means no stencil plane.
    uint64_t stencilOffset = 0;
    uint64_t stencilSize = 0;
    uint64_t stencilSliceBytes = 0;
    uint32_t stencilAlignment = 0;
    uint32_t stencilTileIndex = 0;
};

// The fields of a description's tiling word, in the order of the address library's tile-information answer: four
// 3-bit codes of the macro tile, the 4-bit tile split, the 5-bit pipe configuration, the tile split of the second
// plane, and a last field that is kept as it is.
struct HwlTilingFields {
    uint32_t banks = 0;
    uint32_t bankWidth = 0;
    uint32_t bankHeight = 0;
    uint32_t macroAspect = 0;
    uint32_t tileSplit = 0;
    uint32_t pipeConfig = 0;
    uint32_t secondTileSplit = 0;
    uint32_t lastField = 0;

    bool operator==(const HwlTilingFields&) const = default;
};

// The per-level record that a description may give, in the layout's tile-mode numbering once copied.
struct HwlGivenLevel {
    uint64_t offset = 0;
    // In elements, as the layout's pitch.
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint64_t sliceBytes = 0;
    uint32_t tileMode = 0;
    uint32_t tileIndex = 0;
};

// A resource as the kernel-mode driver's records describe it: a format code of the older interface's numbering (a
// small display-format number, 350 and more for the formats it lacks, or a four-character code), the tile mode and
// tiling word in the descriptions' numbering, and, for a resource that exists already, the record of each level.
struct HwlResourceDescription {
    // Of `flags`. Bits 6 and 12 pass into the layout's flags: the levels keep the offsets given, and their pitch,
    // height and depth are given. Bit 14, with the two marks, describes a buffer when there is no surface block.
    enum Flag : uint32_t { KeepsOffsets = 1u << 6, GivesPitch = 1u << 12, BufferMark = 1u << 14 };

    struct SurfaceBlock {
        enum Flag : uint32_t {
            RenderTarget = 1u << 0,
            DepthStencil = 1u << 3,
            UnorderedAccess = 1u << 4,
            // A two-dimensional surface of the layout's fourth dimension kind.
            FlaggedTwoDimensional = 1u << 5,
        };
        // 1, 2 or 3 dimensions.
        uint32_t dimension = 2;
        uint32_t flags = 0;
        uint32_t mipCount = 1;
        uint32_t arraySize = 1;
        uint32_t sampleCount = 1;
    };

    uint32_t formatCode = 0;
    uint64_t width = 0;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t arraySize = 1;
    uint32_t mipCount = 1;
    uint32_t flags = 0;
    // A description without a surface block and with `BufferMark` is a buffer when the first mark is 1 and the second
    // 0.
    uint32_t bufferMarkOne = 0;
    uint32_t bufferMarkZero = 0;
    uint32_t tileMode = 0;
    uint32_t tilingWord = 0;
    const SurfaceBlock* surface = nullptr;
    // In the descriptions' tile-mode numbering; at most one a level.
    std::span<const HwlGivenLevel> levels;
};

// What the layout computation answers.
struct HwlResourceLayout {
    static constexpr uint32_t kMaxLevels = 15;
    // The layout flags beyond those of the input's usage: every texture is laid out by level, the 64 KB layouts are
    // tiled in 64 KB tiles, and with tile packing every level takes whole 64 KB tiles. The given levels keep their
    // offsets with the bit of the default usage (which a depth format with stencil clears), and keep their pitch,
    // height and depth with the bit that the runtime's hint also sets; neither acts on levels that are not given.
    enum LayoutFlag : uint32_t {
        KeepsGivenOffsets = 1u << 6,
        ByLevel = 1u << 11,
        GivenPitch = 1u << 12,
        PagedTiles = 1u << 13,
        TilePacking = 1u << 14
    };
    // Which metadata the layout has.
    enum MetaFlag : uint32_t {
        HasColorClear = 1u << 1,
        HasFragments = 1u << 2,
        HasCompression = 1u << 3,
        HasHierarchicalDepth = 1u << 6
    };

    static constexpr uint32_t kNoTileIndex = 0xFFFFFFFF;
    static constexpr uint32_t kLinearTileIndex = 0xFFFFFFFE;
    // SecondPlane: each subresource has a second plane, the stencil of a depth format with stencil.
    enum Flag : uint32_t { SecondPlane = 0x20, ReadableCompression = 0x200 };

    HwlLayoutInput input;
    uint64_t size = 0;
    uint64_t packedMipSize = 0;
    uint32_t alignment = 0;
    uint32_t secondAlignment = 0;
    uint32_t alignmentShift = 16;
    uint32_t tileIndex = kNoTileIndex;
    // Of a tiled level 0: its tiling's codes as the resource object's tiling word holds them (HwlTileInfoWord).
    std::optional<uint32_t> tileInfoWord;
    uint64_t placementOffset = 0;
    uint64_t address = 0;
    uint64_t secondAddress = 0;
    uint32_t flags = 0;
    // Asked by the caller: the resource has no memory of its own, its 64 KB tiles are mapped to heaps. The layout
    // then counts its tiles and gives where each subresource's tiles lie.
    bool reserved = false;
    std::span<const HwlSubresourceRecord> subresources;

    // Of reserved resources.
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t packedMipCount = 0;
    uint32_t packedTileCount = 0;
    uint32_t tilesPerSlice = 0;
    uint32_t layoutWords[2] = {};
    std::span<const HwlTiledSubresource> tiledSubresources;

    // Of textures.
    uint32_t layoutFlags = 0;
    uint32_t metaFlags = 0;
    uint32_t levelCount = 0;
    std::array<HwlLevelLayout, kMaxLevels> levels{};
    uint64_t baseSize = 0;
    uint64_t metaSize = 0;
    uint32_t metaAlignment = 0;
    // The stencil planes of all levels, after the metadata; 0 without.
    uint64_t stencilSize = 0;
    // The pattern entry of the sample count.
    HwlSampleQualityInfo samplePattern;
    // What a description gave: its tiling word's fields and the records of its first levels.
    HwlTilingFields tilingFields;
    uint32_t givenLevelCount = 0;
    std::array<HwlGivenLevel, kMaxLevels> givenLevels{};
    // What `subresources` and `tiledSubresources` show.
    HeapVector<HwlSubresourceRecord> records;
    HeapVector<HwlTiledSubresource> tiledRecords;
};

// Buffers are one row of bytes; textures get a tile mode and a layout for each level, their metadata and, in the 64 KB
// layouts, the counts of their 64 KB tiles. Statuses: Failed when the address library fails, MissingData for a
// description outside the limits, Unsupported for a combination that no tile mode serves.
HwlStatus HwlComputeResourceLayout(const HwlLayoutService& addressing, HwlResourceLayout& layout);

// Fills the layout's input from a description of the kernel-mode driver's kind and computes the layout. MissingData
// for more than 15 levels and for given levels smaller than the library lays them out, else as the computation.
HwlStatus HwlBuildResourceLayout(const HwlLayoutService& addressing, const HwlResourceDescription& description,
                                 HwlResourceLayout& layout);

// The row of the 116-row format table (numbered as the runtime's formats) of a description's format code; 0 for a
// code without one.
uint32_t HwlMapSurfaceFormat(uint32_t formatCode);
// The usage of a layout with its format row's flags: a depth format with stencil is read as depth, not as the default.
uint32_t HwlUsageWithFormatRow(uint32_t usage, uint32_t rowFlags);

// Between the descriptions' tile-mode numbering and the layout's (the address library's). A mode that the other side
// lacks becomes the linear general mode toward the layout and the linear aligned one toward the descriptions.
uint32_t HwlTileModeFromHw(uint32_t descriptionMode);
uint32_t HwlTileModeToHw(uint32_t layoutMode);

// The chip's feature word chooses one of two layouts of the tiling word.
HwlTilingFields HwlUnpackTilingWord(FlagSet<LayoutFeature> features, uint32_t word);

// The tiling word again from its fields, in the chip's layout; a field wider than its place loses its high bits.
uint32_t HwlPackTilingWord(FlagSet<LayoutFeature> features, const HwlTilingFields& fields);

// The tiling word of a resource object, which its depth views and copies read: the codes of the banks in bits 0-2, the
// bank width in 3-5, the bank height in 6-8, the macro-tile aspect in 9-11, the tile split in 12-15, the second
// plane's tile split in 16-19 and the pipe configuration in 23-27; 0 where the library gives no codes.
uint32_t HwlTileInfoWord(const addr::SurfaceAddressLibrary& library, const addr::Tiling& tiling,
                         uint32_t bitsPerElement);

// What the memory code makes a view of one subresource from: the layout of its level, with the tile mode in the
// descriptions' numbering and the tiling word in the chip's layout. 96 bytes, the first word their count.
struct HwlSubresourceViewDescriptor {
    enum Dimension : uint32_t { Linear = 1, Planar = 2, Volume = 3 };
    // Of `flags`: the layout keeps the colour compression away.
    enum Flag : uint32_t { DeniesCompression = 1u << 0 };
    // Of `tilingWord`: `tileIndex` names an entry of the chip's tile-mode table.
    static constexpr uint32_t kTileIndexValid = 1u << 31;
    static constexpr uint32_t kNoTileIndex = 0xFF;

    uint32_t size = 96;
    uint32_t dimension = Linear;
    // The format codes that a view of the subresource takes.
    uint32_t viewFormat = 0;
    uint32_t viewNumberFormat = 0;
    // Across the level, in elements (blocks of 4 x 4 for block-compressed formats).
    uint32_t elements = 0;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint64_t sliceBytes = 0;
    uint64_t offset = 0;
    uint32_t alignment = 0;
    uint32_t tileMode = 0;
    uint32_t tilingWord = 0;
    uint32_t flags = 0;
    uint8_t tileIndex = kNoTileIndex;
    std::array<uint8_t, 3> reserved1{};
    std::array<uint32_t, 7> reserved2{};
};
static_assert(sizeof(HwlSubresourceViewDescriptor) == 96);
static_assert(offsetof(HwlSubresourceViewDescriptor, sliceBytes) == 32);
static_assert(offsetof(HwlSubresourceViewDescriptor, tilingWord) == 56);
static_assert(offsetof(HwlSubresourceViewDescriptor, tileIndex) == 64);

// One record for each subresource of a laid-out texture, in the order of the subresources (levels within slices).
// MissingData for a dimension kind without a view dimension (the records are still written, as linear ones) and,
// writing nothing, for an array with room for fewer records than subresources.
HwlStatus HwlDeriveViewDescriptor(const HwlLayoutService& addressing, const HwlResourceLayout& layout,
                                  std::span<HwlSubresourceViewDescriptor> out);

// The tile shape of 64 KB tiles for an element size, in elements: width, height and, for volumes, depth.
struct HwlTileShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
};
HwlTileShape HwlTileShape2D(uint32_t bytesPerElement);
HwlTileShape HwlTileShape3D(uint32_t bytesPerElement);
// The tiles across one level, of a tile shape in elements.
uint32_t HwlMipTiles(const HwlLevelLayout& level, const HwlTileShape& shape, bool blocks);

// What the memory code describes a view by: four words it keeps as they are, the first array slice (with the
// "remaining slices" markers 0xFFFFFFFE and 0xFFFFFFFF) and flags.
struct HwlViewDescription {
    enum Flag : uint32_t { OneDimensional = 1u << 0, Cube = 1u << 1 };

    std::array<uint32_t, 4> words{};
    uint32_t arraySlice = 0;
    uint32_t flags = 0;
};

// The compact view record that the memory code keeps of a view. Its flag bits follow the view record's: bit 0 one
// dimension, bit 3 cube.
struct HwlPackedViewRecord {
    enum Flag : uint32_t { OneDimensional = 1u << 0, Cube = 1u << 3 };

    std::array<uint32_t, 4> words{};
    uint16_t arraySlice = 0;
    uint32_t flags = 0;
};

// The two markers keep their meaning as 65534 and 65535; a slice that does not fit below them takes the last one
// that does.
HwlPackedViewRecord HwlPackViewRecord(const HwlViewDescription& description);

}  // namespace yub
