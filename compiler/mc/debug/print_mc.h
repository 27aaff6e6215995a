#pragma once

#include <string>

// Machine code as text, for dumps and for the messages of tests:
//
//     B1  preds: B0  succs: B2 B3  if-head
//       %v4 = v_add_f32 -|%v1|, %v2:8[4:4] clamp
//       %m0 = v_cmp_f32 %v4, 0x3f800000 lt
//
// A virtual register begins with "%". ":8" is the size of a register that is not 4 bytes, and "[4:2]" the offset and
// size of the part that is read.

namespace yub::sc {

class McBlock;
class McFunc;
class McInst;
class McOperand;

std::string PrintMc(const McOperand& operand);
// One line, without its end.
std::string PrintMc(const McInst& inst);
std::string PrintMc(const McBlock& block);
std::string PrintMc(const McFunc& func);

}  // namespace yub::sc
