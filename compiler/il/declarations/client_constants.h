#pragma once

namespace yub::sc {

class IlTranslator;

// Before the first instruction: tells the reader the values that the client knows the constant registers to have.
void LoadClientConstants(IlTranslator& translator);
// After the last: gives those values to the registers that the program has read.
void DefineClientConstants(IlTranslator& translator);

}  // namespace yub::sc
