// The entries of heaps and resources: making, opening and destroying them, mapping heaps, and what the runtime asks
// of their layouts.

#include "driver/device/entries/context_of.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/device/tiles/tiling_info.h"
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
    HwlDeviceContext* context = ContextOf(device);
    const HResult result = context ? DdiResource::Create(*context, heapDesc, desc, runtimeResource, newHeap, newResource)
                                   : kFail;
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

HResult YUB_DDI_CALL OpenHeapAndResource(ddi::DeviceHandle device, const ddi::OpenHeapArgs* args,
                                         ddi::HeapHandle heap, ddi::RuntimeResourceHandle, ddi::ResourceHandle resource) {
    if (heap) {
        StorageOf<DdiHeap>(heap) = nullptr;
    }
    if (resource) {
        StorageOf<DdiResource>(resource) = nullptr;
    }
    HwlDeviceContext* context = ContextOf(device);
    uint32_t gpu = 0;
    if (!context || !args || !context->GpuOfNodeMask(args->nodeMask, gpu)) {
        return kInvalidArg;
    }
    UniquePtr<DdiHeap> opened;
    YUB_RETURN_IF_FAILED(DdiHeap::Open(*context, args->handle, args->data, gpu, opened));
    if (resource) {
        return NOT_BUILT("rebuilding the layout of an opened resource from its open data");
    }
    if (heap) {
        StorageOf<DdiHeap>(heap) = opened.release();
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

void YUB_DDI_CALL GetMipPacking(ddi::DeviceHandle, ddi::ResourceHandle handle, uint32_t* packedMips,
                                uint32_t* tiles) {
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
    HwlDeviceContext* context = ContextOf(device);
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
    ddi::SetUnbuilt([] { return NOT_BUILT("residency"); }, table.makeResident, table.evict, table.offerResources,
                    table.reclaimResources);
}

}  // namespace yub
