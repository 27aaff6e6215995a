#include "driver/pipeline/hwl/command_signature.h"

#include <algorithm>

#include "driver/core/heap.h"
#include "support/not_built.h"

namespace yub {

// Signatures of a single draw or dispatch run with indirect packets; the others need the internal pipeline that
// writes the commands of their arguments.
HwlCommandSignature* HwlCommandSignature::Create(HwlGpuDevice& owner, const HwlCommandSignatureDesc& desc) {
    if (desc.arguments.empty() || desc.argumentCount == 0) {
        return nullptr;
    }
    const uint32_t last = desc.arguments[std::min<size_t>(desc.argumentCount, desc.arguments.size()) - 1].type;
    const bool single = desc.argumentCount == 1;
    Kind kind = Kind::None;
    switch (last) {
    case HwlIndirectArgument::Draw:
    case HwlIndirectArgument::DrawIndexed: kind = single ? Kind::Draw : Kind::DrawWithArguments; break;
    case HwlIndirectArgument::Dispatch: kind = single ? Kind::Dispatch : Kind::DispatchWithArguments; break;
    default: return nullptr;
    }
    if (kind == Kind::DrawWithArguments || kind == Kind::DispatchWithArguments) {
        return NOT_BUILT("command signatures with arguments before the draw or dispatch, and their internal pipeline");
    }
    return New<HwlCommandSignature>(&owner, kind, desc.byteStride, last == HwlIndirectArgument::DrawIndexed).release();
}

void HwlCommandSignature::Release() {
    Delete(this);
}

void HwlCommandSignature::Execute(HwlListRecorder&, uint32_t, const HwlSurface*, uint64_t, const HwlSurface*,
                                  uint64_t) {
    NOT_BUILT("indirect execution");
}

}  // namespace yub
