#pragma once

#include <atomic>

#include "driver/core/containers/ring_queue.h"
#include "driver/core/lock.h"
#include "driver/core/settings/driver_settings.h"
#include "driver/core/system/timing.h"
#include "driver/memory/memory_object.h"
#include "driver/memory/va/range_allocator.h"
#include "platform/ddi/callbacks.h"
#include "platform/thread.h"

namespace yub {

class VaSpace;
struct SharedMapping;

// Places small allocations as pieces of larger ones, in GPU virtual-address mode. None of the chips of this driver
// comes with one; a device that has one binds it to its manager.
class GpuVaSubAllocator {
public:
    // Whether the memory of the descriptor may be such a piece.
    virtual bool Accepts(const GpuCreateDesc& desc) = 0;
    // The shared mapping of the larger allocation and the offset in it of a piece for the descriptor; false when
    // there is no room.
    virtual bool Place(const GpuCreateDesc& desc, SharedMapping*& parent, uint64_t& offset) = 0;

protected:
    ~GpuVaSubAllocator() = default;
};

// What the memory layer asks of its device.
class MemoryHost {
public:
    virtual bool IsSubmissionDone(const SubmissionIds& ids) = 0;
    virtual void WaitSubmissions(const SubmissionIds& ids) = 0;
    virtual bool FlushIfRecording(const SubmissionIds& ids, bool flush) = 0;
    // The next submission of every command buffer has to wait for this value of the paging fence.
    virtual void SetPagingFence(uint32_t gpu, uint64_t value) = 0;
    // Sends a request that starts with a ddi::RequestHeader; the reply overwrites it.
    virtual HResult Escape(std::span<std::byte> request, bool hardwareAccess) = 0;

protected:
    ~MemoryHost() = default;
};

struct MemoryEnvironment {
    MemoryHost& host;
    const ddi::DeviceCallbacks& callbacks;
    ddi::RuntimeDeviceHandle device;
    const DriverSettings& settings;
    const ddi::GpuInfo& gpuInfo;
    const ddi::GpuCaps& caps;
    const void* logOwner = nullptr;  // The adapter.
    bool allowsBatching = true;
    bool allocationInfoHasTail = false;
    bool hasLevelHint = false;
    bool prefersCpuVisible = false;
};

// A device's door to the kernel-mode driver's memory services. It holds back objects that a command buffer still
// records, keeps released allocations for reuse, and hands deallocations over in batches, from a thread of its own.
class GpuMemoryManager {
public:
    static constexpr size_t kCacheLimit = 64;

    explicit GpuMemoryManager(const MemoryEnvironment& environment) : environment_(environment) {}
    ~GpuMemoryManager();

    // Turns GPU virtual addresses on, where the chip and the settings allow them.
    HResult Init();
    void DisableGpuVa();
    // Once the device's command buffers exist.
    void Start();
    // While they still exist: nothing is held back or kept from here on.
    void Stop();

    const MemoryEnvironment& Environment() const { return environment_; }
    MemoryHost& Host() const { return environment_.host; }
    const DriverSettings& Settings() const { return environment_.settings; }
    bool UsesGpuVa() const { return usesGpuVa_; }
    // Whether releases wait for the GPU to finish with the memory; off once stopped.
    bool DefersRelease() const { return defersRelease_; }
    VaSpace* InteropSpace() const { return interopSpace_; }
    void BindInteropSpace(VaSpace* space) { interopSpace_ = space; }
    // Only in GPU virtual-address mode; leaving the mode drops it.
    GpuVaSubAllocator* SubAllocator() const { return usesGpuVa_ ? subAllocator_ : nullptr; }
    void BindSubAllocator(GpuVaSubAllocator* subAllocator) { subAllocator_ = subAllocator; }

    template <typename Callback, typename Args>
    HResult Call(Callback ddi::DeviceCallbacks::*callback, Args& args) const {
        return (environment_.callbacks.*callback)(environment_.device, &args);
    }

    // The call's private data begins with the index of the GPU that makes the allocations.
    HResult Allocate(uint32_t gpu, ddi::AllocateArgs& args);
    HResult Deallocate(const ddi::AllocationSet& allocations);

