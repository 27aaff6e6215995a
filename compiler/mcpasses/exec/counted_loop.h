#pragma once

namespace yub::sc {

class McLoopRegion;

// Whether the loop's only way out is a divergent break at its top that compares an induction value with a bound.
bool IsCountedBreakLoop(const McLoopRegion& loop);

}  // namespace yub::sc
