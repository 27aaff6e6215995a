#pragma once

#include "compiler/il/operands/addressing.h"

namespace yub::sc {

// These two queue, before the current instruction, the load of a register into a new temporary, and return that.

// A constant buffer, a register array or another file that lies in memory. `loopIndex`, if given, is the element.
IrReg ResolveMemoryOperand(IlTranslator& translator, IlToken token, IrReg loopIndex = {});
// A float constant, on a target that keeps them in a constant buffer.
IrReg LoadConstFileOperand(IlTranslator& translator, IlToken token);

// Makes buffer-index register `number` select the buffer whose number is in `index`, and returns the register.
IrReg SelectBufferFromIndex(IrBuilder b, const IrSrc& index, int32_t number);

// The address register that the index token of an operand in IlAddressMode::Indexed names.
IrChannel AddressRegisterOf(IlTranslator& translator, IlToken token);

}  // namespace yub::sc
