#pragma once

#include <array>

#include "driver/core/settings/settings_store.h"
#include "driver/device/adapter/adapter_info.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/layout/layout_service.h"
#include "platform/ddi/adapter.h"

namespace yub {

class Adapter;

// The object behind the runtime's adapter handle. It keeps what Direct3D 12 devices need of each GPU, answers the
// capability queries and hands out the function tables. The runtime makes one call at a time on it.
class DdiAdapter {
public:
    static DdiAdapter& From(ddi::AdapterHandle handle) { return *static_cast<DdiAdapter*>(handle.pointer); }

    explicit DdiAdapter(Adapter& owner) : owner_(owner) {}

    // Fills the adapter table even when it fails.
    HResult Init(const ddi::OpenAdapterArgs& args);

    HResult GetCaps(const ddi::CapsQuery& query) const;
    // The type and the handle count for a command-list table only.
    HResult GetInterfaceTable(ddi::TableKind kind, void* table, size_t size, ddi::CommandListType listType,
                              ddi::RuntimeTableHandle tableHandle);

    Adapter& Owner() const { return owner_; }
    const AdapterInfo& Info() const { return info_; }
    uint32_t GpuCount() const { return info_.GpuCount(); }
    const HwlDeviceSettings& Settings() const { return settings_; }

    const SettingsStore& Store(uint32_t gpu) const { return gpus_[gpu].store; }
    const HwlChipCaps& ChipCaps(uint32_t gpu) const { return gpus_[gpu].chip; }
    const HwlLayoutService& LayoutService(uint32_t gpu) const { return gpus_[gpu].layouts; }
    // What all the GPUs can do.
    ChipFeatures CombineChipCaps() const;

    // Null for a type for which the runtime has fetched no table.
    ddi::RuntimeTableHandle CommandListTableHandle(ddi::CommandListType type) const;

private:
    struct Gpu {
        SettingsStore store;
        HwlChipCaps chip;
        HwlLayoutService layouts;
    };

    HResult DescribeGpus();
    HResult CreateLayoutServices();

    Adapter& owner_;
    AdapterInfo info_;
    HeapVector<Gpu> gpus_;
    HwlDeviceSettings settings_;
    std::array<ddi::RuntimeTableHandle, ddi::kCommandListTypeCount> commandListTables_;
};

}  // namespace yub
