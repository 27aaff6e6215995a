#pragma once

#include "compiler/ir/swizzle.h"

namespace yub::sc {

class IrBuilder;
struct IrReg;
struct IrSrc;
class ScBlock;
class ScCfg;
class ScOperand;

// Appends to `block` an unsigned division, channel by channel, by a divisor that is only known at run time.
// Division by zero gives all ones, as the quotient and as the remainder.
void IlEmitUDivRuntime(ScCfg& cfg, ScOperand* dst, WriteMask mask, ScOperand* numerator, Swizzle numeratorSwizzle,
                       ScOperand* divisor, Swizzle divisorSwizzle, bool quotient, ScBlock* block);
// The same into all channels of a new temporary, where `builder` emits.
IrReg IlEmitUDiv(const IrBuilder& builder, const IrSrc& numerator, const IrSrc& divisor, bool quotient);

}  // namespace yub::sc
