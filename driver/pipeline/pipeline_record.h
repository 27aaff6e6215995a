#pragma once

#include <array>
#include <cstdint>

namespace yub {

class HwlComputePso;
class HwlGfxPso;

// What a command list reads of a pipeline state object: its hardware pipelines per GPU and the state words that the
// list combines with its own.
struct PipelineRecord {
    static constexpr uint32_t kMaxGpus = 4;
    // Stage-word bits 0 to 4 are the graphics stage slots in use.
    static constexpr uint32_t kStageSlotMask = 0x1F;
    static constexpr uint32_t kScissorBit = 1 << 5;

    HwlGfxPso* Graphics(uint32_t gpu) const { return gpu < kMaxGpus ? graphics[gpu] : nullptr; }
    HwlComputePso* Compute(uint32_t gpu) const { return gpu < kMaxGpus ? compute[gpu] : nullptr; }

    std::array<HwlGfxPso*, kMaxGpus> graphics{};
    std::array<HwlComputePso*, kMaxGpus> compute{};
    // The stencil reference goes into its low byte.
    uint32_t depthStencilWord = 0;
    uint32_t topologyClass = 0;
    uint32_t stageWord = 0;
};

}  // namespace yub
