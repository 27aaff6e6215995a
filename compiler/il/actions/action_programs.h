#pragma once

#include <span>

#include "compiler/include/il/opcode.h"

// An IL instruction that is more than one IR instruction, or one with its operands rearranged, has an action program: a
// function that spells out what it becomes in the steps of an ActionRun.

namespace yub::sc {

class ActionRun;
class IlTranslator;

using IlActionProgram = void (*)(ActionRun& run);

struct ActionRow {
    IlOp op;
    IlActionProgram program;
};

// The programs of the machine targets, by family.
std::span<const ActionRow> ControlFlowPrograms();
std::span<const ActionRow> ArithmeticPrograms();
std::span<const ActionRow> LegacyPrograms();
std::span<const ActionRow> DataSharePrograms();

// Null for an opcode that has none.
IlActionProgram FindActionProgram(IlOp op);

// Prepares the operands of the current instruction, runs its program, and emits what the operands have queued.
void RunActionProgram(IlTranslator& translator);

}  // namespace yub::sc
