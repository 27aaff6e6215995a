#pragma once

#include "driver/core/heap_vector.h"
#include "driver/hwl/chip/chip_table.h"
#include "platform/ddi/adapter.h"
#include "platform/ddi/adapter_info.h"

namespace yub {

// What the kernel-mode driver has told about the GPUs of an adapter. The first GPU speaks for all.
class AdapterInfo {
public:
    // kFail for more GPUs than the driver can serve. Nothing else may be called unless this has succeeded.
    HResult Query(ddi::RuntimeAdapterHandle adapter, const ddi::AdapterCallbacks& callbacks);

    uint32_t GpuCount() const { return static_cast<uint32_t>(gpus_.size()); }
    const ddi::GpuInfo& Gpu(uint32_t index = 0) const { return gpus_[index]; }
    const ddi::GpuCaps& Caps(uint32_t index = 0) const { return caps_[index]; }

    ChipId Chip(uint32_t index = 0) const { return {Caps(index).family, Caps(index).revision}; }
    bool Has(ddi::GpuFeature feature) const { return Gpu().features.Has(feature); }
    uint64_t VideoMemoryBytes() const;

private:
    HeapVector<ddi::GpuInfo> gpus_;
    HeapVector<ddi::GpuCaps> caps_;
};

}  // namespace yub
