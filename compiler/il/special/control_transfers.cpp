/*
 * Translates calls, labels, returns and the start of a switch into blocks and instructions of the
 * control flow graph. Calls and labels meet in t.cfg.subroutines, which is searched by label
 * number, so a call may come before the body that it names. t.currentFunction is null while the
 * main program is open and otherwise holds the entry of the open subroutine; the functions that
 * end a body read it to tell the two apart.
 */
#include "compiler/il/special/control_transfers.h"

#include "compiler/il/operands/source_operands.h"
#include "compiler/il/translator.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {
namespace {

// Whichever comes first, a call or the definition, makes the entry.
ScSubrEntryBlock* EntryOf(IlTranslator& t, uint32_t label) {
    for (ScBlock* block : t.cfg.subroutines) {
        if (auto* entry = block->As<ScSubrEntryBlock>(); entry->label == label) {
            return entry;
        }
    }
    auto* entry = t.NewBlock<ScSubrEntryBlock>(label);
    t.cfg.subroutines.PushBack(entry);
    return entry;
}

ScInst* EmitEarlyExit(IlTranslator& t, IrOp opcode) {
    ScInst* exit = t.Here().Emit(opcode);
    t.cfg.returnPoints.PushBack(exit);
    return exit;
}

}  // namespace

ScCallBlock* NewCall(IlTranslator& t, uint32_t label, CallBinding binding) {
    auto* call = t.NewBlock<ScCallBlock>(label);
    ScSubrEntryBlock* entry = EntryOf(t, label);
    const bool substitutes = binding == CallBinding::ThroughSubstitute && entry->substitute;
    call->subrEntry = substitutes ? entry->substitute : entry;
    call->subrEntry->callers.PushBack(call);
    return call;
}

void TranslateCall(IlTranslator& t) {
    t.AppendBlock(NewCall(t, t.Inst().TrailingWord(0)));
    if (ScIfHeader* header = t.InnermostIf()) {
        // An IF with a call in it stops counting as innermost, even when no other IF is nested
        // inside it.
        header->isInnermost = false;
    }
    t.StartSimpleBlock();
}

void TranslateLabel(IlTranslator& t) {
    ScSubrEntryBlock* entry = EntryOf(t, t.Inst().TrailingWord(0));
    // An entry that only calls have made is in no graph yet. One that already has its body is, so
    // a second definition of label 3 aborts and reports 3.
    if (entry->cfg) {
        t.compiler.Abort(ScStatus::DuplicateLabel, static_cast<int32_t>(entry->label));
    }
    // The open body must be closed while t.currentFunction still names it. After the assignment
    // below, the exit would be made for the new entry instead.
    TranslateEndBody(t);
    t.currentFunction = entry;
    t.AppendBlock(entry);
    t.StartSimpleBlock();
}

void TranslateEndMain(IlTranslator& t) {
    if (!t.currentFunction) {
        ScBlock::AddEdge(t.curBlock, t.cfg.exitBlock);
        t.lastBlock = t.cfg.exitBlock;
    }
}

void TranslateEndBody(IlTranslator& t) {
    ScSubrEntryBlock* entry = t.currentFunction;
    if (!entry) {
        TranslateEndMain(t);
    } else if (!entry->subrExit) {
        // A body gets one exit. When a return at the outer level has already made it, the end of
        // the body or the next label finds it set and adds nothing.
        t.curBlock = entry->subrExit = t.NewBlock<ScSubrExitBlock>(entry);
        t.AppendBlock(entry->subrExit);
    }
}

void TranslateInlineEnd(IlTranslator& t) {
    t.AppendBlock(t.NewBlock<ScInlineFuncEndBlock>(t.Inst().TrailingWord(0)));
    t.StartSimpleBlock();
}

void TranslateReturn(IlTranslator& t) {
    // Outside every IF, loop and switch, a return is the end of the body. A nested one cannot
    // close the body, so it becomes an instruction that is listed among the return points.
    if (t.openIfs.Empty() && t.openLoops.Empty() && t.openSwitches.Empty()) {
        TranslateEndBody(t);
    } else {
        EmitEarlyExit(t, IrOp::NestedReturn)->EditPayload().immediate = static_cast<int32_t>(t.Inst().TrailingWord(0));
    }
}

void TranslateSwitch(IlTranslator& t) {
    const uint32_t depth = t.openSwitches.Size();
    // With two reserved temps, switches at depths 0 and 1 take those, and one at depth 2 gets a
    // fresh negative number. The depth is read before the push below.
    const int32_t selector = depth < t.reservedTemps.size() ? t.reservedTemps[depth] : t.compiler.NextNegativeId();
    const IlToken source = t.Inst().Src(0);
    ResolveSrcOperand(t, source, 1);
    t.FlushPendingList(t.before);
    t.Here().Mov(IrReg::Temp(selector), t.SourceOf(source));
    t.openSwitches.PushBack({selector});
}

void TranslateLeaveSwitch(IlTranslator& t) {
    EmitEarlyExit(t, IrOp::ReturnPoint);
}

}  // namespace yub::sc
