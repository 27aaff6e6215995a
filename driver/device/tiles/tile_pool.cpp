/*
 * Creates, grows and frees the chunks of memory behind a tile pool. The first size fixes the chunk
 * size for the pool's life, and growth only adds chunks of that size. Growing builds a second
 * table that shares the current chunks and adds new ones; committing swaps it in under the table
 * lock. Both steps hold the growth lock, so one growth at a time can be pending. Chunk records are
 * plain pointers, so the code that releases them must pick the range of a table that it owns.
 */
#include "driver/device/tiles/tile_pool.h"

#include <bit>

#include "driver/device/base/device_base.h"
#include "driver/device/object_factory.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
namespace {

constexpr uint32_t kChunkAlignment = 256;
constexpr SegmentList kChunkSegments = {Segment::LocalInvisible, Segment::LocalVisible, Segment::SystemUncached};

uint32_t TilesOf(uint64_t size) {
    return static_cast<uint32_t>(size / TilePool::kTileBytes);
}

}  // namespace

// A pool whose Init failed has no references yet, so Release deletes it at once. The result starts
// as out of memory to cover a factory that returns null.
TilePool* TilePool::Create(DeviceBase& device, const TilePoolDesc& desc) {
    TilePool* pool = device.Factory().CreateTilePool(device);
    HResult result = kOutOfMemory;
    if (pool) {
        result = pool->Init(desc);
        if (Failed(result)) {
            Release(std::exchange(pool, nullptr));
        }
    }
    if (!pool && desc.runtimeWords[0] != 0) {
        device.ReportError(result);
    }
    return pool;
}

TilePool* TilePool::CreateOverMemory(DeviceBase& device, const TilePoolDesc& desc, const GpuOpenDesc& source) {
    TilePool* pool = device.Factory().CreateTilePool(device);
    HResult result = kOutOfMemory;
    if (pool) {
        result = pool->InitOverMemory(desc, source);
        if (Failed(result)) {
            Release(std::exchange(pool, nullptr));
        }
    }
    if (!pool) {
        device.ReportError(result);
    }
    return pool;
}

void TilePool::Release(TilePool* pool) {
    if (!pool) {
        return;
    }
    // The mark is set before the references are looked at. If some are left the pool stays, and
    // DropReference then tells whoever drops the last one to delete it.
    pool->flags_ |= DestroyWhenUnreferenced;
    if (pool->References() == 0) {
        Delete(pool);
    }
}

HResult TilePool::Resize(TilePool& pool, uint32_t phase, uint64_t size) {
    const HResult result = phase != kCommitOnly ? pool.Grow(size) : kOk;
    // The commit runs even after a failed Grow. It does nothing unless a growth to exactly this
    // size is pending.
    if (phase != kGrowOnly) {
        pool.CommitGrowth(size);
    }
    return result;
}

TilePool::~TilePool() {
    ReleaseChunks(chunks_, 0, chunkCount_);
    // A growth that waits for its commit owns the chunks beyond the current ones.
    ReleaseChunks(pending_, chunkCount_, static_cast<uint32_t>(pending_.size()));
}

// Reads flags_, so those must be set first. 100 MiB are 1600 tiles, rounded up to chunks of 2048
// tiles: a chunk size of 128 MiB, shift 11 and mask 2047. The power of two lets a tile index be
// split by shift and mask. The minimum of 32 MiB holds only for pools that make memory of their
// own.
void TilePool::SetGeometry(uint64_t size) {
    if (!(flags_ & (Shared | OverMemory)) && size < kMinimumSize) {
        size = kMinimumSize;
    }
    requestedSize_ = size;
    const uint32_t tiles = TilesOf(size);
    const uint32_t tilesPerChunk = std::bit_ceil(std::max<uint32_t>(tiles, 1));
    chunkSize_ = uint64_t{tilesPerChunk} * kTileBytes;
    chunkShift_ = static_cast<uint32_t>(std::countr_zero(tilesPerChunk));
    chunkMask_ = tilesPerChunk - 1;
}

