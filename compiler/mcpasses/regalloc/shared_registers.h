#pragma once

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// Where the values that all routines share may go once every routine has its registers: not where any routine put a
// value, nor where a call may change one, since they live across every call. A call through a copy of its callee's
// signature learns nothing of what the callee used, so each routine's own record is read; and a callee may change every
// register that its call's signature gives it, also those that it does not use.
class SharedRegisters {
public:
    explicit SharedRegisters(McRegAllocator& ra);

    // The first of `dwords` free registers of `file` at a multiple of `alignment`, now taken, also in the allocator's
    // used set. Fails the allocation when there is no such run.
    int32_t Take(RegFile file, uint32_t dwords, uint32_t alignment);

private:
    McRegAllocator& ra_;
    PerFile<BitVector*> taken_;
};

}  // namespace yub::sc
