/*
 * Turns a descriptor into the kind of memory object that its options call for, and destroys
 * objects once they agree to go. The options are tested in a fixed order and the first match
 * decides, so later ones may go unread. Failure at any step of creation gives null.
 */
#include "driver/memory/memory_object.h"

#include "driver/memory/allocation.h"
#include "driver/memory/ring_buffer.h"
#include "driver/memory/sub_allocation_view.h"
#include "driver/memory/sub_range_allocation.h"

namespace yub {
namespace {

template <typename Object>
GpuMemoryPtr Create(GpuMemoryManager& manager, const GpuCreateDesc& desc) {
    // The unique pointer deletes an object whose Initialize fails; only an initialised one passes
    // to the caller.
    UniquePtr<Object> object = New<Object>(manager);
    return GpuMemoryPtr(object && Succeeded(object->Initialize(desc)) ? object.release() : nullptr);
}

GpuMemoryPtr CreateDedicated(GpuMemoryManager& manager, const GpuCreateDesc& desc) {
    // A cached allocation comes back without another Initialize; a miss falls through to a new
    // one.
    GpuMemoryPtr cached = GpuAllocation::IsCacheable(desc) ? manager.CacheLookup(desc) : nullptr;
    return cached ? std::move(cached) : Create<GpuAllocation>(manager, desc);
}

// A piece of a larger allocation, where the sub-allocator takes the descriptor and has room; else null.
GpuMemoryPtr CreatePlacedView(GpuMemoryManager& manager, const GpuCreateDesc& desc) {
    // Null outside GPU virtual-address mode, so every descriptor then moves on to the later rules.
    GpuVaSubAllocator* subAllocator = manager.SubAllocator();
    if (!subAllocator || desc.options.HasAny({MemoryOption::NoSubAllocation, MemoryOption::SpecialPlacement}) ||
        !subAllocator->Accepts(desc)) {
        return nullptr;
    }
    SharedMapping* parent = nullptr;
    uint64_t offset = 0;
    return subAllocator->Place(desc, parent, offset) && parent ? CreateSubAllocationView(manager, desc, *parent, offset)
                                                               : nullptr;
}

}  // namespace

GpuMemoryPtr CreateObjectByType(GpuMemoryManager& manager, const GpuCreateDesc& desc) {
    using enum MemoryOption;
    // Tested first: a descriptor with both ExternallyVisible and Ring gets a wrapped dedicated
    // allocation, and no ring.
    if (desc.options.HasAny({ExternallyVisible, ExternalOnly})) {
        GpuMemoryPtr wrapped = CreateDedicated(manager, desc);
        return GpuMemoryPtr(wrapped ? New<GpuObjectWrapper>(std::move(wrapped), desc.options).release() : nullptr);
    }
    if (desc.options.Has(AddressesOnly)) {
        return Create<GpuSubRangeAllocation>(manager, desc);
    }
    if (desc.options.Has(Ring)) {
        return Create<GpuRingBuffer>(manager, desc);
    }
    // A view that cannot be made leaves the descriptor to the rules behind it.
    if (GpuMemoryPtr view = CreatePlacedView(manager, desc)) {
        return view;
    }
    // NoDedicatedAllocation counts only here, so together with NoSubAllocation it yields null.
    return desc.options.Has(NoDedicatedAllocation) ? nullptr : CreateDedicated(manager, desc);
}

GpuMemoryPtr OpenAllocation(GpuMemoryManager& manager, const GpuOpenDesc& desc) {
    auto allocation = New<GpuAllocation>(manager);
    return GpuMemoryPtr(allocation && Succeeded(allocation->Open(desc)) ? allocation.release() : nullptr);
}

bool ReleaseObject(GpuMemoryObject* object) {
    // False for a non-null object means that Release has not given it up for deletion, so it must
    // not be deleted here. After true, the pointer is dead.
    if (!object || !object->Release()) {
        return false;
    }
    Delete(object);
    return true;
}

}  // namespace yub
