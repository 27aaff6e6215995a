#include "platform/ddi/unbuilt_entries.h"
#include "sim/runtime/callbacks.h"

namespace yub::sim {

void FillMemoryCallbacks(CallbackTables& tables) {
    ddi::DeviceCallbacks& device = tables.device;
    ddi::CoreCallbacks& core = tables.core;
    ddi::SetUnbuilt([] { return NOT_BUILT("simulated allocations"); }, device.allocate, device.deallocate, device.lock,
                    device.unlock);
    ddi::SetUnbuilt([] { return NOT_BUILT("simulated residency"); }, device.setPriority, device.queryResidency,
                    device.offer, device.reclaim, device.makeResident, device.createPagingQueue,
                    device.destroyPagingQueue, core.makeResident, core.evict, core.reclaim, core.offer);
    ddi::SetUnbuilt([] { return NOT_BUILT("simulated GPU addresses"); }, device.reserveGpuAddress, device.mapGpuAddress,
                    device.freeGpuAddress, device.updateGpuAddresses);
}

}  // namespace yub::sim
