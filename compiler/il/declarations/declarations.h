#pragma once

namespace yub::sc {

class IlTranslator;

// Returns whether the precise channels are kept for the next instruction.
bool TranslateDeclaration(IlTranslator& translator);

}  // namespace yub::sc
