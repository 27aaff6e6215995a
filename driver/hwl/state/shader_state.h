#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

class HwlDevice;

// Turns the bound pipeline stages into hardware shader objects, stage registers and the internal constant tables
// before a draw or a dispatch.
class HwlShaderState {
public:
    // How the device tessellates: 0 on the chip, 1 off the chip, 2 off the chip with no patches on it.
    enum class TessellationMode : uint32_t { OnChip = 0, OffChip = 1, OffChipOnly = 2 };

    explicit HwlShaderState(HwlDevice& device);

    HResult Init();

    TessellationMode Tessellation() const { return tessellation_; }
    uint32_t DirtyMask() const { return dirtyMask_; }
    // The limit that the draw-time validation keeps, against which the later chips test counts.
    uint16_t TrackedLimit() const { return trackedLimit_; }

    // The shader registers (absolute offsets) that direct draws write their first vertex and instance into, as the
    // bound vertex stage's user data places them; 0 where it reads neither.
    uint32_t BaseVertexRegister() const { return baseVertexRegister_; }
    uint32_t StartInstanceRegister() const { return startInstanceRegister_; }
    void SetDrawRegisters(uint32_t baseVertex, uint32_t startInstance) {
        baseVertexRegister_ = baseVertex;
        startInstanceRegister_ = startInstance;
    }
    // Tells the primitive-group set-up what a draw is: its kind, whether it has several instances, and the
    // multi-instance register's value.
    void UpdateGroupForDraw(uint32_t argument, bool multipleInstances, uint32_t multiInstance);

private:
    HwlDevice& device_;
    uint32_t pixelInputCount_ = 0;
    uint32_t topologyPatchCount_ = 0;
    std::array<uint32_t, 4> standAloneRingMasks_{};
    TessellationMode tessellation_ = TessellationMode::OnChip;
    uint32_t dirtyMask_ = 0;
    uint32_t changeMask_ = 0;
    std::array<uint8_t, 272> slotMasks_{};
    uint16_t trackedLimit_ = 0;
    uint32_t baseVertexRegister_ = 0;
    uint32_t startInstanceRegister_ = 0;
};

}  // namespace yub
