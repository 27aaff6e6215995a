#pragma once

#include <cstdint>

namespace yub::sc {

class ScCfg;
class ScLoopHeader;

// Unrolls the loops that are small enough: fully, so that the loop is gone, or by repeating the body inside the loop.
// Works on the IR in its value form and in SSA form. True when a loop has changed.
bool UnrollLoops(ScCfg& cfg);

// Whether `copies` copies of a body would be too much, in a program that costs `programCost` with one.
bool UnrollExceedsLimits(const ScLoopHeader& loop, int64_t copies, int64_t bodyCost, int64_t programCost);

}  // namespace yub::sc
