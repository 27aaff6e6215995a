/*
 * Turns returns, breaks and continues in nested code into structured control flow. An exit becomes
 * a flag, zeroed at a point passed before the exit and set to one in its place, and the region
 * from there to the exit's target is guarded by that flag. Where nothing follows the enclosing IF,
 * breaks and continues move behind it and need no flag. The passes work their lists down from the
 * back and, after changes, restore the simple blocks around IFs and loops.
 */
#include "compiler/passes/structure/early_exits.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/guards.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMaxKeptBreaks = 3;

class ExitEliminator {
public:
    explicit ExitEliminator(ScCfg& cfg) : cfg_(cfg), zero_(EmitEntryZero(cfg)), one_(EmitEntryOne(cfg)) {}

    void ConvertReturn(ScInst* exit) {
        ScBlock* block = exit->block;
        ScBlock* end = FindScopeEnd(exit->Payload().immediate, block);
        if (ScBlock* init = FindFlagInitBlock(block, end)) {
            ConvertToFlag(exit, CopyToNewTemp(zero_, init), end, ExitKind::LeaveLoops);
        } else {
            DropRestOfScope(exit, end);
        }
    }

    // Nothing follows a case within its switch, so the end of the case's own IF is far enough.
    void ConvertSwitchBreak(ScInst* exit) {
        const EnclosingIf enclosing = FindEnclosingCase(exit->block);
        if (!enclosing.header) {
            cfg_.compiler.Abort(ScStatus::InvalidProgram);
        }
        // Zeroed on the edge into the case's arm, so the flag is clear whenever the case is
        // entered.
        ScBlock* init = InsertSimpleBefore(enclosing.header, enclosing.Arm());
        ConvertToFlag(exit, CopyToNewTemp(zero_, init), enclosing.header->footer, ExitKind::LeaveSwitch);
    }

    void ConvertBreak(ScBreakBlock* jump) {
        ScLoopHeader* loop = jump->loop;
        --loop->breakCount;
        ConvertToFlag(jump, CopyToNewTemp(zero_, loop->GetPred(0)), loop->postFooter, ExitKind::LeaveLoops);
    }

    void ConvertContinue(ScContinueBlock* jump) {
        ScLoopHeader* loop = jump->loop;
        --loop->continueCount;
        // Zeroed inside the loop, so that each iteration starts afresh; a flag zeroed ahead of the
        // loop, as for a break, would stay set and skip the rest of later iterations too.
        ConvertToFlag(jump, CopyToNewTemp(zero_, loop->GetSucc(0)), loop->footer, ExitKind::Continue);
    }

private:
    void ConvertToFlag(ScInst* exit, IrReg flag, ScBlock* stop, ExitKind kind) {
        DropFrom(exit);
        IrBuilder(cfg_, exit->block).Mov(flag, one_)->srcPos = exit->srcPos;
        GuardRegion(exit->block, stop, flag, kind);
    }

    void ConvertToFlag(ScLoopJumpBlock* jump, IrReg flag, ScBlock* stop, ExitKind kind) {
        // From here the arm falls through to the footer of its IF, so until the region is guarded
        // the code after it would run.
        ScBlock* block = ReplaceWithSimple(jump);
        IrBuilder(cfg_, block).Mov(flag, one_);
        GuardRegion(block, stop, flag, kind);
    }

    static void DropFrom(ScInst* first) {
        // Takes instructions from the block's end until `first` itself is gone: with a, exit, b it
        // removes b, then the exit, and keeps a.
        while (first->IsLinked()) {
            DiscardInst(first->block->LastInst());
        }
    }

    // A return that no structure encloses always happens.
    static void DropRestOfScope(ScInst* exit, ScBlock* end) {
        ScBlock* block = exit->block;
        DropFrom(exit);
        while (block->next != end) {
            DiscardBlock(block->next);
        }
        ScBlock::AddEdge(block, end);
    }

    ScCfg& cfg_;
    const IrReg zero_;
    const IrReg one_;
};

