// How a compile fails: the error is recorded, shown to the retry planner, and answered by a jump to the recovery point.

#include <cstdio>
#include <cstdlib>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// Whether the error says something about the program, which another attempt might avoid.
bool ConcernsPlanner(ScStatus status) {
    // The last test relies on the order of ScStatus: a status placed after DirectTranslationFailed
    // does not reach the planner.
    return status != ScStatus::OutOfMemory && status != ScStatus::Retry && status <= ScStatus::DirectTranslationFailed;
}

void AbandonCompile(void* compiler) {
    static_cast<ScCompiler*>(compiler)->Abort(ScStatus::NotBuilt);
}

}  // namespace

// Calls may nest: the outer recovery point and handler are saved first and put back whether the
// body returns or jumps. Both saved values are const and set before setjmp, so they are still
// valid after a jump.
ScStatus ScCompiler::RunGuarded(void (*body)(void*), void* context) {
    std::jmp_buf recoveryPoint;
    std::jmp_buf* const outerPoint = std::exchange(recoveryPoint_, &recoveryPoint);
    const NotBuiltHandler outerHandler = SetNotBuiltHandler({AbandonCompile, this});
    status_ = ScStatus::Ok;
    detail_ = 0;
    if (setjmp(recoveryPoint) == 0) {
        body(context);
    }
    SetNotBuiltHandler(outerHandler);
    recoveryPoint_ = outerPoint;
    return status_;
}

void ScCompiler::ReportError(ScStatus status, int32_t detail) {
    // Consulting the planner reads the target, so errors raised before there is one are only
    // recorded.
    if (target_ && ConcernsPlanner(status)) {
        ConsultPlanner(status);
    }
    status_ = status;
    detail_ = detail;
}

// Never returns. The jump runs no destructors in the frames it leaves, so no heap memory may be
// owned there.
void ScCompiler::Abort(ScStatus status, int32_t detail) {
    ReportError(status, detail);
    if (!recoveryPoint_) {
        std::fprintf(stderr, "yub: compiler error %u outside a compile\n", ToUnderlying(status));
        std::abort();
    }
    std::longjmp(*recoveryPoint_, 1);
}

void ScCompiler::OutOfMemory() {
    Abort(ScStatus::OutOfMemory);
}

void ScCompiler::OfferRetryAfterSuccess() {
    ConsultPlanner(ScStatus::Ok);
    if (planner_.WantsRetry()) {
        // Retry does not concern the planner, so this abort does not consult it a second time.
        Abort(ScStatus::Retry);
    }
}

void ScCompiler::ConsultPlanner(ScStatus status) {
    AttemptFacts facts{
        .machinePath = UsesMachineBackEnd(),
        .registerBudgetTooSmall =
            stage_ == ShaderStage::Compute && target_->RegisterCount() < limits_.minRegistersForRetry,
    };
    // The machine path drops the IR after lowering; the loop and call facts then keep their
    // defaults.
    if (cfg_) {
        facts.unrolledSize = cfg_->largestUnrolledLoop;
        facts.loopsUnrolled = cfg_->HasFlag(CfgFlag::LoopsUnrolled);
        facts.callsInlined = cfg_->HasFlag(CfgFlag::CallsInlined);
    }
    planner_.OnError(status, facts);
    if (planner_.UsedLastFallback()) {
        // The last fallback gives up optimisation: both budgets fall to zero and two passes are
        // switched off.
        limits_.rewrites = 0;
        limits_.moveForwards = 0;
        ClearEnabledFlag(Option::RunOptimizationGroup);
        ClearEnabledFlag(Option::FoldMoveChains);
    }
}

}  // namespace yub::sc
