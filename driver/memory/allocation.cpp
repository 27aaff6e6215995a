/*
 * Creates or opens an allocation of the kernel-mode driver, gives it GPU addresses, maps it for
 * the CPU and finally returns it. Initialize and Open both record the handle before
 * MakeAddressable can fail, so the destructor can undo a half-finished start. Map, MakeSafeForCpu
 * and DropMapping share the CPU pointer and the flag that lets a mapping outlive Unmap. Release
 * chooses between the cache and a deferred release; actual deallocation happens in the destructor.
 */
#include "driver/memory/allocation.h"

#include <bit>
#include <cstring>

#include "driver/core/log/debug_log.h"
#include "driver/memory/allocation_info.h"
#include "driver/memory/va_space.h"
#include "support/align.h"

namespace yub {

using Callbacks = ddi::DeviceCallbacks;

bool GpuAllocation::IsCacheable(const GpuCreateDesc& desc) {
    using enum MemoryOption;
    return !desc.options.HasAny({Primary, Shared, RuntimeVisible, NeverCached}) && !desc.userMemory &&
           !desc.runtimeResource && (!desc.resource || desc.resource->MemoryTraits().isCacheable);
}

// Initialize and MatchesDescriptor both build the shape here, so a request compares equal under
// the same normalization. A GPU mask of 0 becomes 1, which selects GPU 0 and matches a request
// that names mask 1.
GpuAllocation::Shape GpuAllocation::ShapeOf(const GpuCreateDesc& desc) {
    return {desc.size,
            desc.alignment,
            desc.options,
            desc.usage,
            desc.purpose,
            desc.segments,
            desc.resource ? desc.resource->MemoryTraits() : MemoryResource::Traits{},
            std::max(desc.creationGpuMask, 1u)};
}

// The pool is compared by pointer beside the shape, so an allocation made for one pool does not
// match a request for another.
bool GpuAllocation::MatchesDescriptor(const GpuCreateDesc& desc) const {
    return shape_ == ShapeOf(desc) && pool_ == desc.pool;
}

HResult GpuAllocation::Initialize(const GpuCreateDesc& desc) {
    shape_ = ShapeOf(desc);
    // The lowest set bit picks the GPU that allocates: a mask of 0b110 gives 1.
    gpu_ = std::countr_zero(shape_.gpuMask);
    HeapVector<std::byte> buffer;
    if (!buffer.Resize(GetAllocationInfoSize(manager_.Environment(), desc))) {
        return kOutOfMemory;
    }
    if (gpu_ >= ddi::kMaxGpus || !BuildAllocationInfo(manager_.Environment(), desc, buffer)) {
        return kFail;
    }
    // The finished header is copied back out because it holds the values the kernel is told, such
    // as a byte count that may have been rounded up from desc.size.
    ddi::AllocationInfo info;
    std::memcpy(&info, buffer.data(), sizeof info);
    ddi::AllocationRequest request{
        .systemMemory = desc.userMemory,
        .privateData = buffer.data(),
        .privateDataSize = info.size,
        .priority = EncodeNibbleClassWord(ToUnderlying(info.header.kKind.Get(info.header.attributes)))};
    ddi::AllocateArgs args{.privateData = desc.resourceData.data(),
                           .privateDataSize = static_cast<uint32_t>(desc.resourceData.size()),
                           .resource = desc.runtimeResource,
                           .allocationCount = 1,
                           .allocations = &request};
    if (Failed(manager_.Allocate(gpu_, args))) {
        return kOutOfMemory;
    }
    // From here on the destructor has something to give back. Failures above leave the handle at
    // zero, and the destructor then does nothing.
    handle_ = request.allocation;
    size_ = info.header.bytes.Value();
    placement_ = info.header.placement;
    runtimeResource_ = desc.runtimeResource;
    resource_ = desc.resource;
    pool_ = desc.pool;
    isUserMemory_ = desc.userMemory != nullptr;
    cpuAddress_ = static_cast<std::byte*>(desc.userMemory);
    slotValues_.fill(~0u);
    LogLifetime(true);

    YUB_RETURN_IF_FAILED(MakeAddressable(true));
    // The address is also kept in interopAddress_, so the local copy can be dropped; a failure
    // here does not fail the initialization.
    if (uint64_t address; desc.options.Has(MemoryOption::AssignInteropAddress)) {
        AssignGpuVirtualAddress(address);
    }
    // Set last, so an allocation whose initialization failed is never offered to the cache.
    isCacheable_ = IsCacheable(desc);
    return kOk;
}

// The shape keeps its defaults, since the creator's descriptor is not known here. That is why
// MakeAddressable takes the GPU from gpu_, and isCacheable_ stays false so that Release does not
// cache it.
HResult GpuAllocation::Open(const GpuOpenDesc& desc) {
    if (desc.gpuIndex >= ddi::kMaxGpus) {
        return kInvalidArg;
    }
    isOpened_ = true;
    gpu_ = desc.gpuIndex;
    handle_ = desc.allocation;
    size_ = desc.size;
    runtimeResource_ = desc.runtimeResource;
    slotValues_.fill(~0u);
    LogLifetime(true);
    return desc.needsAddress ? MakeAddressable(!desc.isApplicationManaged) : kOk;
}

HResult GpuAllocation::MakeAddressable(bool makeResident) {
    if (manager_.Environment().caps.supportsVirtualAddresses != 1) {
        return kOk;
    }
    // An opened allocation has no mask in its shape, so one is made from its GPU: index 2 gives
    // mask 4.
    const uint32_t gpuMask = isOpened_ ? 1u << gpu_ : shape_.gpuMask;
    YUB_RETURN_IF_FAILED(manager_.AssignGpuVa(handle_, size_, shape_.alignment, gpuMask, gpuAddress_, reserved_));
    return makeResident
               ? manager_.MakeResident(gpu_, handle_, !shape_.usage.Has(MemoryUsage::ApplicationManaged), pagingFence_)
               : kOk;
}

// The kernel-mode driver keeps the memory, and its addresses, until the submitted work that uses it has finished.
GpuAllocation::~GpuAllocation() {
    if (!handle_) {
        return;
    }
    DropMapping();
    // Only submitted work keeps the memory alive, so commands still being recorded that use it
    // must be submitted before the deallocation.
    FlushIfRecording(true);
    if (interopAddress_ && manager_.InteropSpace()) {
        manager_.InteropSpace()->Free({interopAddress_, size_});
    }
    manager_.Deallocate(runtimeResource_ ? ddi::AllocationSet{runtimeResource_} : ddi::AllocationSet{{}, 1, &handle_});
    manager_.FreeGpuVa(reserved_);
    if (NeedsImmediateDeallocation()) {
        manager_.FlushAll();
    }
    LogLifetime(false);
}

// The caller's memory may go as soon as we return, so its allocation cannot wait in a batch; nor can memory that
// another process shares with a GPU-address mapping of its own, or an allocation large enough to be missed.
bool GpuAllocation::NeedsImmediateDeallocation() const {
    // The placement word is compared as one unsigned number, which holds when bit 31 is set
    // together with bit 30 or 29: 0xA0000000 passes and 0x80000000 does not.
    static constexpr uint32_t kSharedMappedPlacement = 0x9FFFFFFF;
    const bool isSharedMapped =
        manager_.Environment().caps.supportsVirtualAddresses == 1 && placement_ > kSharedMappedPlacement;
    return isSharedMapped || isUserMemory_ || size_ >= manager_.Settings().immediateDeallocationSize;
}

// Returns false when the cache or the deferred release has taken the allocation. An offered
// allocation skips the cache, because matching a descriptor does not look at the offered state.
bool GpuAllocation::Release() {
    resource_ = nullptr;
    if (isCacheable_ && !isOffered_ && manager_.CacheInsert(*this)) {
        return false;
    }
    // The runtime destroys its resource when we return, and the caller may free its memory.
    return !manager_.DeferRelease(*this, isOpened_ || isUserMemory_ || runtimeResource_);
}

// Tracked GPU work comes first, then the fence left by making the memory resident.
void GpuAllocation::Wait() {
    TrackedMemoryObject::Wait();
    manager_.WaitPagingFence(gpu_, pagingFence_);
}

// The first value seen for an id wins. If slot 3 last held another id, a call with id 7 and value
// 40 stores 40 and returns false; a later call with id 7 and value 55 returns true and changes
// value to 40. The slot is not checked and must be below kCmdBufSlotCount.
bool GpuAllocation::CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) {
    bool isKnown = std::exchange(submissions_[slot], id) == id;
    value = slotValues_[slot] = isKnown ? slotValues_[slot] : value;
    return isKnown;
}

