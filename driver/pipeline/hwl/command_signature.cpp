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

// A draw signature runs up to the maximum count of records, fewer when the count buffer holds less. A dispatch
// signature points the command processor's base of indirect arguments at the argument buffer and
// dispatches from the offset; the maximum count is one record, as a signature of a lone dispatch has no count.
void HwlCommandSignature::Execute(HwlListRecorder& recorder, uint32_t maxCount, const HwlSurface* arguments,
                                  uint64_t argumentOffset, const HwlSurface* count, uint64_t countOffset) {
    if (maxCount == 0 || !arguments) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    if (kind_ == Kind::Draw) {
        const uint64_t countAddress = count ? count->gpuAddress + countOffset : 0;
        list.DrawIndirect(arguments->gpuAddress, static_cast<uint32_t>(argumentOffset), maxCount, byteStride_,
                          countAddress, indexed_, false);
        return;
    }
    if (kind_ != Kind::Dispatch) {
        NOT_BUILT("indirect execution of signatures with arguments before the draw or dispatch");
        return;
    }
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
