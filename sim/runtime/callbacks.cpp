#include "sim/runtime/callbacks.h"

#include "platform/ddi/unbuilt_entries.h"

namespace yub::sim {
namespace {

CallbackTables MakeCallbacks() {
    CallbackTables tables;
    tables.adapter.queryAdapterInfo = ToKernel<Callback::QueryAdapterInfo, &KernelDriver::QueryAdapterInfo>;
    tables.device.escape = ToKernel<Callback::Escape, &KernelDriver::Escape>;
    tables.core.setError = [](ddi::RuntimeDeviceHandle device, HResult error) {
        RuntimeDevice::From(device).ReportError(error);
    };
    ddi::SetUnbuilt([] { return NOT_BUILT("the simulated runtime's command lists"); }, tables.core.setCommandListError,
                    tables.core.setCommandListTable);
    FillMemoryCallbacks(tables);
    FillSubmissionCallbacks(tables);
    return tables;
}

}  // namespace

const CallbackTables& Callbacks() {
    static const CallbackTables kTables = MakeCallbacks();
    return kTables;
}

}  // namespace yub::sim
