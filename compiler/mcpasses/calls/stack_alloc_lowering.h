#pragma once

namespace yub::sc {

class McFunc;

// After register allocation, when every frame's spill slots are known: sizes each routine's frame, reserves the
// deepest stack that calls can reach in the register layout's scratch regions, and turns every stack_alloc and
// stack_dealloc into scalar arithmetic on the registers that the allocator gave them. Sets McFunc::noStackFrame when
// no stack is needed, and drops the allocator's scratch set-up when no scratch memory is left at all. True when it
// rewrote anything.
bool LowerStackAlloc(McFunc& func);

}  // namespace yub::sc
