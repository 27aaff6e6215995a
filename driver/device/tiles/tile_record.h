#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/memory/va_space.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/records/tiles.h"

namespace yub {

class DeviceBase;
class DeviceResource;
class Subresource;
class TilePool;

// What the device's tile operations are asked. The resources are those of the device base.
struct TileMappingUpdate {
    DeviceResource* resource = nullptr;
    uint32_t regionCount = 0;
    const ddi::TileCoordinate* starts = nullptr;
    const ddi::TileRegionSize* sizes = nullptr;
    TilePool* pool = nullptr;
    uint32_t rangeCount = 0;
    const uint32_t* rangeFlags = nullptr;
    const uint32_t* poolStarts = nullptr;
    const uint32_t* rangeTileCounts = nullptr;
    uint32_t flags = 0;
};
struct TileMappingCopy {
    DeviceResource* destination = nullptr;
    ddi::TileCoordinate destinationStart{};
    DeviceResource* source = nullptr;
    ddi::TileCoordinate sourceStart{};
    // Null for the whole of the source.
    const ddi::TileRegionSize* size = nullptr;
    uint32_t flags = 0;
};
struct TileCopyRequest {
    // Of `flags`: the tiles are written from the buffer.
    static constexpr uint32_t kFromBuffer = 1 << 2;

    DeviceResource* resource = nullptr;
    ddi::TileCoordinate start{};
    ddi::TileRegionSize size{};
    DeviceResource* buffer = nullptr;
    uint64_t offset = 0;
    uint32_t flags = 0;
};
struct TileUpdateRequest {
    DeviceResource* resource = nullptr;
    ddi::TileCoordinate start{};
    ddi::TileRegionSize size{};
    const void* data = nullptr;
    uint32_t flags = 0;
};
// The mips of a slice that share their tiles, and those tiles.
struct PackedMipInfo {
    uint32_t packedMips = 0;
    uint32_t packedTiles = 0;
};

// The shape of a tile in elements.
struct TileShape {
    uint32_t width = 0;
    uint32_t height = 0;
};
// 64 KiB tiles of elements of this many bits; none for other sizes.
TileShape StandardTileShape(uint32_t bitsPerElement);

// One visit of a tile by TileRecord::ForEachTile.
class TileOperation {
public:
    virtual void Visit(const ddi::TileCoordinate& tile, uint32_t flatIndex) = 0;

protected:
    ~TileOperation() = default;
};

// The tiles of a tiled resource of the device base, and the tiles of a pool that they are mapped to. Tiles are
// counted slice by slice: the unpacked mips row by row, then the tiles that hold all the packed mips of the slice.
// Mapping changes reach the kernel-mode driver in batches of address assignments.
class TileRecord {
public:
    static constexpr uint32_t kTileBytes = 65536;
    static constexpr uint32_t kUnmapped = 0xFFFFFFFF;
    static constexpr uint32_t kNoTile = 0xFFFFFFFF;
    // Of the flags of the mapping calls.
    static constexpr uint32_t kOnlyCommitPhase = 0x10000;
    static constexpr uint32_t kOnlyMappingPhase = 0x20000;
    // Of `Flags()`.
    static constexpr uint32_t kLarge = 1 << 0;

    // Makes the record of a resource that needs a backing object, and lists it with the device.
    static HResult Register(DeviceResource& resource);
    // Takes it out of the device's list and frees it.
    static void Unregister(DeviceResource& resource);

    explicit TileRecord(DeviceResource& resource) : resource_(resource) {}
    ~TileRecord();
    TileRecord(const TileRecord&) = delete;
    TileRecord& operator=(const TileRecord&) = delete;

    // Lays the tiles out once the subresources are; the tile shape is given for the element size.
    HResult Init(uint32_t tileWidth, uint32_t tileHeight);

    HResult CheckRegions(uint32_t count, const ddi::TileCoordinate* starts, const ddi::TileRegionSize* sizes) const;
    HResult UpdateMappings(uint32_t regionCount, const ddi::TileCoordinate* starts, const ddi::TileRegionSize* sizes,
                           TilePool* pool, uint32_t rangeCount, const uint32_t* rangeFlags, const uint32_t* poolStarts,
                           const uint32_t* rangeTileCounts, uint32_t flags);
    HResult CopyMappings(const ddi::TileCoordinate& destinationStart, DeviceResource& source,
                         const ddi::TileCoordinate& sourceStart, const ddi::TileRegionSize* size, uint32_t flags);
    void ForEachTile(const ddi::TileCoordinate& start, const ddi::TileRegionSize& size, TileOperation& operation);
    HResult UpdateTiles(const ddi::TileCoordinate& start, const ddi::TileRegionSize& size, const void* data,
                        uint32_t flags);
    // Unmaps every mapped tile.
    void ReleaseMappings();
    // Changing the pool unmaps every tile first.
    void SetPool(TilePool* pool);
    // Unmaps every tile and lets go of the pool, as the resource goes.
    void Detach();

