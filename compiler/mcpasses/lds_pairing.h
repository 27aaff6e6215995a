#pragma once

namespace yub::sc {

class McFunc;

// Joins two LDS reads, or two LDS writes, of one block whose addresses are one base plus small constants into one
// two-address access. Returns whether any pair was formed.
bool PairLdsAccesses(McFunc& func);

}  // namespace yub::sc
