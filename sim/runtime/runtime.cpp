/*
 * Loads the driver, opens its adapter and creates devices on it, using only the exported entry
 * point and the tables the driver fills. An adapter has to be open before a device is created,
 * since the device calls through the adapter's tables and handle. What the driver reports back
 * through callbacks gathers in the device under a mutex until a caller takes it.
 */
#include "sim/runtime/runtime.h"

#include <algorithm>
#include <utility>

#include "platform/ddi/format_support.h"
#include "platform/ddi/records/resources.h"
#include "sim/runtime/callbacks.h"

namespace yub::sim {

Runtime::Runtime() {
    if (driver_.Load("yub12.dll")) {
        openAdapter_ = driver_.Find<ddi::OpenAdapterEntry>("OpenAdapter12");
    }
}

HResult RuntimeAdapter::Open(ddi::OpenAdapterEntry openAdapter) {
    if (!openAdapter) {
        return kNoInterface;
    }
    ddi::OpenAdapterArgs args = {
        .runtimeAdapter = {this}, .callbacks = &Callbacks().adapter, .table = &tables_.adapter};
    YUB_RETURN_IF_FAILED(openAdapter(&args));
    handle_ = args.adapter;

    // From here the driver holds an open adapter, so a failure in either step must close it before
    // returning.
    HResult result = CheckVersion();
    if (Succeeded(result)) {
        result = FetchTables();
    }
    if (Failed(result)) {
        Close();
    }
    return result;
}

HResult RuntimeAdapter::CheckVersion() const {
    uint32_t count = 0;
    // The first call, with no array, asks only for the count; the second fills an array of that
    // size.
    YUB_RETURN_IF_FAILED(tables_.adapter.getSupportedVersions(handle_, &count, nullptr));
    std::vector<uint64_t> versions(count);
    YUB_RETURN_IF_FAILED(tables_.adapter.getSupportedVersions(handle_, &count, versions.data()));
    return std::ranges::count(versions, Join64(ddi::kInterfaceBuild, ddi::kInterfaceVersion12)) ? kOk : kNoInterface;
}

HResult RuntimeAdapter::FetchTables() {
    auto fetch = [this](ddi::TableKind kind, auto& table, ddi::CommandListType listType = {}) {
        // The table's own address doubles as its runtime handle. When the driver later chooses a
        // table for a command list, SetTable casts that handle straight back to a table pointer.
        return tables_.adapter.fillTable(handle_, kind, &table, sizeof table, listType, {&table});
    };
    YUB_RETURN_IF_FAILED(fetch(ddi::TableKind::Device, tables_.device));
    for (ddi::CommandListType type : {ddi::CommandListType::Direct, ddi::CommandListType::Bundle}) {
        YUB_RETURN_IF_FAILED(fetch(ddi::TableKind::CommandList, tables_.commandLists[ToUnderlying(type)], type));
    }
    YUB_RETURN_IF_FAILED(fetch(ddi::TableKind::Queue, tables_.queue));
    return fetch(ddi::TableKind::Presentation, tables_.presentation);
}

void RuntimeAdapter::Close() {
    if (handle_) {
        // The handle is emptied before the driver is called, so a second Close, such as the
        // destructor's, does nothing.
        tables_.adapter.close(std::exchange(handle_, {}));
    }
}

HResult RuntimeDevice::Create(uint32_t interfaceVersion, uint32_t flags) {
    const ddi::AdapterTable& table = adapter_.Tables().adapter;
    ddi::CreateDeviceArgs args = {.runtimeDevice = {this},
                                  .interfaceVersion = interfaceVersion,
                                  .interfaceBuild = ddi::kInterfaceBuild,
                                  .deviceCallbacks = &Callbacks().device,
                                  .coreCallbacks = &Callbacks().core,
                                  .flags = flags,
                                  .coreLayer = {this},
                                  .stateRefresh = &Callbacks().stateRefresh};
    // The driver sizes its own device object from these arguments. The memory must exist before
    // args.device is set, because Handle() is the address of this storage.
    storage_ = std::make_unique_for_overwrite<std::byte[]>(table.calcPrivateDeviceSize(adapter_.Handle(), &args));
    args.device = Handle();
    const HResult result = table.createDevice(adapter_.Handle(), &args);
    if (Failed(result)) {
        // Non-null storage is what marks a live device, so it is dropped here to keep Destroy from
        // calling the driver.
        storage_.reset();
    }
    return result;
}

void RuntimeDevice::Destroy() {
    if (storage_) {
        adapter_.Tables().adapter.destroyDevice(Handle());
        storage_.reset();
    }
}

HResult RuntimeDevice::CreateHeapAndResource(const ddi::HeapDesc* heapDesc, ddi::HeapHandle heap,
                                             ddi::RuntimeResourceHandle runtimeResource, const ddi::ResourceDesc* desc,
                                             ddi::ResourceHandle resource) const {
    if (desc && desc->dimension != ddi::ResourceDimension::Buffer) {
        if (desc->sampleCount == 0 || (desc->sampleCount == 1 && desc->sampleQuality != 0)) {
            return kInvalidArg;
        }
        if (desc->sampleCount > 1) {
            // With neither a new heap nor an existing one behind it, the resource is reserved.
            const bool reserved = !heapDesc && !desc->heap;
            uint32_t levels = 0;
            Call(&ddi::DeviceTable::checkMultisampleQualityLevels, desc->format, desc->sampleCount,
                 reserved ? ddi::kQualityLevelsForTiledResource : 0u, &levels);
            // Valid qualities run from 0 to levels - 1. With 0 levels even quality 0 is refused,
            // which is how an unsupported sample count fails.
            if (desc->sampleQuality >= levels) {
                return kInvalidArg;
            }
        }
    }
    return Call(&ddi::DeviceTable::createHeapAndResource, heapDesc, heap, runtimeResource, desc, resource);
}

std::vector<HResult> RuntimeDevice::TakeErrors() {
    std::scoped_lock lock(errorMutex_);
    // Taking and emptying the list under one lock means each error is handed out once, even if
    // another is reported meanwhile.
    return std::exchange(errors_, {});
}

void RuntimeDevice::ReportError(HResult error) {
    std::scoped_lock lock(errorMutex_);
    errors_.push_back(error);
}

std::vector<RuntimeDevice::StateRefresh> RuntimeDevice::TakeStateRefreshes() {
    std::scoped_lock lock(errorMutex_);
    return std::exchange(stateRefreshes_, {});
}

void RuntimeDevice::RecordStateRefresh(const StateRefresh& refresh) {
    std::scoped_lock lock(errorMutex_);
    stateRefreshes_.push_back(refresh);
}

}  // namespace yub::sim
