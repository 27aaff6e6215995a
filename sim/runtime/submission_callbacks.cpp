#include "platform/ddi/unbuilt_entries.h"
#include "sim/runtime/callbacks.h"

namespace yub::sim {

void FillSubmissionCallbacks(CallbackTables& tables) {
    ddi::DeviceCallbacks& device = tables.device;
    ddi::CoreCallbacks& core = tables.core;
    ddi::SetUnbuilt([] { return NOT_BUILT("simulated contexts"); }, device.createContext, device.createVirtualContext,
                    device.destroyContext, device.render, device.submitCommand, core.createQueueContext,
                    core.destroyQueueContext);
    ddi::SetUnbuilt([] { return NOT_BUILT("simulated synchronisation objects"); }, device.createSemaphore,
                    device.createMonitoredFence, device.destroySyncObject, device.waitForSemaphores,
                    device.signalSemaphores, device.waitFromCpu, device.waitFromGpu, device.signalFromGpu);
    ddi::SetUnbuilt([] { return NOT_BUILT("simulated presentation"); }, device.present, device.presentList,
                    device.setDisplayMode);
}

}  // namespace yub::sim
