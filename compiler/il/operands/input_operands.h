#pragma once

#include "compiler/il/operands/addressing.h"

// Each of these queues, before the current instruction, the read of an input into a new temporary, and returns that.

namespace yub::sc {

// A register of one vertex of a geometry shader's primitive, or of one control point of its patch.
IrReg ResolveVertexInputOperand(IlTranslator& translator, IlToken token);
IrReg ResolvePatchInputOperand(IlTranslator& translator, IlToken token);
// An input that a register chooses.
IrReg LoadIndexedInput(IlTranslator& translator, IlToken token);

}  // namespace yub::sc
