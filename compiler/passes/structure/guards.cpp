/*
 * Lets control that has a flag set travel on to a given block while it skips the code on its way.
 * GuardRegion drives this: it asks FindRegionEnd for the next straight run, wraps that run in an
 * IF that needs the flag clear, and goes on from where the run ended. At a loop footer short of
 * the goal it calls InsertBreakCheck and resumes behind the loop. The loop header remembers its
 * check and merged flag, so that later calls can join them.
 */
#include "compiler/passes/structure/guards.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

IrReg EmitCopy(ScCfg& cfg, const IrSrc& source, ScBlock* block) {
    const IrReg temp = cfg.NewTemp();
    IrBuilder(cfg, block).Mov(temp, source);
    return temp;
}

// The flag is tested as an integer, unless the IF that has just ended tests a float.
ScInst* MakeFlagIsClear(ScCfg& cfg, IrReg flag, const ScBlock* after) {
    using enum CompareCondition;
    const auto* footer = after->As<IfFooterBlock>();
    const CompareCondition model = footer ? footer->header->cond->Payload().condition : Zero;
    ScInst* cond = IrBuilder(cfg, cfg.entryBlock).Make(IrOp::IfValue, {}, {flag.X()});
    // 0.0 has all its bits clear and 1.0 has not, so an integer test against zero is enough to
    // tell them apart.
    cond->EditPayload().condition = model == Zero || model == NonZero ? Zero : FloatEqual;
    return cond;
}

ScIfHeader* GuardRun(ScBlock* start, ScBlock* last, IrReg flag) {
    ScInst* cond = MakeFlagIsClear(*start->cfg, flag, start);
    return WrapInIf(EnsureSimpleSucc(start), last, cond);
}

// `start` is left out because the guard begins behind it. A block that is not simple counts as
// code even if it is empty.
bool HoldsCode(const ScBlock* start, const ScBlock* last) {
    for (; last != start; last = last->prev) {
        if (!last->IsSimple() || !last->IsEmpty()) {
            return true;
        }
    }
    return false;
}

// Whether the jump takes control that has the flag set nearer to where it is going.
bool IsOnTheWay(const ScLoopJumpBlock& jump, ExitKind kind) {
    return kind == ExitKind::LeaveLoops || (kind == ExitKind::Continue && jump.IsContinue());
}

// Guards a run together with the jump that ends it. Returns the footer that control now falls through to.
ScBlock* GuardRunAndJump(ScBlock* start, ScLoopJumpBlock* jump, IrReg flag) {
    ScIfHeader* guard = GuardRun(start, jump, flag);
    ++jump->openIfCount;
    // With the flag set the jump is skipped, so the guard's footer needs a way on: to the loop's
    // footer if the guard stands directly in the loop's body, or else by joining the arm of the IF
    // around it.
    if (FindEnclosingHeader(guard) == jump->loop) {
        ScBlock::AddEdge(guard->footer, jump->loop->footer);
    } else {
        const EnclosingIf enclosing = FindEnclosingIf(guard);
        JoinArm(guard->footer, enclosing.header, enclosing.fromThen);
    }
    return EnsureSimpleSucc(guard->footer)->GetSucc(0);
}

void MergeBreakFlag(ScLoopHeader* loop, IrReg flag) {
    const ScIfHeader* check = FindEnclosingIf(loop->checkBreak).header;
    const IrBuilder b(*loop->cfg, check->FirstSimplePred());
    const IrReg merged = IrReg::Temp(loop->mergedFlag);
    ScInst* cond = check->cond;
    // The first merge points the check at a temporary that starts as the old flag; later merges
    // only add to it. Two set flags give 1.0 + 1.0 = 2.0, which still fails the test for zero.
    if (!loop->mergedFlagInit) {
        loop->mergedFlagInit = b.Mov(merged, cond->Src(1));
        cond->ReleaseSrc(1);
        cond->SetOperand(1, loop->mergedFlagInit->GetDst());
        cond->BindOperands();
    }
    b.Emit(IrOp::AddF32, merged, {merged.X(), flag.X()});
}

}  // namespace

IrReg EmitEntryZero(ScCfg& cfg) {
    return EmitCopy(cfg, 0.0f, cfg.entryBlock);
}

IrReg EmitEntryOne(ScCfg& cfg) {
    return EmitCopy(cfg, 1.0f, cfg.entryBlock);
}

IrReg CopyToNewTemp(IrReg source, ScBlock* block) {
    return EmitCopy(*block->cfg, source, block);
}

void GuardRegion(ScBlock* start, const ScBlock* stop, IrReg flag, ExitKind kind) {
    while (start != stop) {
        auto [end, last] = FindRegionEnd(start, stop);
        auto* jump = end->As<ScLoopJumpBlock>();
        // A jump that is not on the way must not run with the flag set, so it goes inside the
        // guard. One that is on the way stays outside, and the walk follows it to its target.
        if (jump && !IsOnTheWay(*jump, kind)) {
            start = GuardRunAndJump(start, jump, flag);
            continue;
        }
        if (HoldsCode(start, last)) {
            EnsureSimpleSucc(GuardRun(start, last, flag)->footer);
        }
        start = jump ? jump->GetSucc(0) : end;
        if (start != stop && start->IsLoopFooter()) {
            ScLoopHeader* loop = start->As<LoopFooterBlock>()->header;
            InsertBreakCheck(loop, flag);
            start = loop->postFooter;
        }
    }
}

void InsertBreakCheck(ScLoopHeader* loop, IrReg flag) {
    if (loop->checkBreak) {
        return MergeBreakFlag(loop, flag);
    }
    ScCfg& cfg = *loop->cfg;
    ScBlock* body = loop->GetSucc(0);
    ScBlock* top = InsertSimpleBefore(loop, body);
    // The then arm is an empty block that leads on to the body, and the break goes into the else
    // arm, so the flag is tested before anything in the body runs.
    const ScIfHeader* check = WrapInIf(top, InsertSimpleAfter(top, body), MakeFlagIsClear(cfg, flag, top));

    auto* exit = ScBlock::Create<ScBreakBlock>(&cfg.compiler, loop);
    exit->nestLevel = check->nestLevel;
    exit->openIfCount = 1;
    cfg.InsertBlockAfter(check->elseArm, exit);
    check->elseArm->RedirectSucc(check->footer, exit);
    ScBlock::AddEdge(exit, loop->postFooter);

    ++loop->breakCount;
    loop->checkBreak = exit;
    loop->mergedFlag = cfg.compiler.NextNegativeId();
}

}  // namespace yub::sc
