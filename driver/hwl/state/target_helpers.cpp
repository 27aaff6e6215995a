/*
 * Puts register writes, read-modify-writes and waits into a command buffer, unbinds colour
 * targets, and turns the runtime's depth-stencil state into register words. For a state object,
 * SetUpHardware repacks the device layer's description and hands it to Init, which works out the
 * control words and summary flags once. Emit later merges the stencil reference and the
 * depth-bounds switch into those stored words and sends them, so Init has to come first. The
 * colour-target helpers write to the device's primary command buffer instead of taking one from
 * the caller.
 */
#include "driver/hwl/state/target_helpers.h"

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/view_images.h"

namespace yub {
namespace {

constexpr uint32_t kWaitPollInterval = 1000;

// The hand-built packets below take their compute and predicate bits from the buffer that receives
// them, so they follow its current state.
packets::PacketFlags FlagsOf(HwlCmdBuf& buffer) {
    return {.compute = buffer.ComputeBit() != 0, .predicate = buffer.PredicateBit() != 0};
}

}  // namespace

void WriteRegisterByRange(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) {
    const bool gen110 = buffer.Host().ChipSettings().IsGen110();
    // Which registers need the copy packet depends on the chip generation, so the same register
    // can take either path on different chips.
    const bool viaCopy = packets::IsReachedByCopy(gen110, reg);
    if (viaCopy) {
        buffer.WriteRegViaCopy(reg, value);
    } else {
        buffer.WriteConfigReg(reg, value);
    }
}

// Note the argument order, OR mask before AND mask: swapped arguments still compile. To put 3 into
// bits 4 to 7, pass orMask 0x30 and andMask 0xFFFFFF0F; a register holding 0xAB then becomes 0x0B
// | 0x30 = 0x3B. When the buffer yields no space the packet is dropped and the caller is not told.
void WriteRegisterRmw(HwlCmdBuf& buffer, uint32_t reg, uint32_t orMask, uint32_t andMask) {
    using packets::Opcode;
    if (uint32_t* p = buffer.ReserveAndEmit(packets::kPacketDwords<Opcode::RegisterAndOr>)) {
        packets::WritePacket(p,
                             packets::Body<Opcode::RegisterAndOr>{
                                 .registerOffset = packets::kAndOrRegister(reg), .andMask = andMask, .orMask = orMask},
                             FlagsOf(buffer));
    }
}

// The packet compares the masked register for equality, so one comparison serves both directions:
// the reference is the mask itself for "all set" and 0 for "all clear". With mask 0x6 and
// waitForSet, a register reading 0x2 keeps the wait going, since 0x2 is not 0x6.
void WaitRegisterBits(HwlCmdBuf& buffer, uint32_t reg, bool waitForSet, uint32_t mask) {
    using packets::Opcode;
    constexpr uint32_t kWaitEqualRegister = packets::WaitEqualControl(packets::WaitSpace::Register);
    if (uint32_t* p = buffer.ReserveAndEmit(packets::kPacketDwords<Opcode::WaitRegMem>)) {
        packets::WritePacket(p,
                             packets::Body<Opcode::WaitRegMem>{.control = kWaitEqualRegister,
                                                               .addressLow = reg,
                                                               .addressHigh = 0,
                                                               .reference = waitForSet ? mask : 0,
                                                               .mask = mask,
                                                               .pollInterval = kWaitPollInterval},
                             FlagsOf(buffer));
    }
}

uint32_t UnbindColorTarget(HwlDevice& device, uint32_t slot, uint32_t boundTargets) {
    HwlCmdBuf& buffer = device.Primary();
    buffer.Reserve(packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(packets::kColourTarget0.info + packets::kColourTargetStride * slot, 0);
    // The caller has to keep the returned mask for the next call. Bound slots 0b0101 without slot
    // 2 leave 0b0001; taking slot 0 away as well leaves 0, and the scissor is reset.
    const uint32_t remaining = boundTargets & ~(1u << slot);
    if (remaining == 0) {
        ResetScissor(device);
    }
    return remaining;
}

void ResetScissor(HwlDevice& device) {
    HwlCmdBuf& buffer = device.Primary();
    buffer.WriteContextReg(packets::kGenericScissor, 0);
    buffer.WriteContextReg(packets::kGenericScissor + 1, HwlScissorImage::kLargestCorner);
}

namespace {

// The runtime's stencil operation that leaves the value as it is.
constexpr uint32_t kRuntimeStencilKeep = 1;
// The runtime's comparison that always passes.
constexpr uint32_t kRuntimeAlways = 8;

// The runtime counts comparisons from 1 and the register field from 0, so 1 becomes 0 and 8
// becomes 7. An unset 0 is caught first, as the subtraction would wrap and give 7 (always) instead
// of 0.
constexpr uint32_t FunctionCode(uint32_t runtime) {
    return runtime == 0 ? 0 : (runtime - 1) & 7;
}

}  // namespace

HwlDepthStencilState::HwlDepthStencilState(HwlDevice& device) : DepthStencilState(device) {}

HwlDepthStencilState::~HwlDepthStencilState() {
    // The device must drop its record of this object before the memory goes. The cast holds
    // because the constructor accepts only an HwlDevice.
    static_cast<HwlDevice&>(Device()).ForgetStateObject(*this);
}

HResult HwlDepthStencilState::SetUpHardware() {
    const DepthStencilStateDesc& api = DepthStencilState::Desc();
    auto face = [](const DepthStencilStateDesc::StencilOps& ops) {
        return StencilFace{
            .failOp = ops.fail, .depthFailOp = ops.depthFail, .passOp = ops.pass, .function = ops.function};
    };
    // Both stencil masks come packed in one word of the description and are split here; the enable
    // words turn from integers into booleans.
    Init({.depthEnable = api.depthEnable != 0,
          .depthWriteMask = api.depthWriteMask,
          .depthFunction = api.depthFunction,
          .stencilEnable = api.stencilEnable != 0,
          .readMask = static_cast<uint8_t>(DepthStencilStateDesc::kStencilReadMask.Get(api.stencilMasks)),
          .writeMask = static_cast<uint8_t>(DepthStencilStateDesc::kStencilWriteMask.Get(api.stencilMasks)),
          .front = face(api.front),
          .back = face(api.back)});
    return kOk;
}

uint32_t HwlDepthStencilState::Init(const Desc& desc) {
    packets::kStencilTest.Set(depthControl_, desc.stencilEnable);
    packets::kDepthTest.Set(depthControl_, desc.depthEnable);
    packets::kDepthWrite.Set(depthControl_, desc.depthWriteMask != 0);
    packets::kDepthFunction.Set(depthControl_, FunctionCode(desc.depthFunction));
    // Two-sided mode is on for every state, so the back face always uses its own function and
    // operations; a state with equal faces simply gets the same codes twice.
    packets::kTwoSidedStencil.Set(depthControl_, true);
    packets::kFrontStencilFunction.Set(depthControl_, FunctionCode(desc.front.function));
    packets::kBackStencilFunction.Set(depthControl_, FunctionCode(desc.back.function));
    stencilControl_ = packets::kFrontStencilFail(packets::StencilOperationOf(desc.front.failOp)) |
                      packets::kFrontStencilPass(packets::StencilOperationOf(desc.front.passOp)) |
                      packets::kFrontStencilDepthFail(packets::StencilOperationOf(desc.front.depthFailOp)) |
                      packets::kBackStencilFail(packets::StencilOperationOf(desc.back.failOp)) |
                      packets::kBackStencilPass(packets::StencilOperationOf(desc.back.passOp)) |
                      packets::kBackStencilDepthFail(packets::StencilOperationOf(desc.back.depthFailOp));
    constexpr uint32_t kStencilStepOne = 1;
    const uint32_t reference = packets::kStencilReadMask(desc.readMask) | packets::kStencilWriteMask(desc.writeMask) |
                               packets::kStencilStep(kStencilStepOne);
    // Both faces share the masks and the step. The reference value is still missing here, because
    // it arrives with each Emit.
    frontReference_ = backReference_ = reference;

    // An enabled test does not imply a write. Stencil counts as written only if the test is on,
    // the write mask is nonzero and at least one operation of either face is not "keep"; the check
    // uses the runtime's codes, not the translated ones.
    const bool writesDepth = desc.depthEnable && desc.depthWriteMask != 0;
    auto keepsAll = [](const StencilFace& face) {
        return face.failOp == kRuntimeStencilKeep && face.depthFailOp == kRuntimeStencilKeep &&
               face.passOp == kRuntimeStencilKeep;
    };
    const bool writesStencil =
        desc.stencilEnable && desc.writeMask != 0 && !(keepsAll(desc.front) && keepsAll(desc.back));
    const bool depthRejects = desc.depthEnable && desc.depthFunction != kRuntimeAlways;
    // For example, depth on with function 4, write mask 0 and stencil off gives kDepthTest |
    // kDepthRejects here, and both "leaves" bits in the next word.
    testFlags_ = (desc.depthEnable ? kDepthTest : 0) | (desc.stencilEnable ? kStencilTest : 0) |
                 (depthRejects ? kDepthRejects : 0);
    targetUse_ = (writesDepth ? 0 : kLeavesDepth) | (writesStencil ? 0 : kLeavesStencil);
    return 0;
}

// Changes the stored words before sending them, so the accessors afterwards show the values of the
// last call.
void HwlDepthStencilState::Emit(HwlCmdBuf& buffer, uint8_t stencilReference, std::optional<DepthBounds> bounds) {
    packets::kStencilReference.Set(frontReference_, stencilReference);
    packets::kStencilReference.Set(backReference_, stencilReference);
    if (bounds) {
        buffer.WriteContextReg(packets::kDepthBounds, bounds->minimum);
        buffer.WriteContextReg(packets::kDepthBounds + 1, bounds->maximum);
    }
    // Without bounds the two bounds registers keep their old contents, which is harmless only
    // because this bit turns the test off. It must be set before the depth control word is written
    // below.
    packets::kDepthBoundsTest.Set(depthControl_, bounds.has_value());
    buffer.WriteContextReg(packets::kDepthControl, depthControl_);
    buffer.WriteContextReg(packets::kStencilControl, stencilControl_);
    buffer.WriteContextReg(packets::kFrontStencilWord, frontReference_);
    buffer.WriteContextReg(packets::kBackStencilWord, backReference_);
}

}  // namespace yub
