#pragma once

#include "compiler/ir/operand_kind.h"

// A fence reads the memories that it orders, and a projection of it defines each of them anew. That keeps the accesses
// to them on their sides of it.

namespace yub::sc {

class IlTranslator;
class ScBlock;

// Appends a fence on one memory that does not wait for other threads.
void EmitMemoryFence(ScBlock* block, OperandKind memory);

void TranslateSync(IlTranslator& translator);
// Makes the fences on global memory order the unordered-access views too. Those that are chosen at run time are only
// known once the whole program has been translated.
void OrderViewsAtFences(IlTranslator& translator);

// Sleep, Trap and Wakeup, which nothing may be moved across.
void TranslateWaveControl(IlTranslator& translator);

}  // namespace yub::sc
