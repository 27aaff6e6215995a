// The tiles of a tiled resource: their layout, the conversions between coordinates, flat indices and addresses, and
// the mapping calls. A mapping call first commits the pages of a large resource's address range (phase one) and then
// changes the mappings (phase two); each phase can be asked for alone.

#include "driver/device/tiles/tile_record.h"

#include <algorithm>
#include <array>
#include <utility>

#include "driver/core/settings/driver_settings.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/tiles/tile_pool.h"
#include "platform/ddi/address_escapes.h"
#include "support/bits.h"

namespace yub {
namespace {

// How the pool's chunks are listed in the submission that follows a change of mappings.
constexpr uint32_t kMappingChangeKind = 3;

// Each tile of a large resource is committed by itself.
constexpr uint64_t kCommitPageBytes = TileRecord::kTileBytes;

// Of the copy flags of the device's copy path: the two bits that mark the internal copies of tiles, the second
// for copies into the tiles.
constexpr uint32_t kInternalTileCopy = 1 << 11;
constexpr uint32_t kTowardsTileCopy = 1 << 12;
// Both directions share these bits, and the flags towards a tile are built from them by adding the
// direction bit, so a bit changed here changes both kinds of copy.
constexpr uint32_t kTowardsBufferCopyFlags = kInternalTileCopy | CopyDesc::kConditional | CopyDesc::kRegularPath;
constexpr uint32_t kTowardsTileCopyFlags = kTowardsBufferCopyFlags | kTowardsTileCopy;

// Decides the unit of a tile's shape: for a compressed format an element is a block of 4 by 4
// texels, so Init scales the shape by four and the row pitch of an update is worked out from
// blocks.
bool IsCompressed(const DeviceBase& device, ddi::DxgiFormat format) {
    return (*device.Device().Formats())[format].flags.Has(FormatFlag::Compressed);
}

struct Phases {
    bool commit;
    bool map;
};

// Turns the two "only" flags into the phases to run. Neither flag and both flags mean the same
// thing, a full call with both phases; just one flag leaves the other phase out.
Phases PhasesOf(uint32_t flags) {
    const bool onlyCommit = flags & TileRecord::kOnlyCommitPhase;
    const bool onlyMap = flags & TileRecord::kOnlyMappingPhase;
    if (onlyCommit == onlyMap) {
        return {true, true};
    }
    return {onlyCommit, onlyMap};
}

// Moves a coordinate within its own subresource. The result isn't checked here: ExpandRegions
// hands it to TileIndex, which answers kNoTile for a place outside the mip.
ddi::TileCoordinate Offset(const ddi::TileCoordinate& start, uint32_t x, uint32_t y, uint32_t z) {
    return {start.x + x, start.y + y, start.z + z, start.subresource};
}

}  // namespace

// Makes the record, links it at the head of the device's list and hands it to the resource, which
// holds it until Unregister. Only the size class is settled here; the tile layout and the table
// stay empty until Init, and until then CheckCoordinate refuses all coordinates.
HResult TileRecord::Register(DeviceResource& resource) {
    UniquePtr<TileRecord> record = New<TileRecord>(resource);
    if (!record) {
        return kOutOfMemory;
    }
    DeviceBase& device = resource.Device();
    // Known before the memory is made: a large resource's addresses are reserved, not taken from the device's range.
    const ResourceDescription& description = resource.Description();
    // The first factor is widened to 64 bits so that the whole product is computed in 64 bits.
    // Zero dimensions count as one. Mips and array slices are left out, so this is the size of the
    // top level of one slice.
    const uint64_t bytes = uint64_t{std::max(description.bitsPerElement / 8, 1u)} * std::max(description.width, 1u) *
                           std::max(description.height, 1u) * std::max(description.depth, 1u);
    constexpr uint64_t kBytesPerMiB = uint64_t{1} << 20;
    const uint64_t threshold = uint64_t{device.Settings().largeTiledResourceMiB} * kBytesPerMiB;
    // The comparison is strict. With a setting of 64, a 4096 by 4096 texture of 32-bit elements
    // has 4 * 16777216 = 67108864 bytes, exactly the threshold, and isn't large; one more row
    // makes it so.
    record->flags_ = bytes > threshold ? kLarge : 0;
    // The list head, the neighbours' links and the count change together under this lock, here and
    // in Unregister.
    LockGuard guard(device.AttachmentLock());
    TileRecord*& head = device.TiledResources();
    record->next_ = head;
    if (head) {
        head->previous_ = record.get();
    }
    head = record.get();
    ++device.TiledResourceCount();
    resource.SetTiling(record.release());
    return kOk;
}

// Does nothing for a resource without a record, so a second call is harmless. The record leaves
// the device's list before it is deleted, so a walk of the list under the lock can't meet a dying
// record.
void TileRecord::Unregister(DeviceResource& resource) {
    TileRecord* record = resource.Tiling();
    if (!record) {
        return;
    }
    DeviceBase& device = resource.Device();
    {
        LockGuard guard(device.AttachmentLock());
        // A record without a predecessor is the head of the list, so the head itself must move on
        // to the next one.
        if (record->previous_) {
            record->previous_->next_ = record->next_;
        } else {
            device.TiledResources() = record->next_;
        }
        if (record->next_) {
            record->next_->previous_ = record->previous_;
        }
        --device.TiledResourceCount();
    }
    resource.SetTiling(nullptr);
    // Deleting runs Detach, which unmaps the remaining tiles and needs the resource's device and
    // addresses for that. The resource must therefore still be whole when Unregister is called.
    Delete(record);
}

TileRecord::~TileRecord() {
    Detach();
}

DeviceBase& TileRecord::Device() const {
    return resource_.Device();
}

// Fills in the layout that the conversions rest on: the tile's size, the first packed mip, the
// offset of each mip in a slice, the tiles per slice, and a table with one entry per tile. The
// shape passed in is counted in elements and is ignored for a buffer, whose tile is a run of
// kTileBytes by one row.
HResult TileRecord::Init(uint32_t tileWidth, uint32_t tileHeight) {
    const ResourceDescription& description = resource_.Description();
    DeviceBase& device = Device();
    mipCount_ = std::max(description.mipLevels, 1u);
    if (description.kind == ResourceKind::Buffer) {
        tileWidth_ = kTileBytes;
        tileHeight_ = 1;
    } else {
        // The shape counts blocks for compressed formats while surfaces are measured in texels. A
        // shape of 128 by 64 blocks becomes 512 by 256 texels.
        const uint32_t scale = IsCompressed(device, description.format) ? 4 : 1;
        tileWidth_ = tileWidth * scale;
        tileHeight_ = tileHeight * scale;
        // The samples of a tile's texels widen it first, then deepen it: {sample count, width and height factors}.
        constexpr std::array<std::array<uint32_t, 3>, 4> kSampleFactors = {
            {{2, 2, 1}, {4, 2, 2}, {8, 4, 2}, {16, 4, 4}}};
        for (const auto& [samples, across, down] : kSampleFactors) {
            if (samples == description.sampleCount) {
                tileWidth_ *= across;
                tileHeight_ *= down;
            }
        }
    }
    // Refuses a shape of zero, which StandardTileShape gives for an unknown element size, before
    // anything divides by it. The subresource count is checked because the loops below dereference
    // the surface of each mip without a test.
    if (tileWidth_ == 0 || tileHeight_ == 0 || resource_.SubresourceCount() < mipCount_) {
        return kInvalidArg;
    }

    // Starts as "no packed mips" and moves down to the first mip that is smaller than a tile in
    // either direction. That mip and all after it share the packed tiles.
    firstPackedMip_ = mipCount_;
    for (uint32_t mip = 0; mip < mipCount_; ++mip) {
        const SurfaceDesc& surface = *resource_.GetSurface(mip);
        if (surface.allocatedWidth < tileWidth_ || surface.allocatedHeight < tileHeight_) {
            firstPackedMip_ = mip;
            break;
        }
    }
    uint64_t packedBytes = 0;
    for (uint32_t mip = firstPackedMip_; mip < mipCount_; ++mip) {
        packedBytes += resource_.GetSurface(mip)->totalSize;
    }
    // Rounds up to whole tiles: 70000 packed bytes take two tiles of 65536. Without packed mips
    // the sum is zero and so is the count.
    packedTiles_ = static_cast<uint32_t>((packedBytes + kTileBytes - 1) / kTileBytes);

    if (!mipOffsets_.Resize(mipCount_)) {
        return kOutOfMemory;
    }
    // Mips that have tiles of their own are laid one after another. For a 512 by 512 texture with
    // tiles of 128 by 128 and mips allocated at their plain size, mips 0 to 2 take 16, 4 and 1
    // tiles and start at 0, 16 and 20.
    uint64_t perSlice = 0;
    for (uint32_t mip = 0; mip < firstPackedMip_; ++mip) {
        mipOffsets_[mip] = static_cast<uint32_t>(perSlice);
        perSlice += uint64_t{TilesAcross(mip)} * TilesDown(mip);
    }
    // All packed mips get the same offset, the start of the shared tiles. In the example above
    // that is 21, and with one packed tile a slice has 22 tiles.
    for (uint32_t mip = firstPackedMip_; mip < mipCount_; ++mip) {
        mipOffsets_[mip] = static_cast<uint32_t>(perSlice);
    }
    perSlice += packedTiles_;
    const uint64_t total = perSlice * std::max(description.arraySize, 1u);
    // Flat indices are 32 bits wide and kNoTile is the mark for "no index", so the total must stay
    // below it. The sums are kept in 64 bits until this test has passed.
    if (total >= kNoTile) {
        return kOutOfMemory;
    }
    tilesPerSlice_ = static_cast<uint32_t>(perSlice);
    if (!table_.Resize(total)) {
        return kOutOfMemory;
    }
    // A new table maps nothing. From here on an entry is either kUnmapped or the index of a tile
    // in the pool, and MapTile is what changes it.
    std::fill(table_.begin(), table_.end(), kUnmapped);
    return kOk;
}

// Rounds up, so a partly filled last column still has a tile: a width of 300 with tiles of 128
// gives 3. A missing surface or a layout not yet set gives 0, which makes CheckCoordinate refuse
// any place in that mip.
uint32_t TileRecord::TilesAcross(uint32_t subresource) const {
    const SurfaceDesc* surface = resource_.GetSurface(subresource);
    return surface && tileWidth_ ? (surface->width + tileWidth_ - 1) / tileWidth_ : 0;
}

uint32_t TileRecord::TilesDown(uint32_t subresource) const {
    const SurfaceDesc* surface = resource_.GetSurface(subresource);
    return surface && tileHeight_ ? surface->allocatedHeight / tileHeight_ : 0;
}

uint32_t TileRecord::TileOffsetOfSubresource(uint32_t subresource) const {
    // Subresources are numbered mip by mip within a slice. With 4 mips and 22 tiles per slice,
    // subresource 6 is mip 2 of slice 1 and starts at 22 + 20 = 42.
    return subresource / mipCount_ * tilesPerSlice_ + mipOffsets_[subresource % mipCount_];
}

bool TileRecord::CheckCoordinate(const ddi::TileCoordinate& coordinate) const {
    // An empty offset table means that Init hasn't filled in the layout; testing it here keeps
    // TileOffsetOfSubresource from dividing by a mip count that isn't set. Only z = 0 is accepted,
    // so a box deeper than one tile fails as well.
    if (coordinate.subresource >= resource_.SubresourceCount() || mipOffsets_.empty() || coordinate.z != 0) {
        return false;
    }
    // The packed tiles form a single row counted by x, whichever packed mip of the slice is named.
    if (IsPacked(coordinate.subresource)) {
        return coordinate.x < packedTiles_ && coordinate.y == 0;
    }
    return coordinate.x < TilesAcross(coordinate.subresource) && coordinate.y < TilesDown(coordinate.subresource);
}

// Gives the flat index: the start of the subresource plus the place within it, row by row. Callers
// must test for kNoTile before adding to the result.
uint32_t TileRecord::TileIndex(const ddi::TileCoordinate& coordinate) const {
    if (!CheckCoordinate(coordinate)) {
        return kNoTile;
    }
    const uint32_t inMip = IsPacked(coordinate.subresource)
                               ? coordinate.x
                               : coordinate.y * TilesAcross(coordinate.subresource) + coordinate.x;
    return TileOffsetOfSubresource(coordinate.subresource) + inMip;
}

// The inverse of TileIndex, for an index inside the table. With offsets 0, 16, 20 and 21 and 22
// tiles per slice, index 40 is place 18 in slice 1; that lies in mip 1, two tiles past its start,
// so at two tiles across it is x = 0, y = 1.
ddi::TileCoordinate TileRecord::TileCoordinate(uint32_t index) const {
    const uint32_t slice = index / tilesPerSlice_;
    const uint32_t inSlice = index % tilesPerSlice_;
    uint32_t mip = 0;
    // Stops at the last mip with tiles of its own whose offset isn't beyond the place. The packed
    // mips are kept out of the search because they share one offset.
    while (mip + 1 < firstPackedMip_ && mipOffsets_[mip + 1] <= inSlice) {
        ++mip;
    }
    // A packed tile is named by the first packed mip of its slice, so an index made from a later
    // packed mip doesn't come back with the same subresource.
    if (firstPackedMip_ < mipCount_ && inSlice >= mipOffsets_[firstPackedMip_]) {
        return {inSlice - mipOffsets_[firstPackedMip_], 0, 0, slice * mipCount_ + firstPackedMip_};
    }
    const uint32_t subresource = slice * mipCount_ + mip;
    const uint32_t across = std::max(TilesAcross(subresource), 1u);
    const uint32_t inMip = inSlice - mipOffsets_[mip];
    return {inMip % across, inMip / across, 0, subresource};
}

// The packed tiles of a slice follow one another from the address of its first packed mip.
uint64_t TileRecord::TileAddress(uint32_t index) const {
    const ddi::TileCoordinate tile = TileCoordinate(index);
    const Subresource* subresource = resource_.GetSubresource(tile.subresource);
    // Packed tiles have y = 0, so the row length doesn't matter for them. Holding it in 64 bits
    // makes the whole product below 64 bits wide.
    const uint64_t across = IsPacked(tile.subresource) ? 0 : TilesAcross(tile.subresource);
    return (subresource ? subresource->GpuAddress() : 0) + (tile.y * across + tile.x) * kTileBytes;
}

// A region must lie in the table; one that starts outside its subresource has no flat index and is refused.
HResult TileRecord::CheckRegions(uint32_t count, const ddi::TileCoordinate* starts,
                                 const ddi::TileRegionSize* sizes) const {
    // Validates before anything is changed. Arrays may be left out only for at most one region: a
    // missing start means tile 0 and a missing size means the whole table, so a start past tile 0
    // without a size runs over the end and is refused.
    if (!(resource_.Flags() & resource_flag::kNeedsBacking)) {
        return kInvalidArg;
    }
    if (count != 1 && count != 0 && (!starts || !sizes)) {
        return kInvalidArg;
    }
    for (uint32_t region = 0; region < count; ++region) {
        const ddi::TileCoordinate start = starts ? starts[region] : ddi::TileCoordinate{};
        const uint32_t tiles = sizes ? sizes[region].tileCount : TableSize();
        const uint32_t first = TileIndex(start);
        // The sum is made in 64 bits, since a huge tile count would otherwise wrap round and pass.
        // The count is tested for boxes too, where it must be nonzero even though ExpandRegions
        // goes by the box's sides.
        if (first == kNoTile || tiles == 0 || uint64_t{first} + tiles > TableSize()) {
            return kInvalidArg;
        }
    }
    return kOk;
}

// Flattens the regions into one list of indices whose order decides which pool tile goes to which
// tile. A box is walked along x, then y, then z and must stay within its subresource; a plain run
// just counts up and may cross from one mip or slice into the next. After a failure the list may
// be partly filled.
HResult TileRecord::ExpandRegions(uint32_t count, const ddi::TileCoordinate* starts, const ddi::TileRegionSize* sizes,
                                  HeapVector<uint32_t>& tiles) const {
    tiles.Clear();
    for (uint32_t region = 0; region < count; ++region) {
        const ddi::TileCoordinate start = starts ? starts[region] : ddi::TileCoordinate{};
        const ddi::TileRegionSize size =
            sizes ? sizes[region] : ddi::TileRegionSize{.tileCount = TableSize(), .useBox = 0};
        if (size.useBox) {
            for (uint32_t z = 0; z < size.depth; ++z) {
                for (uint32_t y = 0; y < size.height; ++y) {
                    for (uint32_t x = 0; x < size.width; ++x) {
                        const uint32_t index = TileIndex(Offset(start, x, y, z));
                        // Tested tile by tile, because a box can start inside a mip and still
                        // reach past its edge.
                        if (index == kNoTile) {
                            return kInvalidArg;
                        }
                        if (!tiles.PushBack(index)) {
                            return kOutOfMemory;
                        }
                    }
                }
            }
            continue;
        }
        const uint32_t first = TileIndex(start);
        if (first == kNoTile || uint64_t{first} + size.tileCount > TableSize()) {
            return kInvalidArg;
        }
        for (uint32_t tile = 0; tile < size.tileCount; ++tile) {
            if (!tiles.PushBack(first + tile)) {
                return kOutOfMemory;
            }
        }
    }
    return kOk;
}

// Lays the list of tiles beside the list of ranges and walks both at once. With counts of 2 and 3
// and pool starts of 10 and 0, the first two tiles get pool tiles 10 and 11 and the next three get
// 0, 1 and 2; if the second range reuses a single tile, all three get 0.
HResult TileRecord::UpdateMappings(uint32_t regionCount, const ddi::TileCoordinate* starts,
                                   const ddi::TileRegionSize* sizes, TilePool* pool, uint32_t rangeCount,
                                   const uint32_t* rangeFlags, const uint32_t* poolStarts,
                                   const uint32_t* rangeTileCounts, uint32_t flags) {
    YUB_RETURN_IF_FAILED(CheckRegions(regionCount, starts, sizes));
    HeapVector<uint32_t> tiles;
    YUB_RETURN_IF_FAILED(ExpandRegions(regionCount, starts, sizes, tiles));
    const Phases phases = PhasesOf(flags);
    if (phases.commit && (flags_ & kLarge)) {
        // A failed commit ends the call here, before any mapping or the pool has changed.
        YUB_RETURN_IF_FAILED(MapRanges(tiles, rangeCount, rangeFlags, rangeTileCounts));
    }
    if (!phases.map) {
        return kOk;
    }
    // Changing the pool first drops all mappings into the old one. A null pool therefore unmaps
    // the whole resource, whatever the regions say, and the call ends there.
    SetPool(pool);
    if (!pool_) {
        return kOk;
    }
    Device().NoteDrawWrites();
    Batches batches;
    size_t position = 0;
    bool lastWasNull = false;
    bool anyRange = false;
    HResult walk = kOk;
    // Without counts there is one range, and it covers all the tiles; the range count given is
    // then ignored.
    const uint32_t ranges = rangeTileCounts ? rangeCount : 1;
    for (uint32_t range = 0; range < ranges && position < tiles.size(); ++range) {
        const uint32_t rangeFlag = rangeFlags ? rangeFlags[range] : 0;
        const uint64_t count = rangeTileCounts ? rangeTileCounts[range] : tiles.size();
        // Clamped to the list, so ranges that ask for more tiles than the regions hold are cut
        // short. The 64-bit sum keeps a large count from wrapping.
        const size_t end = static_cast<size_t>(std::min<uint64_t>(position + count, tiles.size()));
        // Skipped tiles keep their mappings but still use up their place in the list. The kind of
        // the last range is left as it was, so a skip between two ranges of the same kind causes
        // no extra submission.
        if (rangeFlag & ddi::kTileRangeSkip) {
            position = end;
            continue;
        }
        const bool null = rangeFlag & ddi::kTileRangeNull;
        // What one kind of range changed reaches the kernel-mode driver before the other kind changes it again.
        if (anyRange && null != lastWasNull) {
            const HResult between = SubmitAll(batches);
            // The first failure is kept and the walk goes on, so later ranges are still applied to
            // the table.
            walk = Failed(walk) ? walk : between;
        }
        anyRange = true;
        lastWasNull = null;
        uint32_t poolTile = null ? kUnmapped : (poolStarts ? poolStarts[range] : 0);
        for (; position < end; ++position) {
            MapTile(batches, tiles[position], poolTile);
            if (!null && !(rangeFlag & ddi::kTileRangeReuseSingle)) {
                ++poolTile;
            }
        }
    }
    const HResult submitted = SubmitAll(batches);
    return Failed(submitted) ? submitted : walk;
}

// Commits the pages under the tiles that are about to be mapped, pairing tiles with ranges as
// UpdateMappings does. Null and skipped ranges need no memory and are passed over, but they still
// move the position.
HResult TileRecord::MapRanges(std::span<const uint32_t> tiles, uint32_t rangeCount, const uint32_t* rangeFlags,
                              const uint32_t* rangeTileCounts) {
    HResult result = kOk;
    size_t position = 0;
    uint64_t lastPage = ~uint64_t{0};
    const uint32_t ranges = rangeTileCounts ? rangeCount : 1;
    for (uint32_t range = 0; range < ranges && position < tiles.size(); ++range) {
        const uint32_t rangeFlag = rangeFlags ? rangeFlags[range] : 0;
        const uint64_t count = rangeTileCounts ? rangeTileCounts[range] : tiles.size();
        const size_t end = static_cast<size_t>(std::min<uint64_t>(position + count, tiles.size()));
        if (rangeFlag & (ddi::kTileRangeNull | ddi::kTileRangeSkip)) {
            position = end;
            continue;
        }
        for (; position < end; ++position) {
            const uint32_t index = tiles[position];
            const Subresource* subresource = resource_.GetSubresource(TileCoordinate(index).subresource);
            GpuMemoryObject* allocation = subresource ? subresource->Allocation() : nullptr;
            if (!allocation) {
                continue;
            }
            const uint64_t page = (TileAddress(index) - allocation->GetGpuAddress()) / kCommitPageBytes;
            // Neighbouring tiles on the same page are committed once; only the page before is
            // remembered.
            if (page != lastPage) {
                lastPage = page;
                if (allocation->AllocateAtOffset(page * kCommitPageBytes, kCommitPageBytes) == kOutOfMemory) {
                    // Running out of memory is noted and the remaining pages are still tried;
                    // other results of the call aren't reported.
                    result = kOutOfMemory;
                }
            }
        }
    }
    return result;
}

HResult TileRecord::CommitPages(std::span<const uint32_t> tiles) {
    // One range without flags or counts takes in all the tiles.
    return MapRanges(tiles, 1, nullptr, nullptr);
}

// Moves one tile to a new pool tile, keeping the table, the use counts of the chunks and the
// batches in step. A pool tile that is kUnmapped or beyond the pool's end unmaps instead, and a
// tile that has no mapping is then left alone.
void TileRecord::MapTile(Batches& batches, uint32_t index, uint32_t poolTile) {
    const uint32_t old = table_[index];
    if (poolTile != kUnmapped && pool_ && poolTile < pool_->TileCount()) {
        // Add would send a full batch by itself, ahead of the replaced mappings that belong to it.
        // Sending the replaced ones first here keeps the order that SubmitAll keeps.
        if (batches.mappedCount == EscapeBatch::kCapacity) {
            batches.firstFailure =
                Failed(batches.firstFailure) ? batches.firstFailure : Submit(batches.replaced, batches.replacedCount);
            const HResult mapped = Submit(batches.mapped, batches.mappedCount);
            batches.firstFailure = Failed(batches.firstFailure) ? batches.firstFailure : mapped;
        }
        // The new chunk is counted before the old one is dropped, so a move within one chunk
        // doesn't take its count through zero.
        ++pool_->ChunkAt(poolTile >> pool_->ChunkShift()).useCount;
        Add(batches, batches.mapped, batches.mappedCount, index, poolTile);
        table_[index] = poolTile;
        if (old != kUnmapped) {
            Add(batches, batches.replaced, batches.replacedCount, index, old);
            DropChunkUse(old);
        }
    } else if (old != kUnmapped) {
        // Queued while the pool is still set, since Add looks up the chunk of the old mapping to
        // describe it.
        Add(batches, batches.unmapped, batches.unmappedCount, index, old);
        table_[index] = kUnmapped;
        DropChunkUse(old);
    }
}

void TileRecord::DropChunkUse(uint32_t poolTile) {
    // The pool tile is tested against the pool's present size before its chunk is looked up, and a
    // count at zero stays there instead of wrapping.
    if (pool_ && poolTile < pool_->TileCount()) {
        TilePool::Chunk& chunk = pool_->ChunkAt(poolTile >> pool_->ChunkShift());
        chunk.useCount -= chunk.useCount > 0 ? 1 : 0;
    }
}

// Describes one tile for the kernel-mode driver, after sending the batch if it is full. Needs a
// pool, and a failure of that early send is kept in the batches until SubmitAll reports it.
void TileRecord::Add(Batches& batches, EscapeBatch& batch, uint32_t& count, uint32_t index, uint32_t poolTile) {
    if (count == EscapeBatch::kCapacity) {
        const HResult result = Submit(batch, count);
        batches.firstFailure = Failed(batches.firstFailure) ? batches.firstFailure : result;
    }
    // The high bits of a pool tile choose the chunk and the low bits the place in it. If chunks
    // held 256 tiles, tile 600 would be tile 88 of chunk 2, at byte 88 * 65536 = 5767168.
    const TilePool::Chunk& chunk = pool_->ChunkAt(poolTile >> pool_->ChunkShift());
    const uint64_t address = TileAddress(index);
    const ddi::AddressAssignment assignment = {
        .allocation = chunk.memory ? chunk.memory->GetAllocationHandle() : 0,
        .address = {static_cast<uint32_t>(address), High32(address)},
        .offset = static_cast<uint32_t>((poolTile & pool_->ChunkMask()) * kTileBytes),
        .size = kTileBytes};
    if (Succeeded(batch.Add(assignment))) {
        ++count;
    }
}

// The kernel-mode driver changes the mappings when the first command buffer's next submission lists the pool's
// chunks; that submission goes at once, so that the GPU work recorded afterwards sees the new mappings.
HResult TileRecord::Submit(EscapeBatch& batch, uint32_t& count) {
    count = 0;
    if (batch.Empty()) {
        return kOk;
    }
    const HResult result = batch.SendDriverEscape(Device(), 0);
    if (DeviceCmdBuf* cmdBuf = Device().CmdBuf(CmdBufSlot::Main)) {
        HeapVector<GpuMemoryObject*> chunks;
        for (uint32_t index = 0; pool_ && index < pool_->ChunkCount(); ++index) {
            // Chunks without memory are left out. If the list can't grow, the submission goes out
            // with the chunks gathered so far.
            if (GpuMemoryObject* memory = pool_->ChunkAt(index).memory; memory && !chunks.PushBack(memory)) {
                break;
            }
        }
        cmdBuf->SubmitListing(chunks, kMappingChangeKind, FlushReason::MappingChange);
    }
    return result;
}

// The replaced mappings go first, so that a tile mapped again in the same call ends with its new mapping.
HResult TileRecord::SubmitAll(Batches& batches) {
    // All three batches are sent even if an earlier one fails, and the failure reported is the
    // earliest. It is cleared on the way out because UpdateMappings goes on using the same batches
    // between ranges.
    const HResult replaced = Submit(batches.replaced, batches.replacedCount);
    const HResult unmapped = Submit(batches.unmapped, batches.unmappedCount);
    const HResult mapped = Submit(batches.mapped, batches.mappedCount);
    for (const HResult result : {batches.firstFailure, replaced, unmapped, mapped}) {
        if (Failed(result)) {
            batches.firstFailure = kOk;
            return result;
        }
    }
    return kOk;
}

// The record holds one reference on its pool. The old mappings must go while the old pool is still
// set, as unmapping reads its chunks; only then is the reference dropped, and the pool deleted if
// it was the last. Setting the same pool again changes nothing.
void TileRecord::SetPool(TilePool* pool) {
    if (pool == pool_) {
        return;
    }
    ReleaseMappings();
    if (TilePool* old = std::exchange(pool_, nullptr); old && old->DropReference()) {
        Delete(old);
    }
    pool_ = pool;
    if (pool_) {
        pool_->AddReference();
    }
    Device().RebindAttachments(resource_);
}

void TileRecord::ReleaseMappings() {
    if (!pool_) {
        return;
    }
    Device().NoteDrawWrites();
    Batches batches;
    // Goes by the table rather than by regions, so all mappings end, whatever call made them. The
    // result is dropped, as the callers here have no way to report it.
    for (uint32_t index = 0; index < table_.size(); ++index) {
        if (table_[index] != kUnmapped) {
            MapTile(batches, index, kUnmapped);
        }
    }
    static_cast<void>(SubmitAll(batches));
}

void TileRecord::Detach() {
    ReleaseMappings();
    if (TilePool* old = std::exchange(pool_, nullptr); old && old->DropReference()) {
        Delete(old);
    }
}

// Gives tiles of this resource the pool tiles that the source's tiles have, so both then share the
// same memory. An unmapped source tile unmaps its destination. Without a size the region is the
// source's whole table.
HResult TileRecord::CopyMappings(const ddi::TileCoordinate& destinationStart, DeviceResource& source,
                                 const ddi::TileCoordinate& sourceStart, const ddi::TileRegionSize* size,
                                 uint32_t flags) {
    const TileRecord* from = source.Tiling();
    if (!from || !from->pool_) {
        return kInvalidArg;
    }
    const ddi::TileRegionSize region = size ? *size : ddi::TileRegionSize{.tileCount = from->TableSize(), .useBox = 0};
    const Phases phases = PhasesOf(flags);
    if (phases.commit && (flags_ & kLarge)) {
        HeapVector<uint32_t> tiles;
        // Commits the destination's pages before the mappings change. Here any failure, of the
        // region or of the memory, becomes kFail.
        if (Failed(ExpandRegions(1, &destinationStart, &region, tiles)) || Failed(CommitPages(tiles))) {
            return kFail;
        }
    }
    if (!phases.map) {
        return kOk;
    }
    // Table entries are indices into the source's pool and mean nothing in another one, so this
    // record must take that pool first. If it had a different one, all its mappings are lost, also
    // those outside the region.
    SetPool(from->pool_);
    Device().NoteDrawWrites();
    Batches batches;
    const HResult copied = region.useBox ? CopyMappingsBox(batches, destinationStart, *from, sourceStart, region)
                                         : CopyMappingsLinear(batches, TileIndex(destinationStart), *from,
                                                              from->TileIndex(sourceStart), region.tileCount);
    const HResult submitted = SubmitAll(batches);
    return Failed(copied) || Failed(submitted) ? kFail : kOk;
}

HResult TileRecord::CopyMappingsLinear(Batches& batches, uint32_t destinationFirst, const TileRecord& source,
                                       uint32_t sourceFirst, uint32_t count) {
    // Both runs are checked before the first tile is mapped. A start that TileIndex refused
    // arrives as kNoTile.
    if (destinationFirst == kNoTile || sourceFirst == kNoTile || uint64_t{destinationFirst} + count > TableSize() ||
        uint64_t{sourceFirst} + count > source.TableSize()) {
        return kInvalidArg;
    }
    for (uint32_t tile = 0; tile < count; ++tile) {
        MapTile(batches, destinationFirst + tile, source.table_[sourceFirst + tile]);
    }
    return kOk;
}

// Every tile of both boxes is checked before any mapping changes.
HResult TileRecord::CopyMappingsBox(Batches& batches, const ddi::TileCoordinate& destinationStart,
                                    const TileRecord& source, const ddi::TileCoordinate& sourceStart,
                                    const ddi::TileRegionSize& size) {
    HeapVector<uint32_t> to;
    HeapVector<uint32_t> from;
    YUB_RETURN_IF_FAILED(ExpandRegions(1, &destinationStart, &size, to));
    YUB_RETURN_IF_FAILED(source.ExpandRegions(1, &sourceStart, &size, from));
    for (size_t tile = 0; tile < to.size(); ++tile) {
        // Both lists come from the same box size walked in the same order, so equal positions pair
        // up and the lists are equally long.
        MapTile(batches, to[tile], source.table_[from[tile]]);
    }
    return kOk;
}

void TileRecord::ForEachTile(const ddi::TileCoordinate& start, const ddi::TileRegionSize& size,
                             TileOperation& operation) {
    HeapVector<uint32_t> tiles;
    if (Failed(ExpandRegions(1, &start, &size, tiles))) {
        return;
    }
    // No subresource has this number, so the first tile always sets the access state. After that
    // it is set again only when the walk enters another subresource, and before that tile is
    // visited.
    uint32_t lastSubresource = kNoTile;
    for (const uint32_t index : tiles) {
        const ddi::TileCoordinate tile = TileCoordinate(index);
        if (tile.subresource != lastSubresource) {
            lastSubresource = tile.subresource;
            if (Subresource* subresource = resource_.GetSubresource(tile.subresource)) {
                subresource->SetAccessState(Subresource::kAccessBoth);
            }
        }
        operation.Visit(tile, index);
    }
}

// Finds the packed mips whose first byte lies in one packed tile, by comparing addresses with the
// first packed mip. With mips at 0, 40000 and 70000, tile 0 gets the first two and tile 1 gets the
// third at 70000 - 65536 = 4464. A mip that runs on into the next tile is listed once, where it
// begins.
uint32_t TileRecord::PackedMipsInTile(uint32_t subresource, uint32_t tile,
                                      std::array<PackedPiece, kMaxMips>& out) const {
    const uint32_t firstOfSlice = subresource - subresource % mipCount_;
    const Subresource* first = resource_.GetSubresource(firstOfSlice + firstPackedMip_);
    if (!first) {
        return 0;
    }
    const uint64_t tileStart = uint64_t{tile} * kTileBytes;
    uint32_t count = 0;
    for (uint32_t mip = firstPackedMip_; mip < mipCount_ && count < out.size(); ++mip) {
        Subresource* packed = resource_.GetSubresource(firstOfSlice + mip);
        if (!packed || packed->GpuAddress() < first->GpuAddress()) {
            continue;
        }
        const uint64_t offset = packed->GpuAddress() - first->GpuAddress();
        if (offset >= tileStart && offset < tileStart + kTileBytes) {
            out[count++] = {packed, static_cast<uint32_t>(offset - tileStart)};
        }
    }
    return count;
}

// A region of packed tiles covers all of them: their layout within the tiles is the driver's own.
HResult TileRecord::UpdateTiles(const ddi::TileCoordinate& start, const ddi::TileRegionSize& size, const void* data,
                                uint32_t flags) {
    YUB_RETURN_IF_FAILED(CheckRegions(1, &start, &size));
    if (!data) {
        return kInvalidArg;
    }
    // Since a packed mip may run over from one tile into the next, its bytes are complete only
    // when all packed tiles are given together.
    if (IsPacked(start.subresource) &&
        (start.x != 0 || start.y != 0 || start.z != 0 || size.useBox || size.tileCount != packedTiles_)) {
        return kInvalidArg;
    }
    const uint32_t first = TileIndex(start);
    if (!IsPacked(start.subresource) && !size.useBox &&
        IsPacked(TileCoordinate(first + size.tileCount - 1).subresource)) {
        return kInvalidArg;
    }
    UpdateTileFunctor update(*this, data, flags);
    ForEachTile(start, size, update);
    return kOk;
}

void CopyTileFunctor::Visit(const ddi::TileCoordinate& tile, uint32_t flatIndex) {
    Subresource* subresource = tiles_.Resource().GetSubresource(tile.subresource);
    Subresource* buffer = buffer_.GetSubresource(0);
    if (!subresource || !buffer) {
        // The offset moves on even when nothing can be copied, so the tiles that follow keep their
        // places in the buffer.
        offset_ += TileRecord::kTileBytes;
        return;
    }
    const bool mapped = tiles_.MappingOf(flatIndex) != TileRecord::kUnmapped;
    if (tiles_.IsPacked(tile.subresource)) {
        // Each packed mip whose bytes begin in the tile goes whole, at its place in the tile's bytes.
        std::array<TileRecord::PackedPiece, TileRecord::kMaxMips> pieces;
        const uint32_t count = tiles_.PackedMipsInTile(tile.subresource, tile.x, pieces);
        for (uint32_t piece = 0; piece < count; ++piece) {
            Subresource& packed = *pieces[piece].subresource;
            // A piece that runs past the end of its tile continues in the next tile's bytes of the
            // buffer, because the tiles lie there without gaps.
            const auto begin = static_cast<uint32_t>(offset_ + pieces[piece].offset);
            const ddi::Box bytes = {begin, 0, 0, begin + static_cast<uint32_t>(packed.Surface().totalSize), 1, 1};
            Copy(packed, packed.FullExtents(), *buffer, bytes, mapped);
        }
    } else {
        const SurfaceDesc& surface = subresource->Surface();
        const uint32_t width = tiles_.TileWidth();
        const uint32_t height = tiles_.TileHeight();
        ddi::Box rect = {tile.x * width, tile.y * height, 0, (tile.x + 1) * width, (tile.y + 1) * height, 1};
        if (towardsBuffer_) {
            // Tiles at the right and bottom edges can reach past the surface, so the part that is
            // read is cut to its size. At a width of 300, the third tile of 128 is read from 256
            // to 300.
            rect.right = std::min(rect.right, surface.width);
            rect.bottom = std::min(rect.bottom, surface.height);
        }
        const auto begin = static_cast<uint32_t>(offset_);
        Copy(*subresource, rect, *buffer, {begin, 0, 0, begin + TileRecord::kTileBytes, 1, 1}, mapped);
    }
    offset_ += TileRecord::kTileBytes;
}

// Towards the buffer only what a mapped tile holds is copied; towards the tile every tile is written.
void CopyTileFunctor::Copy(Subresource& tiled, const ddi::Box& rect, Subresource& buffer, const ddi::Box& bytes,
                           bool mapped) {
    CopyDesc copy;
    if (towardsBuffer_) {
        if (!mapped) {
            return;
        }
        copy = {.destination = &buffer, .destinationBox = bytes, .source = &tiled, .sourceBox = rect};
        copy.flags = kTowardsBufferCopyFlags;
    } else {
        copy = {.destination = &tiled, .destinationBox = rect, .source = &buffer, .sourceBox = bytes};
        copy.flags = kTowardsTileCopyFlags;
    }
    device_.CopyRegion(copy);
}

void UpdateTileFunctor::Visit(const ddi::TileCoordinate& tile, uint32_t) {
    Subresource* subresource = tiles_.Resource().GetSubresource(tile.subresource);
    if (!subresource) {
        // The caller's data holds kTileBytes for each tile visited, so the pointer must advance
        // here too.
        data_ += TileRecord::kTileBytes;
        return;
    }
    if (tiles_.IsPacked(tile.subresource)) {
        std::array<TileRecord::PackedPiece, TileRecord::kMaxMips> pieces;
        const uint32_t count = tiles_.PackedMipsInTile(tile.subresource, tile.x, pieces);
        for (uint32_t piece = 0; piece < count; ++piece) {
            Subresource& packed = *pieces[piece].subresource;
            const SurfaceDesc& surface = packed.Surface();
            // The mip is read with its surface's own pitches, so packed data must already be laid
            // out as the surface is. The read may go on past this tile's bytes, which works
            // because UpdateTiles takes the packed tiles only as a whole.
            packed.Update(packed.FullExtents(), data_ + pieces[piece].offset, surface.rowPitch,
                          static_cast<uint32_t>(surface.slicePitch), 0, flags_);
        }
        data_ += TileRecord::kTileBytes;
        return;
    }
    const SurfaceDesc& surface = subresource->Surface();
    const DeviceBase& device = tiles_.Resource().Device();
    const uint32_t bits = surface.bitsPerElement;
    // Bytes in one row of a tile in the caller's data. A compressed row is a row of blocks four
    // texels wide, hence bits / 8 / 4: 512 texels at 64 bits a block give 512 * 2 = 1024 bytes.
    // The row isn't shortened for tiles cut at the surface's edge, whose data still has full rows.
    const uint32_t rowPitch = tiles_.TileWidth() * (IsCompressed(device, surface.format) ? bits / 32 : bits / 8);
    const ddi::Box box = {tile.x * tiles_.TileWidth(),
                          tile.y * tiles_.TileHeight(),
                          0,
                          std::min((tile.x + 1) * tiles_.TileWidth(), surface.width),
                          std::min((tile.y + 1) * tiles_.TileHeight(), surface.height),
                          1};
    subresource->Update(box, data_, rowPitch, TileRecord::kTileBytes, 0, flags_);
    data_ += TileRecord::kTileBytes;
}

// The shape of a 64 KiB tile by the bits of an element: texels, or blocks of a compressed format.
TileShape StandardTileShape(uint32_t bitsPerElement) {
    constexpr std::array<std::pair<uint32_t, TileShape>, 5> kShapes = {
        {{8, {256, 256}}, {16, {256, 128}}, {32, {128, 128}}, {64, {128, 64}}, {128, {64, 64}}}};
    // Each shape fills 65536 bytes, for example 128 * 64 elements of 8 bytes. Any other element
    // size falls through to a shape of zero, which Init refuses for a texture.
    for (const auto& [bits, shape] : kShapes) {
        if (bits == bitsPerElement) {
            return shape;
        }
    }
    return {0, 0};
}

}  // namespace yub
