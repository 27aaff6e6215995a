#pragma once

namespace yub::sc {

class IlReader;
class ScCfg;

// Fills an empty container from the IL. Afterwards the IR is in its value form and structured, and has every implicit
// operand, interface register and mandatory export.
void BuildFromIl(ScCfg& cfg, IlReader& reader);

// The steps of BuildFromIl that reshape the block graph: early exits, subroutines and loops.
void StructureControlFlow(ScCfg& cfg);

}  // namespace yub::sc
