#pragma once

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScIfHeader;
class ScLoopHeader;

// Replaces by its body each loop that is sure to be entered and that its first iteration is sure to leave at the end.
// Only with its option on. True when one has been unwrapped since the graph was built. For the IR in its value form.
bool UnwrapSingleIterationLoops(ScCfg& cfg);

// Whether an arm of the IF breaks or continues, outside the loops that it holds.
bool ContainsLoopExit(const ScIfHeader& header);
// Whether the loop runs its body once: it is sure to be entered, its counter is not read, and the straight path through
// the body, over whole IFs that do not leave it and whole inner loops, ends in a break. `first` and `last` are then the
// body's first block and the one that leads to the break (the header when the body is the break alone).
bool FindSinglePassBody(ScLoopHeader& loop, ScBlock*& first, ScBlock*& last);

}  // namespace yub::sc