uint32_t TilePool::ChunkCountFor(uint64_t size) const {
    // Rounds up to whole chunks: with 2048 tiles per chunk, 300 MiB are 4800 tiles, and (4800 +
    // 2047) >> 11 gives 3. A size below one tile gives 0, which both Init methods refuse.
    return static_cast<uint32_t>((uint64_t{TilesOf(size)} + chunkMask_) >> chunkShift_);
}

void TilePool::RaiseLargestChunkCount(uint32_t count) {
    uint32_t largest = largestChunkCount_.load(std::memory_order_relaxed);
    // A failed exchange reloads `largest`, so the loop also ends when another thread has stored an
    // equal or larger count. The value never falls.
    while (count > largest && !largestChunkCount_.compare_exchange_weak(largest, count, std::memory_order_relaxed)) {
    }
}

// Releases the half-open range from first to end and clears the pointers in this table only.
// Copies of them in another table stay as they were, so a shared chunk must be released through
// one table.
void TilePool::ReleaseChunks(HeapVector<Chunk>& table, uint32_t first, uint32_t end) {
    for (uint32_t index = first; index < end && index < table.size(); ++index) {
        ReleaseObject(std::exchange(table[index].memory, nullptr));
    }
}

HResult TilePool::CreateChunks(HeapVector<Chunk>& table, uint32_t first, uint32_t end) {
    GpuMemoryManager* manager = device_.MemoryManager();
    // The pool owns its chunks: each is described to the kernel-mode driver as one linear buffer of the chunk's size.
    GpuCreateDesc desc = {.size = chunkSize_,
                          .alignment = kChunkAlignment,
                          .options = {MemoryOption::Addressable},
                          .segments = kChunkSegments,
                          .isPlainBuffer = true};
    if (flags_ & Shared) {
        // The runtime's pool: its chunk belongs to the runtime's resource, as a runtime resource's memory does.
        desc.options.Set(MemoryOption::RuntimeVisible);
        desc.options.Set(MemoryOption::Shared);
        desc.runtimeResource.pointer = reinterpret_cast<void*>(uintptr_t{runtimeWords_[0]});
    }
    for (uint32_t index = first; index < end; ++index) {
        table[index].memory = manager ? CreateObjectByType(*manager, desc).release() : nullptr;
        if (!table[index].memory) {
            // Only the chunks from `first` on were made here. Those before it belong to the
            // current table when the pool grows, and must outlive the failure.
            ReleaseChunks(table, first, end);
            table.Clear();
            return kOutOfMemory;
        }
    }
    return kOk;
}

HResult TilePool::OpenChunks(HeapVector<Chunk>& table, const GpuOpenDesc& source) {
    GpuMemoryManager* manager = device_.MemoryManager();
    GpuOpenDesc desc = source;
    // The rest of the caller's description is kept; only the size is replaced with that of a
    // chunk.
    desc.size = chunkSize_;
    for (uint32_t index = 0; index < table.size(); ++index) {
        table[index].memory = manager ? OpenAllocation(*manager, desc).release() : nullptr;
        if (!table[index].memory) {
            ReleaseChunks(table, 0, index);
            table.Clear();
            return kOutOfMemory;
        }
    }
    return kOk;
}

void TilePool::TakeTable(HeapVector<Chunk>&& table, uint64_t size) {
    chunks_ = std::move(table);
    chunkCount_ = static_cast<uint32_t>(chunks_.size());
    RaiseLargestChunkCount(chunkCount_);
    // The capacity counts the tiles of all chunks, the tile count those of the size asked for:
    // 2048 and 1600 for a pool of 100 MiB.
    capacity_ = chunkCount_ << chunkShift_;
    tileCount_ = TilesOf(size);
}

