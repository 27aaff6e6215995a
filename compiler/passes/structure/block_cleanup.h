#pragma once

// Keeps the block graph in the shape that the other passes expect, and throws away structure that holds no code.

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScIfHeader;

// Afterwards a simple block stands before every IF and loop and after it, and no two follow each other. Once the IR is
// def-linked, the blocks that have no dominator are dropped.
void InsertSimpleBlocks(ScCfg& cfg);
// Removes empty simple blocks, IFs and loops, and turns an empty then-arm into an empty else-arm.
void RemoveEmptyBlocks(ScCfg& cfg);
// Removes the blocks without a predecessor, other than entries and the footers of IFs and loop bodies.
void RemoveUnreachableBlocks(ScCfg& cfg);

// Moves the instructions of `second` to the end of its only predecessor `first`; false unless both are simple blocks.
bool MergeSimpleBlocks(ScBlock* first, ScBlock* second);

// A region is a whole IF or loop: its header, its last footer and what the block list has between them.
bool IsRegionEmpty(const ScBlock* head, const ScBlock* stop);
// Removes its instructions.
void ClearRegion(ScBlock* head, ScBlock* stop);
// Removes its blocks, and joins what precedes it to what follows it.
void DeleteRegion(ScBlock* head, ScBlock* stop);

// Exchanges the arms and negates the condition; false when the condition has no exact negation.
bool SwapArms(ScIfHeader* header);

}  // namespace yub::sc
