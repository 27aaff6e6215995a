#pragma once

namespace yub::sc {

class McLoopRegion;

class McRegion;

// Where the loop's only way out is a divergent break at its top that compares an induction value with a bound, that
// break's region; otherwise null.
const McRegion* FindCountedBreak(const McLoopRegion& loop);

}  // namespace yub::sc
