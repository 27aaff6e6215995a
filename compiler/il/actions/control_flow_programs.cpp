// IFs, loops, switches, discards and the phases of a hull shader.

#include <algorithm>

#include "compiler/il/actions/action_run.h"
#include "compiler/il/hull/hull_outputs.h"

namespace yub::sc {
namespace {

void Nothing(ActionRun&) {}

// IFs.

void OpenIf(ActionRun& run, ScInst* branch) {
    ScIfHeader* header = run.translator.OpenIf(branch);
    header->prefersBranch = run.inst.Get(il::branch::kPrefersBranch);
    header->prefersFlatten = run.inst.Get(il::branch::kPrefersFlatten);
}

template <CompareCondition kCondition>
void OpenIfOnSource(ActionRun& run) {
    ScInst* branch = run.Make(IrOp::IfValue, IrDst(), {run.Src(0).X()});
    branch->EditPayload().condition = kCondition;
    OpenIf(run, branch);
}

constexpr IlActionProgram kIfZero = OpenIfOnSource<CompareCondition::Zero>;
constexpr IlActionProgram kIfNonZero = OpenIfOnSource<CompareCondition::NonZero>;

void IfCompare(ActionRun& run) {
    OpenIf(run, run.translator.BuildIfCompare(run.GetRelation(), run.Src(0).X(), run.Src(1).X()));
}

void IfBool(ActionRun& run) {
    ScInst* branch = run.Make(IrOp::IfBool, IrDst(), {run.Src(0).reg});
    branch->EditPayload().condition = CompareCondition::FloatNotEqual;
    OpenIf(run, branch);
}

void Else(ActionRun& run) {
    run.translator.OpenElse();
}

void SkipIfUnreachable(IlTranslator& t) {
    if (t.AtJump()) {
        t.reader.SkipDeadCode();
    }
}

void EndIf(ActionRun& run) {
    run.translator.CloseIf();
    SkipIfUnreachable(run.translator);
}

// Loops.

void Loop(ActionRun& run) {
    constexpr uint32_t kUnrollFully = ScLoopHeader::kUnrollFully;
    const uint32_t limit = run.inst.Get(il::loop::kIterationLimit);
    const bool full = limit == kUnrollFully / 2 && run.inst.Get(il::loop::kIterationLimitHigh) == 1;
    run.translator.OpenLoop()->requestedUnroll = static_cast<int32_t>(full ? kUnrollFully : limit);
}

void CountedLoop(ActionRun& run) {
    IlTranslator& t = run.translator;
    ScLoopHeader* loop =
        ScLoopHeader::CreateWithInsts(run.inst.Src(0).GetRegNumber(), t.InnermostLoop(), false, &t.compiler);
    loop->isRep = loop->noPartialUnroll = run.inst.Get(il::loop::kRepeats);
    t.OpenLoop(loop);
}

void EndLoop(ActionRun& run) {
    run.translator.CloseLoop();
}

void BreakLoop(ActionRun& run) {
    run.translator.Break();
}

void Continue(ActionRun& run) {
    run.translator.Continue();
}

template <IlActionProgram kIf, IlActionProgram kJump>
void Conditional(ActionRun& run) {
    kIf(run);
    kJump(run);
    EndIf(run);
}

// Switches. The reader ends every case with a break and puts the default last.

void OpenCase(IlTranslator& t, const IrSrc& selector, uint32_t value) {
    OpenSwitch& current = t.openSwitches.Back();
    ScIfHeader* header = t.OpenIf(t.BuildIfLiteralCompare(IlRelation::Equal, selector, value));
    header->isCase = true;
    header->previousCase = std::exchange(current.lastCase, header);
}

// A break from inside an IF of a case is no edge: it only later comes to skip the rest of the case. So a case that has
// one must keep a way to its end, and the continue that it ends with becomes conditional.
void KeepEndOfCaseReachable(IlTranslator& t) {
    const ScIfHeader* current = t.openSwitches.Back().lastCase;
    const auto leavesCase = [&](const ScInst* point) {
        return point->Is(IrOp::ReturnPoint) && point->id > current->cond->id;
    };
    if (t.AtJump() && std::ranges::any_of(t.cfg.returnPoints, leavesCase) && t.UndoContinue()) {
        t.OpenIf(t.BuildIfLiteralCompare(IlRelation::Equal, 0, 0));
        t.Continue();
        t.CloseIf();
    }
}

void EndCase(IlTranslator& t) {
    KeepEndOfCaseReachable(t);
    ++t.openSwitches.Back().caseCount;
    t.OpenElse();
}

void Case(ActionRun& run) {
    IlTranslator& t = run.translator;
    OpenCase(t, IrReg::Temp(t.openSwitches.Back().selector).X(), run.inst.TrailingWord(0));
}

// A default is the else-arm of the last case. A jump out of it needs that IF, so when there is no case it gets one
// that is never taken.
void Default(ActionRun& run) {
    IlTranslator& t = run.translator;
    if (!t.openSwitches.Back().lastCase) {
        OpenCase(t, 0, 1);
        EndCase(t);
    }
    t.StampBlock(t.curBlock);
}

void Break(ActionRun& run) {
    if (run.translator.reader.InnermostConstruct() == IlOp::Switch) {
        EndCase(run.translator);
    } else {
        BreakLoop(run);
    }
}

void EndSwitch(ActionRun& run) {
    IlTranslator& t = run.translator;
    KeepEndOfCaseReachable(t);
    for (int32_t open = t.openSwitches.PopBack().caseCount; open > 0; --open) {
        t.CloseIf();
    }
    SkipIfUnreachable(t);
}

template <IrOp kKill>
void Discard(ActionRun& run) {
    // The lanes that it kills store nothing after it, so a store before it must not merge into one after it.
    run.translator.vliwPendingStore = {};
    run.Emit(kKill, IrReg(OperandKind::Kill), {run.Src(0).X(), 0.0f});
}

void DeclareGsInstances(ActionRun& run) {
    if (run.translator.Stage() == ShaderStage::Geometry) {
        run.translator.cfg.geometry.instanceCount = static_cast<int32_t>(run.inst.Control());
    }
}

// Hull phases. A patch has one thread for each output control point, and those share the instances of a phase. The
// threads are launched for the declared points even where the points pass through and none is stored.
int32_t ThreadsOfPatch(const TessellationDecls& decls) {
    return std::max({decls.cpCount, decls.cpOutCount, 1});
}

struct PhaseRounds {
    explicit PhaseRounds(const TessellationDecls& decls)
        : threads(ThreadsOfPatch(decls)),
          count(decls.phaseInstanceCount / threads + (decls.phaseInstanceCount % threads != 0)),
          someThreadsIdle(decls.phaseInstanceCount % threads != 0) {}

