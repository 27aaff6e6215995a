#pragma once

// Rewrites that every target runs right after the IL has been translated, while sources still name values.

namespace yub::sc {

class ScCfg;

// Overrides what is read from a constant buffer with the values that the client knows at compile time.
void SubstituteClientConstants(ScCfg& cfg);

// Keeps the indexable temporaries that are only ever indexed by literals in registers, and shrinks those that use
// only some channels. Does nothing without Option::SplitSharedMemoryAccesses.
void SplitSharedMemoryAccesses(ScCfg& cfg);

}  // namespace yub::sc
