/*
 * Points stream 0 and both lists straight at the memory in the buffer's command space, and submits
 * by passing on the number of bytes written. Begin has to run before Submit, which uses the
 * pointers and lent sizes that it sets.
 */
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
    // The smaller size wins and is turned into dwords: 65536 bytes configured and 32768 lent give
    // 8192.
    const uint32_t dwords = std::min(sizes_.streamBytes[0], space.commandBytes) / 4;
    streams_ = {};
    streams_[0] = {static_cast<uint32_t*>(space.commands), static_cast<uint32_t*>(space.commands), dwords};
    BeginLists(space.allocationList, std::min(sizes_.allocationEntries, space.allocationListSize), space.patchList,
               std::min(sizes_.patchEntries, space.patchListSize));
}

bool DirectCmdChunk::AppendHandle(GpuMemoryObject& allocation, uint32_t& index) {
    return ListHandle(allocation, index);
}

HResult DirectCmdChunk::Submit(ddi::ContextHandle context) {
    const StreamState& main = streams_[0];
    const uint32_t used = static_cast<uint32_t>(main.write - main.base);
    // An empty stream is refused, so a caller must record at least one dword.
    if (used == 0) {
        return kFail;
    }
    return RenderLent(context, 4 * used, lentSizes_, sizes_);
}

}  // namespace yub
