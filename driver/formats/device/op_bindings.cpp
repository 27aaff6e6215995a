// The binding tables of an operation's built-in programs.

#include "driver/formats/device/op_bindings.h"

#include <algorithm>
#include <cstring>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/command_packets.h"

#include "support/not_built.h"

namespace yub::iop {

void OpBindings::Reset() {
    vsConstantCount = 0;
    psConstantCount = 0;
    csConstantCount = 0;
    spareTableCount = 0;
    psResources.count = 0;
    csResources.count = 0;
    csOutputCount = 0;
    for (auto* table : {&psSamplers, &csSamplers}) {
        for (SamplerDescriptor& sampler : *table) {
            sampler = {kClampSampler, 0, 0, 0};
        }
    }
    psSamplerCount = kSlots;
    csSamplerCount = kSlots;
}

void OpBindings::SetConstant(uint32_t stage, uint32_t index, const ConstantVector& value) {
    const auto set = [&](auto& table, uint32_t& count) {
        if (index < table.size()) {
            table[index] = value;
            count = std::max(count, index + 1);
        }
    };
    switch (stage) {
    case kComputeStage: set(csConstants, csConstantCount); break;
    case kVertexStage: set(vsConstants, vsConstantCount); break;
    case kPixelStage: set(psConstants, psConstantCount); break;
    default: break;
    }
}

void OpBindings::BindResource(InternalOpState&, uint32_t, const SurfaceDesc&, BindingFlags, uint32_t) {
    NOT_BUILT(
        "resource descriptors of the built-in programs: the image and buffer data-format codes of the internal "
        "formats");
}

void OpBindings::BindComputeOutput(InternalOpState&, const SurfaceDesc&, uint32_t) {
    NOT_BUILT("compute output descriptors: the image and buffer data-format codes of the internal formats");
}

void OpBindings::WriteConstantBuffer(InternalOpState& state, uint32_t stage, uint32_t reg) {
    const ConstantVector* rows = nullptr;
    uint32_t count = 0;
    switch (stage) {
    case kComputeStage:
        rows = csConstants.data();
        count = csConstantCount;
        break;
    case kVertexStage:
        rows = vsConstants.data();
        count = vsConstantCount;
        break;
    case kPixelStage:
        rows = psConstants.data();
        count = psConstantCount;
        break;
    default: return;
    }
    constexpr uint32_t kRecordStride = 16;
    constexpr uint32_t kBufferWord = 0x77FAC;
    const bool compute = stage == kComputeStage;
    InternalOpDevice& device = *state.device;
    const uint32_t offset = state.EmbedData(4 * count, 0);
    if (uint32_t* space = device.Reserve(state.stream, 4 * count)) {
        std::memcpy(space, rows, 4 * count * sizeof(uint32_t));
    }
    state.WriteShRegOffset(reg, offset, kRecordStride, compute);
    const uint32_t size = device.HasChipFlag(chip_flag::kPacketFiller) ? kRecordStride * count : count;
    const uint32_t words[2] = {size, kBufferWord};
    state.WriteRawPacket(packets::Type3Header(packets::Opcode::SetShaderReg, 4, compute),
                         reg + 2 - packets::kShaderRegBase, words);
}

void OpBindings::WriteResource(InternalOpState&, uint32_t, uint32_t, uint32_t, uint32_t) {
    NOT_BUILT("writing the resource descriptors of the built-in programs");
}

void OpBindings::WriteComputeOutput(InternalOpState&, const UserDataDesc&, uint32_t, uint32_t, uint32_t) {
    NOT_BUILT("writing the compute output descriptors of the built-in programs");
}

void OpBindings::WriteResourceTable(InternalOpState&, uint32_t, uint32_t, const UserDataDesc&, uint32_t) {
    NOT_BUILT("writing the resource descriptor tables of the built-in programs");
}

void OpBindings::WriteComputeOutputTable(InternalOpState&, const UserDataDesc&, uint32_t, uint32_t) {
    NOT_BUILT("writing the compute output descriptor tables of the built-in programs");
}

ShaderEmitInputs OpBindings::EmitInputs() {
    ShaderEmitInputs inputs;
    inputs.vsConstants = {vsConstants.data(), vsConstantCount};
    inputs.psConstants = {psConstants.data(), psConstantCount};
    inputs.csConstants = {csConstants.data(), csConstantCount};
    inputs.psSamplers = {psSamplers.data(), psSamplerCount};
    inputs.csSamplers = {csSamplers.data(), csSamplerCount};
    inputs.bindings = this;
    return inputs;
}

}  // namespace yub::iop