std::byte* GpuAllocation::Map(MapFlags flags) {
    if (flags.Has(MapFlag::Discard)) {
        return nullptr;
    }
    bool noOverwrite = flags.Has(MapFlag::NoOverwrite);
    // A kept mapping is reused only under NoOverwrite. Any other map drops it, so that the path
    // below synchronizes again.
    if (staysMapped_ && !noOverwrite) {
        DropMapping();
    }
    if (cpuAddress_ && !isUserMemory_) {
        return cpuAddress_;
    }
    // Local memory may have to move before the CPU can reach it.
    bool mapsInPlace = noOverwrite && !shape_.segments.IsOnlyLocal();
    if (!mapsInPlace && !MakeSafeForCpu(flags)) {
        return nullptr;
    }
    // User memory needs no lock: its pointer was set by Initialize and is returned once the wait
    // is done. If the lock fails, cpuAddress_ is still null and so is the result.
    if (ddi::LockArgs args{handle_}; !isUserMemory_ && Succeeded(manager_.Call(&Callbacks::lock, args))) {
        cpuAddress_ = static_cast<std::byte*>(args.data);
        staysMapped_ = (mapsInPlace || pool_) && !flags.HasAny({MapFlag::Transient, MapFlag::NeverKeep});
    }
    return cpuAddress_;
}

