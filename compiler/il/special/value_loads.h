#pragma once

// The instructions that fill their destination from something other than a register.

namespace yub::sc {

class IlTranslator;

void TranslateLiteralMove(IlTranslator& translator);
// Reads the value once, in the entry block.
void TranslateUdRead(IlTranslator& translator);
// The status that the last resource access which asked for one has left.
void TranslateStatusRead(IlTranslator& translator);
// A pixel input as one vertex of the primitive has it.
void TranslateAttributeVertexRead(IlTranslator& translator);

}  // namespace yub::sc
