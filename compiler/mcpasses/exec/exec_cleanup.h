#pragma once

namespace yub::sc {

class McFunc;

enum class ExecCleanupMode { BeforeAllocation, AfterAllocation };

// Tidies what the EXEC-mask lowering leaves: removes branches to where the wave comes anyway and writes of EXEC that
// nothing sees, and fuses a save of the mask with the operation that narrows it. Uses the pass arena.
void CleanUpExec(McFunc& func, ExecCleanupMode mode);

}  // namespace yub::sc