// FlushOnly is tested first and so wins over DoNotWait. DoNotWait fails when FlushIfRecording
// returns true, unless EvenIfRecording skips that call altogether. With none of these flags the
// caller blocks in Wait.
bool GpuAllocation::MakeSafeForCpu(MapFlags flags) {
    if (flags.Has(MapFlag::FlushOnly)) {
        FlushIfRecording(true);
    } else if (flags.Has(MapFlag::DoNotWait)) {
        return flags.Has(MapFlag::EvenIfRecording) || !FlushIfRecording(false);
    } else if (!flags.Has(MapFlag::Unsynchronized)) {
        Wait();
    }
    return true;
}

void GpuAllocation::Unmap() {
    if (!staysMapped_) {
        DropMapping();
    }
}

void GpuAllocation::DropMapping() {
    staysMapped_ = false;
    // Harmless when nothing is mapped. The pointer to user memory is left in place, since no lock
    // was taken for it and later maps still need it.
    if (cpuAddress_ && !isUserMemory_) {
        const ddi::UnlockArgs args{handle_};
        manager_.Call(&Callbacks::unlock, args);
        cpuAddress_ = nullptr;
    }
}

bool GpuAllocation::ReadBack(std::span<uint32_t> words, uint32_t firstWord) const {
    // Reads only through an existing mapping and does not wait. With 64 bytes there are 16 words,
    // so 4 words from word 12 fit and 4 from word 13 do not. The sum is widened to 64 bits so that
    // a large firstWord cannot wrap.
    if (!cpuAddress_ || uint64_t{firstWord} + words.size() > size_ / sizeof(uint32_t)) {
        return false;
    }
    std::memcpy(words.data(), cpuAddress_ + firstWord * sizeof(uint32_t), words.size_bytes());
    return true;
}

void GpuAllocation::SetPriority(uint32_t priority) {
    const ddi::SetPriorityArgs args{{{}, 1, &handle_}, &priority};
    manager_.Call(&Callbacks::setPriority, args);
}

// True only on the change of state, so Offer calls the kernel once however often it is repeated
// before a reclaim.
bool GpuAllocation::MarkOffered(uint32_t) {
    return !std::exchange(isOffered_, true);
}

bool GpuAllocation::MarkReclaimed() {
    return std::exchange(isOffered_, false);
}

void GpuAllocation::Offer(uint32_t priority) {
    if (const ddi::OfferArgs args{nullptr, &handle_, 1, priority}; MarkOffered(priority)) {
        manager_.Call(&Callbacks::offer, args);
    }
}

// True means the contents were discarded and must be written again. An allocation that was not
// offered returns false without a kernel call.
bool GpuAllocation::Reclaim() {
    uint32_t discarded = 0;
    ddi::ReclaimArgs args{nullptr, &handle_, &discarded, 1};
    if (MarkReclaimed() && manager_.Call(&Callbacks::reclaim, args) == kPending) {
        manager_.WaitPagingFence(gpu_, args.pagingFenceValue);
    }
    return discarded != 0;
}

HResult GpuAllocation::AssignGpuVirtualAddress(uint64_t& address) {
    VaSpace* space = manager_.InteropSpace();
    // Most descriptors leave the alignment to the allocator, which wants one.
    const uint32_t alignment = std::max(shape_.alignment, ddi::kPageSize);
    // An address is assigned once, and later calls return the same one. It is kept only when the
    // report succeeds; otherwise the range goes back to the space, and the zero that remains is
    // reported as failure.
    if (VaRange range; !interopAddress_ && space && Succeeded(space->Allocate(size_, alignment, range))) {
        if (Succeeded(
                space->ReportAssignment({handle_, {Low32(range.address), High32(range.address)}, 0, Low32(size_)}))) {
            interopAddress_ = range.address;
        } else {
            space->Free(range);
        }
    }
    address = interopAddress_;
    return address ? kOk : kFail;
}

// A chunk of a pool is logged once, when it is made: not again while its space is handed out.
void GpuAllocation::LogLifetime(bool isCreation) const {
    if (isCreation && pool_ && pool_->manager) {
        // A query without an answer, or a count of zero, falls through and is logged. Destruction
        // skips this test and is logged each time.
        if (std::optional<uint32_t> live = pool_->manager->QueryChunkAllocations(pool_, handle_); live && *live > 0) {
            return;
        }
    }
    DbgLogObject({manager_.Environment().logOwner,
                  isCreation,
                  {reinterpret_cast<uintptr_t>(this), size_, gpuAddress_},
                  {handle_, shape_.options.Bits()}});
}

}  // namespace yub
