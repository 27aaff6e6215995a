#pragma once

#include <string>

namespace yub::sc {

class McFunc;

// Checks that the block and instruction lists are well formed, that every edge is recorded at both ends, that regions
// and their blocks name each other, that a phi has a source for each way into its block, that each marked instruction
// is in a block, and that each virtual register is defined by one instruction, which dominates its readers and holds
// what they read. Dominance is worked out from the edges, not taken from the tree. Gives one line for each fault, so
// an empty text for sound code.
std::string VerifyMc(const McFunc& func);

}  // namespace yub::sc