HResult TilePool::Init(const TilePoolDesc& desc) {
    if (desc.flags & TilePoolDesc::Shared) {
        flags_ |= Shared;
    }
    runtimeWords_ = desc.runtimeWords;
    SetGeometry(desc.size);
    const HResult result = SetUpHardware();
    if (Failed(result)) {
        return result;
    }
    const uint32_t count = ChunkCountFor(requestedSize_);
    HeapVector<Chunk> table;
    if (count == 0 || !table.Resize(count)) {
        return kOutOfMemory;
    }
    if (const HResult created = CreateChunks(table, 0, count); Failed(created)) {
        return created;
    }
    TakeTable(std::move(table), requestedSize_);
    return kOk;
}

HResult TilePool::InitOverMemory(const TilePoolDesc& desc, const GpuOpenDesc& source) {
    // Set before SetGeometry, which would otherwise raise a small size to the minimum.
    flags_ |= OverMemory;
    runtimeWords_ = desc.runtimeWords;
    SetGeometry(desc.size);
    const uint32_t count = ChunkCountFor(requestedSize_);
    HeapVector<Chunk> table;
    if (count == 0 || !table.Resize(count)) {
        return kOutOfMemory;
    }
    if (const HResult opened = OpenChunks(table, source); Failed(opened)) {
        return opened;
    }
    TakeTable(std::move(table), requestedSize_);
    return kOk;
}

HResult TilePool::Grow(uint64_t size) {
    LockGuard guard(growthLock_);
    if (flags_ & (Shared | OverMemory)) {
        return kInvalidArg;
    }
    if (HasPendingGrowth()) {
        return kStillBusy;
    }
    const uint32_t count = ChunkCountFor(size);
    // The size fits the chunks there are: from 100 to 120 MiB is 1920 of 2048 tiles. Only the tile
    // count rises, it never falls, and nothing is left to commit.
    if (count <= chunkCount_) {
        tileCount_ = std::max(tileCount_, TilesOf(size));
        return kOk;
    }
    HeapVector<Chunk> table;
    if (!table.Resize(count)) {
        return kOutOfMemory;
    }
    // The records are copied with their pointers, so both tables name the same chunks until the
    // commit.
    for (uint32_t index = 0; index < chunkCount_; ++index) {
        table[index] = chunks_[index];
    }
    if (const HResult created = CreateChunks(table, chunkCount_, count); Failed(created)) {
        return created;
    }
    pending_ = std::move(table);
    pendingSize_ = size;
    return kOk;
}

void TilePool::CommitGrowth(uint64_t size) {
    LockGuard growth(growthLock_);
    // A commit for another size is ignored and leaves the pending growth in place.
    if (!HasPendingGrowth() || pendingSize_ != size) {
        return;
    }
    // Taken after the growth lock; code that needs both must keep this order or it can deadlock.
    LockGuard guard(tableLock_);
    // The chunks are shared; their use counts may have moved since the table was copied.
    for (uint32_t index = 0; index < chunkCount_; ++index) {
        pending_[index].useCount = chunks_[index].useCount;
    }
    // Replacing the old table drops its records but not the chunks, whose pointers live on in the
    // new one.
    TakeTable(std::move(pending_), size);
    // HasPendingGrowth goes by the size of this table, so it is emptied explicitly, whatever the
    // move left in it.
    pending_.Clear();
    pendingSize_ = 0;
}

void TilePool::AddAllocationsToCmdBuf(HwlCmdBuf& cmdBuf, uint32_t slotId, uint32_t kind) const {
    // Goes through the current table only: chunks of a pending growth are added after their
    // commit.
    for (uint32_t index = 0; index < chunkCount_; ++index) {
        cmdBuf.AddAllocationRef(nullptr, chunks_[index].memory, slotId, 0, kind, 0, ToUnderlying(ddi::PatchKind::None),
                                0, 0);
    }
}

}  // namespace yub
