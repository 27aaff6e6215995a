#pragma once

#include <cstdint>
#include <string_view>

#include "driver/core/hwl_status.h"

namespace yub {

class ElfContainer;
class HwlGpuDevice;
struct HwlAllocation;

// Adds `size` bytes of the allocation as a section of the blob. Failed when it cannot be mapped.
HwlStatus SaveGpuMemory(const HwlGpuDevice& device, ElfContainer& blob, std::string_view name,
                        HwlAllocation* allocation, uint32_t size);
// Copies the section into the allocation. MissingData when the section is absent or longer than `size`; Failed when
// the allocation cannot be mapped.
HwlStatus LoadGpuMemory(const HwlGpuDevice& device, const ElfContainer& blob, std::string_view name,
                        HwlAllocation* allocation, uint32_t size);

}  // namespace yub