    int32_t threads;
    int32_t count;
    bool someThreadsIdle;  // In the last round.
};

template <HullPhase kPhase>
void BeginPhase(ActionRun& run) {
    IlTranslator& t = run.translator;
    TessellationDecls& decls = t.cfg.tessellation;
    if (t.Stage() != ShaderStage::Hull) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    if (t.hull.phase != HullPhase::None && t.hull.phase != kPhase && ThreadsOfPatch(decls) > 1) {
        t.InsertBarrierBlock();
    }
    t.hull.phase = kPhase;
    t.hull.phaseOpen = true;
    t.hull.phaseRangeRegs = 0;
    decls.phaseInstanceCount = std::max(static_cast<int32_t>(run.inst.Control()), 1);
    EnsureOutputSizes(t);
    EnsureTfOffset(t);

    const IrReg instance(OperandKind::PhaseInstanceId);
    t.Here().Mov(instance, IrReg(OperandKind::OutputControlPointId).X());
    const PhaseRounds rounds(decls);
    if (rounds.count > 1) {
        t.OpenLoop(ScLoopHeader::Create(rounds.count, &t.compiler));
    }
    if (rounds.someThreadsIdle) {
        t.OpenIf(t.BuildIfLiteralCompare(IlRelation::Less, instance.X(), decls.phaseInstanceCount));
    }
}

void EndForkOrJoinPhase(IlTranslator& t) {
    const PhaseRounds rounds(t.cfg.tessellation);
    const IrReg instance(OperandKind::PhaseInstanceId);
    if (rounds.count > 1) {
        t.Here().Add(instance, instance.X(), rounds.threads);
    }
    if (rounds.someThreadsIdle) {
        t.CloseIf();
    }
    if (rounds.count > 1) {
        t.CloseLoop();
    }
}

void EndPhase(ActionRun& run) {
    IlTranslator& t = run.translator;
    TessellationDecls& decls = t.cfg.tessellation;
    if (!std::exchange(t.hull.phaseOpen, false)) {
        return;
    }
    if (t.hull.phase != HullPhase::ControlPoint) {
        EndForkOrJoinPhase(t);
    } else if (!decls.declaresPatchConstants) {
        decls.cpOutCount = decls.cpCount;
    }
}

constexpr ActionRow kPrograms[] = {
    {IlOp::Nop, Nothing},
    {IlOp::IfZero, kIfZero},
    {IlOp::IfNonZero, kIfNonZero},
    {IlOp::IfCompare, IfCompare},
    {IlOp::IfBool, IfBool},
    {IlOp::Else, Else},
    {IlOp::EndIf, EndIf},
    {IlOp::Loop, Loop},
    {IlOp::CountedLoop, CountedLoop},
    {IlOp::EndLoop, EndLoop},
    {IlOp::Break, Break},
    {IlOp::BreakIfZero, Conditional<kIfZero, BreakLoop>},
    {IlOp::BreakIfNonZero, Conditional<kIfNonZero, BreakLoop>},
    {IlOp::BreakIfCompare, Conditional<IfCompare, BreakLoop>},
    {IlOp::Continue, Continue},
    {IlOp::ContinueIfZero, Conditional<kIfZero, Continue>},
    {IlOp::ContinueIfNonZero, Conditional<kIfNonZero, Continue>},
    {IlOp::ContinueIfCompare, Conditional<IfCompare, Continue>},
    {IlOp::Case, Case},
    {IlOp::Default, Default},
    {IlOp::EndSwitch, EndSwitch},
    {IlOp::DiscardIfZero, Discard<IrOp::KillEqI32>},
    {IlOp::DiscardIfNonZero, Discard<IrOp::KillNeI32>},
    {IlOp::DclGsInstances, DeclareGsInstances},
    {IlOp::ForkPhase, BeginPhase<HullPhase::Fork>},
    {IlOp::JoinPhase, BeginPhase<HullPhase::Join>},
    {IlOp::EndPhase, EndPhase},
};

}  // namespace

std::span<const ActionRow> ControlFlowPrograms() {
    return kPrograms;
}

}  // namespace yub::sc
