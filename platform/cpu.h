#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/api.h"

namespace yub::platform {

// One bit for each logical processor.
using ProcessorMask = uintptr_t;

// The logical processors of each core, then zeros.
using CoreMasks = std::array<ProcessorMask, sizeof(ProcessorMask) * 8>;

// All zero when the system does not tell.
YUB_PLATFORM_API CoreMasks QueryCoreMasks();

// The processors that the process may use.
YUB_PLATFORM_API std::optional<ProcessorMask> ProcessAffinityMask();

// The vendor text of CPUID leaf 0; all zero on a processor without that instruction.
std::array<char, 12> CpuVendor();

// Tells the processor that the thread is spinning on a value.
inline void PauseProcessor() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

}  // namespace yub::platform
