#include "platform/ddi/unbuilt_entries.h"
#include "sim/runtime/callbacks.h"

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

    ddi::SetUnbuilt([] { return NOT_BUILT("simulated queue contexts"); }, core.createQueueContext,
                    core.destroyQueueContext);
    device.present = ToKernel<Callback::Present, &KernelDriver::Present>;
    device.presentList = ToKernel<Callback::PresentList, &KernelDriver::PresentList>;
    device.setDisplayMode = ToKernel<Callback::SetDisplayMode, &KernelDriver::SetDisplayMode>;
}

}  // namespace yub::sim
