#pragma once

#include <string>

namespace yub::sc {

class Arena;
class McFunc;
class McValueRecord;

// What every reader of a function reads, and what its phis join: taken right before the allocator runs, and kept in
// the function's arena.
const McValueRecord& RecordValues(const McFunc& func);

// Checks allocated code: follows what each scalar and vector register, each lane that holds a scalar and each spill
// slot of scratch memory holds along every path, and finds that every source reads the value that it read in `before`.
// Copies, reloads and the writes and reads of lanes pass their source's values on, spill stores put them into their
// slot, and a phi makes no code: a place holds the phi's value after the join when it held, on every way in, the
// value of the phi's source for that way. A call leaves what its callee may change unknown. What the allocator added
// reads the definition that it names. A merge makes no code either, so a dword of its result holds its value only
// where the source dword already lies; the merges that gather the moves of an edge for its phis keep virtual
// registers. Gives one line for each fault, so an empty text for sound code. The text lives on the heap: this form is
// for tests and tools.
std::string CheckAllocatedValues(const McFunc& func, const McValueRecord& before);
// The same without a record: every reader must find the definition that it names.
std::string CheckAllocatedValues(const McFunc& func);

// The same check, for use inside a compile: what it keeps lives in `arena`, and only the verdict is given.
bool AllocatedValuesAreSound(const McFunc& func, const McValueRecord& before, Arena& arena);

}  // namespace yub::sc
