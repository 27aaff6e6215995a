#pragma once

// The steps of AssembleShader, in their order.

#include "compiler/emit/assembler.h"

namespace yub::sc {

// Gives every block its McBlockCode, and the instructions their notes.
void PrepareBlocks(McAssembler& assembler);
// A vertex shader begins by calling its fetch routine.
void FixupStageEntry(McAssembler& assembler);
// A pixel shader exports only the pixels that are still alive.
void FixupStageExit(McAssembler& assembler);
// Makes ordered memory accesses bypass or invalidate the cache, and marks those that wait for earlier ones.
void InsertCacheInvalidations(McAssembler& assembler, McBlock* block);
// Replaces all s_waitcnt by those that the accesses in flight call for.
void InsertWaitCounts(McAssembler& assembler);
// Has the hardware skip the bounds-checked buffer accesses that are out of range; such loads give zero.
void SkipOutOfRangeAccesses(McBlock* block);
// Encodes all but the branches, and lays the blocks out with room for the long form of each.
void EncodeBlocks(McAssembler& assembler, McInstVisitor& encoders);
// Shortens the branches that reach, moves the blocks together, and encodes the branches.
void FinishBranches(McAssembler& assembler);
// Sets the done bits, and tells the client where the colour exports lie.
void FinishExports(McAssembler& assembler);

// The block that a branch, a call or a label_addr_of refers to; null for any other instruction.
McBlock* BranchTarget(const McInst& inst);
uint32_t LongFormWords(const McInst& branch);

// A copy that allocation has made needless stays only for the debugger.
inline bool IsDroppedCopy(const ScCompiler& compiler, const McInst& inst) {
    return inst.Has(McFlag::IdentityCopy) && !(inst.sourcePos.position > 0 && compiler.WantsDebugCode());
}

}  // namespace yub::sc
