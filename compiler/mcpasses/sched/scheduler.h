#pragma once

namespace yub::sc {

class ScCompiler;

// Reorders the instructions inside each block of the compiler's machine function, before register allocation on
// virtual registers, or after it on the registers it gave.
void ScheduleBeforeAllocation(ScCompiler& compiler);
void ScheduleAfterAllocation(ScCompiler& compiler);

}  // namespace yub::sc
