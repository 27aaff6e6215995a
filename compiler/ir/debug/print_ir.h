#pragma once

#include <string>

// The IR as text, for dumps and for the messages of tests:
//
//     B2 SIMPLE  preds: B0  succs: B1
//       %9 = AddF32.sat R9.xy__, -%7.xxxx, |%8{1, 2}|.xyzw, tied %5
//
// "%9" is an instruction's id. A source that names its definition prints as that id, any other as kind and number.

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScInst;
class Swizzle;
class WriteMask;

std::string ToString(Swizzle swizzle);
std::string ToString(WriteMask mask);

// One line, without its end.
std::string PrintIr(const ScInst& inst);
std::string PrintIr(const ScBlock& block);
std::string PrintIr(const ScCfg& cfg);

}  // namespace yub::sc
