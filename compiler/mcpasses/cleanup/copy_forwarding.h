#pragma once

#include <cstdint>

namespace yub::sc {

class McFunc;

// After allocation, along straight stretches of blocks: deletes moves of a register onto itself and reloads of a
// constant that the register holds, lets reads of a copy read its source, deletes moves that are overwritten unread,
// and turns multiply-adds into their own destination into the two-address forms. Returns the number of changes.
uint32_t ForwardRegisterCopies(McFunc& func);

}  // namespace yub::sc
