/*
 * Fills the context, submission, synchronisation and presentation entries of the device and core
 * tables. Most are ToKernel instances that start from a device handle. The two queue-context
 * entries are written out because they start from a queue handle, reach the adapter through the
 * queue's device, and keep the queue's count of live contexts in step with the kernel driver.
 */
#include "sim/runtime/callbacks.h"
#include "sim/runtime/queue.h"

namespace yub::sim {

void FillSubmissionCallbacks(CallbackTables& tables) {
    ddi::DeviceCallbacks& device = tables.device;
    ddi::CoreCallbacks& core = tables.core;
    device.createContext = ToKernel<Callback::CreateContext, &KernelDriver::CreateContext>;
    device.createVirtualContext = ToKernel<Callback::CreateVirtualContext, &KernelDriver::CreateVirtualContext>;
    device.destroyContext = ToKernel<Callback::DestroyContext, &KernelDriver::DestroyContext>;
    device.render = ToKernel<Callback::Render, &KernelDriver::Render>;
    device.submitCommand = ToKernel<Callback::SubmitCommand, &KernelDriver::SubmitCommand>;

    device.createSemaphore = ToKernel<Callback::CreateSemaphore, &KernelDriver::CreateSemaphore>;
    device.createMonitoredFence = ToKernel<Callback::CreateMonitoredFence, &KernelDriver::CreateMonitoredFence>;
    device.destroySyncObject = ToKernel<Callback::DestroySyncObject, &KernelDriver::DestroySyncObject>;
    device.waitForSemaphores = ToKernel<Callback::WaitForSemaphores, &KernelDriver::WaitForSemaphores>;
    device.signalSemaphores = ToKernel<Callback::SignalSemaphores, &KernelDriver::SignalSemaphores>;
    device.waitFromCpu = ToKernel<Callback::WaitFromCpu, &KernelDriver::WaitFromCpu>;
    device.waitFromGpu = ToKernel<Callback::WaitFromGpu, &KernelDriver::WaitFromGpu>;
    device.signalFromGpu = ToKernel<Callback::SignalFromGpu, &KernelDriver::SignalFromGpu>;

    core.createQueueContext = [](ddi::RuntimeQueueHandle handle, ddi::CreateVirtualContextArgs* args) {
        // Both pointers are dereferenced below. The result is spelled as HResult because every
        // return in the lambda must deduce the same type.
        if (!handle || !args) {
            return HResult{kInvalidArg};
        }
        RuntimeQueue& queue = RuntimeQueue::From(handle);
        RuntimeAdapter& adapter = queue.Device().Adapter();
        // Shares its Callback value with the device table's createVirtualContext, so a fault order
        // counts calls through both. A refused call returns before the kernel driver and the count
        // are touched.
        if (adapter.Faults().Refuses(Callback::CreateVirtualContext)) {
            return CallbackFaults::kRefused;
        }
        const HResult result = adapter.Kernel().CreateVirtualContext(*args);
        if (!Failed(result)) {
            queue.NoteContext(1);
        }
        return result;
    };
    core.destroyQueueContext = [](ddi::RuntimeQueueHandle handle, const ddi::DestroyContextArgs* args) {
        if (!handle || !args) {
            return HResult{kInvalidArg};
        }
        RuntimeQueue& queue = RuntimeQueue::From(handle);
        const HResult result = queue.Device().Adapter().Kernel().DestroyContext(*args);
        // The count drops only once the kernel driver has destroyed the context. Two creations, a
        // failed destruction and a successful one leave LiveContexts() at 1.
        if (!Failed(result)) {
            queue.NoteContext(-1);
        }
        return result;
    };
    device.present = ToKernel<Callback::Present, &KernelDriver::Present>;
    device.presentList = ToKernel<Callback::PresentList, &KernelDriver::PresentList>;
    device.setDisplayMode = ToKernel<Callback::SetDisplayMode, &KernelDriver::SetDisplayMode>;
}

}  // namespace yub::sim
