#pragma once

#include "driver/memory/memory_manager.h"

namespace yub {

// The bytes that BuildAllocationInfo needs; where the adapter wants a tail, withoutTail gets the size before it.
size_t GetAllocationInfoSize(const MemoryEnvironment& environment, const GpuCreateDesc& desc,
                             size_t* withoutTail = nullptr);

// Describes an allocation to the kernel-mode driver in a zeroed buffer. Fails when the buffer is too small or the
// adapter has none of the wanted segments.
[[nodiscard]] bool BuildAllocationInfo(const MemoryEnvironment& environment, const GpuCreateDesc& desc,
                                       std::span<std::byte> buffer);

// Between the driver's tile modes and the tiling codes of a SubresourceInfo.
uint32_t MapSubresourceTypeCode(uint32_t tileMode);
uint32_t MapOpenTypeCode(uint32_t tilingCode);

}  // namespace yub
