#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ddi/adapter_info.h"

namespace yub::sim {

// A simulated graphics card.
struct AdapterModel {
    // Also fit to name a test.
    std::string_view name;
    uint32_t family;
    uint32_t revision;
    uint32_t memoryPipes;
    uint32_t engines;
    uint32_t unitsPerArray;
    uint32_t backends;
    uint32_t gpuCount = 1;
};

constexpr AdapterModel kAdapterModels[] = {
    {"F130R20", 130, 20, 8, 4, 8, 8},           {"F135R1", 135, 1, 2, 1, 8, 2},
    {"F120R20", 120, 20, 4, 2, 7, 4},           {"F120R40", 120, 40, 16, 4, 11, 16},
    {"F125R129", 125, 129, 2, 1, 2, 1},         {"F110R1", 110, 1, 8, 2, 8, 8},
    {"F130R20TwoGpus", 130, 20, 8, 4, 8, 8, 2}, {"F110R1TwoGpus", 110, 1, 8, 2, 8, 8, 2},
};

constexpr AdapterModel kDefaultAdapter = kAdapterModels[0];

constexpr uint32_t kConstantRamBytes = 49152;
constexpr uint32_t kGpuAddressBits = 40;

// What the kernel-mode driver reports of one GPU.
struct GpuRecords {
    ddi::GpuInfo info;
    ddi::GpuCaps caps;
};

// The ordinal of each engine is the number of its ddi::NodeClass.
GpuRecords DescribeGpu(const AdapterModel& model, uint32_t gpuIndex);

// Below HKEY_LOCAL_MACHINE, as the registry's controls want it.
std::string GpuRegistryKey(uint32_t gpuIndex = 0);

}  // namespace yub::sim
