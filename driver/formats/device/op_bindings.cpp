// The binding tables of an operation's built-in programs.

#include "driver/formats/device/op_bindings.h"

#include <algorithm>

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

}  // namespace yub::iop
