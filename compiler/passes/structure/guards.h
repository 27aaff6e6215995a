#pragma once

#include "compiler/il/ir_builder.h"
#include "compiler/ir/structured_blocks.h"

// Flags, and the IFs that skip code once a flag is set. A flag is a temporary that holds 0.0 or 1.0, so that the sum of
// several is not zero as soon as one is set. For the IR in its value form.

namespace yub::sc {

// A new temporary that the entry block fills with the constant.
IrReg EmitEntryZero(ScCfg& cfg);
IrReg EmitEntryOne(ScCfg& cfg);
// A new temporary that is given `source` at the end of `block`.
IrReg CopyToNewTemp(IrReg source, ScBlock* block);

// What a flag stands for.
enum class ExitKind {
    LeaveLoops,  // A return or a break: no loop on the way may go on.
    Continue,
    LeaveSwitch,
};

// Makes control that leaves `start` with the flag set arrive at `stop` without running anything: wraps what lies
// between in IFs, structure by structure outwards, and gives each loop on the way a break check.
void GuardRegion(ScBlock* start, const ScBlock* stop, IrReg flag, ExitKind kind);

// Makes the loop end at the top of an iteration once the flag is set. All flags of a loop share one check.
void InsertBreakCheck(ScLoopHeader* loop, IrReg flag);

}  // namespace yub::sc
