#pragma once

#include "driver/memory/tracked_object.h"
#include "driver/memory/va/va_manager.h"

namespace yub {

// GPU virtual addresses without memory behind them, for a resource whose tiles are mapped later.
class GpuSubRangeAllocation final : public TrackedMemoryObject {
public:
    using TrackedMemoryObject::TrackedMemoryObject;
    ~GpuSubRangeAllocation() override;

    HResult Initialize(const GpuCreateDesc& desc);

    uint64_t GetSize() const override { return range_.size; }
    uint64_t GetGpuAddress() const override { return range_.address; }
    ddi::AllocationHandle GetAllocationHandle() const override { return 0; }
    // Counts as listed already: there is no allocation to list.
    bool CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) override;
    HResult AllocateAtOffset(uint64_t offset, uint64_t size) override;

    // Puts a part of `backing` behind a part of the range.
    HResult MapPages(uint64_t offset, uint64_t size, ddi::AllocationHandle backing, uint64_t backingOffset);

private:
    VaRange range_;
    VaHeap* heap_ = nullptr;  // Null when the runtime has reserved the range.
};

}  // namespace yub
