#pragma once

#include <string>

namespace yub::sc {
class McFunc;
class McInst;
}  // namespace yub::sc

namespace yub::test {

// Whether the encodings of the generation can hold each instruction as it stands, by the rules of the instruction
// words, worked out here without the compiler's own queries: which register files each operand may come from, where
// a literal fits, how many scalar values a vector instruction reads, which parts of registers it can read. Gives a
// line for each fault, so an empty text for sound code. Pseudo-instructions and opcodes without a hardware opcode of
// their own, which later passes expand, are passed over.
std::string CheckEncodable(const sc::McInst& inst);
std::string CheckEncodable(const sc::McFunc& func);

}  // namespace yub::test
