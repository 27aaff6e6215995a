#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"

namespace yub {

void FillQueryEntries(ddi::DeviceTable& table) {
    table.calcQueryHeapSize = SizeOfPointer;
    ddi::SetUnbuilt([] { return NOT_BUILT("query heaps"); }, table.createQueryHeap, table.destroyQueryHeap);
}

}  // namespace yub
