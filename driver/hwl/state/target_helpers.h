#pragma once

#include <cstdint>
#include <optional>

#include "driver/device/base/state_objects.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;

// A register write that takes the privileged copy packet for the registers that need it, else the plain one.
void WriteRegisterByRange(HwlCmdBuf& buffer, uint32_t reg, uint32_t value);
// reg = (reg & andMask) | orMask, done by the command processor.
void WriteRegisterRmw(HwlCmdBuf& buffer, uint32_t reg, uint32_t orMask, uint32_t andMask);
// Waits until the bits of `mask` in a register are all set, or all clear.
void WaitRegisterBits(HwlCmdBuf& buffer, uint32_t reg, bool waitForSet, uint32_t mask);

// Clears the colour target of a slot. `boundTargets` are the slots bound before; the result those bound after. When
// none is left the scissor opens to the largest rectangle.
uint32_t UnbindColorTarget(HwlDevice& device, uint32_t slot, uint32_t boundTargets);
void ResetScissor(HwlDevice& device);

// The runtime's depth-stencil state as the depth and stencil control registers.
class HwlDepthStencilState final : public DepthStencilState {
public:
    // Of TestFlags: which tests the state runs, and whether its depth comparison can fail.
    static constexpr uint32_t kDepthTest = 1u << 0;
    static constexpr uint32_t kStencilTest = 1u << 1;
    static constexpr uint32_t kDepthRejects = 1u << 4;
    // Of TargetUseWord: what the state leaves of the depth target as it was.
    static constexpr uint32_t kLeavesDepth = 1u << 2;
    static constexpr uint32_t kLeavesStencil = 1u << 3;
    static constexpr uint32_t kLeavesTarget = kLeavesDepth | kLeavesStencil;

    struct StencilFace {
        uint32_t failOp = 1;
        uint32_t depthFailOp = 1;
        uint32_t passOp = 1;
        uint32_t function = 8;
    };
    struct Desc {
        bool depthEnable = false;
        uint32_t depthWriteMask = 0;
        // The runtime's comparisons, 1 (never) to 8 (always).
        uint32_t depthFunction = 8;
        bool stencilEnable = false;
        uint8_t readMask = 0xFF;
        uint8_t writeMask = 0xFF;
        StencilFace front;
        StencilFace back;
    };
    struct DepthBounds {
        uint32_t minimum = 0;
        uint32_t maximum = 0;
    };

    explicit HwlDepthStencilState(HwlDevice& device);
    ~HwlDepthStencilState() override;

    // Returns 0.
    uint32_t Init(const Desc& desc);
    void Emit(HwlCmdBuf& buffer, uint8_t stencilReference, std::optional<DepthBounds> depthBounds);

    uint32_t DepthControl() const { return depthControl_; }
    uint32_t StencilControl() const { return stencilControl_; }
    uint32_t FrontReference() const { return frontReference_; }
    uint32_t TestFlags() const { return testFlags_; }
    uint32_t TargetUseWord() const { return targetUse_; }

private:
    // Takes the device layer's description; the faces' enable words are not read, as the stencil test covers both.
    HResult SetUpHardware() override;

    uint32_t depthControl_ = 0;
    uint32_t stencilControl_ = 0;
    uint32_t frontReference_ = 0;
    uint32_t backReference_ = 0;
    uint32_t testFlags_ = 0;
    uint32_t targetUse_ = 0;
};

}  // namespace yub
