/*
 * Gives the shared surface address library two chip-specific back ends, which fill in its private
 * virtual steps. The base class runs the layout and calls these hooks to decode the chip's tables,
 * resolve a tile index to a descriptor and adjust a tile mode. The first back end takes a complete
 * descriptor from one table; the second joins a tile entry to a bank layout chosen by a macro mode
 * index.
 */
#pragma once

#include "driver/memory/address/library.h"

namespace yub::addr {

// Chip 110: each entry of the tile-mode table holds a whole descriptor.
class SurfaceAddressLibraryGen10 final : public SurfaceAddressLibrary {
public:
    explicit SurfaceAddressLibraryGen10(const Callbacks& callbacks) : SurfaceAddressLibrary(callbacks) {}
    int32_t ComputeMacroModeIndex(Tiling& tiling, SurfaceFlags, uint32_t, uint32_t) const override;
    uint64_t GetMaxBaseAlignment() const override;

private:
    uint32_t DecodeChipRevision(uint32_t chipId, uint32_t revision) override;
    bool DecodeTileTables(const CreateInput& input) override;
    // Replaces the whole tiling, so the caller's mode, type and index are all overwritten, whereas
    // the Gen11 override changes the descriptor alone.
    void ResolveLinearIndex(Tiling& tiling) const override {
        tiling = {TileMode::LinearGeneral, TileType::Display, kLinearDescriptor, kLinearTileIndex};
    }
    // Nothing is left to look up, because the tile-mode entry already carries the bank layout.
    Status ResolveMacroDescriptor(Tiling&, uint32_t) const override { return Status::Ok; }
    void SetupTileDescriptor(const LayoutInput& input, LayoutOutput& output) const override;
    bool DescriptorsMatch(const TileDescriptor& entry, const TileDescriptor& wanted) const override {
        return DescriptorsEqual(entry, wanted);
    }
    void DegradeTileMode(LayoutInput& input) const override;
    TileMode ReduceThickness(TileMode mode, uint32_t slices, uint32_t& tileSplitBytes) const override;
    uint32_t PagedAlignmentFactor(uint32_t macroTileBytes) const override;
    uint32_t MetaLinearBlockSize(const TileDescriptor& descriptor) const override;
};

// The later chips: the bank layout comes from a second table, by the size of a micro tile.
class SurfaceAddressLibraryGen11 final : public SurfaceAddressLibrary {
public:
    explicit SurfaceAddressLibraryGen11(const Callbacks& callbacks) : SurfaceAddressLibrary(callbacks) {}
    int32_t ComputeMacroModeIndex(Tiling& tiling, SurfaceFlags flags, uint32_t bitsPerElement,
                                  uint32_t fragments) const override;
    uint64_t GetMaxBaseAlignment() const override;

private:
    // Bounds `macroModes_`, so an index into that table must stay below 16.
    static constexpr uint32_t kMaxMacroModes = 16;

    uint32_t DecodeChipRevision(uint32_t chipId, uint32_t revision) override;
    bool DecodeTileTables(const CreateInput& input) override;
    void ResolveLinearIndex(Tiling& tiling) const override { tiling.descriptor = kLinearDescriptor; }
    Status ResolveMacroDescriptor(Tiling& tiling, uint32_t bitsPerElement) const override;
    void SetupTileDescriptor(const LayoutInput& input, LayoutOutput& output) const override;
    // Compares the pipe configuration alone: bank shape belongs to `macroModes_`, so two
    // descriptors that differ just in banks still match here.
    bool DescriptorsMatch(const TileDescriptor& entry, const TileDescriptor& wanted) const override {
        return entry.pipeConfig == wanted.pipeConfig;
    }
    void DegradeTileMode(LayoutInput& input) const override;
    // LayoutSurface applies this after its own lookup. Earlier, the two values must stay distinct,
    // because only the unset one triggers that lookup.
    int32_t ReportedMacroModeIndex(int32_t index) const override {
        return index == kNoMacroModeIndex ? kUnsetMacroModeIndex : index;
    }
    uint32_t MetaLinearBlockSize(const TileDescriptor& descriptor) const override;
    void PrepareSampleMaskTiling(const SampleMaskInput& input, Tiling& tiling) const override;

    uint32_t UncappedTileSplit(int32_t tileIndex, uint32_t bitsPerElement) const;
    uint32_t MacroTileBytes(int32_t tileIndex, const LayoutInput& input) const;
    TileType ChooseTileType(TileMode mode, const LayoutInput& input) const;
    int32_t ChooseTileIndex(const LayoutInput& input, LayoutOutput& output) const;
    bool StaysTextureCompatible(const Tiling& tiling, uint32_t bitsPerElement) const;

    std::array<TileDescriptor, kMaxMacroModes> macroModes_;
    bool lacksThickOrder_ = false;
    bool allowsThinOrderInThickTiles_ = false;
};

}  // namespace yub::addr
