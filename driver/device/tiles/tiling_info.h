#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/resource_layout.h"
#include "platform/ddi/records/tiles.h"

namespace yub {

// The tiles of a reserved resource: 64 KiB each, counted slice by slice, the unpacked mips row by row and then the
// tiles that hold all the packed mips of the slice.
class TilingInfo {
public:
    static constexpr uint32_t kTileBytes = 65536;
    static constexpr uint32_t kNotInside = 0xFFFFFFFF;

    struct MipTiles {
        uint32_t across = 0;
        uint32_t down = 0;
    };

    // The layout gives where each subresource's tiles lie in the resource, which begins at `base`.
    static HResult Create(HwlContextServices& context, const HwlResourceLayout& layout, uint32_t gpu, uint64_t base,
                          UniquePtr<TilingInfo>& out);

    bool IsInside(const ddi::TileCoordinate& coordinate) const;
    uint32_t FirstTileOfSubresource(uint32_t subresource) const;
    // kNotInside for a coordinate outside the resource.
    uint32_t TileIndex(const ddi::TileCoordinate& coordinate) const;
    ddi::TileCoordinate TileCoordinate(uint32_t index) const;
    uint32_t CountTiles(uint32_t regionCount, const ddi::TileCoordinate* starts,
                        const ddi::TileRegionSize* sizes) const;
    // The GPU address of the tile at a coordinate inside the resource.
    uint64_t TileAddress(const ddi::TileCoordinate& coordinate) const;

    uint32_t UnpackedMips() const { return unpackedMips_; }
    uint32_t MipCount() const { return mipCount_; }
    uint32_t SliceCount() const { return sliceCount_; }
    uint32_t PackedTiles() const { return packedTiles_; }
    uint32_t TilesPerSlice() const { return tilesPerSlice_; }
    uint32_t TotalTiles() const { return totalTiles_; }
    uint32_t TileWidth() const { return tileWidth_; }
    uint32_t TileHeight() const { return tileHeight_; }
    const MipTiles& Mip(uint32_t mip) const { return mips_[mip]; }
    const HwlTiledSubresource& Subresource(uint32_t index) const { return subresources_[index]; }
    bool IsPacked(uint32_t subresource) const { return subresource % mipCount_ >= unpackedMips_; }
    HwlGpuMemory* PackedMemory() const { return packedMemory_.get(); }

private:
    uint32_t unpackedMips_ = 0;
    uint32_t packedTiles_ = 0;
    uint32_t tilesPerSlice_ = 0;
    uint32_t totalTiles_ = 0;
    uint32_t layoutWords_[2] = {};
    uint32_t mipCount_ = 1;
    uint32_t sliceCount_ = 1;
    uint32_t tileWidth_ = 0;
    uint32_t tileHeight_ = 0;
    HeapVector<MipTiles> mips_;
    HeapVector<HwlTiledSubresource> subresources_;
    UniquePtr<HwlGpuMemory> packedMemory_;
};

}  // namespace yub
