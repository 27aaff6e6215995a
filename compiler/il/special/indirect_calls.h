#pragma once

// Calls through an interface. A function table names the subroutine of each call site; an interface lists the tables
// that may stand behind it, and the driver says in a constant buffer which of them does.

namespace yub::sc {

class IlTranslator;

void DeclareFunctionTable(IlTranslator& translator);
void DeclareInterface(IlTranslator& translator);

// Becomes a jump table with a direct call for each function table of the interface.
void TranslateIndirectCall(IlTranslator& translator);

}  // namespace yub::sc
