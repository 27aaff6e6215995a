#pragma once

#include "driver/memory/tracked_object.h"
#include "driver/memory/va_space.h"

namespace yub {

// A piece of a larger allocation that serves as a memory object of its own. The views of one allocation share its
// CPU mapping, which lasts while any of them is mapped.
class GpuSubAllocationView final : public TrackedMemoryObject {
public:
    using TrackedMemoryObject::TrackedMemoryObject;
    ~GpuSubAllocationView() override;

    // The view takes `desc.size` bytes at `offset` of the mapping's allocation; E_INVALIDARG when they do not fit.
    HResult Initialize(const GpuCreateDesc& desc, SharedMapping& parent, uint64_t offset);

    uint64_t GetSize() const override { return size_; }
    uint64_t GetGpuAddress() const override { return Parent().GetGpuAddress() + offset_; }
    uint64_t GetAllocationGpuAddress() const override { return Parent().GetAllocationGpuAddress(); }
    ddi::AllocationHandle GetAllocationHandle() const override { return Parent().GetAllocationHandle(); }
    // Lists the parent allocation, once for each submission, and counts the submission as the view's own.
    bool CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) override;
    // Null when asked to discard, and without the device's address space.
    std::byte* Map(MapFlags flags) override;
    void Unmap() override;

    const SegmentList& Segments() const { return segments_; }
    uint64_t Offset() const { return offset_; }

private:
    GpuMemoryObject& Parent() const { return *parent_->memory; }

    SharedMapping* parent_ = nullptr;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    SegmentList segments_;
    VaSpace* mappedThrough_ = nullptr;  // While mapped.
};

// A view of `desc.size` bytes at `offset` of the mapping's allocation, or null.
GpuMemoryPtr CreateSubAllocationView(GpuMemoryManager& manager, const GpuCreateDesc& desc, SharedMapping& parent,
                                     uint64_t offset);

}  // namespace yub
