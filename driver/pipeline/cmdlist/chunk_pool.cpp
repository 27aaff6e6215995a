/*
 * Hands out mapped GPU memory to command streams in chunks and takes it back for reuse. Acquire
 * puts a chunk on the list in use and counts it on the recording's fence; Recycle moves it to the
 * free list but leaves it tied to that fence, which IsIdle asks before the chunk is handed out
 * again. The count drops when the chunk gets its next fence or is released. Pool and command list
 * share a fence, and its released and orphaned flags settle which of them deletes it.
 */
#include "driver/pipeline/cmdlist/chunk_pool.h"

#include "driver/core/gpu_word.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl_device_context.h"

namespace yub {
namespace {

// Memory kinds, four bits each, the preferred one lowest.
constexpr uint32_t kLocalThenSystem = 0x34;
// Read from the lowest digit: kind 1 first, then 4, then 3.
constexpr uint32_t kSystemFirst = 0x341;
constexpr uint32_t kSystemOnly = 0x3;

// The memory of a chunk by what its stream keeps in it. The class words are known by value alone: bits 27-30 the
// memory class, and bit 22 set in each.
struct ChunkMemory {
    uint32_t flags;
    uint32_t memoryKinds;
    uint32_t classWord;
};
using Flag = HwlAllocDesc::Flag;
// Bits 27-30 of the class words below come to 9 for slots, 3 for data, 10 for bundles and 4 for
// commands.
constexpr ChunkMemory kSlotChunks = {Flag::CpuAccess | Flag::SecondaryHint, kLocalThenSystem, 0x48400000};
constexpr ChunkMemory kDataChunks = {Flag::CpuAccess, kSystemFirst, 0x18400000};
constexpr ChunkMemory kBundleChunks = {Flag::CpuAccess, kSystemOnly, 0x50400000};
constexpr ChunkMemory kCommandChunks = {Flag::CpuAccess | Flag::Commands, kSystemOnly, 0x20400000};

// A sub-allocator heap made through the allocation context.
class HolderMemory final : public MappableMemory {
public:
    explicit HolderMemory(UniquePtr<HwlMemHolder> holder) : holder_(std::move(holder)) {}
    // Runs before holder_ is destroyed, so a mapping that is still open is closed while its holder
    // exists.
    ~HolderMemory() override {
        if (mapped_) {
            holder_->Unmap();
        }
    }

    uint64_t GpuAddress() const override { return holder_->Memory().GetGpuAddress(); }
    uint32_t AllocationHandle() const override { return holder_->Memory().GetAllocationHandle(); }
    std::byte* Map() override {
        std::byte* address = holder_->Map();
        // A failed Map does not clear the flag, so an earlier mapping is still undone by the
        // destructor.
        mapped_ = mapped_ || address;
        return address;
    }
    void Unmap() override {
        holder_->Unmap();
        mapped_ = false;
    }

private:
    UniquePtr<HwlMemHolder> holder_;
    bool mapped_ = false;
};

class ChunkMemorySource final : public MemorySource {
public:
    ChunkMemorySource(HwlAllocContext& context, const HwlAllocDesc& desc) : context_(context), desc_(desc) {}

