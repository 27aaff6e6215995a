#pragma once

#include <cstdint>

#include "compiler/ir/operand_kind.h"
#include "compiler/ir/swizzle.h"

namespace yub::sc {

class IlTranslator;
struct IrReg;

// The tessellation factors of a patch.
struct TessFactorCounts {
    uint32_t edge;
    uint32_t inside;
};
TessFactorCounts CountTessFactors(const IlTranslator& translator);

// Emits the computation of hull.tfOffset.
void ComputeTfOffset(IlTranslator& translator);
// Makes hull.outCpStride and hull.outPatchSize, unless they exist. Their values are settled at the end of the shader.
void EnsureOutputSizes(IlTranslator& translator);
// Makes hull.tfOffset and what it needs, unless it exists.
void EnsureTfOffset(IlTranslator& translator);

// The kind of the registers that outputs are staged in on their way to the LDS or to memory. Fails the compile on a
// target that has none.
OperandKind StagingRegKindOf(const IlTranslator& translator);
// A new register of that kind.
IrReg NewStagingReg(IlTranslator& translator);

// Queues, after the current instruction, the store of the written channels of a new staging register at the LDS address
// in x of temporary `address`, or at the place in memory that stands for it. Returns the new register's number.
int32_t QueueOutputStore(IlTranslator& translator, int32_t address, WriteMask mask);

// Each of these two is done by the first thread of the group alone.

// Clears the word at hull.gateLdsAddr, and makes the group wait for that.
void EmitGuardedLdsClear(IlTranslator& translator);
// Stores hull.guard at the start of the group's tessellation factors.
void EmitGuardedTfStore(IlTranslator& translator);

}  // namespace yub::sc
