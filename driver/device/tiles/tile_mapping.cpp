// Tile mappings walk the tiles of a region and of a heap range side by side and turn each pair into a change of
// the resource's GPU virtual addresses, gathered in batches.

#include "driver/device/tiles/tile_mapping.h"
#include "support/bits.h"

#include <algorithm>

#include "driver/device/command_list/command_list.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/device/tiles/tile_batch.h"
#include "driver/device/tiles/tiling_info.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/hwl/surface.h"

namespace yub {
namespace {

constexpr uint32_t kTileBytes = TilingInfo::kTileBytes;
constexpr uint32_t kSmallestPackedMip = 4096;

// The tiles of the regions, one after another.
class RegionWalk {
public:
    // Keeps the pointers and the reference, so the arrays and the tiling must outlive the walk.
    // Null starts put a region at the default coordinate, and null sizes give it as many tiles as
    // the whole resource has.
    RegionWalk(const TilingInfo& tiling, uint32_t count, const ddi::TileCoordinate* starts,
               const ddi::TileRegionSize* sizes)
        : tiling_(tiling), count_(count), starts_(starts), sizes_(sizes) {
        Enter();
    }

    // False when no tile is left.
    bool Next(ddi::TileCoordinate& tile) {
        while (region_ < count_) {
            // A region ends at its tile count or at the first tile outside the resource, whichever
            // comes first, and the walk goes on with the next region. A region of no tiles is
            // passed over.
            if (done_ < Size().tileCount && Inside()) {
                tile = current_;
                Advance();
                return true;
            }
            ++region_;
            Enter();
        }
        return false;
    }

private:
    ddi::TileRegionSize Size() const {
        return sizes_ ? sizes_[region_] : ddi::TileRegionSize{.tileCount = tiling_.TotalTiles()};
    }
    ddi::TileCoordinate Start() const { return starts_ ? starts_[region_] : ddi::TileCoordinate{}; }
    bool Inside() const { return tiling_.IsInside(current_); }

    void Enter() {
        done_ = 0;
        if (region_ < count_) {
            current_ = Start();
            // A region that starts outside the resource ends the whole walk, not just that region:
            // with region_ at count_, Next returns false from then on.
            if (!tiling_.IsInside(current_)) {
                region_ = count_;
            }
        }
    }

    void Advance() {
        ++done_;
        const ddi::TileRegionSize size = Size();
        // A box is walked along x, then y, then z. From x = 2, y = 0 with width 2 and height 2 the
        // tiles are (2,0), (3,0), (2,1), (3,1), then the same four at the next z. The depth is not
        // read: the tile count ends the box.
        if (size.useBox) {
            const ddi::TileCoordinate start = Start();
            if (++current_.x < start.x + size.width) {
                return;
            }
            current_.x = start.x;
            if (++current_.y < start.y + size.height) {
                return;
            }
            current_.y = start.y;
            ++current_.z;
        } else {
            // Without a box the region follows the resource's own tile order, so it can run from
            // one subresource into the next. After the last tile there is no index to convert, and
            // the subresource ~0u marks the position as outside.
            const uint32_t index = tiling_.TileIndex(current_) + 1;
            current_ = index < tiling_.TotalTiles() ? tiling_.TileCoordinate(index) : ddi::TileCoordinate{0, 0, 0, ~0u};
        }
    }

    const TilingInfo& tiling_;
    uint32_t count_;
    const ddi::TileCoordinate* starts_;
    const ddi::TileRegionSize* sizes_;
    uint32_t region_ = 0;
    uint32_t done_ = 0;
    ddi::TileCoordinate current_{};
};

// The tiles of the heap ranges: a heap tile, none for null and skipped ranges.
struct RangeWalk {
    struct Tile {
        uint32_t flags;
        uint32_t heapTile;
    };

    bool Next(Tile& tile) {
        while (range < count) {
            // Without counts the range has no practical end, and the walk over the regions decides
            // how many tiles are taken.
            const uint32_t size = counts ? counts[range] : ~0u;
            if (done < size) {
                const uint32_t rangeFlags = flags ? flags[range] : 0;
                // A range that starts at heap tile 10 with 3 tiles gives 10, 11, 12; with the
                // reuse flag it gives 10 three times. Null and skipped ranges also use up one step
                // per tile, which keeps the regions and ranges in step, and the caller tells them
                // apart by the flags.
                tile = {rangeFlags, starts[range] + ((rangeFlags & ddi::kTileRangeReuseSingle) ? 0 : done)};
                ++done;
                return true;
            }
            ++range;
            done = 0;
        }
        return false;
    }

