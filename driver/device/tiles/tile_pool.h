#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;
class HwlCmdBuf;

// What the device is given to make a tile pool.
struct TilePoolDesc {
    enum Flag : uint32_t { Shared = 1 << 1 };

    uint32_t size = 0;
    uint32_t flags = 0;
    // Not 0 when the runtime made the pool.
    std::array<uint32_t, 2> runtimeWords{};
};

// The memory that tiled resources map their 64 KiB tiles into: equal chunks, each one GPU memory object, of a
// power-of-two number of tiles. It grows in two steps, so that mappings into its chunks stay as they are while a
// larger table is prepared.
class TilePool {
public:
    static constexpr uint64_t kTileBytes = 65536;
    static constexpr uint64_t kMinimumSize = 0x2000000;
    static constexpr HResult kStillBusy = static_cast<HResult>(0x8876021C);

    enum Flag : uint32_t {
        DestroyWhenUnreferenced = 1 << 0,
        Shared = 1 << 1,
        OverMemory = 1 << 2,
    };

    // The growth's table shares the chunks of the current one, so a record does not own its chunk: the pool
    // releases each chunk once.
    struct Chunk {
        GpuMemoryObject* memory = nullptr;
        uint32_t useCount = 0;
    };

    // Null on failure; a failure is reported to the runtime when the runtime made the pool.
    static TilePool* Create(DeviceBase& device, const TilePoolDesc& desc);
    // The pool lies in `source`, which the caller describes as an allocation to open. The failure is always reported.
    static TilePool* CreateOverMemory(DeviceBase& device, const TilePoolDesc& desc, const GpuOpenDesc& source);
    // Marks the pool and deletes it when no resource refers to it.
    static void Release(TilePool* pool);
    // The phases of a resize; any other phase grows and commits.
    static constexpr uint32_t kGrowAndCommit = 0;
    static constexpr uint32_t kGrowOnly = 1;
    static constexpr uint32_t kCommitOnly = 2;
    static HResult Resize(TilePool& pool, uint32_t phase, uint64_t size);

    // The largest chunk count of any pool so far.
    static uint32_t LargestChunkCount() { return largestChunkCount_.load(std::memory_order_relaxed); }

    explicit TilePool(DeviceBase& device) : device_(device) {}
    virtual ~TilePool();
    TilePool(const TilePool&) = delete;
    TilePool& operator=(const TilePool&) = delete;

    HResult Init(const TilePoolDesc& desc);
    HResult InitOverMemory(const TilePoolDesc& desc, const GpuOpenDesc& source);
    HResult Grow(uint64_t size);
    // Only for the size that the pending growth was made for.
    void CommitGrowth(uint64_t size);

    // Adds every chunk to the command buffer's allocation list.
    void AddAllocationsToCmdBuf(HwlCmdBuf& cmdBuf, uint32_t slotId, uint32_t kind) const;

    void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
    // True when the pool was asked to go and no reference is left; the caller then deletes it.
    bool DropReference() {
        return references_.fetch_sub(1, std::memory_order_acq_rel) == 1 && (flags_ & DestroyWhenUnreferenced);
    }

    DeviceBase& Device() const { return device_; }
    uint32_t Flags() const { return flags_; }
    uint32_t References() const { return references_.load(std::memory_order_relaxed); }
    uint64_t RequestedSize() const { return requestedSize_; }
    uint64_t ChunkSize() const { return chunkSize_; }
    uint32_t ChunkShift() const { return chunkShift_; }
    uint32_t ChunkMask() const { return chunkMask_; }
    uint32_t ChunkCount() const { return chunkCount_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t TileCount() const { return tileCount_; }
    bool HasPendingGrowth() const { return pending_.size() != 0; }
    Chunk& ChunkAt(uint32_t index) { return chunks_[index]; }
    const Chunk& ChunkAt(uint32_t index) const { return chunks_[index]; }

protected:
    virtual HResult SetUpHardware() { return kOk; }

private:
    void SetGeometry(uint64_t size);
    uint32_t ChunkCountFor(uint64_t size) const;
    HResult CreateChunks(HeapVector<Chunk>& table, uint32_t first, uint32_t end);
    HResult OpenChunks(HeapVector<Chunk>& table, const GpuOpenDesc& source);
    static void ReleaseChunks(HeapVector<Chunk>& table, uint32_t first, uint32_t end);
    void TakeTable(HeapVector<Chunk>&& table, uint64_t size);
    static void RaiseLargestChunkCount(uint32_t count);

    static inline std::atomic<uint32_t> largestChunkCount_{0};

    DeviceBase& device_;
    LockCs growthLock_;
    LockCs tableLock_;
    HeapVector<Chunk> chunks_;
    HeapVector<Chunk> pending_;
    uint64_t pendingSize_ = 0;
    std::array<uint32_t, 2> runtimeWords_{};
    uint64_t requestedSize_ = 0;
    uint64_t chunkSize_ = 0;
    uint32_t chunkShift_ = 0;
    uint32_t chunkMask_ = 0;
    uint32_t chunkCount_ = 0;
    uint32_t capacity_ = 0;
    uint32_t tileCount_ = 0;
    uint32_t flags_ = 0;
    std::atomic<uint32_t> references_{0};
};

}  // namespace yub
