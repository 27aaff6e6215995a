#pragma once

#include "compiler/il/operands/addressing.h"

// The data of a patch lies in the data share or in memory. Each of these queues, before the current instruction, the
// load of one register of it into a new temporary, and returns that.

namespace yub::sc {

// An input or output control point, or an input of the control-point phase.
IrReg ResolveControlPointOperand(IlTranslator& translator, IlToken token);
IrReg ResolvePatchDataOperand(IlTranslator& translator, IlToken token);
// `channels` has a bit for each channel that will be read.
IrReg LoadPatchConstant(IlTranslator& translator, const IlIndexValue& reg, uint32_t channels);

}  // namespace yub::sc