    uint32_t TileOffsetOfSubresource(uint32_t subresource) const;
    bool CheckCoordinate(const ddi::TileCoordinate& coordinate) const;
    // kNoTile outside the resource.
    uint32_t TileIndex(const ddi::TileCoordinate& coordinate) const;
    ddi::TileCoordinate TileCoordinate(uint32_t index) const;
    uint64_t TileAddress(uint32_t index) const;
    uint32_t TilesAcross(uint32_t subresource) const;
    uint32_t TilesDown(uint32_t subresource) const;
    bool IsPacked(uint32_t subresource) const { return subresource % mipCount_ >= firstPackedMip_; }
    // The packed mips of a subresource's slice whose bytes begin in one of its packed tiles, each with where its
    // bytes begin within that tile. A packed tile holds the bytes of the packed mips as they lie in memory from the
    // first packed mip's address on.
    struct PackedPiece {
        Subresource* subresource = nullptr;
        uint32_t offset = 0;
    };
    static constexpr uint32_t kMaxMips = 16;
    uint32_t PackedMipsInTile(uint32_t subresource, uint32_t tile, std::array<PackedPiece, kMaxMips>& out) const;

    DeviceResource& Resource() const { return resource_; }
    TilePool* Pool() const { return pool_; }
    uint32_t MappingOf(uint32_t index) const { return index < table_.size() ? table_[index] : kUnmapped; }
    uint32_t TableSize() const { return static_cast<uint32_t>(table_.size()); }
    uint32_t FirstPackedMip() const { return firstPackedMip_; }
    uint32_t PackedTileCount() const { return packedTiles_; }
    uint32_t TilesPerSlice() const { return tilesPerSlice_; }
    uint32_t TileWidth() const { return tileWidth_; }
    uint32_t TileHeight() const { return tileHeight_; }
    uint32_t Flags() const { return flags_; }

    // The device's list of tiled resources.
    TileRecord* Next() const { return next_; }

private:
    // The three batches of one mapping call: new mappings, the mappings they replace, and unmappings.
    struct Batches {
        Batches() : mapped(false), replaced(true), unmapped(true) {}
        EscapeBatch mapped;
        EscapeBatch replaced;
        EscapeBatch unmapped;
        uint32_t mappedCount = 0;
        uint32_t replacedCount = 0;
        uint32_t unmappedCount = 0;
        HResult firstFailure = kOk;
    };

    HResult ExpandRegions(uint32_t count, const ddi::TileCoordinate* starts, const ddi::TileRegionSize* sizes,
                          HeapVector<uint32_t>& tiles) const;
    HResult CommitPages(std::span<const uint32_t> tiles);
    HResult MapRanges(std::span<const uint32_t> tiles, uint32_t rangeCount, const uint32_t* rangeFlags,
                      const uint32_t* rangeTileCounts);
    // Maps the tile to the pool tile, or unmaps it for kUnmapped or a tile beyond the pool.
    void MapTile(Batches& batches, uint32_t index, uint32_t poolTile);
    HResult CopyMappingsLinear(Batches& batches, uint32_t destinationFirst, const TileRecord& source,
                               uint32_t sourceFirst, uint32_t count);
    HResult CopyMappingsBox(Batches& batches, const ddi::TileCoordinate& destinationStart, const TileRecord& source,
                            const ddi::TileCoordinate& sourceStart, const ddi::TileRegionSize& size);
    void Add(Batches& batches, EscapeBatch& batch, uint32_t& count, uint32_t index, uint32_t poolTile);
    HResult Submit(EscapeBatch& batch, uint32_t& count);
    HResult SubmitAll(Batches& batches);
    void DropChunkUse(uint32_t poolTile);
    DeviceBase& Device() const;

    DeviceResource& resource_;
    HeapVector<uint32_t> table_;
    TilePool* pool_ = nullptr;
    TileRecord* previous_ = nullptr;
    TileRecord* next_ = nullptr;
    uint32_t mipCount_ = 1;
    uint32_t firstPackedMip_ = 0;
    uint32_t packedTiles_ = 0;
    uint32_t tilesPerSlice_ = 0;
    // Of each mip of a slice: its first tile in the slice.
    HeapVector<uint32_t> mipOffsets_;
    uint32_t tileWidth_ = 0;
    uint32_t tileHeight_ = 0;
    uint32_t flags_ = 0;
};

// The device's copy of a tile between a tiled resource and a buffer; the buffer's offset moves on by a tile each time.
class CopyTileFunctor final : public TileOperation {
public:
    CopyTileFunctor(DeviceBase& device, TileRecord& tiles, DeviceResource& buffer, uint64_t offset, bool towardsBuffer)
        : device_(device), tiles_(tiles), buffer_(buffer), offset_(offset), towardsBuffer_(towardsBuffer) {}
    void Visit(const ddi::TileCoordinate& tile, uint32_t flatIndex) override;

private:
    void Copy(Subresource& tiled, const ddi::Box& rect, Subresource& buffer, const ddi::Box& bytes, bool mapped);

    DeviceBase& device_;
    TileRecord& tiles_;
    DeviceResource& buffer_;
    uint64_t offset_;
    bool towardsBuffer_;
};

// Writes a tile's worth of data from the CPU into each tile: the texels of its rectangle, or for a packed tile the
// bytes of the packed mips that lie in it.
class UpdateTileFunctor final : public TileOperation {
public:
    UpdateTileFunctor(TileRecord& tiles, const void* data, uint32_t flags)
        : tiles_(tiles), data_(static_cast<const std::byte*>(data)), flags_(flags) {}
    void Visit(const ddi::TileCoordinate& tile, uint32_t flatIndex) override;

private:
    TileRecord& tiles_;
    const std::byte* data_;
    uint32_t flags_;
};

}  // namespace yub
