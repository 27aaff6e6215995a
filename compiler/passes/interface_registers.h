#pragma once

// The steps that finish a translated program, in their order. They work on the value form.

namespace yub::sc {

class ScCfg;

// Adds the sources that the IL leaves implicit: the state of a memory, and the previous contents of a destination that
// is partly written. A write to an indexed output becomes a write to each element.
void AddImplicitOperands(ScCfg& cfg);
// Give the inputs that are addressed through an index consecutive registers, and list them in the entry block.
void AssignPixelInputRegs(ScCfg& cfg);
void AssignVertexInputRegs(ScCfg& cfg);
// Shifts the indexed accesses to the registers that their ranges have received.
void ApplyRegisterBases(ScCfg& cfg);

}  // namespace yub::sc
