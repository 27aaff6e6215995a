#include "driver/pipeline/hwl/command_signature.h"

#include <algorithm>

#include "driver/core/heap.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/bits.h"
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

// A dispatch signature points the command processor's base of indirect arguments at the argument buffer and
// dispatches from the offset; the maximum count is one record, as a signature of a lone dispatch has no count.
void HwlCommandSignature::Execute(HwlListRecorder& recorder, uint32_t maxCount, const HwlSurface* arguments,
                                  uint64_t argumentOffset, const HwlSurface*, uint64_t) {
    if (maxCount == 0 || !arguments) {
        return;
    }
    if (kind_ != Kind::Dispatch) {
        NOT_BUILT(kind_ == Kind::Draw ? "indirect draws, which take the vertex stage's first-vertex registers"
                                      : "indirect execution of signatures with arguments before the draw or dispatch");
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    constexpr uint32_t kArgumentsBase = 1;
    constexpr uint32_t kStartsWaves = 1;
    uint32_t* out = list.Reserve(list.CurrentStream(), 7);
    if (!out) {
        return;
    }
    const uint64_t address = arguments->gpuAddress;
    out[0] = packets::Type3Header(packets::Opcode::SetBase, 4, true);
    out[1] = kArgumentsBase;
    out[2] = Low32(address);
    out[3] = High32(address) & 0xFFFF;
    out[4] = packets::Type3Header(packets::Opcode::DispatchIndirect, 3, true);
    out[5] = static_cast<uint32_t>(argumentOffset);
    out[6] = kStartsWaves;
}

}  // namespace yub
