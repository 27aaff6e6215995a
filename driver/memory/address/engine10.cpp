/*
 * Supplies the rules of one hardware generation in which each tile-mode register also holds the
 * macro tile's shape. The decoding steps fill the pipe count and the tile-mode table, and the
 * alignment and descriptor methods then read that table. For a surface without a descriptor,
 * SetupTileDescriptor first settles the tile type, then has ChooseTileIndex name a table entry by
 * convention and copies that entry's shape and type. The remaining methods adjust a tile mode or
 * derive alignments from a descriptor.
 */
#include <algorithm>
#include <bit>

#include "driver/memory/address/engines.h"
#include "driver/memory/address/tile_registers.h"

namespace yub::addr {
namespace {

using enum TileMode;

// The places of the tile-mode table that the kernel-mode driver fills by convention. The entries of a series go by
// element size, starting with one byte.
enum TileIndex : int32_t {
    // These values are positions in the register table, so they must match the order in which the
    // table is filled. A series runs on from its first place: the display series takes 10 to 12,
    // the thin series 14 to 17.
    kCompressedDepth = 0,
    kUncompressedDepth = 3,
    kDepth1D = 4,
    kPagedDepth16Multisampled = 5,
    kPagedDepth32 = 6,
    kPagedDepth32Multisampled = 7,
    kLinear = 8,
    kDisplay1D = 9,
    kDisplaySeries = 10,
    kThin1D = 13,
    kThinSeries = 14,
    kThick1D = 18,
    kExtraThick = 19,
    kThick = 20,
    kPagedThinSeries = 21,
    kPagedThickSeries = 26,
    kPagedMultisampled64 = 30,
};

// Sizes from `sharedFrom` to `largest` bits share an entry.
int32_t InSeries(int32_t first, uint32_t bits, uint32_t sharedFrom, uint32_t largest) {
    // Sizes that are not a power of two, are below a byte or exceed the series have no entry.
    if (bits < 8 || bits > largest || !std::has_single_bit(bits)) {
        return kNoTileIndex;
    }
    // With first 10 and sharing from 32 bits, 8 bits give 10, 16 give 11, and both 32 and 64 give
    // 12.
    return first + std::countr_zero(std::min(bits, sharedFrom) / 8);
}

int32_t PagedTileIndex(TileMode mode, const LayoutInput& input) {
    uint32_t bits = input.bitsPerElement;
    bool multisampled = input.samples > 1;
    if (input.flags.Has(SurfaceFlag::Depth)) {
        // Paged depth exists for 16 and 32 bits only, and single-sampled 16-bit depth shares the
        // entry of uncompressed depth.
        return bits == 16   ? (multisampled ? kPagedDepth16Multisampled : kUncompressedDepth)
               : bits == 32 ? (multisampled ? kPagedDepth32Multisampled : kPagedDepth32)
                            : kNoTileIndex;
    }
    if (multisampled) {
        // Multisampled elements start two places into the thin series: 8, 16 and 32 bits give 23,
        // 24 and 25. 128 bits give no index.
        return bits == 64 ? kPagedMultisampled64 : InSeries(kPagedThinSeries + 2, bits, 32, 32);
    }
    return InSeries(IsThick(mode) ? kPagedThickSeries : kPagedThinSeries, bits, 128, 128);
}

int32_t DepthTileIndex(const LayoutInput& input) {
    if (!input.flags.Has(SurfaceFlag::CompressedDepth)) {
        return kUncompressedDepth;
    }
    // Stencil takes the single-sample entry whatever its sample count. For depth alone, counts
    // other than 1, 2, 4 and 8 have no entry.
    switch (input.flags.Has(SurfaceFlag::Stencil) ? 1 : input.samples) {
    case 1: return kCompressedDepth;
    case 2:
    case 4: return kCompressedDepth + 1;
    case 8: return kCompressedDepth + 2;
    default: return kNoTileIndex;
    }
}

// The order of the tests decides which entry wins. Linear and micro-tiled modes ignore the paged
// flag, and paged surfaces are picked out before depth because PagedTileIndex makes its own choice
// for depth. The type must already be settled, as SetupTileDescriptor does.
int32_t ChooseTileIndex(TileMode mode, TileType type, const LayoutInput& input) {
    bool isDepthLike = input.flags.HasAny({SurfaceFlag::Depth, SurfaceFlag::Stencil});
    if (IsLinear(mode)) {
        return kLinear;
    }
    if (!IsMacroTiled(mode)) {
        return isDepthLike ? kDepth1D : type == TileType::Display ? kDisplay1D : IsThick(mode) ? kThick1D : kThin1D;
    }
    if (input.flags.Has(SurfaceFlag::Paged)) {
        return PagedTileIndex(mode, input);
    }
    if (isDepthLike) {
        return DepthTileIndex(input);
    }
    if (type == TileType::Display) {
        return InSeries(kDisplaySeries, input.bitsPerElement, 32, 64);
    }
    if (IsThick(mode)) {
        return Thickness(mode) == 4 ? kThick : kExtraThick;
    }
    // A sample mask is sized by the bits of all its samples together: 8 bits with 4 samples look
    // up 32 bits, entry 16. Above 64 bits in total it has no entry.
    return input.flags.Has(SurfaceFlag::SampleMask)
               ? InSeries(kThinSeries, input.bitsPerElement * input.samples, 64, 64)
               : InSeries(kThinSeries, input.bitsPerElement, 64, 128);
}

// The tile mode of each value of a tile-mode register's array-mode field, as this generation numbers them.
constexpr TileMode kTileModesByArrayMode[16] = {LinearGeneral,
                                                LinearAligned,
                                                Thin1D,
                                                Thick1D,
                                                Thin2D,
                                                Thin2DAlt1,
                                                Thin2DAlt2,
                                                Thick2D,
                                                ExtraThick2D,
                                                Thin2DSwappedAlt1,
                                                Thin2DSwappedAlt2,
                                                Thick2DSwapped,
                                                Thin3D,
                                                Thick3D,
                                                ExtraThick3D,
                                                Save};

// The memory's pipes by chip revision: each row holds below its revision.
struct PipesBelowRevision {
    uint32_t revision;
    uint32_t pipes;
};
// The rows must rise by revision, as the first one above the chip's revision wins: 39 gives 8
// pipes, 40 gives 4, and 70 matches no row and keeps the 2 set beforehand.
constexpr PipesBelowRevision kPipesByRevision[] = {{40, 8}, {70, 4}};
constexpr uint32_t kPipesOfLaterRevisions = 2;

// The pipe configurations whose metadata lies in linear blocks of 64 rather than 32.
constexpr uint32_t kWideMetaLinearConfigs[] = {13, 15, 17};
constexpr uint32_t kWideMetaLinearBlock = 64;
constexpr uint32_t kMetaLinearBlock = 32;

}  // namespace

uint32_t SurfaceAddressLibraryGen10::DecodeChipRevision(uint32_t, uint32_t revision) {
    constexpr uint32_t kGeneration = 5;
    pipes_ = kPipesOfLaterRevisions;
    for (const PipesBelowRevision& row : kPipesByRevision) {
        if (revision < row.revision) {
            pipes_ = row.pipes;
            break;
        }
    }
    maxSamples_ = 16;
    return kGeneration;
}

bool SurfaceAddressLibraryGen10::DecodeTileTables(const CreateInput& input) {
    using namespace tile_mode_register;
    for (uint32_t index = 0; index < tileModeCount_; ++index) {
        uint32_t word = input.tileModeRegisters[index];
        Tiling& entry = tileModes_[index];
        entry.mode = kTileModesByArrayMode[kArrayMode.Get(word)];
        entry.type = kNarrowType.Get(word);
        // This assignment replaces the whole descriptor, so the split and the pipe configuration
        // must be written after it. A split field of 2 gives 256 bytes.
        entry.descriptor = DecodeMacroMode(kMacroMode.Get(word));
        entry.descriptor.tileSplitBytes = 64u << kTileSplit.Get(word);
        // Configurations are numbered from 1 in descriptors and from 0 in the register; the list
        // of wide metadata configurations uses the descriptor's numbers.
        entry.descriptor.pipeConfig = kPipeConfig.Get(word) + 1;
    }
    return true;
}

// The macro tile's shape comes with the tile-mode entry, so copying the entry is all the work and
// the index reports that there is no separate macro mode.
int32_t SurfaceAddressLibraryGen10::ComputeMacroModeIndex(Tiling& tiling, SurfaceFlags, uint32_t, uint32_t) const {
    CopyEntry(tiling);
    return tiling.macroModeIndex = kNoMacroModeIndex;
}

uint64_t SurfaceAddressLibraryGen10::GetMaxBaseAlignment() const {
    constexpr uint32_t kLargestMicroTile = 8192;
    uint64_t largest = kPageBytes;
    for (const Tiling& entry : tileModes_) {
        if (IsMacroTiled(entry.mode) && !IsPaged(entry.mode)) {
            const TileDescriptor& shape = entry.descriptor;
            // An entry's macro tile is its micro tile, capped by the split, times banks, bank size
            // and pipes. The cast on the first factor keeps the whole product in 64 bits. The
            // result starts at a page, so it is at least that.
            largest = std::max(largest, uint64_t{std::min(shape.tileSplitBytes, kLargestMicroTile)} * shape.banks *
                                            shape.bankWidth * shape.bankHeight * PipeCountOf(shape));
        }
    }
    return largest;
}

void SurfaceAddressLibraryGen10::SetupTileDescriptor(const LayoutInput& input, LayoutOutput& output) const {
    Tiling& tiling = output.tiling;
    // The type is changed only when the caller gave no descriptor, and before ChooseTileIndex
    // reads it. 128-bit elements must leave the display type here, since the display series ends
    // at 64 bits.
    if (!IsLinear(tiling.mode) && DescriptorsEqual(tiling.descriptor, {})) {
        if (input.flags.HasAny({SurfaceFlag::Depth, SurfaceFlag::Stencil})) {
            tiling.type = TileType::Depth;
        } else if (input.bitsPerElement == 128 || IsThick(tiling.mode) ||
                   input.flags.HasAny({SurfaceFlag::SampleMask, SurfaceFlag::Paged})) {
            tiling.type = TileType::Thin;
        }
    }
    // An index given by the caller is dropped; only a successful table lookup below sets one
    // again.
    tiling.tileIndex = kNoTileIndex;
    if (!DescriptorsEqual(tiling.descriptor, {})) {
        if (input.flags.Has(SurfaceFlag::Stencil) && tiling.descriptor.tileSplitBytes == 0) {
            // A stencil descriptor without a split is replaced as a whole by entry 0's, not just
            // given a split.
            tiling.descriptor = tileModes_[kCompressedDepth].descriptor;
        }
    } else if (int32_t index = ChooseTileIndex(tiling.mode, tiling.type, input); IsInTable(index)) {
        // When no entry fits, this branch is skipped and the descriptor stays empty with no tile
        // index. LinearGeneral uses the same entry as the other linear mode but reports an index
        // of its own.
        tiling.descriptor = tileModes_[index].descriptor;
        tiling.type = tileModes_[index].type;
        tiling.tileIndex = tiling.mode == LinearGeneral ? kLinearTileIndex : index;
    }
}

void SurfaceAddressLibraryGen10::DegradeTileMode(LayoutInput& input) const {
    TileMode& mode = input.tiling.mode;
    switch (mode) {
    case PagedThin: mode = Thin2D; break;
    case PagedThick:
    case PagedThick2D: mode = Thick2D; break;
    case PagedThick3D: mode = Thick3D; break;
    default: break;
    }
}

// The split shrinks with the tile: by 4 from 4 slices to 1, by 8 from 8 to 1, by 2 from 8 to 4.
TileMode SurfaceAddressLibraryGen10::ReduceThickness(TileMode mode, uint32_t slices, uint32_t& tileSplitBytes) const {
    constexpr uint32_t kUnsetSplitBytes = 64;
    // Only a mode 8 slices thick looks at the slice count; with 4 or more slices it goes to half
    // its thickness. Otherwise a paged mode stays as it is and the others go straight to thin.
    const TileMode reduced = Thickness(mode) == 8 && slices >= 4 ? HalfThickTwin(mode)
                             : IsPaged(mode)                     ? mode
                                                                 : ThinTwin(mode);
    if (reduced != mode) {
        // An unset split counts as 64 bytes, so going from 8 slices to 4 gives 32. When the mode
        // does not change, an unset split stays 0.
        tileSplitBytes = (tileSplitBytes ? tileSplitBytes : kUnsetSplitBytes) / (Thickness(mode) / Thickness(reduced));
    }
    return reduced;
}

uint32_t SurfaceAddressLibraryGen10::PagedAlignmentFactor(uint32_t macroTileBytes) const {
    // A macro tile of half a page gives 2, one of a page or more gives 1. The size must not be 0,
    // as it divides.
    return std::max(kPageBytes / macroTileBytes, 1u);
}

uint32_t SurfaceAddressLibraryGen10::MetaLinearBlockSize(const TileDescriptor& descriptor) const {
    return std::ranges::find(kWideMetaLinearConfigs, descriptor.pipeConfig) != std::end(kWideMetaLinearConfigs)
               ? kWideMetaLinearBlock
               : kMetaLinearBlock;
}

}  // namespace yub::addr
