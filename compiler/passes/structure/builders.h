#pragma once

#include "compiler/ir/structured_blocks.h"

// Adds pieces to the structured graph and takes them out, keeping the edges and the block list in step.

namespace yub::sc {

// A new simple block on the edge, listed right after `from` or right before `to`, at that block's nesting level.
ScBlock* InsertSimpleAfter(ScBlock* from, ScBlock* to);
ScBlock* InsertSimpleBefore(ScBlock* from, ScBlock* to);
// The block's successor if that is an empty simple block, else a new one on the edge to it.
ScBlock* EnsureSimpleSucc(ScBlock* block);

// Makes the blocks that follow the simple block `before`, up to `last`, the then-arm of a new IF with an empty
// else-arm. When `last` is a jump, the footer is left without a successor. `cond` is bound here.
ScIfHeader* WrapInIf(ScBlock* before, ScBlock* last, ScInst* cond);
// Adds the edge from the end of an arm, so that the footer's first predecessor stays the then-arm's.
void JoinArm(ScBlock* armEnd, ScIfHeader* header, bool isThenArm);
// Puts a simple block that falls through in the place of the jump that ends an arm.
ScBlock* ReplaceWithSimple(ScLoopJumpBlock* jump);

// Moves the blocks from `first` to `last` behind `after` in the block list. The edges stay.
void MoveBlocksAfter(ScBlock* first, ScBlock* last, ScBlock* after);
// Takes the blocks of the loop's body, up to `last`, one nesting level outwards.
void LiftBodyNesting(const ScLoopHeader* loop, const ScBlock* last);
// Also takes the edge's source out of the phis of `to`.
void RemoveEdgeAndPhiSources(ScBlock* from, ScBlock* to);
// Removes the instruction from its block, from the roots and from the readers of its sources.
void DiscardInst(ScInst* inst);
// Removes the block with its instructions and its edges.
void DiscardBlock(ScBlock* block);

}  // namespace yub::sc
