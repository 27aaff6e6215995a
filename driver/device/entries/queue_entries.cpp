#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"

namespace yub {

void FillQueueEntries(ddi::DeviceTable& table) {
    table.calcQueueSize = SizeOfPointer;
    table.calcFenceSize = SizeOfPointer;
    ddi::SetUnbuilt([] { return NOT_BUILT("queues and fences"); }, table.createQueue, table.destroyQueue,
                    table.createFence, table.destroyFence);
}

void FillQueueTable(ddi::QueueTable& table) {
    table.reserved1 = ddi::Return<kOk>;
    table.reserved2 = ddi::Return<kOk>;
    table.signalFence = ddi::NoOp;
    table.waitForFence = ddi::NoOp;
    ddi::SetUnbuilt([] { return NOT_BUILT("executing command lists"); }, table.executeCommandLists);
    ddi::SetUnbuilt([] { return NOT_BUILT("tile mappings"); }, table.updateTileMappings, table.copyTileMappings);
}

}  // namespace yub
