// The phases that have no file of their own yet.

#include "compiler/mcpasses/regalloc/phases.h"
#include "support/not_built.h"

namespace yub::sc {

void CoalesceCopies(McRegAllocator&) {
    NOT_BUILT("copy coalescing");
}

}  // namespace yub::sc
