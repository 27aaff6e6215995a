#include "driver/memory/va/va_manager.h"

#include <algorithm>
#include <bit>

#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

using enum VaStatus;

VaChunk* ChunkOf(VaPool* pool, VaRange range) {
    if (!pool || range.size == 0 || range.size > pool->ranges.Span().size ||
        !pool->ranges.Span().Contains(range.address)) {
        return nullptr;
    }
    for (const auto& chunk : pool->chunks) {
        if (chunk->ranges.Span().Contains(range.address)) {
            return chunk.get();
        }
    }
    return nullptr;
}

}  // namespace

template <typename Result, typename Operation>
Result VaManager::Locked(Result ifLockFails, Operation operation) {
    if (!client_.Lock()) {
        return ifLockFails;
    }
    Result result = operation();
    client_.Unlock();
    return result;
}

VaHeap* VaManager::CreateHeap(VaRange wanted, void* owner, uint32_t tag) {
    if (wanted.size == 0) {
        return nullptr;
    }
    return Locked<VaHeap*>(nullptr, [&]() -> VaHeap* {
        uint32_t granularity = config_.granularity;
        uint64_t start = AlignDown(wanted.address, granularity);
        uint64_t size = AlignUp(wanted.address + AlignUp(wanted.size, granularity), granularity) - start;
        auto heap = New<VaHeap>(VaHeap{.owner = owner, .tag = tag});
        VaRange span;
        if (!heap || (wanted.address ? ranges_.AllocateAt({start, size}, span)
                                     : ranges_.Allocate(size, granularity, span)) != Ok) {
            return nullptr;
        }
        if (heap->ranges.Init(span, kPageSize) != Ok || !heaps_.PushBack(std::move(heap))) {
            ranges_.Free(span);
            return nullptr;
        }
        return heaps_.Back().get();
    });
}

VaStatus VaManager::DestroyHeap(VaHeap* heap) {
    return Locked(Failed, [&] {
        auto found = std::ranges::find(heaps_, heap, &UniquePtr<VaHeap>::get);
        if (found == heaps_.end()) {
            return InvalidArgument;
        }
        ranges_.Free(heap->ranges.Span());
        heaps_.Erase(found - heaps_.begin());
        return Ok;
    });
}

VaStatus VaManager::Allocate(VaAllocDesc desc, VaAllocation& allocation) {
    allocation = {};
    if (desc.size == 0) {
        return InvalidArgument;
    }
    if (config_.shareBitCount == 1) {
        desc.shareBits = 0;
    } else if (desc.shareBits == 0) {
        desc.shareBits = LowMask(config_.shareBitCount);
    }
    return Locked(Failed, [&] {
        VaRange range;
        if (VaStatus status = TakeRange(desc, range); status != Ok) {
            return desc.wholeGranules && status != Misaligned ? GranularRequestFailed : status;
        }
        auto sharers = desc.shareBits ? New<VaShareMask>(VaShareMask{desc.shareBits}) : nullptr;
        VaStatus status = desc.shareBits && !sharers ? NoSpace : EnsureBacking(range);
        if (status == Ok) {
            allocation = {range, std::move(sharers)};
        } else {
            RangesOf(desc.heap).Free(range);
        }
        return status;
    });
}

VaStatus VaManager::TakeRange(const VaAllocDesc& desc, VaRange& range) {
    uint32_t unit = desc.wholeGranules ? config_.granularity : kPageSize;
    if (desc.fixedAddress == 0) {
        return std::has_single_bit(desc.alignment)
                   ? RangesOf(desc.heap).Allocate(AlignUp(desc.size, unit), AlignUp(desc.alignment, unit), range)
                   : InvalidArgument;
    }
    if (desc.wholeGranules && !IsAligned(desc.fixedAddress, unit)) {
        return Misaligned;
    }
    return RangesOf(desc.heap).AllocateAt({desc.fixedAddress, AlignUp(desc.size, desc.wholeGranules ? unit : 1)},
                                          range);
}

// Visits every granule even after a failure, and reports the last failure. A granule beyond the table's limit fails
// alone: the ones below it are still backed.
VaStatus VaManager::EnsureBacking(VaRange range) {
    if (config_.backingGranule == 0) {
        return Ok;
    }
    uint64_t base = config_.span.address;
    uint64_t first = (range.address - base) / config_.backingGranule;
    uint64_t last = (range.End() - 1 - base) / config_.backingGranule;
    VaStatus status = Ok;
    for (uint64_t index = first; index <= last; ++index) {
        if (index >= config_.maxBackingGranules) {
            status = Failed;
            continue;
        }
        if (index >= backing_.size() && !GrowBacking(static_cast<size_t>(index))) {
            status = Failed;
            continue;
        }
        if (backing_[index] == 0) {
            backing_[index] = client_.CreateBacking(base + index * config_.backingGranule);
        }
        status = backing_[index] ? status : NoBacking;
    }
    return status;
}

