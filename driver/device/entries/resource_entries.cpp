// The entries of heaps and resources: making, opening and destroying them, mapping heaps, and what the runtime asks
// of their layouts.

#include <algorithm>

#include "driver/device/entries/context_of.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/device/tiles/tiling_info.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/objects/residency.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {
namespace {

template <typename... Args>
ddi::HeapAndResourceSizes YUB_DDI_CALL SizesOfTwoPointers(Args...) {
    return Join64(sizeof(void*), sizeof(void*));
}

HResult YUB_DDI_CALL CreateHeapAndResource(ddi::DeviceHandle device, const ddi::HeapDesc* heapDesc,
                                           ddi::HeapHandle heap, ddi::RuntimeResourceHandle runtimeResource,
                                           const ddi::ResourceDesc* desc, ddi::ResourceHandle resource) {
    DdiHeap* newHeap = nullptr;
    DdiResource* newResource = nullptr;
    HwlContextServices* context = ContextOf(device);
    const HResult result =
        context ? DdiResource::Create(*context, heapDesc, desc, runtimeResource, newHeap, newResource) : kFail;
    if (heap) {
        StorageOf<DdiHeap>(heap) = newHeap;
    } else if (newResource && newHeap) {
        // Without storage for it, the heap goes with its resource.
        newResource->TakeHeap(newHeap);
    } else {
        Delete(newHeap);
    }
    if (resource) {
        StorageOf<DdiResource>(resource) = newResource;
    } else {
        Delete(newResource);
    }
    return result;
}

HResult YUB_DDI_CALL OpenHeapAndResource(ddi::DeviceHandle device, const ddi::OpenHeapArgs* args, ddi::HeapHandle heap,
                                         ddi::RuntimeResourceHandle, ddi::ResourceHandle resource) {
    if (heap) {
        StorageOf<DdiHeap>(heap) = nullptr;
    }
    if (resource) {
        StorageOf<DdiResource>(resource) = nullptr;
    }
    HwlContextServices* context = ContextOf(device);
    uint32_t gpu = 0;
    if (!context || !args || !context->GpuOfNodeMask(args->nodeMask, gpu)) {
        return kInvalidArg;
    }
    if (!args->data) {
        return kInvalidArg;
    }
    const std::span data(static_cast<const std::byte*>(args->data), args->dataSize);
    UniquePtr<DdiHeap> opened;
    YUB_RETURN_IF_FAILED(DdiHeap::Open(*context, args->handle, data, gpu, opened));
    UniquePtr<DdiResource> openedResource;
    if (resource) {
        YUB_RETURN_IF_FAILED(DdiResource::Open(*context, *opened, data, gpu, openedResource));
    }
    if (heap) {
        StorageOf<DdiHeap>(heap) = opened.release();
    } else if (openedResource) {
        // Without storage for it, the heap goes with its resource.
        openedResource->TakeHeap(opened.release());
    }
    if (resource) {
        StorageOf<DdiResource>(resource) = openedResource.release();
    }
    return kOk;
}

void YUB_DDI_CALL DestroyHeapAndResource(ddi::DeviceHandle, ddi::HeapHandle heap, ddi::ResourceHandle resource) {
    Delete(ObjectOf<DdiResource>(resource));
    Delete(ObjectOf<DdiHeap>(heap));
}

HResult YUB_DDI_CALL MapHeap(ddi::DeviceHandle, ddi::HeapHandle handle, void** data) {
    DdiHeap* heap = ObjectOf<DdiHeap>(handle);
    void* pointer = heap && heap->Memory() ? heap->Memory()->Map() : nullptr;
    *data = pointer;
    return pointer ? kOk : kFail;
}

void YUB_DDI_CALL UnmapHeap(ddi::DeviceHandle, ddi::HeapHandle handle) {
    DdiHeap* heap = ObjectOf<DdiHeap>(handle);
    if (heap && heap->Memory()) {
        heap->Memory()->Unmap();
    }
}

void YUB_DDI_CALL GetMipPacking(ddi::DeviceHandle, ddi::ResourceHandle handle, uint32_t* packedMips, uint32_t* tiles) {
    const DdiResource* resource = ObjectOf<DdiResource>(handle);
    const TilingInfo* tiling = resource ? resource->Tiling() : nullptr;
    if (!tiling) {
        return;
    }
    *packedMips = tiling->UnpackedMips() < tiling->MipCount() ? tiling->MipCount() - tiling->UnpackedMips() : 0;
    *tiles = tiling->PackedTiles();
}

ddi::GpuAddress YUB_DDI_CALL GetResourceAddress(ddi::DeviceHandle, ddi::ResourceHandle handle) {
    const DdiResource* resource = ObjectOf<DdiResource>(handle);
    return resource ? resource->GpuAddress() : 0;
}

void YUB_DDI_CALL GetAllocationInfo(ddi::DeviceHandle device, const ddi::ResourceDesc* desc,
                                    ddi::ResourceAllocationInfo* info) {
    HwlContextServices* context = ContextOf(device);
    const HwlStatus status = context ? DdiResource::GetAllocationInfo(*context, *desc, *info) : HwlStatus::Failed;
    if (status != HwlStatus::Ok) {
        info->size = ~uint64_t{0};
    }
}

void YUB_DDI_CALL GetSubresourceLayout(ddi::DeviceHandle, ddi::ResourceHandle handle, uint32_t subresource,
                                       ddi::SubresourceLayout* layout) {
    const DdiResource* resource = ObjectOf<DdiResource>(handle);
    if (!resource) {
        *layout = {};
        return;
    }
    const uint32_t mips = resource->MipCount();
    const uint32_t perPlane = mips * resource->ArraySize();
    resource->GetSubresourceLayout((subresource % perPlane) / mips, subresource % mips, subresource / perPlane,
                                   *layout);
}

void YUB_DDI_CALL GetExistingAllocationInfo(ddi::DeviceHandle, ddi::ResourceHandle handle,
                                            ddi::ResourceAllocationInfo* info, ddi::AllocationHandle* allocation) {
    const DdiResource* resource = ObjectOf<DdiResource>(handle);
    if (!resource) {
        return;
    }
    *info = resource->AllocationInfo();
    *allocation = resource->Memory() ? resource->Memory()->Handle() : 0;
}

const HwlDeviceSettings* SettingsOf(ddi::DeviceHandle device) {
    const HwlContextServices* context = ContextOf(device);
    return context ? &context->Settings() : nullptr;
}

// Gathers the allocations of the objects and hands them to a callback of the runtime's, a batch at a time.
template <typename Send>
HResult InBatches(const ddi::ResidencyArgs& args, Send send) {
    ResidencyList list;
    if (!list.Gather(args)) {
        return kOutOfMemory;
    }
    HResult result = kOk;
    for (size_t first = 0; first < list.allocations.size(); first += ResidencyList::kBatch) {
        const uint32_t count =
            static_cast<uint32_t>(std::min<size_t>(ResidencyList::kBatch, list.allocations.size() - first));
        result = send(list.allocations.data() + first, count);
        if (Failed(result)) {
            break;
        }
    }
    return result;
}

HResult YUB_DDI_CALL MakeResident(ddi::DeviceHandle device, ddi::ResidencyArgs* args) {
    const HwlDeviceSettings* settings = SettingsOf(device);
    if (!settings || !settings->explicitResidency) {
        return kOk;
    }
    ResidencyList list;
    if (!list.Gather(*args)) {
        return kOutOfMemory;
    }
    return ContextOf(device)->MakeResident(list, *args);
}

HResult YUB_DDI_CALL Evict(ddi::DeviceHandle device, ddi::ResidencyArgs* args) {
    const HwlDeviceSettings* settings = SettingsOf(device);
    if (!settings || !settings->explicitResidency) {
        return kOk;
    }
    const DdiDevice& owner = DdiDevice::From(device);
    return InBatches(*args, [&](const ddi::AllocationHandle* allocations, uint32_t count) {
        const ddi::EvictArgs evict = {.count = count, .allocations = allocations};
        return owner.CoreCallbacks()->evict(owner.RuntimeHandle(), &evict);
    });
}

HResult YUB_DDI_CALL OfferResources(ddi::DeviceHandle device, ddi::ResidencyArgs* args) {
    const DdiDevice& owner = DdiDevice::From(device);
    return InBatches(*args, [&](const ddi::AllocationHandle* allocations, uint32_t count) {
        const ddi::OfferArgs offer = {.allocations = allocations, .count = count};
        return owner.CoreCallbacks()->offer(owner.RuntimeHandle(), &offer);
    });
}

HResult YUB_DDI_CALL ReclaimResources(ddi::DeviceHandle device, ddi::ResidencyArgs* args) {
    const DdiDevice& owner = DdiDevice::From(device);
    return InBatches(*args, [&](const ddi::AllocationHandle* allocations, uint32_t count) {
        ddi::ReclaimArgs reclaim = {.allocations = allocations, .count = count};
        const HResult result = owner.CoreCallbacks()->reclaim(owner.RuntimeHandle(), {}, &reclaim);
        args->pagingFence = reclaim.pagingFenceValue;
        if (result == kPending && args->pending) {
            *args->pending = 1;
        }
        return result;
    });
}

}  // namespace

void FillResourceEntries(ddi::DeviceTable& table) {
    table.calcHeapAndResourceSizes = SizesOfTwoPointers;
    table.calcOpenedHeapAndResourceSizes = SizesOfTwoPointers;
    table.createHeapAndResource = CreateHeapAndResource;
    table.openHeapAndResource = OpenHeapAndResource;
    table.destroyHeapAndResource = DestroyHeapAndResource;
    table.mapHeap = MapHeap;
    table.unmapHeap = UnmapHeap;
    table.getMipPacking = GetMipPacking;
    table.getResourceAddress = GetResourceAddress;
    table.getAllocationInfo = GetAllocationInfo;
    table.getSubresourceLayout = GetSubresourceLayout;
    table.getExistingAllocationInfo = GetExistingAllocationInfo;
    table.makeResident = MakeResident;
    table.evict = Evict;
    table.offerResources = OfferResources;
    table.reclaimResources = ReclaimResources;
}

}  // namespace yub
