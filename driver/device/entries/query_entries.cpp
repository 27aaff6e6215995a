#include "driver/device/entries/context_of.h"
#include "driver/device/entries/entries.h"
#include "driver/pipeline/objects/query_heap.h"
#include "platform/ddi/records/objects.h"

namespace yub {
namespace {

HResult YUB_DDI_CALL CreateQueryHeap(ddi::DeviceHandle device, const ddi::QueryHeapDesc* desc,
                                     ddi::QueryHeapHandle handle) {
    QueryHeap*& storage = StorageOf<QueryHeap>(handle);
    storage = nullptr;
    HwlContextServices* context = ContextOf(device);
    if (!context) {
        return kFail;
    }
    UniquePtr<QueryHeap> heap;
    if (Succeeded(
            QueryHeap::Create(*context, static_cast<QueryHeapType>(desc->type), desc->count, desc->nodeMask, heap))) {
        storage = heap.release();
    }
    return storage ? kOk : kFail;
}

void YUB_DDI_CALL DestroyQueryHeap(ddi::DeviceHandle, ddi::QueryHeapHandle handle) {
    Delete(ObjectOf<QueryHeap>(handle));
}

}  // namespace

void FillQueryEntries(ddi::DeviceTable& table) {
    table.calcQueryHeapSize = SizeOfPointer;
    table.createQueryHeap = CreateQueryHeap;
    table.destroyQueryHeap = DestroyQueryHeap;
}

}  // namespace yub
