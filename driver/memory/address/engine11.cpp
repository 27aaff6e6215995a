/*
 * Supplies the rules of a hardware generation that keeps macro tile shapes in a table of their
 * own, apart from the tile modes. DecodeChipRevision must run before DecodeTileTables, which reads
 * the chip's thick-order flag and replaces the pipe count with that of tile-mode entry 0. For a
 * surface without a descriptor, SetupTileDescriptor picks a type, then a tile index, and
 * ComputeMacroModeIndex derives the macro mode from the tile's size. ResolveMacroDescriptor joins
 * the two tables into one descriptor. DegradeTileMode changes modes that the format or an equation
 * rules out.
 */
#include <algorithm>
#include <bit>

#include "driver/memory/address/element_format.h"
#include "driver/memory/address/engines.h"
#include "driver/memory/address/tile_registers.h"

namespace yub::addr {
namespace {

using enum TileMode;

// The revisions of a chip from `firstRevision` up to the next row's.
struct ChipRow {
    uint32_t chipId;
    uint32_t firstRevision;
    uint32_t pipes;
    bool lacksThickOrder = false;
};

// A chip's rows must stand in rising order of first revision, because the last matching row wins.
// Chip 120 at revision 25 matches the first two rows and ends with 4 pipes and no thick order; at
// revision 45 the third row sets 16 pipes and clears that flag again.
constexpr ChipRow kChips[] = {
    {120, 0, 8},  {120, 20, 4, true}, {120, 40, 16}, {125, 0, 2},  {125, 1, 4},  {125, 65, 2}, {130, 0, 2},
    {130, 20, 8}, {130, 40, 2},       {130, 60, 16}, {130, 80, 8}, {130, 90, 4}, {135, 0, 2},
};
constexpr uint32_t kFirstChipWithCompression = 130;

// The places of the tile-mode table that the kernel-mode driver fills by convention. The first five hold depth
// surfaces, by tile split from 64 bytes up.
constexpr int32_t kDepthRowSplitIndex = 4;
constexpr int32_t kLinearIndex = 8;
constexpr int32_t kThin2DIndex = 14;
constexpr int32_t kThin3DIndex = 15;
constexpr int32_t kThinOrderThick1DIndex = 18;
constexpr int32_t kThinOrderThick2DIndex = 24;

// Each pair of type and mode appears once. Pairs without a row, such as depth with Thin2D, fall
// back to the index that the caller of ConventionalIndex passes.
constexpr struct {
    TileType type;
    TileMode mode;
    int32_t index;
} kTileIndices[] = {
    {TileType::Depth, Thin1D, 5},           {TileType::Depth, PagedThin, 6},        {TileType::Display, Thin1D, 9},
    {TileType::Display, Thin2D, 10},        {TileType::Display, PagedThin, 11},     {TileType::Thin, Thin1D, 13},
    {TileType::Thin, Thin2D, kThin2DIndex}, {TileType::Thin, Thin3D, kThin3DIndex}, {TileType::Thin, PagedThin, 16},
    {TileType::Thick, Thick1D, 19},         {TileType::Thick, Thick2D, 20},         {TileType::Thick, Thick3D, 21},
    {TileType::Thick, PagedThick, 22},      {TileType::Thick, ExtraThick2D, 25},    {TileType::Thick, ExtraThick3D, 26},
    {TileType::Rotated, Thin1D, 27},        {TileType::Rotated, Thin2D, 28},        {TileType::Rotated, PagedThin, 29},
    {TileType::Rotated, PagedThin2D, 30},
};

constexpr uint32_t kSmallestTileSplit = 64;
constexpr uint32_t kSmallestColorSplit = 256;
// Macro modes below 8 serve surfaces that are not paged; the paged ones follow in the same order
// of tile sizes.
constexpr int32_t kFirstPagedMacroMode = 8;

int32_t ConventionalIndex(TileType type, TileMode mode, int32_t otherwise) {
    for (const auto& row : kTileIndices) {
        if (row.type == type && row.mode == mode) {
            return row.index;
        }
    }
    return otherwise;
}

int32_t DepthTileIndex(const LayoutInput& input, uint32_t tileBytes) {
    using enum SurfaceFlag;
    // These surfaces choose by tile size so that the split fits the whole tile: 128, 256 and 512
    // bytes give entries 1, 2 and 3. Any other size, 64 included, takes entry 4. The remaining
    // depth surfaces choose by sample count.
    if (input.flags.Has(Depth) && input.flags.HasAny({TextureCompatible, NoTileSplit, NeedEquation})) {
        bool hasOwnEntry = tileBytes == 128 || tileBytes == 256 || tileBytes == 512;
        return hasOwnEntry ? static_cast<int32_t>(Log2Small(tileBytes / kSmallestTileSplit)) : kDepthRowSplitIndex;
    }
    switch (input.samples) {
    case 1: return 0;
    case 2:
    case 4: return 1;
    case 8: return 2;
    default: return kNoTileIndex;
    }
}

}  // namespace

uint32_t SurfaceAddressLibraryGen11::DecodeChipRevision(uint32_t chipId, uint32_t revision) {
    constexpr uint32_t kGeneration = 6;
    for (const ChipRow& row : kChips) {
        if (row.chipId == chipId && row.firstRevision <= revision) {
            // There is no break, so later rows override earlier ones. A chip without a row leaves
            // both members as they were.
            pipes_ = row.pipes;
            lacksThickOrder_ = row.lacksThickOrder;
        }
    }
    hasCompression_ = chipId >= kFirstChipWithCompression;
    return kGeneration;
}

// Except for depth, an entry's tile split holds the number of samples that share a split.
bool SurfaceAddressLibraryGen11::DecodeTileTables(const CreateInput& input) {
    using namespace tile_mode_register;
    for (uint32_t index = 0; index < tileModeCount_; ++index) {
        uint32_t word = input.tileModeRegisters[index];
        Tiling& entry = tileModes_[index];
        entry.mode = kTileModeOfArrayMode[kArrayMode.Get(word)];
        entry.type = kType.Get(word);
        if (IsMacroTiled(entry.mode)) {
            // The same member holds bytes for depth and a sample count for the rest: a depth field
            // of 3 gives 512 bytes, a sample field of 1 gives 2 samples. UncappedTileSplit turns
            // both into bytes, so other code should not read the raw value as a size.
            entry.descriptor.tileSplitBytes = entry.type == TileType::Depth ? kSmallestTileSplit << kTileSplit.Get(word)
                                                                            : 1u << kSampleSplit.Get(word);
        } else {
            entry.descriptor = kLinearDescriptor;
        }
        // This must follow the branch above, where the linear descriptor replaces the whole entry.
        entry.descriptor.pipeConfig = kPipeConfig.Get(word) + 1;
    }
    const Tiling& thick = tileModes_[kThinOrderThick1DIndex];
    // Entry 18 shows whether the table was filled with thin order for thick tiles; ChooseTileType
    // relies on this before it grants a caller's wish for thin order.
    allowsThinOrderInThickTiles_ = lacksThickOrder_ || (thick.mode == Thick1D && thick.type == TileType::Thin);
    pipes_ = PipeCountOf(tileModes_[0].descriptor);

    // A count of 0 stands for the full table. A null table or too large a count fails, but only
    // after the tile modes and the pipe count have been set.
    uint32_t count = input.macroModeCount ? input.macroModeCount : kMaxMacroModes;
    if (!input.macroModeRegisters || count > kMaxMacroModes) {
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        macroModes_[index] = DecodeMacroMode(input.macroModeRegisters[index]);
        // The splits run from 64 bytes at index 0 to 8192 at index 7 and start again at 8. This
        // lets ComputeMacroModeIndex work out an index from a tile size without a search.
        macroModes_[index].tileSplitBytes = kSmallestTileSplit << (index % kFirstPagedMacroMode);
    }
    return true;
}

uint64_t SurfaceAddressLibraryGen11::GetMaxBaseAlignment() const {
    uint64_t largest = kPageBytes;
    for (const TileDescriptor& shape : macroModes_) {
        // Macro modes are decoded without a pipe configuration, so the pipe count taken from
        // tile-mode entry 0 stands in for all of them.
        largest = std::max(largest,
                           uint64_t{shape.tileSplitBytes} * shape.banks * shape.bankWidth * shape.bankHeight * pipes_);
    }
    return largest;
}

// Gives the split in bytes before the limit of a memory row. For a color entry that stores 2
// samples, a 256-byte tile gives 512; a 64-byte tile with 1 sample is raised to 256. The index
// must lie in the table, as it is not checked here.
uint32_t SurfaceAddressLibraryGen11::UncappedTileSplit(int32_t tileIndex, uint32_t bitsPerElement) const {
    const Tiling& entry = tileModes_[tileIndex];
    uint32_t split = entry.descriptor.tileSplitBytes;
    return entry.type == TileType::Depth
               ? split
               : std::max(MicroTileBytes(entry.mode, bitsPerElement) * split, kSmallestColorSplit);
}

Status SurfaceAddressLibraryGen11::ResolveMacroDescriptor(Tiling& tiling, uint32_t bitsPerElement) const {
    // The cast turns a negative index into a large one, so a single comparison rejects both ends.
    // The tile index gets no such check and must be valid.
    if (static_cast<uint32_t>(tiling.macroModeIndex) >= kMaxMacroModes) {
        return Status::InvalidParameter;
    }
    TileDescriptor& descriptor = tiling.descriptor = macroModes_[tiling.macroModeIndex];
    // A color element of 0 bits has no tile size to derive a split from, so the macro mode's own
    // split stands.
    if (bitsPerElement != 0 || tiling.type == TileType::Depth) {
        descriptor.tileSplitBytes = UncappedTileSplit(tiling.tileIndex, bitsPerElement);
    }
    descriptor.tileSplitBytes = std::min(descriptor.tileSplitBytes, rowBytes_);
    descriptor.pipeConfig = tileModes_[tiling.tileIndex].descriptor.pipeConfig;
    return Status::Ok;
}

// Needs a valid tile index in the tiling; the mode, type and descriptor are filled in from the
// tables.
int32_t SurfaceAddressLibraryGen11::ComputeMacroModeIndex(Tiling& tiling, SurfaceFlags flags, uint32_t bitsPerElement,
                                                          uint32_t fragments) const {
    CopyEntry(tiling);
    if (!IsMacroTiled(tiling.mode)) {
        return tiling.macroModeIndex = kNoMacroModeIndex;
    }
    uint32_t split = std::min(UncappedTileSplit(tiling.tileIndex, bitsPerElement), rowBytes_);
    // The element size of a sample mask already covers all samples, so counting them again would
    // make the tile too large.
    uint32_t tileBytes =
        MicroTileBytes(tiling.mode, bitsPerElement, flags.Has(SurfaceFlag::SampleMask) ? 1 : fragments);
    // The index is the base-2 logarithm of the tile size in units of 64 bytes, with the size held
    // between 64 and the split. A 1024-byte tile with a split of 512 counts as 512, or 8 units,
    // and gives 3; if paged, 11.
    tiling.macroModeIndex = std::bit_width(std::clamp(tileBytes, kSmallestTileSplit, split) / kSmallestTileSplit) - 1;
    if (flags.Has(SurfaceFlag::Paged) || IsPaged(tiling.mode)) {
        tiling.macroModeIndex += kFirstPagedMacroMode;
    }
    ResolveMacroDescriptor(tiling, bitsPerElement);
    // The split of the element's tiles, even for an element of no size, where the macro mode's own split would do.
    tiling.descriptor.tileSplitBytes = split;
    return tiling.macroModeIndex;
}

uint32_t SurfaceAddressLibraryGen11::MacroTileBytes(int32_t tileIndex, const LayoutInput& input) const {
    // Works on a tiling of its own, so a caller can try an index without changing its surface.
    Tiling tiling{.tileIndex = tileIndex};
    ComputeMacroModeIndex(tiling, input.flags, input.bitsPerElement, input.samples);
    const TileDescriptor& shape = tiling.descriptor;
    // The element size is rounded down to whole bytes, so 12 bits count as 8.
    return MicroTileBytes(tiling.mode, input.bitsPerElement / 8 * 8, input.samples) * shape.banks * shape.bankWidth *
           shape.bankHeight * PipeCountOf(shape);
}

TileType SurfaceAddressLibraryGen11::ChooseTileType(TileMode mode, const LayoutInput& input) const {
    TileType given = input.tiling.type;
    if (input.flags.HasAny({SurfaceFlag::Depth, SurfaceFlag::Stencil})) {
        return TileType::Depth;
    }
    if (IsThick(mode)) {
        // A chip without thick order gets thin order whatever the caller asked for. On others, the
        // caller must ask for it and the tile-mode table must provide it.
        bool thinOrder = lacksThickOrder_ || (given == TileType::Thin && allowsThinOrderInThickTiles_);
        return thinOrder ? TileType::Thin : TileType::Thick;
    }
    bool needsThinOrder = input.bitsPerElement == 128 || input.flags.Has(SurfaceFlag::SampleMask) || mode == Thin3D ||
                          mode == PagedThin3D;
    return needsThinOrder ? TileType::Thin : given;
}

// Reads the mode and type from the output, so the type must be chosen before this call. It can
// also withdraw the output's texture compatibility.
int32_t SurfaceAddressLibraryGen11::ChooseTileIndex(const LayoutInput& input, LayoutOutput& output) const {
    TileMode mode = output.tiling.mode;
    TileType type = output.tiling.type;
    int32_t index = kNoTileIndex;
    if (type == TileType::Depth && input.flags.HasAny({SurfaceFlag::Depth, SurfaceFlag::Stencil})) {
        // The flag is cleared on a copy, so only this lookup sees the change. A tile larger than a
        // memory row has to be split, and depth then chooses by sample count unless another flag
        // still asks for the tile's size.
        LayoutInput depth = input;
        uint32_t tileBytes = MicroTileBytes(mode, input.bitsPerElement, input.samples);
        if (tileBytes > rowBytes_) {
            depth.flags.Clear(SurfaceFlag::TextureCompatible);
            output.isTextureCompatible = false;
        }
        index = DepthTileIndex(depth, tileBytes);
    }
    // Passes the depth index as the fallback: micro-tiled depth still becomes entry 5, while
    // Thin2D depth keeps the index found above. Thick modes are looked up as thick here even in
    // thin order, which the next step corrects on chips that have both orders.
    index = ConventionalIndex(IsThick(mode) ? TileType::Thick : type, mode, index);
    if (type != TileType::Thick && !lacksThickOrder_ && (mode == Thick1D || mode == Thick2D)) {
        index = mode == Thick1D ? kThinOrderThick1DIndex : kThinOrderThick2DIndex;
    }
    // With many pipes, the entry after a paged one may use fewer of them so that a macro tile stays one page.
    if (pipes_ >= 8 && RepeatsEveryMacroTile(mode) && index >= 0 && tileModes_[index + 1].mode == mode &&
        MacroTileBytes(index, input) != kPageBytes) {
        ++index;
    }
    return index;
}

bool SurfaceAddressLibraryGen11::StaysTextureCompatible(const Tiling& tiling, uint32_t bitsPerElement) const {
    // Surfaces that are not macro-tiled give false, macro-tiled depth gives true. Depth was
    // already judged in ChooseTileIndex.
    if (!IsMacroTiled(tiling.mode) || tiling.type == TileType::Depth) {
        return IsMacroTiled(tiling.mode);
    }
    int32_t index = IsInTable(tiling.tileIndex) ? tiling.tileIndex : FindTileIndex(tiling);
    // Without a table entry there is no split to compare, and the surface keeps its compatibility.
    return index < 0 || UncappedTileSplit(index, bitsPerElement) <= rowBytes_;
}

void SurfaceAddressLibraryGen11::SetupTileDescriptor(const LayoutInput& input, LayoutOutput& output) const {
    // Set before the index is chosen, because ChooseTileIndex may clear it; the last statement can
    // only take it away, not restore it.
    output.isTextureCompatible = input.flags.Has(SurfaceFlag::TextureCompatible);
    Tiling& tiling = output.tiling;
    TileMode mode = tiling.mode;
    if (IsLinear(mode)) {
        // A tile index that the caller gave stands.
        if (tiling.tileIndex == kNoTileIndex) {
            tiling.tileIndex = mode == LinearGeneral ? kLinearTileIndex : kLinearIndex;
            tiling.descriptor = tileModes_[kLinearIndex].descriptor;
        }
    } else if (DescriptorsEqual(tiling.descriptor, {})) {
        tiling.type = ChooseTileType(mode, input);
        if (int32_t index = ChooseTileIndex(input, output); IsInTable(index)) {
            tiling.tileIndex = index;
            ComputeMacroModeIndex(tiling, input.flags, input.bitsPerElement, input.samples);
            // ComputeMacroModeIndex copies the table entry over the tiling, mode included, so the
            // surface's mode is put back.
            tiling.mode = mode;
        }
    }
    output.isTextureCompatible = output.isTextureCompatible && StaysTextureCompatible(tiling, input.bitsPerElement);
}

void SurfaceAddressLibraryGen11::DegradeTileMode(LayoutInput& input) const {
    TileMode& mode = input.tiling.mode;
    // This comes first so that the equation step below sees the thinned mode and picks a thin
    // paged mode for such formats.
    if (!lacksThickOrder_ && IsThick(mode) && NeedsThinTiles(input.formatCode)) {
        mode = ThinTwin(mode);
        input.tiling.type = TileType::Thin;
    }
    // An equation cannot express the rotation from slice to slice.
    if (input.flags.Has(SurfaceFlag::NeedEquation) && input.slices > 1 && IsMacroTiled(mode) && !IsPaged(mode) &&
        TraitsOf(mode).hasLayout) {
        int32_t thickIndex = ConventionalIndex(TileType::Thick, PagedThick, kNoTileIndex);
        // The thick paged mode is kept only if its macro tile, measured through entry 22, fits in
        // a page.
        mode = IsThick(mode) && MacroTileBytes(thickIndex, input) <= kPageBytes ? PagedThick : PagedThin;
    }
}

uint32_t SurfaceAddressLibraryGen11::MetaLinearBlockSize(const TileDescriptor& descriptor) const {
    // These are the descriptor's configuration numbers, one above the register field.
    constexpr uint32_t kWideConfigs[] = {8, 11, 13, 14, 15, 17, 18};
    return std::ranges::count(kWideConfigs, descriptor.pipeConfig) ? 64 : 32;
}

void SurfaceAddressLibraryGen11::PrepareSampleMaskTiling(const SampleMaskInput& input, Tiling& tiling) const {
    uint32_t fragments = input.fragments ? input.fragments : input.samples;
    // One more code says that a sample's fragment is not known.
    uint32_t bitsPerSample = std::bit_width(fragments) - 1 + (input.samples > fragments);
    // Codes of 3 bits are widened to 4, and a mask element takes at least a byte. With 8 samples
    // and 4 fragments, 2 bits plus the extra code make 3, widened to 4, so 32 bits in all; 2
    // samples with 2 fragments need 2 bits and get 8.
    uint32_t bits = std::max((bitsPerSample == 3 ? 4 : bitsPerSample) * input.samples, 8u);
    // Any mode other than Thin2D uses the Thin3D entry.
    tiling.tileIndex = input.mode == Thin2D ? kThin2DIndex : kThin3DIndex;
    ComputeMacroModeIndex(tiling, SurfaceFlag::SampleMask, bits, input.samples);
}

}  // namespace yub::addr
