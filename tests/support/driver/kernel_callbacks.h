#pragma once

#include "platform/ddi/callbacks.h"
#include "sim/kmd/kernel_driver.h"
#include "sim/runtime/callback_faults.h"

namespace yub::test {

// The body of a callback of a fixture that passes itself as the runtime device and owns the simulated kernel-mode
// driver (`kernel`) and the faults that refuse its calls (`faults`).
template <typename Fixture, sim::Callback kCallback, auto kOperation, typename Args>
HResult ForwardToKernel(ddi::RuntimeDeviceHandle device, Args* args) {
    auto& fixture = *static_cast<Fixture*>(device.pointer);
    return fixture.faults.Refuses(kCallback) ? sim::CallbackFaults::kRefused : (fixture.kernel.*kOperation)(*args);
}

// Points the callbacks for memory, paging queues and contexts at the fixture's kernel-mode driver.
template <typename Fixture>
void ForwardMemoryCallbacks(ddi::DeviceCallbacks& callbacks) {
    using enum sim::Callback;
    using K = sim::KernelDriver;
    callbacks.allocate = ForwardToKernel<Fixture, Allocate, &K::Allocate>;
    callbacks.deallocate = ForwardToKernel<Fixture, Deallocate, &K::Deallocate>;
    callbacks.lock = ForwardToKernel<Fixture, Lock, &K::Lock>;
    callbacks.unlock = ForwardToKernel<Fixture, Unlock, &K::Unlock>;
    callbacks.makeResident = ForwardToKernel<Fixture, MakeResident, &K::MakeResident>;
    callbacks.createPagingQueue = ForwardToKernel<Fixture, CreatePagingQueue, &K::CreatePagingQueue>;
    callbacks.destroyPagingQueue = ForwardToKernel<Fixture, DestroyPagingQueue, &K::DestroyPagingQueue>;
    callbacks.mapGpuAddress = ForwardToKernel<Fixture, MapGpuAddress, &K::MapGpuAddress>;
    callbacks.createContext = ForwardToKernel<Fixture, CreateContext, &K::CreateContext>;
    callbacks.destroyContext = ForwardToKernel<Fixture, DestroyContext, &K::DestroyContext>;
    callbacks.render = ForwardToKernel<Fixture, Render, &K::Render>;
}

}  // namespace yub::test