// The IF whose arm the jump ends; null when the jump is gone or stands directly in its loop.
ScIfHeader* IfAround(ScBlock* jump) {
    ScBlock* header = jump->NumPreds() > 0 ? FindEnclosingHeader(jump) : nullptr;
    return header ? header->As<ScIfHeader>() : nullptr;
}

// Nothing follows the IF, so the jump that ends one of its arms can follow it instead.
void HoistJump(ScLoopJumpBlock* jump, ScIfHeader* header) {
    ScBlock* armEnd = jump->GetPred(0);
    // Read while the jump still hangs on its arm, since the next step cuts that edge.
    const bool fromThen = FindEnclosingIf(jump).fromThen;
    ScBlock::RemoveEdge(armEnd, jump);
    JoinArm(armEnd, header, fromThen);
    ScBlock::AddEdge(header->footer, jump);
    MoveBlocksAfter(jump, jump, header->footer);
    --jump->openIfCount;
}

bool EliminateBreaksOf(ScLoopHeader& loop, ExitEliminator& eliminator) {
    const uint32_t count = loop.nestedBreaks.Size();
    // Up to three nested breaks stay as jumps if no break stands directly in the loop. A fourth,
    // or a single nested break beside a direct one, turns all of them into flags, save those that
    // can be hoisted.
    const bool convertAll = count > kMaxKeptBreaks || (count > 0 && loop.hasTopLevelBreak);
    bool changed = convertAll;
    while (!loop.nestedBreaks.Empty()) {
        ScBreakBlock* jump = loop.nestedBreaks.PopBack();
        ScIfHeader* header = IfAround(jump);
        if (header && header->footer->succs.Empty()) {
            HoistJump(jump, header);
            changed = true;
        } else if (header && convertAll) {
            eliminator.ConvertBreak(jump);
        }
    }
    return changed;
}

}  // namespace

void EliminateReturns(ScCfg& cfg) {
    if (cfg.returnPoints.Empty()) {
        return;
    }
    ExitEliminator eliminator(cfg);
    while (!cfg.returnPoints.Empty()) {
        ScInst* exit = cfg.returnPoints.PopBack();
        // Dropping the code behind one exit can take others with it that are still listed.
        if (!exit->IsLinked() || !exit->block) {
            continue;
        }
        if (exit->Is(IrOp::ReturnPoint)) {
            eliminator.ConvertSwitchBreak(exit);
        } else {
            eliminator.ConvertReturn(exit);
        }
    }
    InsertSimpleBlocks(cfg);
}

void EliminateBreaks(ScCfg& cfg) {
    ExitEliminator eliminator(cfg);
    bool changed = false;
    // Goes backwards through the list, so a loop inside another is handled before the one around
    // it.
    for (ScBlock* block = cfg.LastBlock(); block; block = block->prev) {
        if (auto* loop = block->As<ScLoopHeader>(); loop && loop->breakCount > 0) {
            changed |= EliminateBreaksOf(*loop, eliminator);
        }
    }
    if (changed) {
        InsertSimpleBlocks(cfg);
    }
}

void EliminateContinues(ScCfg& cfg) {
    if (cfg.continueBlocks.Empty()) {
        return;
    }
    ExitEliminator eliminator(cfg);
    while (!cfg.continueBlocks.Empty()) {
        auto* jump = cfg.continueBlocks.PopBack()->As<ScContinueBlock>();
        ScIfHeader* header = IfAround(jump);
        if (header && header->footer->succs.Empty()) {
            HoistJump(jump, header);
            // With nothing else after the footer, the hoisted continue is redundant: the footer is
            // joined to its target and the loop counts one continue fewer.
            --jump->loop->continueCount;
            jump->RemoveBlock(header->footer, jump->GetSucc(0));
        } else if (header) {
            eliminator.ConvertContinue(jump);
        }
    }
    InsertSimpleBlocks(cfg);
}

}  // namespace yub::sc
