/*
 * Builds one set of callback tables the first time Callbacks() is called and returns that same set
 * from then on. The entries hold no state, so each finds its adapter, device or command list
 * through the handle it is given.
 */
#include "sim/runtime/callbacks.h"

#include "sim/runtime/command_list.h"

#include <utility>

namespace yub::sim {
namespace {

// The index is a template argument because only a lambda without captures converts to a plain
// function pointer. Entry 2 called with start 4 and count 3 records {2, 4, 3}.
template <size_t... kEntries>
void FillStateRefreshCallbacks(ddi::StateRefreshCallbacks& table, std::index_sequence<kEntries...>) {
    ((table.entries[kEntries] =
          [](ddi::RuntimeDeviceHandle device, uint32_t start, uint32_t count) {
              RuntimeDevice::From(device).RecordStateRefresh({kEntries, start, count});
          }),
     ...);
}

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
    FillStateRefreshCallbacks(tables.stateRefresh, std::make_index_sequence<ddi::StateRefreshCallbacks::kEntryCount>());
    FillMemoryCallbacks(tables);
    FillSubmissionCallbacks(tables);
    return tables;
}

}  // namespace

const CallbackTables& Callbacks() {
    // A local static is initialised once even when threads race here, and its address stays fixed
    // for drivers that keep pointers into it.
    static const CallbackTables kTables = MakeCallbacks();
    return kTables;
}

}  // namespace yub::sim
