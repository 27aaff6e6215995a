#pragma once

#include <array>
#include <cstdint>

namespace yub {

class HwlDescriptorLayout;

// What a command list reads of a root signature: where each parameter lives for each stage slot, and the hardware
// layouts of the slots. Slots 0 to 4 are the graphics stages, 5 compute.
struct DescriptorLayout {
    static constexpr uint32_t kMaxParameters = 64;
    static constexpr uint32_t kStageSlots = 6;
    static constexpr uint32_t kComputeSlot = 5;
    static constexpr uint32_t kUnused = 0xFFFFFFFF;

    struct Binding {
        uint32_t location = kUnused;
        uint32_t extra = 0;
    };

    uint32_t parameterCount = 0;
    std::array<std::array<Binding, kStageSlots>, kMaxParameters> parameters{};
    std::array<HwlDescriptorLayout*, kStageSlots> layouts{};
};

}  // namespace yub