    UniquePtr<MappableMemory> CreateMemory(uint64_t size) const override {
        // Only the size differs from the chunk's own description; a heap for many chunks keeps the
        // flags, memory kinds, alignment and GPU masks of the chunk that caused it to be made.
        HwlAllocDesc desc = desc_;
        desc.size = size;
        UniquePtr<HwlMemHolder> holder;
        if (CreateObjectFromDesc(context_, desc, holder) != HwlStatus::Ok) {
            return nullptr;
        }
        return New<HolderMemory>(std::move(holder));
    }

private:
    HwlAllocContext& context_;
    HwlAllocDesc desc_;
};

}  // namespace

bool HwlSubmitFence::Reached() const {
    // The tests run in this order so that completion is read only when it is not null. The match
    // is exact: a completion word that holds any other value, even a larger one, counts as not
    // reached.
    return value == kNeverUsed || value == kEndedWithoutValue || !completion || ReadGpuWord(completion) == value;
}

// Leaves orphaned alone, since only the pool's destructor sets it, and such a fence never returns
// to a free list. The links were already cleared by Remove.
void HwlSubmitFence::ResetToUnused() {
    released = false;
    references = 0;
    completion = nullptr;
    gpuAddress = 0;
    value = kNeverUsed;
}

// For the command list's side only: the fence stays on the pool's list until a later Recycle finds
// it released and without references. An orphaned fence is on no list, so it can be deleted right
// here.
void ReleaseFence(HwlSubmitFence* fence) {
    if (!fence) {
        return;
    }
    if (fence->orphaned) {
        Delete(fence);
    } else {
        fence->released = true;
    }
}

HwlChunkPool::HwlChunkPool(HwlDeviceContext& owner, uint32_t chunkSize, uint32_t options, uint32_t secondArgument,
                           uint32_t gpuIndex)
    : owner_(owner), chunkSize_(chunkSize), options_(options), secondArgument_(secondArgument), gpuIndex_(gpuIndex) {}

HwlChunkPool::~HwlChunkPool() {
    // Chunks go before fences because ReleaseChunk still lowers the count in the chunk's fence.
    // The sub-allocators, being members, outlive this body and can take their ranges back.
    for (PoolList<HwlChunk>* list : {&inUse_, &free_}) {
        while (HwlChunk* chunk = list->First()) {
            list->Remove(chunk);
            ReleaseChunk(chunk);
        }
    }
    // A fence that its command list still holds stays for the list, which frees it when it lets go.
    for (PoolList<HwlSubmitFence>* list : {&fencesInUse_, &freeFences_}) {
        while (HwlSubmitFence* fence = list->First()) {
            list->Remove(fence);
            if (list == &fencesInUse_ && !fence->released) {
                fence->orphaned = true;
            } else {
                Delete(fence);
            }
        }
    }
    if (currentList_) {
        currentList_ = nullptr;
    }
}

HResult HwlChunkPool::CreateSubAllocators() {
    if (!owner_.Settings().subAllocateChunks) {
        return kOk;
    }
    subAllocators_[kCommandSubAllocator] = New<GpuSubAllocator>(GpuSubAllocator::Kind::Commands);
    subAllocators_[kDataSubAllocator] = New<GpuSubAllocator>(GpuSubAllocator::Kind::Data);
    // Both or failure; with the setting off both stay null, and CreateMemory then gives each chunk
    // its own allocation.
    return subAllocators_[kCommandSubAllocator] && subAllocators_[kDataSubAllocator] ? kOk : kOutOfMemory;
}

HwlAllocDesc HwlChunkPool::DescribeChunk(uint32_t kind) const {
    // Both masks name just this pool's GPU: index 1 gives 0x2.
    HwlAllocDesc desc{.size = chunkSize_,
                      .alignment = kChunkAlignment,
                      .creationGpuMask = 1u << gpuIndex_,
                      .visibilityGpuMask = 1u << gpuIndex_};
    // The Bundle option matters only for kinds other than slots and data.
    const ChunkMemory& memory = kind == ToUnderlying(HwlStream::Slots)  ? kSlotChunks
                                : kind == ToUnderlying(HwlStream::Data) ? kDataChunks
                                : (options_ & Bundle)                   ? kBundleChunks
                                                                        : kCommandChunks;
    desc.flags = memory.flags;
    desc.memoryKinds = memory.memoryKinds;
    desc.classWord = memory.classWord;
    return desc;
}

bool HwlChunkPool::IsIdle(const HwlChunk& chunk) const {
    // With reuseOnlyIdleChunks off the fence is not asked at all. A chunk without a fence counts
    // as idle.
    return !owner_.Settings().reuseOnlyIdleChunks || !chunk.fence || chunk.fence->Reached();
}

HwlChunk* HwlChunkPool::TakeIdle(uint32_t kind) {
    // Goes on past chunks that are still busy or of another kind. The kind has to match because it
    // decided the memory the chunk was made in.
    for (HwlChunk* chunk = free_.First(); chunk; chunk = PoolList<HwlChunk>::Next(chunk)) {
        if (chunk->kind == kind && IsIdle(*chunk)) {
            free_.Remove(chunk);
            // The old contents stay; only the counts go back to zero, so that writing starts at
            // the beginning.
            chunk->usedDwords = 0;
            chunk->chainDwords = 0;
            return chunk;
        }
    }
    return nullptr;
}

HwlChunk* HwlChunkPool::Acquire(uint32_t kind, HwlSubmitFence* fence) {
    HwlChunk* chunk = nullptr;
    // Nothing waits between rounds, but each one looks at the free list again, where the GPU may
    // meanwhile have finished with a chunk.
    for (uint32_t round = 0; round < kAcquireRounds && !chunk; ++round) {
        chunk = TakeIdle(kind);
        if (chunk) {
            break;
        }
        UniquePtr<HwlChunk> fresh = New<HwlChunk>();
        if (fresh) {
            fresh->kind = kind;
            // When this fails, the unique pointer frees the record and chunkCount_ stays as it
            // was.
            if (CreateMemory(*fresh)) {
                chunk = fresh.release();
                ++chunkCount_;
            }
        }
    }
    if (!chunk) {
        return nullptr;
    }
    inUse_.Append(chunk);
    // The old fence gives up its reference only now, so it could not be recycled while this chunk
    // still pointed to it.
    if (chunk->fence) {
        --chunk->fence->references;
    }
    chunk->fence = fence;
    if (fence) {
        ++fence->references;
    }
    return chunk;
}

bool HwlChunkPool::CreateMemory(HwlChunk& chunk) {
    const HwlAllocDesc desc = DescribeChunk(chunk.kind);
    HwlAllocContext& context = *owner_.AllocContext();
    GpuSubAllocator* subAllocator = subAllocators_[SubAllocatorOf(chunk.kind)].get();
    // The minimum applies to sub-allocation only: a chunk size of 1024 asks the sub-allocator for
    // 4096, while an own allocation keeps 1024 in its description.
    const uint64_t size = std::max<uint64_t>(desc.size, kChunkAlignment);
    // Slot chunks always get their own allocation. Other kinds fall through to one as well when
    // there is no sub-allocator, the size is too large or Allocate fails.
    if (chunk.kind != ToUnderlying(HwlStream::Slots) && subAllocator && size <= GpuSubAllocator::kLargestBlock) {
        GpuSubAllocation allocation;
        if (subAllocator->Allocate(size, kChunkAlignment, ChunkMemorySource(context, desc), allocation) ==
            HwlStatus::Ok) {
            chunk.gpuAddress = allocation.gpuAddress;
            chunk.cpuAddress = reinterpret_cast<uint32_t*>(allocation.cpuAddress);
            chunk.size = static_cast<uint32_t>(allocation.size);
            chunk.allocationHandle = allocation.allocationHandle;
            chunk.heap = allocation.heap;
            // ReleaseMemory goes by this flag to return the range to its heap instead of unmapping
            // an own allocation.
            chunk.flags |= HwlChunk::SubAllocated;
            return true;
        }
    }
    UniquePtr<HwlMemHolder> holder;
    if (CreateObjectFromDesc(context, desc, holder) != HwlStatus::Ok) {
        return false;
    }
    std::byte* address = holder->Map();
    if (!address) {
        // The local holder still owns the allocation here and releases it on return.
        return false;
    }
    chunk.size = static_cast<uint32_t>(holder->Memory().GetSize());
    chunk.gpuAddress = holder->Memory().GetGpuAddress();
    chunk.allocationHandle = holder->Memory().GetAllocationHandle();
    chunk.cpuAddress = reinterpret_cast<uint32_t*>(address);
    chunk.memory = std::move(holder);
    return true;
}

void HwlChunkPool::ReleaseMemory(HwlChunk& chunk) {
    if (chunk.flags & HwlChunk::SubAllocated) {
        if (GpuSubAllocator* subAllocator = subAllocators_[SubAllocatorOf(chunk.kind)].get()) {
            subAllocator->Free(chunk.gpuAddress, chunk.heap);
        }
    } else if (chunk.memory) {
        if (chunk.cpuAddress) {
            chunk.memory->Unmap();
        }
        chunk.memory.reset();
    }
    chunk.cpuAddress = nullptr;
}

// Does not unlink the chunk, so the caller must take it off its list first, as the destructor
// does.
void HwlChunkPool::ReleaseChunk(HwlChunk* chunk) {
    if (!chunk) {
        return;
    }
    if (chunk->fence) {
        --chunk->fence->references;
    }
    ReleaseMemory(*chunk);
    Delete(chunk);
    --chunkCount_;
}

HwlSubmitFence* HwlChunkPool::TakeFence() {
    HwlSubmitFence* fence = freeFences_.First();
    if (fence) {
        freeFences_.Remove(fence);
    } else if (!(fence = New<HwlSubmitFence>().release())) {
        return nullptr;
    }
    // Listed at once, so that Recycle can find it later. New and recycled fences both start as
    // never used, which Reached reports as reached.
    fencesInUse_.Append(fence);
    return fence;
}

void HwlChunkPool::Recycle() {
    for (HwlSubmitFence* fence = fencesInUse_.First(); fence;) {
        // Fetched first because Remove clears the fence's links.
        HwlSubmitFence* next = PoolList<HwlSubmitFence>::Next(fence);
        // Both are needed: the command list may still hold a fence without chunks, and free chunks
        // may still point to a released one. A fence with two chunks becomes free only at a
        // Recycle after both have been acquired again or released.
        if (fence->references == 0 && fence->released) {
            fencesInUse_.Remove(fence);
            fence->ResetToUnused();
            freeFences_.Append(fence);
        }
        fence = next;
    }
    free_.TakeAll(inUse_);
}

}  // namespace yub
