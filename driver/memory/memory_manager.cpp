/*
 * Holds back what is being released and decides when it reaches the kernel-mode driver. Objects
 * that a command buffer still records wait in a queue, reusable allocations rest in a cache, and
 * freed handles gather in batches that a background thread or the caller hands over. Since
 * releasing an object can produce handles to free, the full flush empties the cache first, then
 * the queue, then the batches. One lock guards the queue and the batches, another the cache;
 * kernel calls for batches and releases from the cache are made outside this code's own locking.
 */
#include "driver/memory/memory_manager.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/core/log/debug_log.h"
#include "driver/memory/allocation.h"

namespace yub {
namespace {

constexpr int kDeferAttempts = 20;
constexpr uint32_t kFramesPerKick = 20;

enum class CacheLookupResult { Miss = 0, Hit = 1, Empty = 2 };

}  // namespace

GpuMemoryManager::~GpuMemoryManager() {
    Stop();
    DisableGpuVa();
}

HResult GpuMemoryManager::Init() {
    if (Settings().trimIntervalMs != 0) {
        trimDeadline_.Start(Settings().trimIntervalMs);
    }
    // The queue is asked for last, so it is created only when the chip and the settings both allow
    // the mode.
    usesGpuVa_ = environment_.caps.supportsVirtualAddresses == 1 && Settings().gpuVirtualAddresses && PagingQueue(0);
    return kOk;
}

void GpuMemoryManager::Start() {
    defersRelease_ = Settings().deferRelease;
    cachesAllocations_ = Settings().releaseCache;
    batchesDeallocations_ = environment_.allowsBatching && Settings().batchDeallocations;
    auto run = [](void* manager) { static_cast<GpuMemoryManager*>(manager)->RunBackgroundThread(); };
    // The thread is optional: without it, AddToBatch and Kick hand batches over on the calling
    // thread.
    if (batchesDeallocations_ && Settings().deallocationThread && wakeEvent_.Create() && thread_.Create(run, this)) {
        thread_.SetPriority(platform::ThreadPriority::Lowest);
        thread_.Resume();
    }
}

void GpuMemoryManager::Stop() {
    // Cleared first, so that what the flush below releases is neither cached nor queued again.
    // Batching stays on until the flush has emptied the batches.
    cachesAllocations_ = defersRelease_ = false;
    if (thread_.Exists()) {
        stopRequested_ = true;
        wakeEvent_.Set();
        thread_.Join();
    }
    PreDestroyFlush();
    batchesDeallocations_ = false;
    freeBatches_ = {};
    batchesMade_ = 0;
}

void GpuMemoryManager::PreDestroyFlush() {
    TrimCache(0);
    Drain(DrainMode::Destroy);
    while (FlushBatch(0)) {
    }
}

HResult GpuMemoryManager::Allocate(uint32_t gpu, ddi::AllocateArgs& args) {
    CheckTrimDeadline();
    // The caller's resource data, if any, behind the node word.
    std::array<uint32_t, 16> privateData{};
    if (args.privateData) {
        std::memcpy(privateData.data(), args.privateData, std::min<size_t>(args.privateDataSize, sizeof privateData));
    }
    privateData[0] = gpu;
    auto attempt = [&] {
        // Each attempt gets a fresh copy, so changes that the first call makes to the structure
        // don't carry over into the retry.
        ddi::AllocateArgs request = args;
        request.privateData = privateData.data();
        request.privateDataSize = sizeof privateData;
        return Call(&ddi::DeviceCallbacks::allocate, request);
    };
    if (Succeeded(attempt())) {
        return kOk;
    }
    FlushAll();
    return attempt();
}

HResult GpuMemoryManager::Deallocate(const ddi::AllocationSet& allocations) {
    CheckTrimDeadline();
    // A set that names a resource, or has 100 handles or more, goes straight to the kernel-mode
    // driver, as does one that finds no batch. For a batched set, kOk means only that it is
    // queued.
    if (!batchesDeallocations_ || allocations.resource || allocations.count >= Batch::kCapacity ||
        !AddToBatch({allocations.allocations, allocations.count})) {
        return Call(&ddi::DeviceCallbacks::deallocate, allocations);
    }
    return kOk;
}

bool GpuMemoryManager::AddToBatch(std::span<const ddi::AllocationHandle> allocations) {
    LockGuard guard(queueLock_);
    // A set is never split: with 60 handles pending, 40 more fill the batch to 100, but 50 more
    // start another.
    if (pendingBatches_.Empty() || pendingBatches_.Back()->count + allocations.size() > Batch::kCapacity) {
        // The free list has room for every batch made, so that handing one back, on the way to free memory, needs
        // none.
        const bool makes = freeBatches_.Empty();
        UniquePtr<Batch> fresh = makes ? New<Batch>() : freeBatches_.Pop();
        if (!fresh || (makes && !freeBatches_.Reserve(batchesMade_ + 1)) || !pendingBatches_.Append(std::move(fresh))) {
            return false;
        }
        batchesMade_ += makes;
    }
    Batch& batch = *pendingBatches_.Back();
    std::ranges::copy(allocations, batch.allocations.begin() + batch.count);
    batch.count += allocations.size();
    // Only the newest batch takes handles, so a second one means that the older is finished and
    // can go.
    bool oneIsFull = pendingBatches_.Count() > 1;
    guard.Leave();

    if (oneIsFull && thread_.Exists()) {
        wakeEvent_.Set();
    } else if (oneIsFull) {
        FlushBatch(1);
    }
    return true;
}

bool GpuMemoryManager::FlushBatch(size_t keep) {
    LockGuard taking(queueLock_);
    if (pendingBatches_.Count() <= keep) {
        return false;
    }
    UniquePtr<Batch> batch = pendingBatches_.Pop();
    taking.Leave();

    // Called without the lock, so other threads can go on queueing. The exchange empties the batch
    // for its next use.
    if (const ddi::AllocationSet set{{}, std::exchange(batch->count, 0), batch->allocations.data()}; set.count > 0) {
        Call(&ddi::DeviceCallbacks::deallocate, set);
    }
    LockGuard returning(queueLock_);
    std::ignore = freeBatches_.Append(std::move(batch));
    return true;
}

void GpuMemoryManager::RunBackgroundThread() {
    while (!stopRequested_) {
        // Each wake-up hands over the oldest batch even if partly filled, then all but the newest.
        // Of three pending, two go and one stays to fill; a single one goes at once.
        FlushBatch(0);
        while (FlushBatch(1)) {
        }
        wakeEvent_.Wait();
    }
}

bool GpuMemoryManager::DeferRelease(GpuMemoryObject& object, bool force) {
    for (int attempt = 0; object.FlushIfRecording(false); ++attempt) {
        // Without force, a failed Enqueue is tried 20 times, 1 ms apart, before the recording is
        // flushed. False leaves the object with the caller.
        if (force || !defersRelease_ || attempt == kDeferAttempts) {
            object.FlushIfRecording(true);
            break;
        }
        if (Enqueue(object)) {
            return true;
        }
        platform::SleepMs(1);
    }
    return false;
}

bool GpuMemoryManager::Enqueue(GpuMemoryObject& object) {
    LockGuard guard(queueLock_);
    // Drain takes queueLock_ again on this thread, so the lock has to be recursive.
    if (releaseQueue_.Count() > Settings().releaseQueueLimit) {
        Drain(DrainMode::Release);
    }
    if (releaseQueue_.Append(&object)) {
        return true;
    }
    Drain(DrainMode::Release);
    return releaseQueue_.Append(&object);
}

// Releasing an object that is still recorded queues it again, so only those that are queued now are taken.
void GpuMemoryManager::Drain(DrainMode mode) {
    LockGuard guard(queueLock_);
    // The lock is held throughout, so the flag is found set only when a release made by this loop
    // leads back here; the outer loop then carries on.
    if (std::exchange(isDraining_, true)) {
        return;
    }
    for (size_t left = releaseQueue_.Count(); left > 0; --left) {
        if (GpuMemoryObject* object = releaseQueue_.Pop(); mode == DrainMode::Destroy) {
            Delete(object);
        } else {
            ReleaseObject(object);
        }
    }
    isDraining_ = false;
}

bool GpuMemoryManager::CacheInsert(GpuAllocation& allocation) {
    if (!cachesAllocations_) {
        return false;
    }
    // Leaves at most 63 entries, so that this insertion brings the cache to its limit of 64.
    TrimCache(kCacheLimit - 1);
    LockGuard guard(cacheLock_);
    return cache_.PushBack(&allocation);
}

GpuMemoryPtr GpuMemoryManager::CacheLookup(const GpuCreateDesc& desc) {
    if (!cachesAllocations_) {
        return nullptr;
    }
    LockGuard guard(cacheLock_);
    // Goes from newest to oldest; busy entries are passed over and stay. A hit leaves the cache,
    // and the caller owns it.
    for (size_t index = cache_.size(); index-- > 0;) {
        if (GpuAllocation* allocation = cache_[index]; allocation->MatchesDescriptor(desc) && !allocation->IsBusy()) {
            cache_.Erase(index);
            DbgLog(LogEvent::RecycleHandleLookup, CacheLookupResult::Hit);
            return GpuMemoryPtr(allocation);
        }
    }
    DbgLog(LogEvent::RecycleHandleLookup, cache_.empty() ? CacheLookupResult::Empty : CacheLookupResult::Miss);
    return nullptr;
}

void GpuMemoryManager::TrimCache(size_t limit) {
    for (;;) {
        LockGuard guard(cacheLock_);
        if (cache_.size() <= limit) {
            return;
        }
        GpuAllocation* oldest = cache_.Front();
        cache_.Erase(0);
        guard.Leave();
        // Keeps the release from offering the allocation to the cache again. The lock is already
        // left, since a release can reach the queue and its lock.
        oldest->ForbidCaching();
        ReleaseObject(oldest);
    }
}

void GpuMemoryManager::FlushAll() {
    // Drained first, because the releases may add handles to the batches. Cached allocations stay.
    Drain(DrainMode::Release);
    while (FlushBatch(0)) {
    }
}

void GpuMemoryManager::Kick() {
    if (thread_.Exists()) {
        Drain(DrainMode::Release);
        wakeEvent_.Set();
    } else {
        FlushAll();
    }
}

void GpuMemoryManager::CheckTrimDeadline() {
    LockGuard guard(queueLock_);
    if (Settings().trimIntervalMs != 0 && trimDeadline_.HasExpired()) {
        // Restarted before the lock is left, so that other threads, and calls nested in the trim,
        // don't act on the same expiry.
        trimDeadline_.Restart();
        guard.Leave();
        TrimCache(kCacheLimit);
        Kick();
    }
}

void GpuMemoryManager::FrameTick(uint32_t frameCount, uint32_t idleFrameCount) {
    TrimCache(kCacheLimit);
    uint32_t idlePeriod = Settings().idleKickPeriod;
    // Kicks at frames 0, 20, 40 and so on; with an idle period of 5, also at idle counts 5 and 10,
    // but not 0.
    if (frameCount % kFramesPerKick == 0 ||
        (idleFrameCount != 0 && idlePeriod != 0 && idleFrameCount % idlePeriod == 0)) {
        Kick();
        LockGuard guard(queueLock_);
        trimDeadline_.Restart();
    }
}

}  // namespace yub
