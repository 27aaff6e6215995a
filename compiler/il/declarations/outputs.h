#pragma once

namespace yub::sc {

class IlTranslator;

// Both translate the current instruction.

void DeclareOutput(IlTranslator& translator);
// An output that is known by a usage and an index.
void DeclareVertexOutput(IlTranslator& translator);

}  // namespace yub::sc
