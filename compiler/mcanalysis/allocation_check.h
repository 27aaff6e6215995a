#pragma once

#include <string>

namespace yub::sc {

class McFunc;

// Checks allocated code: follows what each scalar and vector register holds along every path, and finds that every
// source finds in its registers the value of the definition that it names. A copy passes its source's value on; a call
// leaves what its callee may change unknown; a phi takes over, on each way in, the value of its source for that way.
// A merge makes no code, so a dword of its result holds its value only where the source dword already lies; the merges
// that gather the moves of an edge for its phis keep virtual registers.
// Gives one line for each fault, so an empty text for sound code.
std::string CheckAllocatedValues(const McFunc& func);

}  // namespace yub::sc
