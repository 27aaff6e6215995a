#pragma once

#include <cstdint>

// Calls, the bodies of subroutines, returns, and the start of a switch.

namespace yub::sc {

class IlTranslator;
class ScCallBlock;

// A call block that is bound to the subroutine, which may be defined later. It is not linked yet.
ScCallBlock* NewCall(IlTranslator& translator, uint32_t label);

void TranslateCall(IlTranslator& translator);
void TranslateLabel(IlTranslator& translator);
void TranslateEndMain(IlTranslator& translator);
// Ends the subroutine, or the main program, that is being translated.
void TranslateEndBody(IlTranslator& translator);
// Marks where the early returns of an inlined body meet.
void TranslateInlineEnd(IlTranslator& translator);
void TranslateReturn(IlTranslator& translator);

void TranslateSwitch(IlTranslator& translator);
// A break that leaves a switch from inside an IF.
void TranslateLeaveSwitch(IlTranslator& translator);

}  // namespace yub::sc
