#include "driver/pipeline/hwl/list_pool.h"

#include "support/not_built.h"

namespace yub {

HResult HwlListPool::Init() {
    return NOT_BUILT("the sub-allocators of chunk pools");
}

void HwlListPool::Recycle() {
    NOT_BUILT("recycling the chunks of a command allocator");
}

}  // namespace yub