// Doubles the table, or makes it twice the index where that is larger, up to the limit.
bool VaManager::GrowBacking(size_t index) {
    size_t capacity = std::max<size_t>(2 * backing_.size(), 1);
    if (index >= capacity) {
        capacity = 2 * index;
    }
    return backing_.Resize(std::min<size_t>(capacity, config_.maxBackingGranules));
}

VaStatus VaManager::Free(VaAllocation& allocation, uint32_t shareBits, VaHeap* heap) {
    bool isShared = config_.shareBitCount > 1;
    if (isShared && (shareBits == 0 || shareBits > LowMask(config_.shareBitCount))) {
        return InvalidArgument;
    }
    return Locked(Failed, [&] {
        // In deferred mode ranges come back in batches only.
        if (config_.defersFrees || (isShared && !allocation.sharers)) {
            return InvalidArgument;
        }
        if (isShared && (allocation.sharers->bits & ~shareBits) != 0) {
            allocation.sharers->bits &= ~shareBits;
            return Ok;
        }
        VaStatus status = RangesOf(heap).Free(allocation.range);
        if (status == Ok) {
            allocation.sharers.reset();
        }
        return status;
    });
}

VaStatus VaManager::FreeBatch(std::span<const VaDeferredFree>& batch) {
    if (config_.shareBitCount > 1) {
        return InvalidArgument;
    }
    return Locked(Failed, [&] {
        if (!config_.defersFrees) {
            return InvalidArgument;
        }
        VaStatus status = Ok;
        for (const VaDeferredFree& entry : std::exchange(batch, {})) {
            status = FreeDeferred(entry) == Ok ? status : InvalidArgument;
        }
        return status;
    });
}

VaStatus VaManager::FreeDeferred(const VaDeferredFree& entry) {
    if (entry.pool) {
        return std::ranges::count(pools_, entry.pool) ? FreeIntoPool(*entry.pool, entry.range)
                                                      : ranges_.Free(entry.range);
    }
    for (const auto& heap : heaps_) {
        if (heap->ranges.Span().Contains(entry.range)) {
            return heap->ranges.Free(entry.range);
        }
    }
    return ranges_.Free(entry.range);
}

// A released chunk's span comes back to the pool with a later batch.
VaStatus VaManager::FreeIntoPool(VaPool& pool, VaRange range) {
    auto chunk = std::ranges::find_if(pool.chunks, [&](const auto& candidate) {
        return !candidate->isEvicted && candidate->ranges.Span().Contains(range.address);
    });
    if (chunk == pool.chunks.end() || (*chunk)->ranges.Free(range) != Ok) {
        return InvalidArgument;
    }
    pool.liveAllocations -= pool.liveAllocations > 0;
    if ((*chunk)->ranges.AllocationCount() > 0 || pool.keepsEmptyChunks) {
        return Ok;
    }
    // The range itself is free: a chunk whose handle the client keeps goes all the same.
    if ((*chunk)->handle != 0) {
        client_.ReleaseChunk((*chunk)->handle);
    }
    pool.chunks.Erase(chunk - pool.chunks.begin());
    return Ok;
}

std::optional<uint32_t> VaManager::QueryChunkAllocations(const VaPool* pool, uint32_t handle) {
    return Locked<std::optional<uint32_t>>(std::nullopt, [&]() -> std::optional<uint32_t> {
        for (size_t i = 0; pool && i < pool->chunks.size(); ++i) {
            if (pool->chunks[i]->handle == handle) {
                return pool->chunks[i]->ranges.AllocationCount();
            }
        }
        return std::nullopt;
    });
}

VaStatus VaManager::EvictRange(VaPool* pool, VaRange range) {
    return Locked(Failed, [&] {
        VaChunk* chunk = ChunkOf(pool, range);
        if (!chunk) {
            return InvalidArgument;
        }
        if (std::ranges::count(chunk->evictedRanges, range) || chunk->ranges.IsFree(range) ||
            !chunk->evictedRanges.PushBack(range)) {
            return Failed;
        }
        chunk->evictedBytes += range.size;
        if (chunk->evictedBytes + chunk->ranges.FreeBytes() != chunk->ranges.Span().size) {
            return Ok;
        }
        chunk->isEvicted = client_.EvictChunk(chunk->handle);
        return chunk->isEvicted ? Ok : Failed;
    });
}

VaStatus VaManager::RestoreRange(VaPool* pool, VaRange range) {
    return Locked(Failed, [&] {
        VaChunk* chunk = ChunkOf(pool, range);
        if (!chunk || !std::ranges::count(chunk->evictedRanges, range)) {
            return InvalidArgument;
        }
        chunk->isEvicted = chunk->isEvicted && !client_.RestoreChunk(chunk->handle);
        chunk->evictedBytes -= range.size;
        chunk->evictedRanges.EraseIf([&](VaRange evicted) { return evicted == range; });
        return chunk->isEvicted ? Failed : Ok;
    });
}

}  // namespace yub
