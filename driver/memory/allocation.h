/*
 * Declares the tracked memory object that stands for one kernel allocation, with its creation
 * parameters, addresses, CPU mapping and offer state. One of Initialize or Open must succeed
 * before the rest is used, and Release decides whether the object goes to the cache or is given
 * up. The private Shape is what a cached allocation is matched by.
 */
#pragma once

#include "driver/memory/tracked_object.h"

namespace yub {

// One allocation of the kernel-mode driver.
class GpuAllocation : public TrackedMemoryObject {
public:
    using TrackedMemoryObject::TrackedMemoryObject;
    ~GpuAllocation() override;

    static bool IsCacheable(const GpuCreateDesc& desc);

    HResult Initialize(const GpuCreateDesc& desc);
    HResult Open(const GpuOpenDesc& desc);

    bool MatchesDescriptor(const GpuCreateDesc& desc) const;
    // Overrides what Initialize decided, so it has to be called after it.
    void ForbidCaching() { isCacheable_ = false; }

    bool Release() override;
    uint64_t GetSize() const override { return size_; }
    uint64_t GetGpuAddress() const override { return gpuAddress_; }
    ddi::AllocationHandle GetAllocationHandle() const override { return handle_; }
    void Wait() override;
    bool IsKeptWhenWritten() const override {
        return shape_.options.HasAny({MemoryOption::Primary, MemoryOption::PlanarPrimary, MemoryOption::Displayable});
    }
    bool CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) override;

    std::byte* Map(MapFlags flags) override;
    void Unmap() override;
    bool ReadBack(std::span<uint32_t> words, uint32_t firstWord) const override;

    void SetPriority(uint32_t priority) override;
    bool MarkOffered(uint32_t priority) override;
    bool MarkReclaimed() override;
    void Offer(uint32_t priority) override;
    bool Reclaim() override;

    HResult AssignGpuVirtualAddress(uint64_t& address) override;
    void SetOwner(ddi::RuntimeResourceHandle owner) override { runtimeResource_ = owner; }
    ddi::RuntimeResourceHandle Owner() const override { return runtimeResource_; }
    // Stores the value without interpreting it; which must be 0 or 1.
    void UpdatePlacement(uint32_t which, uint64_t value) override {
        YUB_ASSERT(which < 2);
        placements_[which] = value;
    }
    uint64_t Placement(uint32_t which) const override {
        YUB_ASSERT(which < 2);
        return placements_[which];
    }
    GpuAllocation* AsAllocation() override { return this; }

private:
    // What decides whether a released allocation can serve another request.
    struct Shape {
        uint64_t size = 0;
        uint32_t alignment = 0;
        FlagSet<MemoryOption> options;
        FlagSet<MemoryUsage> usage;
        MemoryPurpose purpose{};
        SegmentList segments;
        MemoryResource::Traits traits;
        uint32_t gpuMask = 0;

        // Compares member by member, so a field added here automatically takes part in cache
        // matching.
        bool operator==(const Shape&) const = default;
    };
    static Shape ShapeOf(const GpuCreateDesc& desc);

    HResult MakeAddressable(bool makeResident);
    bool MakeSafeForCpu(MapFlags flags);
    void DropMapping();
    bool NeedsImmediateDeallocation() const;
    void LogLifetime(bool isCreation) const;

    // Keeps its defaults, with a GPU mask of zero, for an opened allocation.
    Shape shape_;
    // For a created allocation this is the size from the header sent to the kernel, which can
    // differ from the requested size in shape_.
    uint64_t size_ = 0;
    // Zero where the adapter does not support virtual addresses.
    uint64_t gpuAddress_ = 0;
    // Zero until an address has been both reserved and reported.
    uint64_t interopAddress_ = 0;
    // The addresses reserved to place the allocation at its alignment, where the kernel's own were not aligned.
    VaRange reserved_;
    // Wait needs this value to know when the memory has become resident.
    uint64_t pagingFence_ = 0;
    uint32_t gpu_ = 0;
    // The segment and placement word of the allocation's information.
    uint32_t placement_ = 0;
    // Zero means that the kernel has given nothing, and the destructor then returns at once.
    ddi::AllocationHandle handle_ = 0;
    ddi::RuntimeResourceHandle runtimeResource_;
    const MemoryResource* resource_ = nullptr;
    VaPool* pool_ = nullptr;
    // The locked pointer, or for user memory the caller's own pointer, which is never unlocked.
    std::byte* cpuAddress_ = nullptr;
    std::array<uint32_t, kCmdBufSlotCount> slotValues_{};
    std::array<uint64_t, 2> placements_{};
    bool isUserMemory_ = false;
    bool isOpened_ = false;
    bool isCacheable_ = false;
    // Unmap leaves the mapping in place while this is set.
    bool staysMapped_ = false;
    bool isOffered_ = false;
};

}  // namespace yub
