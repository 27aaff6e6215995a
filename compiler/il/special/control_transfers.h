#pragma once

#include <cstdint>

// Calls, the bodies of subroutines, returns, and the start of a switch.

namespace yub::sc {

class IlTranslator;
class ScCallBlock;

enum class CallBinding : bool { ThroughSubstitute, ToEntry };

// A call block that is bound to the subroutine, which may be defined later. It is not linked yet. A direct call binds
// to the substitute of the subroutine's entry where it has one; a call through a function table binds to the entry.
ScCallBlock* NewCall(IlTranslator& translator, uint32_t label, CallBinding binding = CallBinding::ThroughSubstitute);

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
