#include "driver/hwl/state/blend_state.h"

#include <algorithm>
#include <bit>

#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "platform/ddi/records/states.h"
#include "support/bits.h"

namespace yub {
namespace {

// Hardware factor codes.
constexpr uint32_t kZero = 0;
constexpr uint32_t kOne = 1;
constexpr uint32_t kSourceColour = 2;
constexpr uint32_t kInverseSourceColour = 3;
constexpr uint32_t kSourceAlpha = 4;
constexpr uint32_t kInverseSourceAlpha = 5;
constexpr uint32_t kDestinationAlpha = 6;
constexpr uint32_t kDestinationColour = 8;
constexpr uint32_t kSourceAlphaSaturate = 10;
// The hardware's blend operations that the classifiers tell apart.
constexpr uint32_t kOpAdd = ToUnderlying(packets::BlendOperation::Add);
constexpr uint32_t kOpReverseSubtract = ToUnderlying(packets::BlendOperation::ReverseSubtract);
// What the two tracking words hold once cleared: every bit set.
constexpr uint32_t kClearedTrackingWord = ~0u;

// The runtime's factors that read the second source.
constexpr uint32_t kFirstDualSourceFactor = 16;
constexpr uint32_t kLastDualSourceFactor = 19;

// The slots of each group of a blend pattern, one for each factor of the equation: group A follows the factors that
// read colour, group B those that read alpha. A slot holds 0 when its factor reads nothing that its group follows,
// else one of the two senses in which the classifiers read the factor; a pattern's class comes from the sense of
// each group, where all of its slots that read agree.
enum BlendSlot : uint32_t { kSourceColourSlot, kDestinationColourSlot, kSourceAlphaSlot, kDestinationAlphaSlot };
constexpr uint32_t kNotRead = 0;
constexpr uint32_t kOneSense = 1;
constexpr uint32_t kOtherSense = 2;

}  // namespace

void InitBlendPattern(BlendPattern& pattern) {
    pattern = {};
    pattern.valid = 1;
}

uint32_t ClassifyBlendPattern(const BlendPattern& pattern) {
    if (pattern.valid != 1) {
        return 0;
    }
    auto common = [](const std::array<uint32_t, 4>& group, bool& mixed) {
        uint32_t value = kNotRead;
        for (uint32_t slot : group) {
            if (slot != kNotRead) {
                mixed |= value != kNotRead && value != slot;
                value = slot;
            }
        }
        return value;
    };
    bool mixed = false;
    const uint32_t a = common(pattern.groupA, mixed);
    const uint32_t b = common(pattern.groupB, mixed);
    if (mixed) {
        return 0;
    }
    struct Row {
        uint32_t a, b, code;
    };
    constexpr Row kClasses[] = {{kNotRead, kOneSense, 2},  {kNotRead, kOtherSense, 5}, {kOneSense, kNotRead, 3},
                                {kOneSense, kOneSense, 4}, {kOtherSense, kNotRead, 6}, {kOtherSense, kOtherSense, 7}};
    for (const Row& row : kClasses) {
        if (row.a == a && row.b == b) {
            return row.code;
        }
    }
    return 0;
}

uint32_t ClassifyAdditiveBlend(const DecodedBlendTarget& t) {
    BlendPattern p;
    InitBlendPattern(p);
    if (t.colourWritten) {
        switch (t.sourceColour) {
        case kZero: break;
        case kInverseSourceColour: p.groupA[kSourceColourSlot] = kOtherSense; break;
        case kSourceAlpha:
        case kSourceAlphaSaturate: p.groupB[kSourceColourSlot] = kOneSense; break;
        case kInverseSourceAlpha: p.groupB[kSourceColourSlot] = kOtherSense; break;
        default: p.groupA[kSourceColourSlot] = kOneSense; break;
        }
        switch (t.destinationColour) {
        case kOne: break;
        case kSourceColour: p.groupA[kDestinationColourSlot] = kOtherSense; break;
        case kInverseSourceColour: p.groupA[kDestinationColourSlot] = kOneSense; break;
        case kSourceAlpha:
        case kSourceAlphaSaturate: p.groupB[kDestinationColourSlot] = kOtherSense; break;
        case kInverseSourceAlpha: p.groupB[kDestinationColourSlot] = kOneSense; break;
        default: p.valid = 0; break;
        }
    }
    if (t.alphaWritten) {
        if (t.sourceAlpha == kInverseSourceAlpha) {
            p.groupB[kSourceAlphaSlot] = kOtherSense;
        } else if (t.sourceAlpha != kZero) {
            p.groupB[kSourceAlphaSlot] = kOneSense;
        }
        switch (t.destinationAlpha) {
        case kOne: break;
        case kSourceAlpha:
        case kSourceAlphaSaturate: p.groupB[kDestinationAlphaSlot] = kOtherSense; break;
        case kInverseSourceAlpha: p.groupB[kDestinationAlphaSlot] = kOneSense; break;
        default: return 0;
        }
    }
    return ClassifyBlendPattern(p);
}

uint32_t ClassifyMultiplicativeBlend(const DecodedBlendTarget& t) {
    BlendPattern p;
    InitBlendPattern(p);
    if (t.colourWritten) {
        if (t.sourceColour == kDestinationColour) {
            p.groupA[kSourceColourSlot] = kOtherSense;
        } else {
            p.valid = 0;
        }
        switch (t.destinationColour) {
        case kZero: break;
        case kSourceColour: p.groupA[kDestinationColourSlot] = kOneSense; break;
        case kInverseSourceColour: p.groupA[kDestinationColourSlot] = kOtherSense; break;
        case kSourceAlpha:
        case kSourceAlphaSaturate: p.groupB[kDestinationColourSlot] = kOneSense; break;
        case kInverseSourceAlpha: p.groupB[kDestinationColourSlot] = kOtherSense; break;
        default: p.valid = 0; break;
        }
    }
    if (t.alphaWritten) {
        if (t.sourceAlpha == kDestinationAlpha) {
            p.groupB[kSourceAlphaSlot] = kOtherSense;
        } else {
            p.valid = 0;
        }
        switch (t.destinationAlpha) {
        case kZero: break;
        case kSourceAlpha:
        case kSourceAlphaSaturate: p.groupB[kDestinationAlphaSlot] = kOneSense; break;
        case kInverseSourceAlpha: p.groupB[kDestinationAlphaSlot] = kOtherSense; break;
        default: return 0;
        }
    }
    return ClassifyBlendPattern(p);
}

uint32_t ClassifyTargetBlend(uint32_t colourOp, uint32_t alphaOp, const DecodedBlendTarget& target) {
    auto additive = [](uint32_t op) { return op == kOpAdd || op == kOpReverseSubtract; };
    if (!additive(colourOp) || !additive(alphaOp)) {
        return 0;
    }
    const uint32_t code = ClassifyAdditiveBlend(target);
    return code == 0 && colourOp == kOpAdd && alphaOp == kOpAdd ? ClassifyMultiplicativeBlend(target) : code;
}

HwlBlendState::HwlBlendState(HwlDevice& device) : BlendState(device) {}

HwlBlendState::~HwlBlendState() {
    static_cast<HwlDevice&>(Device()).ForgetStateObject(*this);
}

HResult HwlBlendState::SetUpHardware() {
    const BlendStateDesc& api = BlendState::Desc();
    Desc desc;
    desc.alphaToCoverage = api.first;
    for (uint32_t i = 0; i < kTargets; ++i) {
        const BlendStateDesc::Target& t = api.targets[i];
        desc.targets[i] = {.blendEnable = t.blendEnable,
                           .sourceColour = t.source,
                           .destinationColour = t.destination,
                           .colourOp = t.operation,
                           .sourceAlpha = t.alphaSource,
                           .destinationAlpha = t.alphaDestination,
                           .alphaOp = t.alphaOperation,
                           .logicOpEnable = t.unread[0],
                           .logicOp = t.unread[1],
                           .writeMask = t.unread[2] & packets::kAllTargetChannels};
    }
    Init(desc);
    return kOk;
}

uint32_t HwlBlendState::Init(const Desc& desc) {
    desc_ = desc;
    alphaToMask_ = packets::kAlphaToCoverage(desc.alphaToCoverage != 0) |
                   (alphaToMask_ & ~(packets::kAlphaToCoverage.kMask | packets::kBlendExtraCleared)) |
                   packets::kBlendExtraFixed;
    targetMask_ = 0;
    unwrittenTargets_ = 0;
    logicOp_ = false;
    for (uint32_t i = 0; i < kTargets; ++i) {
        const TargetDesc& t = desc.targets[i];
        targetMask_ |= packets::AtTargetNibble(t.writeMask, i);
        unwrittenTargets_ |= uint32_t{(t.writeMask & packets::kAllTargetChannels) == 0} << i;
        logicOp_ |= t.logicOpEnable != 0;
        blendControl_[i] = packets::BlendControlOf(RuntimeBlendOf(t));
    }
    const TargetDesc& first = desc.targets[0];
    dualSource_ = false;
    for (uint32_t factor : {first.sourceColour, first.destinationColour, first.sourceAlpha, first.destinationAlpha}) {
        dualSource_ |= factor >= kFirstDualSourceFactor && factor <= kLastDualSourceFactor;
    }
    if (dualSource_) {
        packets::kBlendEnable.Set(blendControl_[packets::kDualSourceBlendTarget], true);
    }
    trackingWords_.fill(kClearedTrackingWord);
    ClassifyTargets();
    return 0;
}

uint32_t HwlBlendState::LogicOp() const {
    const auto* target = std::ranges::find_if(desc_.targets, [](const TargetDesc& t) { return t.logicOpEnable != 0; });
    return target != desc_.targets.end() ? target->logicOp : 0;
}

void HwlBlendState::ClassifyTargets() {
    for (uint32_t i = 0; i < kTargets; ++i) {
        patternCodes_[i] = 0;
        targetWords_[i] = 0;
        const TargetDesc& t = desc_.targets[i];
        if (t.blendEnable == 0 || logicOp_) {
            continue;
        }
        const uint32_t word = blendControl_[i];
        const DecodedBlendTarget decoded = {.sourceColour = packets::kBlendColourSource.Get(word),
                                            .destinationColour = packets::kBlendColourDestination.Get(word),
                                            .sourceAlpha = packets::kBlendAlphaSource.Get(word),
                                            .destinationAlpha = packets::kBlendAlphaDestination.Get(word),
                                            .colourWritten = (t.writeMask & packets::kColourChannelBits) != 0,
                                            .alphaWritten = (t.writeMask & packets::kAlphaChannelBit) != 0};
        patternCodes_[i] = ClassifyTargetBlend(packets::kBlendColourOperation.Get(word),
                                               packets::kBlendAlphaOperation.Get(word), decoded);
    }
}

void HwlBlendState::SetSampleMask(uint32_t mask, uint32_t samples) {
    const uint32_t word = packets::AntiAliasMaskWord(mask, samples);
    sampleMask_ = {word, word};
}

void HwlBlendState::Emit(HwlCmdBuf& buffer) const {
    buffer.WriteRegs(packets::Opcode::SetContextReg, packets::kContextRegBase, packets::kBlendControls, blendControl_);
    for (uint32_t i = 0; i < 4; ++i) {
        buffer.WriteContextReg(packets::kBlendConstant + i, blendConstants_[i]);
    }
    buffer.WriteContextReg(packets::kBlendExtraWord, alphaToMask_);
    buffer.WriteContextReg(packets::kColourWriteMask, targetMask_);
    buffer.WriteContextReg(packets::kAntiAliasMask, sampleMask_[0]);
    buffer.WriteContextReg(packets::kAntiAliasMask + 1, sampleMask_[1]);
}

HwlRasterizerState::HwlRasterizerState(HwlDevice& device) : RasterizerState(device) {}

HwlRasterizerState::~HwlRasterizerState() {
    static_cast<HwlDevice&>(Device()).ForgetStateObject(*this);
}

HResult HwlRasterizerState::SetUpHardware() {
    const RasterizerStateDesc& api = RasterizerState::Desc();
    Init({.fillMode = api.fillMode,
          .cullMode = api.cullMode,
          .depthBias = api.depthBias,
          .depthBiasClamp = std::bit_cast<uint32_t>(api.depthBiasClamp),
          .slopeScaledDepthBias = api.slopeScaledDepthBias,
          .flags = api.flags});
    return kOk;
}

uint32_t HwlRasterizerState::Init(const Desc& desc) {
    fillMode_ = desc.fillMode;
    flags_ = desc.flags;
    clipWord_ |= packets::kClipperControlFixed;
    lineWord_ |= packets::kLineControlFixed;
    modeWord_ |= packets::kPrimitiveModeFixed;
    const bool lineA = desc.flags & LineRasterA;
    const bool lineB = desc.flags & LineRasterB;
    packets::kLineMultisampled.Set(lineWord_, lineA || lineB);
    pointLineWord_ = packets::kRasterMultisampled((desc.flags & LineMode) != 0) | packets::kRasterMultisampleFixed;
    lineStipple_ = lineA ? 11 : lineB ? 16 : 8;
    const float offset = static_cast<float>(desc.depthBias);
    const float scale = desc.slopeScaledDepthBias * 16.0f;
    polyOffset_ = {offset, scale, offset, scale};

    using namespace packets;
    const bool solid = desc.fillMode == ddi::kFillSolid;
    const uint32_t fill = ToUnderlying(solid ? PolygonFill::Solid : PolygonFill::Wireframe);
    const uint32_t mode = kCullFront(desc.cullMode == ddi::kCullFront) | kCullBack(desc.cullMode == ddi::kCullBack) |
                          kFrontIsClockwise((desc.flags & FrontCounterClockwise) == 0) | kFillModeEnable(!solid) |
                          kFrontFill(fill) | kBackFill(fill);
    modeWord_ = (modeWord_ & ~kPrimitiveModeFromDesc.kMask) | mode;
    kDepthClipOff.Set(clipWord_, (desc.flags & DepthClip) == 0 ? kDepthClipOff.kMax : 0);
    depthBiasClamp_ = desc.depthBiasClamp;
    return 0;
}

void HwlRasterizerState::Emit(HwlCmdBuf& buffer) const {
    buffer.WriteContextReg(packets::kPrimitiveMode, modeWord_);
    buffer.WriteContextReg(packets::kRasterMultisample, pointLineWord_);
    buffer.WriteContextReg(packets::kPointAndLine, lineStipple_);
    buffer.WriteContextReg(packets::kLineControl, lineWord_);
    buffer.WriteContextReg(packets::kDepthBias + 2, std::bit_cast<uint32_t>(polyOffset_[0]));
    buffer.WriteContextReg(packets::kDepthBias + 1, std::bit_cast<uint32_t>(polyOffset_[1]));
    buffer.WriteContextReg(packets::kDepthBias + 4, std::bit_cast<uint32_t>(polyOffset_[2]));
    buffer.WriteContextReg(packets::kDepthBias + 3, std::bit_cast<uint32_t>(polyOffset_[3]));
    buffer.WriteContextReg(packets::kDepthBias, depthBiasClamp_);
    EmitClip(buffer);
}

bool HwlRasterizerState::SetDiscard(bool discard) {
    const uint32_t before = clipWord_;
    packets::kRasteriserDiscard.Set(clipWord_, discard);
    return clipWord_ != before;
}

bool HwlRasterizerState::SetVertexViewportIndex(bool set) {
    const uint32_t before = clipWord_;
    packets::kVertexViewportIndex.Set(clipWord_, set);
    return clipWord_ != before;
}

void HwlRasterizerState::EmitClip(HwlCmdBuf& buffer) const {
    buffer.WriteContextReg(packets::kClipperControl, clipWord_);
}

}  // namespace yub
