#pragma once

// What the call lowering, the register allocator and the assembler must agree on about registers.

#include <cstdint>

#include "compiler/include/shader_stage.h"

namespace yub::sc {

class BitVector;
class McFuncSignature;
class McInst;
class McOperand;
class ScCompiler;

// Whether the shader keeps a descriptor and an offset for scratch memory, in case it comes to need them.
bool NeedsScratchSetup(ScCompiler& compiler);

// The scalar registers that are kept back for the scratch set-up, the live mask and the stack pointer.
uint32_t ReservedTopSgprs(ScCompiler& compiler, bool hasLiveMask);
// Before the code has been searched for a live mask, every pixel shader is taken to have one.
uint32_t ReservedTopSgprs(ScCompiler& compiler);

// The routine that a call or a trap with a handler enters; null for other instructions.
McFuncSignature* CalleeOf(const McInst& inst);

// One past the highest register of a set; 0 for an empty one.
uint32_t RegisterEnd(const BitVector& registers);
// Makes a shader's register counts cover what a routine that it enters uses.
void RaiseRegCountsFromSig(const McFuncSignature& callee, uint32_t& scalarCount, uint32_t& vectorCount);

// Whether a vector destination covers the input register whose overwriting is reported to the client.
bool WritesSpecialVgpr(const McOperand& dst, ShaderStage stage);

}  // namespace yub::sc
