/*
 * Serves the runtime's calls on an open adapter. Init hands over a table of free functions, which
 * turn the handle back into a DdiAdapter where they need it and pass the call on. It then builds
 * one record per GPU in stages: store and chip first, then the device settings drawn from them,
 * and last the layout services, which need both. Afterwards the runtime fetches its function
 * tables through GetInterfaceTable.
 */
#include "driver/device/adapter/ddi_adapter.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/entries/entries.h"

namespace yub {
namespace {

size_t YUB_DDI_CALL CalcPrivateDeviceSize(ddi::AdapterHandle, const ddi::CreateDeviceArgs*) {
    return sizeof(DdiDevice);
}

HResult YUB_DDI_CALL CreateDevice(ddi::AdapterHandle adapter, const ddi::CreateDeviceArgs* args) {
    return adapter ? CreateDdiDevice(DdiAdapter::From(adapter).Owner(), *args) : kFail;
}

// Ends the object without freeing its memory, which belongs to the runtime and was sized by
// CalcPrivateDeviceSize.
void YUB_DDI_CALL DestroyDevice(ddi::DeviceHandle device) {
    std::destroy_at(&DdiDevice::From(device));
}

// Deleting the owner also deletes the DdiAdapter, which the Adapter holds, so the handle must not
// be used again.
HResult YUB_DDI_CALL Close(ddi::AdapterHandle adapter) {
    Delete(&DdiAdapter::From(adapter).Owner());
    return kOk;
}

// Meant to be called twice: with null versions it reports how many there are, and then it fills
// the array, which needs room for that one entry.
HResult YUB_DDI_CALL GetSupportedVersions(ddi::AdapterHandle, uint32_t* count, uint64_t* versions) {
    if (versions) {
        versions[0] = Join64(ddi::kInterfaceBuild, ddi::kInterfaceVersion12);
    } else {
        *count = 1;
    }
    return kOk;
}

HResult YUB_DDI_CALL GetCaps(ddi::AdapterHandle adapter, const ddi::CapsQuery* query) {
    return DdiAdapter::From(adapter).GetCaps(*query);
}

HResult YUB_DDI_CALL FillTable(ddi::AdapterHandle adapter, ddi::TableKind kind, void* table, size_t size,
                               ddi::CommandListType listType, ddi::RuntimeTableHandle tableHandle) {
    return DdiAdapter::From(adapter).GetInterfaceTable(kind, table, size, listType, tableHandle);
}

constexpr ddi::AdapterTable kAdapterTable = {
    .calcPrivateDeviceSize = CalcPrivateDeviceSize,
    .createDevice = CreateDevice,
    .close = Close,
    .getSupportedVersions = GetSupportedVersions,
    .getCaps = GetCaps,
    .getOptionalTables = ddi::Return<kOk>,
    .fillTable = FillTable,
    .destroyDevice = DestroyDevice,
};

// The table type is deduced from the fill function. A buffer that is too small is refused
// untouched; a larger one is accepted.
template <typename Table, typename... Args>
HResult FillIfItFits(void (*fill)(Table&, const Args&...), void* table, size_t size, const Args&... args) {
    if (size < sizeof(Table)) {
        return kInvalidArg;
    }
    fill(*static_cast<Table*>(table), args...);
    return kOk;
}

}  // namespace

HResult DdiAdapter::Init(const ddi::OpenAdapterArgs& args) {
    *args.table = kAdapterTable;
    YUB_RETURN_IF_FAILED(info_.Query(args.runtimeAdapter, *args.callbacks));
    YUB_RETURN_IF_FAILED(DescribeGpus());
    // Both arguments need at least one described GPU. There is one, since AdapterInfo::Query never
    // ends in success with a count of zero.
    settings_.Load(Store(0), CombineChipCaps());
    return CreateLayoutServices();
}

HResult DdiAdapter::DescribeGpus() {
    if (!gpus_.Resize(GpuCount())) {
        return kFail;
    }
    for (uint32_t index = 0; index < GpuCount(); ++index) {
        Gpu& gpu = gpus_[index];
        // Without the registry the defaults stand.
        gpu.store.Open(info_.Gpu(index).RegistryPath(), kHwlSettingsSubkey);
        if (!gpu.chip.Init(info_.Gpu(index), info_.Caps(index), gpu.store, index)) {
            return kFail;
        }
    }
    return kOk;
}

HResult DdiAdapter::CreateLayoutServices() {
    for (Gpu& gpu : gpus_) {
        // A copy, so the two features taken from the device settings reach the layout service
        // without changing the chip's own limits.
        LayoutLimits limits = gpu.chip.GetLimits();
        limits.features.Set(LayoutFeature::PreferPagedTiling, settings_.preferPagedTiling);
        limits.features.Set(LayoutFeature::AddressEquations, settings_.reportAddressEquations);
        if (gpu.layouts.Init(limits, gpu.chip) != HwlStatus::Ok) {
            return kFail;
        }
    }
    return kOk;
}

// Starts from the first GPU and narrows the set with each one, so a feature that a single GPU
// lacks is dropped for the whole adapter.
ChipFeatures DdiAdapter::CombineChipCaps() const {
    ChipFeatures common = ChipCaps(0).Features();
    for (const Gpu& gpu : gpus_) {
        common = common.SharedWith(gpu.chip.Features());
    }
    return common;
}

HResult DdiAdapter::GetInterfaceTable(ddi::TableKind kind, void* table, size_t size, ddi::CommandListType listType,
                                      ddi::RuntimeTableHandle tableHandle) {
    switch (kind) {
    case ddi::TableKind::Device: return FillIfItFits(FillDeviceCoreTable, table, size, settings_);
    case ddi::TableKind::CommandList:
        YUB_RETURN_IF_FAILED(FillIfItFits(FillCommandListTable, table, size, settings_));
        // The handle is kept only after the table has been filled, so a refused size leaves an
        // earlier handle in place. A type beyond the array still gets its table, but
        // CommandListTableHandle then answers with an empty handle.
        if (ToUnderlying(listType) < commandListTables_.size()) {
            commandListTables_[ToUnderlying(listType)] = tableHandle;
        }
        return kOk;
    case ddi::TableKind::Queue: return FillIfItFits(FillQueueTable, table, size);
    case ddi::TableKind::Presentation: return FillIfItFits(FillDxgiTable, table, size);
    }
    return kFail;
}

ddi::RuntimeTableHandle DdiAdapter::CommandListTableHandle(ddi::CommandListType type) const {
    return ToUnderlying(type) < commandListTables_.size() ? commandListTables_[ToUnderlying(type)]
                                                          : ddi::RuntimeTableHandle{};
}

}  // namespace yub
