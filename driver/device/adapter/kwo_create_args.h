#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/adapter_info.h"
#include "platform/ddi/entry.h"
#include "platform/ddi/layout.h"

namespace yub {

// What the multimedia library is given to make its device.
struct KwoCreateArgs {
    uint32_t size = sizeof(KwoCreateArgs);
    uint32_t version = 0;
    uint32_t callbackCount = 0;
    void* context = nullptr;
    void* commandBuffer = nullptr;
    uint32_t callbackTableSize = 0;
    std::array<ddi::UnusedEntry, 32> callbacks{};
    uint32_t reserved38[26] = {};
    const ddi::GpuInfo* gpuInfo = nullptr;
    const ddi::GpuCaps* gpuCaps = nullptr;
    uint32_t reserved66[22] = {};
};
YUB_DDI_OFFSET(KwoCreateArgs, gpuInfo, 64 * 4);
YUB_DDI_SIZE(KwoCreateArgs, 88 * 4);

struct KwoCreateOutput;

// The library's export "KwoYubCreateDevice".
using KwoCreateDeviceEntry = ddi::Entry<HResult, const KwoCreateArgs*, KwoCreateOutput*>;

}  // namespace yub
