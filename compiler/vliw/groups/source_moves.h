#pragma once

// Rewrites that make an instruction fit a group without moving it: an operand that cannot be read where it stands is
// copied by a move inserted before its reader, and an instruction of several channels is split into one a channel.

namespace yub::sc {

class ScInst;

// Makes source `src` read a move of its value; the move takes over the source's modifiers. Without `inPlace`, an
// equal move that the block's instruction cache holds and that still stands in the block serves. Each move that goes
// into the block counts in the container's `insertedSourceMoves`. Returns the move that the source reads.
ScInst* VliwInsertSourceMove(ScInst& inst, int src, bool inPlace);
// The same, with the move applying the source's swizzle, so that the instruction reads the move in place.
ScInst* VliwInsertSourceMoveKeepChannels(ScInst& inst, int src);
// Splits an instruction into one for each channel it writes, each before the next, the last of them the instruction
// itself. Returns the first copy made, or null when there was none.
ScInst* VliwSplitByChannel(ScInst& inst, bool resolvePartialWrites);

}  // namespace yub::sc
