#include "driver/hwl/cmdbuf/direct_cmd_chunk.h"

#include <algorithm>

#include "driver/hwl/cmdbuf/cmd_buf_host.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/memory/memory_object.h"

namespace yub {

HResult DirectCmdChunk::Init() {
    YUB_RETURN_IF_FAILED(CmdChunk::Init());
    // The runtime's command space holds the main stream only; the configuration asks for no other.
    if (request_.streamCount > 1) {
        return kFail;
    }
    return kOk;
}

void DirectCmdChunk::Begin() {
    const ddi::CommandSpace& space = buffer_.Space();
    lentSizes_ = {{space.commandBytes, 0, 0}, space.allocationListSize, space.patchListSize};
    const uint32_t dwords = std::min(sizes_.streamBytes[0], space.commandBytes) / 4;
    streams_ = {};
    streams_[0] = {static_cast<uint32_t*>(space.commands), static_cast<uint32_t*>(space.commands), dwords};
    BeginLists(space.allocationList, std::min(sizes_.allocationEntries, space.allocationListSize), space.patchList,
               std::min(sizes_.patchEntries, space.patchListSize));
}

bool DirectCmdChunk::AppendHandle(GpuMemoryObject& allocation, uint32_t& index) {
    const ddi::AllocationHandle handle = allocation.GetAllocationHandle();
    const uint32_t id = buffer_.SubmissionId();
    uint32_t cached = allocationsUsed_;
    if (allocation.CacheSlotValue(Kind(), id, cached)) {
        // A buffer that was reset records its first ids again, so a cached index must still name this allocation.
        if (cached < allocationsUsed_ && allocations_[cached].allocation == handle) {
            index = cached;
            return true;
        }
        allocation.SetSlotSubmissionId(Kind(), ~id);
        cached = allocationsUsed_;
        allocation.CacheSlotValue(Kind(), id, cached);
    }
    index = allocationsUsed_++;
    allocations_[index] = {handle, 0};
    return false;
}

HResult DirectCmdChunk::Submit(ddi::ContextHandle context) {
    const StreamState& main = streams_[0];
    const ddi::CommandSpace& space = buffer_.Space();
    const uint32_t used = static_cast<uint32_t>(main.write - main.base);
    if (used == 0) {
        return kFail;
    }
    using Flag = ddi::RenderArgs::Flag;
    ddi::RenderArgs args{.commandBytes = 4 * used,
                         .allocationCount = allocationsUsed_,
                         .patchCount = patchesUsed_,
                         .nextSpace = space,
                         .context = context};
    if (sizes_.streamBytes[0] > lentSizes_.streamBytes[0]) {
        args.flags.Set(Flag::ResizeCommands);
        args.nextSpace.commandBytes = sizes_.streamBytes[0];
    }
    if (sizes_.allocationEntries > lentSizes_.allocationEntries) {
        args.flags.Set(Flag::ResizeAllocationList);
        args.nextSpace.allocationListSize = sizes_.allocationEntries;
    }
    if (sizes_.patchEntries > lentSizes_.patchEntries) {
        args.flags.Set(Flag::ResizePatchList);
        args.nextSpace.patchListSize = sizes_.patchEntries;
    }
    YUB_RETURN_IF_FAILED(host_.Callbacks().render(host_.RuntimeDevice(), &args));
    buffer_.Space() = args.nextSpace;
    return kOk;
}

}  // namespace yub
