#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ddi/adapter.h"
#include "platform/ddi/caps.h"
#include "platform/ddi/tables/command_list_table.h"
#include "platform/ddi/tables/device_table.h"
#include "platform/ddi/tables/presentation_table.h"
#include "platform/ddi/tables/queue_table.h"
#include "platform/dynamic_library.h"
#include "sim/kmd/kernel_driver.h"
#include "sim/runtime/callback_faults.h"

// Plays the Direct3D 12 runtime. It knows the driver only through its export and its tables.
//
//     sim::Runtime runtime;
//     sim::RuntimeAdapter adapter(sim::kDefaultAdapter);
//     adapter.Open(runtime.OpenAdapterEntry());
//     sim::RuntimeDevice device(adapter);
//     device.Create();
//
// Each object closes what it has opened when it goes, so they must go in the reverse order.
namespace yub::sim {

// Keeps the driver loaded.
class Runtime {
public:
    Runtime();

    // Null when the driver could not be loaded.
    ddi::OpenAdapterEntry OpenAdapterEntry() const { return openAdapter_; }

private:
    platform::DynamicLibrary driver_;
    ddi::OpenAdapterEntry openAdapter_ = nullptr;
};

struct DriverTables {
    ddi::AdapterTable adapter{};
    ddi::DeviceTable device{};
    // By ddi::CommandListType. The handle of each is its address.
    std::array<ddi::CommandListTable, ddi::kCommandListTypeCount> commandLists{};
    ddi::QueueTable queue{};
    ddi::PresentationTable presentation{};
};

class RuntimeAdapter {
public:
    static RuntimeAdapter& From(ddi::RuntimeAdapterHandle handle) {
        return *static_cast<RuntimeAdapter*>(handle.pointer);
    }

    explicit RuntimeAdapter(const AdapterModel& model = kDefaultAdapter) : kernel_(model) {}
    ~RuntimeAdapter() { Close(); }

    // Opens the adapter, agrees on the version and fetches the tables. After a failure it is closed.
    HResult Open(ddi::OpenAdapterEntry openAdapter);
    void Close();

    template <typename Caps>
    HResult GetCaps(Caps& caps, const void* input = nullptr) const {
        const ddi::CapsQuery query = {Caps::kType, input, &caps, sizeof caps};
        return tables_.adapter.getCaps(handle_, &query);
    }

    ddi::AdapterHandle Handle() const { return handle_; }
    const DriverTables& Tables() const { return tables_; }
    KernelDriver& Kernel() { return kernel_; }
    // For the adapter's callbacks and those of its devices.
    CallbackFaults& Faults() { return faults_; }

private:
    HResult CheckVersion() const;
    HResult FetchTables();

    KernelDriver kernel_;
    CallbackFaults faults_;
    ddi::AdapterHandle handle_;
    DriverTables tables_;
};

class RuntimeDevice {
public:
    static RuntimeDevice& From(ddi::RuntimeDeviceHandle handle) { return *static_cast<RuntimeDevice*>(handle.pointer); }

    explicit RuntimeDevice(RuntimeAdapter& adapter) : adapter_(adapter) {}
    ~RuntimeDevice() { Destroy(); }

    HResult Create(uint32_t interfaceVersion = ddi::kInterfaceVersion12, uint32_t flags = 0);
    void Destroy();

    // Calls an entry of the device table: device.Call(&ddi::DeviceTable::getDescriptorSize, type).
    template <typename Entry, typename... Args>
    auto Call(Entry ddi::DeviceTable::*entry, Args... args) const {
        return (adapter_.Tables().device.*entry)(Handle(), args...);
    }

    ddi::DeviceHandle Handle() const { return {storage_.get()}; }
    RuntimeAdapter& Adapter() const { return adapter_; }

    // Creates a heap, a resource or both through the driver, after the checks that the runtime makes of the
    // resource's description first: more than one sample asks the driver for the format's quality levels at that
    // count (of a tiled resource where the resource is reserved), and a quality at or past them is refused with
    // kInvalidArg, as are no samples at all and a quality other than 0 of one sample.
    HResult CreateHeapAndResource(const ddi::HeapDesc* heapDesc, ddi::HeapHandle heap,
                                  ddi::RuntimeResourceHandle runtimeResource, const ddi::ResourceDesc* desc,
                                  ddi::ResourceHandle resource) const;

    // What the driver has reported through the error callback since the last time.
    std::vector<HResult> TakeErrors();
    void ReportError(HResult error);

    // The state that the driver has asked the runtime to re-issue since the last time: entry, start, count.
    struct StateRefresh {
        uint32_t entry;
        uint32_t start;
        uint32_t count;
        bool operator==(const StateRefresh&) const = default;
    };
    std::vector<StateRefresh> TakeStateRefreshes();
    void RecordStateRefresh(const StateRefresh& refresh);

private:
    RuntimeAdapter& adapter_;
    std::unique_ptr<std::byte[]> storage_;
    std::mutex errorMutex_;
    std::vector<HResult> errors_;
    std::vector<StateRefresh> stateRefreshes_;
};

}  // namespace yub::sim
