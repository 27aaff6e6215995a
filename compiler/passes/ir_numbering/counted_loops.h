#pragma once

#include <cstdint>

// The counted-loop conversion (ScCountedLoopPass, induction_cycles.h) as one step of the middle end.

namespace yub::sc {

class ScCfg;

struct ConvertedLoops {
    bool changed = false;
    int32_t converted = 0;
    int32_t withRegisterBound = 0;  // Of those, the loops whose bound is not a constant.
};

// Gives the loops whose trip count the program fixes that count as their loop constant. The block graph changes:
// the caller drops the block orders, removes what is no longer read and puts back the simple blocks that structures
// need. Allocates in the pass arena.
ConvertedLoops ConvertCountedLoops(ScCfg& cfg);

}  // namespace yub::sc
