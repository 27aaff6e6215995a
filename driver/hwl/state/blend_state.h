#pragma once

#include <array>
#include <cstdint>

#include "driver/device/base/state_objects.h"
#include "driver/hwl/packets/registers.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;

// Two groups of four slots that describe how a blend equation reads the destination, and whether it can be described
// so at all. The draw code uses the class of a target's pattern to skip reading the destination.
struct BlendPattern {
    std::array<uint32_t, 4> groupA{};
    std::array<uint32_t, 4> groupB{};
    uint32_t valid = 0;
};

void InitBlendPattern(BlendPattern& pattern);
// 0 for a pattern that has no class, else 2 to 7.
uint32_t ClassifyBlendPattern(const BlendPattern& pattern);

// A target's blend equation in hardware factor and operation codes.
struct DecodedBlendTarget {
    uint32_t sourceColour = 0;
    uint32_t destinationColour = 0;
    uint32_t sourceAlpha = 0;
    uint32_t destinationAlpha = 0;
    bool colourWritten = false;
    bool alphaWritten = false;
};
uint32_t ClassifyAdditiveBlend(const DecodedBlendTarget& target);
uint32_t ClassifyMultiplicativeBlend(const DecodedBlendTarget& target);
// The class of one target's blend, for hardware operation codes: only where both operations add or subtract in
// reverse, by the additive pattern and, where that has none and both add, by the multiplicative one.
uint32_t ClassifyTargetBlend(uint32_t colourOp, uint32_t alphaOp, const DecodedBlendTarget& target);

// The blend of a target in a record of the runtime's blend state, as the layers keep it.
template <typename Target>
constexpr packets::RuntimeBlend RuntimeBlendOf(const Target& t) {
    return {.enable = t.blendEnable == 1,
            .colourOp = t.colourOp,
            .alphaOp = t.alphaOp,
            .sourceColour = t.sourceColour,
            .destinationColour = t.destinationColour,
            .sourceAlpha = t.sourceAlpha,
            .destinationAlpha = t.destinationAlpha};
}

// The runtime's blend state of eight render targets as the registers of the colour blenders.
class HwlBlendState final : public BlendState {
public:
    static constexpr uint32_t kTargets = 8;

    struct TargetDesc {
        uint32_t blendEnable = 0;
        uint32_t sourceColour = 0;
        uint32_t destinationColour = 0;
        uint32_t colourOp = 0;
        uint32_t sourceAlpha = 0;
        uint32_t destinationAlpha = 0;
        uint32_t alphaOp = 0;
        uint32_t logicOpEnable = 0;
        uint32_t logicOp = 0;
        // The low four bits.
        uint32_t writeMask = 0;
    };
    struct Desc {
        uint32_t alphaToCoverage = 0;
        std::array<TargetDesc, kTargets> targets{};
    };

    explicit HwlBlendState(HwlDevice& device);
    ~HwlBlendState() override;

    // Returns 0.
    uint32_t Init(const Desc& desc);
    void ClassifyTargets();
    void SetSampleMask(uint32_t mask, uint32_t samples);
    void SetBlendConstants(const std::array<uint32_t, 4>& constants) { blendConstants_ = constants; }
    void Emit(HwlCmdBuf& buffer) const;

    const std::array<uint32_t, kTargets>& BlendControl() const { return blendControl_; }
    const std::array<uint32_t, kTargets>& PatternCodes() const { return patternCodes_; }
    const std::array<uint32_t, kTargets>& TargetWords() const { return targetWords_; }
    uint32_t AlphaToMask() const { return alphaToMask_; }
    uint32_t TargetMask() const { return targetMask_; }
    const std::array<uint32_t, 2>& SampleMask() const { return sampleMask_; }
    bool DualSource() const { return dualSource_; }
    // Bit i for each target i whose write mask writes no channel.
    uint32_t UnwrittenTargetMask() const { return unwrittenTargets_; }
    // The colour operation of a target's description, as the runtime gave it.
    uint32_t TargetColourOp(uint32_t target) const { return desc_.targets[target].colourOp; }
    const TargetDesc& Target(uint32_t target) const { return desc_.targets[target]; }
    // Some target enables a logic operation; the operation is that of the first such target.
    bool LogicOpEnabled() const { return logicOp_; }
    uint32_t LogicOp() const;

private:
    // Takes the device layer's description: its three further words of a target are the logic operation's enable,
    // the operation and the write mask.
    HResult SetUpHardware() override;

    Desc desc_;
    std::array<uint32_t, kTargets> blendControl_{};
    uint32_t alphaToMask_ = 0;
    uint32_t targetMask_ = 0;
    uint32_t unwrittenTargets_ = 0;
    std::array<uint32_t, 4> blendConstants_{};
    std::array<uint32_t, 2> sampleMask_{};
    std::array<uint32_t, kTargets> patternCodes_{};
    std::array<uint32_t, kTargets> targetWords_{};
    std::array<uint32_t, 2> trackingWords_{};
    bool logicOp_ = false;
    bool dualSource_ = false;
};

// The runtime's rasterizer state as the registers of the rasteriser.
class HwlRasterizerState final : public RasterizerState {
public:
    enum Flag : uint32_t {
        FrontCounterClockwise = 1 << 0,
        DepthClip = 1 << 1,
        // The application's scissor rectangles clip what is drawn.
        ScissorEnable = 1 << 2,
        LineMode = 1 << 3,
        LineRasterA = 1 << 4,
        LineRasterB = 1 << 5,
    };
    struct Desc {
        uint32_t fillMode = 0;
        // 2 culls the front faces, 3 the back faces.
        uint32_t cullMode = 0;
        int32_t depthBias = 0;
        uint32_t depthBiasClamp = 0;  // The bits of a float.
        float slopeScaledDepthBias = 0;
        uint32_t flags = 0;
    };

    explicit HwlRasterizerState(HwlDevice& device);
    ~HwlRasterizerState() override;

    // Returns 0.
    uint32_t Init(const Desc& desc);
    void Emit(HwlCmdBuf& buffer) const;
    void EmitClip(HwlCmdBuf& buffer) const;

    uint32_t ModeWord() const { return modeWord_; }
    uint32_t ClipWord() const { return clipWord_; }
    // Sets whether the rasteriser drops every primitive; true when that changed the clip word.
    bool SetDiscard(bool discard);
    // The same for packets::kVertexViewportIndex.
    bool SetVertexViewportIndex(bool set);
    uint32_t FillMode() const { return fillMode_; }
    uint32_t Flags() const { return flags_; }
    uint32_t LineStipple() const { return lineStipple_; }
    // The sample count that the rasteriser keeps whatever the targets have: the further word of the device layer's
    // description, 0 for none.
    uint32_t ForcedSampleCount() const { return RasterizerState::Desc().further; }

private:
    // Takes the device layer's description, whose clamp of the depth bias is the fifth word.
    HResult SetUpHardware() override;

    uint32_t fillMode_ = 0;
    uint32_t flags_ = 0;
    uint32_t modeWord_ = 0;
    uint32_t pointLineWord_ = 0;
    uint32_t lineWord_ = 0;
    uint32_t lineStipple_ = 0;
    uint32_t clipWord_ = 0;
    std::array<float, 4> polyOffset_{};
    uint32_t depthBiasClamp_ = 0;
};

}  // namespace yub
