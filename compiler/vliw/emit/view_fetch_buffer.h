#pragma once

#include <cstdint>

#include "compiler/ir/shader_decls.h"

namespace yub::sc {

// How the fetch buffers of indexed unordered-access reads are chosen: the client's options.
struct ViewFetchMapping {
    bool globalReturnBuffer = false;  // One buffer for the raw reads of each kind of view.
    bool dynamic = false;             // The target's dynamic mapping, buffer 0 on both VLIW targets.
};

// The fetch buffer that an indexed read of view `view` fetches from: a raw read (`raw`) or one through the view's
// format. `layout` is the view's declaration, which picks the buffer of a raw read under the global return buffer.
// Views that the mapping gives one buffer read each other's elements: the assembler refuses them.
uint32_t ViewFetchBuffer(const ViewFetchMapping& mapping, int32_t view, bool raw, ResourceLayout layout);

}  // namespace yub::sc
