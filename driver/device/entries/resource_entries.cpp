#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {
namespace {

template <typename... Args>
ddi::HeapAndResourceSizes YUB_DDI_CALL SizesOfTwoPointers(Args...) {
    return Join64(sizeof(void*), sizeof(void*));
}

}  // namespace

void FillResourceEntries(ddi::DeviceTable& table) {
    table.calcHeapAndResourceSizes = SizesOfTwoPointers;
    table.calcOpenedHeapAndResourceSizes = SizesOfTwoPointers;
    ddi::SetUnbuilt([] { return NOT_BUILT("heaps and resources"); }, table.createHeapAndResource,
                    table.openHeapAndResource, table.destroyHeapAndResource, table.mapHeap, table.unmapHeap,
                    table.getMipPacking, table.getResourceAddress, table.getAllocationInfo, table.getSubresourceLayout,
                    table.getExistingAllocationInfo);
    ddi::SetUnbuilt([] { return NOT_BUILT("residency"); }, table.makeResident, table.evict, table.offerResources,
                    table.reclaimResources);
}

}  // namespace yub
