/*
 * Fills the memory, residency and GPU address entries of the device and core tables, mostly with
 * ToKernel instances. Such an entry finds the adapter behind the handle, asks its faults whether
 * to refuse the call, and otherwise runs the kernel driver's operation. Where both tables offer an
 * operation, they name the same Callback value, so one fault order covers both.
 */
#include "sim/runtime/callbacks.h"

namespace yub::sim {

void FillMemoryCallbacks(CallbackTables& tables) {
    ddi::DeviceCallbacks& device = tables.device;
    ddi::CoreCallbacks& core = tables.core;
    device.allocate = ToKernel<Callback::Allocate, &KernelDriver::Allocate>;
    device.deallocate = ToKernel<Callback::Deallocate, &KernelDriver::Deallocate>;
    device.lock = ToKernel<Callback::Lock, &KernelDriver::Lock>;
    device.unlock = ToKernel<Callback::Unlock, &KernelDriver::Unlock>;
    device.setPriority = ToKernel<Callback::SetPriority, &KernelDriver::SetPriority>;
    device.queryResidency = ToKernel<Callback::QueryResidency, &KernelDriver::QueryResidency>;
    device.offer = ToKernel<Callback::Offer, &KernelDriver::Offer>;
    device.reclaim = ToKernel<Callback::Reclaim, &KernelDriver::Reclaim>;
    device.makeResident = ToKernel<Callback::MakeResident, &KernelDriver::MakeResident>;
    device.createPagingQueue = ToKernel<Callback::CreatePagingQueue, &KernelDriver::CreatePagingQueue>;
    device.destroyPagingQueue = ToKernel<Callback::DestroyPagingQueue, &KernelDriver::DestroyPagingQueue>;
    device.mapGpuAddress = ToKernel<Callback::MapGpuAddress, &KernelDriver::MapGpuAddress>;
    device.reserveGpuAddress = ToKernel<Callback::ReserveGpuAddress, &KernelDriver::ReserveGpuAddress>;
    device.freeGpuAddress = ToKernel<Callback::FreeGpuAddress, &KernelDriver::FreeGpuAddress>;

    // The core layer's forms name the paging queue apart; the request carries it too.
    core.makeResident = [](ddi::RuntimeDeviceHandle handle, ddi::RuntimePagingQueueHandle,
                           ddi::MakeResidentArgs* args) {
        // The separate queue argument is dropped and the rest takes the usual path. Calls through
        // either table count together: after FailNth(1, Callback::MakeResident), a call through
        // the device table passes and the next one, through this entry, is refused.
        return ToKernel<Callback::MakeResident, &KernelDriver::MakeResident>(handle, args);
    };
    core.reclaim = [](ddi::RuntimeDeviceHandle handle, ddi::RuntimePagingQueueHandle, ddi::ReclaimArgs* args) {
        return ToKernel<Callback::Reclaim, &KernelDriver::Reclaim>(handle, args);
    };
    // These two take just a handle and a request, so ToKernel fits without a wrapper.
    core.evict = ToKernel<Callback::Evict, &KernelDriver::Evict>;
    core.offer = ToKernel<Callback::Offer, &KernelDriver::Offer>;
    device.updateGpuAddresses = ToKernel<Callback::UpdateGpuAddresses, &KernelDriver::UpdateGpuAddresses>;
}

}  // namespace yub::sim
