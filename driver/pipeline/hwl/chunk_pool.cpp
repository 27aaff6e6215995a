#include "driver/pipeline/hwl/chunk_pool.h"

#include "support/not_built.h"

namespace yub {

HResult HwlChunkPool::Init() {
    return NOT_BUILT("the sub-allocators of chunk pools");
}

void HwlChunkPool::Recycle() {
    NOT_BUILT("recycling the chunks of a command allocator");
}

}  // namespace yub
