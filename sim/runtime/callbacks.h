#pragma once

#include "platform/ddi/callbacks.h"
#include "sim/runtime/runtime.h"

namespace yub::sim {

struct CallbackTables {
    ddi::AdapterCallbacks adapter{};
    ddi::DeviceCallbacks device{};
    ddi::CoreCallbacks core{};
    ddi::StateRefreshCallbacks stateRefresh{};
};

// The same for every adapter and device.
const CallbackTables& Callbacks();

void FillMemoryCallbacks(CallbackTables& tables);
void FillSubmissionCallbacks(CallbackTables& tables);

inline RuntimeAdapter& AdapterBehind(ddi::RuntimeAdapterHandle handle) {
    return RuntimeAdapter::From(handle);
}

inline RuntimeAdapter& AdapterBehind(ddi::RuntimeDeviceHandle handle) {
    return RuntimeDevice::From(handle).Adapter();
}

// The body of a callback that an operation of the kernel-mode driver serves, unless the call is to be refused.
template <Callback kCallback, auto kOperation, typename Handle, typename Args>
HResult ToKernel(Handle handle, Args* args) {
    RuntimeAdapter& adapter = AdapterBehind(handle);
    return adapter.Faults().Refuses(kCallback) ? CallbackFaults::kRefused : (adapter.Kernel().*kOperation)(*args);
}

}  // namespace yub::sim
