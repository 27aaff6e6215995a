#include "sim/runtime/callbacks.h"

#include "sim/runtime/command_list.h"

namespace yub::sim {
namespace {

CallbackTables MakeCallbacks() {
    CallbackTables tables;
    tables.adapter.queryAdapterInfo = ToKernel<Callback::QueryAdapterInfo, &KernelDriver::QueryAdapterInfo>;
    tables.device.escape = ToKernel<Callback::Escape, &KernelDriver::Escape>;
    tables.core.setError = [](ddi::RuntimeDeviceHandle device, HResult error) {
        RuntimeDevice::From(device).ReportError(error);
    };
    tables.core.setCommandListError = [](ddi::RuntimeCommandListHandle list, HResult error) {
        RuntimeCommandList::From(list).ReportError(error);
    };
    tables.core.setCommandListTable = [](ddi::RuntimeCommandListHandle list, ddi::RuntimeTableHandle table) {
        RuntimeCommandList::From(list).SetTable(table);
    };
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