    uint32_t count;
    const uint32_t* flags;
    const uint32_t* starts;
    const uint32_t* counts;
    uint32_t range = 0;
    uint32_t done = 0;
};

// Adds one operation to the batch; a full batch is submitted first and the operation added to the next.
template <typename Operation>
void AddOrSubmit(TileBatch& batch, HResult& result, Operation&& operation) {
    // The operation is run a second time only after it returned false, when it has changed
    // nothing. Submitting empties the batch, so the second run finds a slot.
    if (!operation()) {
        result = batch.Submit();
        operation();
    }
}

// Each packed mip of a slice lies at an address of its own: the heap's tiles from `offset` on map them in turn, each
// of at least the smallest packed size.
void MapPackedMips(TileBatch& batch, HResult& result, const TilingInfo& tiling, uint32_t subresource, bool unmap,
                   ddi::AllocationHandle allocation, uint64_t offset) {
    // Subresources are numbered mip by mip within a slice. With 8 mips, subresource 21 lies in
    // slice 2; if 5 mips are unpacked, the loop visits subresources 21, 22 and 23.
    const uint32_t slice = subresource / tiling.MipCount();
    for (uint32_t mip = tiling.UnpackedMips(); mip < tiling.MipCount(); ++mip) {
        const HwlTiledSubresource& entry = tiling.Subresource(slice * tiling.MipCount() + mip);
        if (entry.size < kSmallestPackedMip) {
            continue;
        }
        if (unmap) {
            AddOrSubmit(batch, result, [&] { return batch.AddUnmap(entry.gpuAddress); });
        } else {
            AddOrSubmit(batch, result, [&] { return batch.AddMap(entry.gpuAddress, allocation, offset, entry.size); });
        }
        // The next mip continues in the heap where this one ended: after a mip of 16384 bytes it
        // starts at offset + 16384. A mip that was left out above takes no heap space.
        offset += entry.size;
    }
}

}  // namespace

namespace TileMapping {

HResult Update(const void* queue, const DdiResource& resource, uint32_t regionCount, const ddi::TileCoordinate* starts,
               const ddi::TileRegionSize* sizes, const DdiHeap* heap, uint32_t rangeCount, const uint32_t* rangeFlags,
               const uint32_t* heapStarts, const uint32_t* rangeTileCounts, uint32_t flags) {
    // RegionWalk and RangeWalk have a fallback for missing starts and counts that makes sense for
    // a single region or range only. The heap starts have none, since RangeWalk reads them for
    // every range, including null ones.
    if ((regionCount != 1 && !starts) || (rangeCount != 1 && !rangeTileCounts) || !heapStarts) {
        return kInvalidArg;
    }
    const TilingInfo* tiling = resource.Tiling();
    if (!tiling) {
        return kInvalidArg;
    }
    // The number of tiles the regions ask for, compared at the end with the number that were
    // paired with a heap tile.
    const uint32_t counted = tiling->CountTiles(regionCount, starts, sizes);
    const ddi::AllocationHandle allocation = heap && heap->Memory() ? heap->Memory()->Handle() : 0;

    // The batch holds its 1024 records within itself, so it is allocated rather than placed on the
    // stack.
    auto batch = New<TileBatch>(resource.Context(), queue, flags);
    if (!batch) {
        return kOutOfMemory;
    }
    HResult result = kOk;
    RegionWalk regions(*tiling, regionCount, starts, sizes);
    RangeWalk ranges{rangeCount, rangeFlags, heapStarts, rangeTileCounts};
    uint32_t processed = 0;
    ddi::TileCoordinate tile;
    RangeWalk::Tile heapTile;
    // The regions are asked first, and the loop ends as soon as either side runs out. Ranges with
    // more tiles than the regions are therefore no error.
    while (regions.Next(tile) && ranges.Next(heapTile)) {
        ++processed;
        // A skipped tile keeps its mapping but has been counted as processed, so it does not make
        // the ranges look too short.
        if (heapTile.flags & ddi::kTileRangeSkip) {
            continue;
        }
        const bool unmap = !heap || (heapTile.flags & ddi::kTileRangeNull);
        const uint64_t address = tiling->TileAddress(tile);
        // Widened before the multiplication: heap tile 65536 lies at 2^32, which 32 bits can't
        // hold.
        const uint64_t offset = uint64_t{heapTile.heapTile} * kTileBytes;
        if (tiling->IsPacked(tile.subresource) && tiling->SliceCount() > 1) {
            // One call handles all packed mips of the slice, so only the packed tile at x = 0
            // makes it and the others add nothing. With a single slice the packed tiles are mapped
            // below like any other tile.
            if (tile.x == 0) {
                MapPackedMips(*batch, result, *tiling, tile.subresource, unmap, allocation, offset);
            }
            continue;
        }
        if (unmap) {
            AddOrSubmit(*batch, result, [&] { return batch->AddUnmap(address); });
        } else {
            AddOrSubmit(*batch, result, [&] { return batch->AddMap(address, allocation, offset, kTileBytes); });
        }
        // Sent as soon as it is full, so the next tile finds room. The packed path above goes
        // round this test and can leave a full batch behind, which AddOrSubmit then deals with.
        if (batch->IsFull()) {
            result = batch->Submit();
        }
    }
    if (batch->Count() != 0) {
        result = batch->Submit();
    }
    // Ranges that end before the regions give kInvalidArg, whatever the requests returned. The
    // tiles paired until then have been submitted all the same.
    return processed < counted ? kInvalidArg : result;
}

HResult Copy(const void* queue, const DdiResource& destination, const ddi::TileCoordinate& destinationStart,
             const DdiResource& source, const ddi::TileCoordinate& sourceStart, const ddi::TileRegionSize* size,
             uint32_t flags) {
    const TilingInfo* to = destination.Tiling();
    const TilingInfo* from = source.Tiling();
    // The tile order arithmetic below relies on both starts being inside: it subtracts their
    // indices from the tile totals without a further test.
    if (!to || !from || !to->IsInside(destinationStart) || !from->IsInside(sourceStart)) {
        return kInvalidArg;
    }
    auto batch = New<TileBatch>(destination.Context(), queue, flags);
    if (!batch) {
        return kOutOfMemory;
    }
    HResult result = kOk;
    auto copy = [&](const ddi::TileCoordinate& fromTile, const ddi::TileCoordinate& toTile) {
        // Packed mips of a resource with several slices have an address for each mip, as in
        // MapPackedMips, so they can't be copied as whole tiles through TileAddress and are passed
        // over.
        if ((from->IsPacked(fromTile.subresource) && from->SliceCount() > 1) ||
            (to->IsPacked(toTile.subresource) && to->SliceCount() > 1)) {
            return;
        }
        const uint64_t sourceAddress = from->TileAddress(fromTile);
        const uint64_t destinationAddress = to->TileAddress(toTile);
        // Room is made only when the batch refuses the copy, so a tile that continues an earlier
        // change can still join a full batch.
        if (!batch->AddCopy(sourceAddress, destinationAddress)) {
            result = batch->Submit();
            batch->AddCopy(sourceAddress, destinationAddress);
        }
    };
    const bool same = &destination == &source;
    if (size && size->useBox) {
        const bool overlapZ = same && destinationStart.subresource == sourceStart.subresource &&
                              destinationStart.z < sourceStart.z + size->depth &&
                              sourceStart.z < destinationStart.z + size->depth;
        const bool overlapY = overlapZ && destinationStart.y < sourceStart.y + size->height &&
                              sourceStart.y < destinationStart.y + size->height;
        const bool overlapX = overlapY && destinationStart.x < sourceStart.x + size->width &&
                              sourceStart.x < destinationStart.x + size->width;
        for (uint32_t k = 0; k < size->depth; ++k) {
            const uint32_t z = overlapZ ? size->depth - 1 - k : k;
            for (uint32_t j = 0; j < size->height; ++j) {
                const uint32_t y = overlapY ? size->height - 1 - j : j;
                for (uint32_t i = 0; i < size->width; ++i) {
                    const uint32_t x = overlapX ? size->width - 1 - i : i;
                    copy({sourceStart.x + x, sourceStart.y + y, sourceStart.z + z, sourceStart.subresource},
                         {destinationStart.x + x, destinationStart.y + y, destinationStart.z + z,
                          destinationStart.subresource});
                }
            }
        }
    } else {
        const uint32_t first = from->TileIndex(sourceStart);
        const uint32_t target = to->TileIndex(destinationStart);
        uint32_t count = size ? size->tileCount : from->TotalTiles();
        // Each side is cut at the end of its own resource. A count of 20 from tile 90 of 100 to
        // tile 45 of 50 becomes min(20, 10, 5) = 5.
        count = std::min({count, from->TotalTiles() - first, to->TotalTiles() - target});
        // Within one resource a target that lies inside the source range is filled from the end.
        // Moving 3 tiles from 0 to 1 copies 2 to 3, 1 to 2, then 0 to 1; going forwards would set
        // tile 1 before it was read. A target below the source needs the forward order for the
        // same reason.
        const bool backwards = same && target > first && target < first + count;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t i = backwards ? count - 1 - k : k;
            copy(from->TileCoordinate(first + i), to->TileCoordinate(target + i));
        }
    }
    if (batch->Count() != 0) {
        result = batch->Submit();
    }
    return result;
}

// Records one region copy per tile in the order of RegionWalk, with the buffer offset moving on by
// a whole tile each time. It returns without recording anything when the tiling, either surface or
// the tile's dimensions are missing.
void CopyTiles(CommandList& list, const DdiResource& resource, const ddi::TileCoordinate& start,
               const ddi::TileRegionSize& size, const DdiResource& buffer, uint64_t offset, bool fromBuffer) {
    const TilingInfo* tiling = resource.Tiling();
    const HwlSurface* surface = resource.Surface();
    if (!tiling || !surface || !buffer.Surface() || tiling->TileWidth() == 0 || tiling->TileHeight() == 0) {
        return;
    }
    const bool blocks = IsBlockCompressed(surface->dataFormat);
    // Block-compressed formats are copied in blocks of 4 by 4 texels, so sizes are counted in
    // elements: a block there, a texel otherwise.
    const uint32_t blockSize = blocks ? 4 : 1;
    const uint32_t elementsAcross = std::max(tiling->TileWidth() / blockSize, 1u);
    const uint32_t elementsDown = std::max(tiling->TileHeight() / blockSize, 1u);
    // The element size follows from the tile's fixed 65536 bytes. A compressed tile of 512 by 256
    // texels has 128 by 64 blocks of 8 bytes; an uncompressed one of 128 by 128 texels has 4 bytes
    // per texel.
    const uint32_t elementBytes = kTileBytes / (elementsAcross * elementsDown);
    RegionWalk walk(*tiling, 1, &start, &size);
    ddi::TileCoordinate tile;
    while (walk.Next(tile)) {
        const HwlTiledSubresource& entry = tiling->Subresource(tile.subresource);
        const uint32_t left = tile.x * tiling->TileWidth();
        const uint32_t top = tile.y * tiling->TileHeight();
        // Tiles at the edge are cut to the mip. With a mip 602 wide and tiles 512 wide, tile 1
        // starts at 512 and keeps 90 texels. The inner minimum stops the unsigned subtraction from
        // wrapping when the tile starts beyond the edge; the width is then 0.
        const uint32_t width = std::min(tiling->TileWidth(), entry.width - std::min(left, entry.width));
        const uint32_t height = std::min(tiling->TileHeight(), entry.height - std::min(top, entry.height));
        // The subresource number is split into mip and slice: with 3 mips, subresource 7 is mip 1
        // of slice 2.
        CopyLocation image = {.surface = surface,
                              .dataFormat = surface->dataFormat,
                              .kind = ToUnderlying(surface->kind),
                              .mip = tile.subresource % tiling->MipCount(),
                              .count = 1,
                              .slice = tile.subresource / tiling->MipCount(),
                              .flags = CopyLocation::TextureSubresource};
        // The tile's rows lie one after the other in the buffer, as a footprint of one tile.
        CopyLocation linear = {.surface = buffer.Surface(),
                               .dataFormat = surface->dataFormat,
                               .kind = ToUnderlying(HwlSurfaceKind::Buffer),
                               .count = 1,
                               .width = elementsAcross * blockSize,
                               .height = elementsDown * blockSize,
                               .depth = 1,
                               .offset = offset,
                               .rowPitch = elementBytes * elementsAcross,
                               .flags = CopyLocation::PlacedFootprint};
        // Positions and sizes are in elements. The sizes round up so that a partly filled block is
        // copied whole: 90 texels make 23 blocks.
        const CopyBox tileBox = {left / blockSize,
                                 top / blockSize,
                                 tile.z,
                                 (width + blockSize - 1) / blockSize,
                                 (height + blockSize - 1) / blockSize,
                                 1};
        // The box starts at the footprint's origin because the footprint's own offset already
        // selects the tile. A tile cut at the edge copies fewer elements per row but keeps the row
        // pitch of a full tile.
        const CopyBox bufferBox = {0, 0, 0, tileBox.width, tileBox.height, 1};
        // The destination comes first in both calls, and the box always describes the source.
        if (fromBuffer) {
            list.CopyRegion(image, {tileBox.x, tileBox.y, tileBox.z}, linear, bufferBox, false);
        } else {
            list.CopyRegion(linear, {}, image, tileBox, false);
        }
        // A tile cut at the edge still takes its full 65536 bytes, so tile n of the walk starts at
        // the first offset plus n * 65536.
        offset += kTileBytes;
    }
}

}  // namespace TileMapping
}  // namespace yub
