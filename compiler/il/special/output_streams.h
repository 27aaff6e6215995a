#pragma once

namespace yub::sc {

class IlTranslator;

// An emit, a cut, or both. One for a stream that goes nowhere is dropped.
void TranslateStreamInst(IlTranslator& translator);

}  // namespace yub::sc
