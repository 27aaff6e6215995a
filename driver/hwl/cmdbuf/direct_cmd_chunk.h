#pragma once

#include "driver/hwl/cmdbuf/cmd_chunk.h"

namespace yub {

// Records into the command space that the runtime lends the buffer's context, and hands it back with each
// submission. It has the main stream only.
class DirectCmdChunk final : public CmdChunk {
public:
    using CmdChunk::CmdChunk;

    HResult Init() override;
    HResult Submit(ddi::ContextHandle context) override;
    void Begin() override;
    bool AppendHandle(GpuMemoryObject& allocation, uint32_t& index) override;

private:
    // The sizes that the context's space has; the chunk asks for new ones when its own have grown.
    CmdBufSizes lentSizes_;
};

}  // namespace yub
