#pragma once

#include <string>

namespace yub::sc {

class Arena;
class McFunc;

// Checks that the block and instruction lists are well formed, that every edge is recorded at both ends, that regions
// and their blocks name each other, that a phi has a source for each way into its block, that each marked instruction
// is in a block, and that each virtual register is defined by one instruction, which dominates its readers and holds
// what they read. Dominance is worked out from the edges, not taken from the tree. Gives one line for each fault, so
// an empty text for sound code. The text lives on the heap: this form is for tests and tools.
std::string VerifyMc(const McFunc& func);

// The same checks, for use inside a compile: what they keep lives in `arena`, and only the verdict is given.
bool IsSoundMc(const McFunc& func, Arena& arena);

}  // namespace yub::sc