    // These count a pending operation as done, and leave its fence for the command buffers to wait for.
    HResult MakeResident(uint32_t gpu, ddi::AllocationHandle allocation, bool cannotTrim, uint64_t& pagingFence);
    HResult MapGpuVirtualAddress(uint32_t gpu, ddi::MapGpuAddressArgs& args);
    // Maps the whole allocation on every GPU of the mask (0 for the first), at one address for all that is a
    // multiple of `alignment`. Where the kernel-mode driver's own address is not, the allocation is mapped into
    // addresses reserved for it, which `reserved` names for FreeGpuVa.
    HResult AssignGpuVa(ddi::AllocationHandle allocation, uint64_t size, uint64_t alignment, uint32_t gpuMask,
                        uint64_t& address, VaRange& reserved);
    void FreeGpuVa(VaRange& reserved);
    // Tells the kernel-mode driver where `mapping` has put its pages.
    HResult SendMappingEscape(const ddi::MapGpuAddressArgs& mapping, uint32_t word);
    // Creates the queue on first use; null on failure.
    ddi::PagingQueueHandle PagingQueue(uint32_t gpu);
    void DestroyPagingQueues();
    // The next submission of every command buffer waits for the paging fence to reach `value`, or a later value.
    void RecordPagingFence(uint32_t gpu, uint64_t value);
    void WaitPagingFence(uint32_t gpu, uint64_t value);
    HResult GpuWaitPagingFence(ddi::ContextHandle context, uint64_t value, uint32_t gpu = 0);
    uint64_t LastPagingFence(uint32_t gpu);

    // True when the manager has taken the object, to destroy it once no command buffer records it.
    bool DeferRelease(GpuMemoryObject& object, bool force);
    bool CacheInsert(GpuAllocation& allocation);
    GpuMemoryPtr CacheLookup(const GpuCreateDesc& desc);
    void TrimCache(size_t limit);

    void FrameTick(uint32_t frameCount, uint32_t idleFrameCount);
    void Kick();
    void FlushAll();
    void PreDestroyFlush();

private:
    enum class DrainMode { Release, Destroy };

    struct Batch {
        static constexpr uint32_t kCapacity = 100;

        uint32_t count = 0;
        std::array<ddi::AllocationHandle, kCapacity> allocations;
    };

    struct Paging {
        LockCs lock;
        ddi::CreatePagingQueueArgs queue{};
        uint64_t lastFence = 0;
    };

    // These expect the GPU's paging lock to be held.
    HResult CreatePagingQueue(uint32_t gpu);
    HResult FinishPagingOperation(uint32_t gpu, HResult result, uint64_t fence);
    void RecordPagingFenceLocked(uint32_t gpu, uint64_t value);
    bool IsPagingFenceReached(uint32_t gpu, uint64_t value) const;

    bool Enqueue(GpuMemoryObject& object);
    void Drain(DrainMode mode);
    bool AddToBatch(std::span<const ddi::AllocationHandle> allocations);
    // Hands over the oldest batch if more than `keep` are pending.
    bool FlushBatch(size_t keep);
    void CheckTrimDeadline();
    void RunBackgroundThread();

    MemoryEnvironment environment_;
    VaSpace* interopSpace_ = nullptr;
    GpuVaSubAllocator* subAllocator_ = nullptr;
    bool usesGpuVa_ = false;
    bool defersRelease_ = false;
    bool cachesAllocations_ = false;
    bool batchesDeallocations_ = false;

    LockCs queueLock_;
    bool isDraining_ = false;
    RingQueue<GpuMemoryObject*> releaseQueue_;
    RingQueue<UniquePtr<Batch>> pendingBatches_;
    RingQueue<UniquePtr<Batch>> freeBatches_;
    // Pending, free or being flushed.
    size_t batchesMade_ = 0;
    QpcDeadline trimDeadline_;

    LockCs cacheLock_;
    HeapVector<GpuAllocation*> cache_;  // Oldest first.

    std::array<Paging, ddi::kMaxGpus> paging_;

    platform::AutoResetEvent wakeEvent_;
    std::atomic<bool> stopRequested_ = false;
    platform::OsThread thread_;
};

}  // namespace yub
