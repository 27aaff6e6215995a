#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace yub {

class GpuMemoryObject;

// What a debugger is handed of the bound compute shader: an image on the private heap that the caller frees.
struct ShaderDebugImage {
    std::byte* image = nullptr;
    uint32_t size = 0;
};

// The allocations that the kernel-mode driver's ring registration asks every chunk to carry.
struct ExtraAllocations {
    static constexpr uint32_t kCount = 6;
    std::array<GpuMemoryObject*, kCount> objects{};
    std::array<uint32_t, kCount> values{};
    uint32_t flags = 0;
};

}  // namespace yub
