/*
 * Keeps one row of switches for each attempt at a compile and derives the next row from the
 * attempt that has just ended. OnError copies the current row, PlanVariation changes the copy to
 * suit the status, and Advance makes it the current row and raises the retry request that
 * TakeRetry hands over once. giveUp_, noPressureRetry_ and the attempt number last for a whole
 * compile, so Begin has to run before the next one.
 */
#include "compiler/core/retry_planner.h"

#include <utility>

namespace yub::sc {
namespace {

// Ok is not listed, so a successful attempt on the machine path is not repeated to save registers
// either.
bool IsRetriedOnMachinePath(ScStatus status) {
    return status == ScStatus::DirectTranslationFailed || status == ScStatus::LoopIndexOutsideLoop ||
           status == ScStatus::ProgramTooLarge;
}

}  // namespace

bool ScRetryPlanner::TakeRetry() {
    return std::exchange(retry_, false);
}

void ScRetryPlanner::OnError(ScStatus status, const AttemptFacts& facts) {
    retry_ = false;
    // Attempt 31 must stop here, since Next() would otherwise lie past the 32 rows. The exchange
    // also makes a repeated row the last attempt, whatever its status.
    if ((facts.machinePath && !IsRetriedOnMachinePath(status)) || attempt_ + 1 == kMaxAttempts ||
        std::exchange(reverted_, false)) {
        return;
    }
    // A variation that only sought a better result has failed: go back to what worked.
    if (attempt_ > 0 && status != ScStatus::Ok && Row().kind != AttemptKind::AfterError) {
        CopyRow(attempt_ - 1);
        if (RowsDiffer()) {
            Advance();
            return;
        }
    }
    // Starting from the current row makes the changes add up over the attempts. The kind is kept
    // apart because it tells why the next attempt runs, not how.
    const AttemptKind kind = Next().kind;
    Next() = Row();
    Next().kind = kind;
    const bool planned = PlanVariation(status, facts);
    if ((planned || reverted_) && RowsDiffer()) {
        Advance();
    }
}

void ScRetryPlanner::CopyRow(uint32_t attempt) {
    Next() = rows_[attempt];
    reverted_ = true;
}

bool ScRetryPlanner::RowsDiffer() const {
    return attempt_ == 0 || Row() != rows_[attempt_ - 1];
}

void ScRetryPlanner::Advance() {
    retry_ = true;
    // The copied row brought the old maximum along, and the new attempt has to measure its own.
    Next().maxSpills = 0;
    ++attempt_;
}

bool ScRetryPlanner::PlanVariation(ScStatus status, const AttemptFacts& facts) {
    bool planned = false;
    switch (status) {
    // Returns at once, so that the kind set by PlanAfterSuccess is not overwritten below the
    // switch.
    case ScStatus::Ok: return PlanAfterSuccess(facts);
    case ScStatus::OutOfSpillSlots: return PlanLastFallback();
    case ScStatus::OutOfRegisters: planned = PlanForRegisters(facts); break;
    case ScStatus::ProgramTooLarge: planned = PlanSmallerProgram(facts); break;
    case ScStatus::OutOfConstantRegisters: planned = PlanSwitch(&ScAttemptRow::simplify, false); break;
    case ScStatus::LoopIndexOutsideLoop: planned = PlanSwitch(&ScAttemptRow::inlineCalls, true); break;
    case ScStatus::DirectTranslationFailed: planned = PlanSwitch(&ScAttemptRow::directTranslation, false); break;
    case ScStatus::RegisterPressure:
        FavourFewerRegisters();
        noPressureRetry_ = true;
        planned = true;
        break;
    default: return false;
    }
    Next().kind = planned ? AttemptKind::AfterError : AttemptKind::First;
    return planned;
}

// True only if the value really changed, so a switch that an earlier attempt has already turned is
// passed over and the caller tries its next idea.
bool ScRetryPlanner::PlanSwitch(bool ScAttemptRow::*member, bool value) {
    return std::exchange(Next().*member, value) != value;
}

void ScRetryPlanner::FavourFewerRegisters() {
    ScAttemptRow& next = Next();
    next.favourFewerRegisters = true;
    next.favourFewerInstructions = false;
    next.promoteScratchArrays = false;
    next.hoistLoopInvariants = false;
    next.mergeScalarStores = false;
    next.mergeScalarLoads = false;
    next.unrollBudget = 0;
}

bool ScRetryPlanner::SuccessHeuristic(const AttemptFacts& facts) const {
    const ScAttemptRow& row = Row();
    const bool canSaveRegisters = !row.favourFewerRegisters || row.promoteScratchArrays || row.inlineCalls ||
                                  row.mergeScalarStores || row.mergeScalarLoads || facts.unrolledSize > 0;
    return !facts.registerBudgetTooSmall && row.maxSpills > 0 && canSaveRegisters && !noPressureRetry_;
}

bool ScRetryPlanner::PlanAfterSuccess(const AttemptFacts& facts) {
    spills_[attempt_] = Row().maxSpills;
    if (!SuccessHeuristic(facts)) {
        return false;
    }
    Next().kind = AttemptKind::FewerRegisters;
    if (Row().kind == AttemptKind::FewerRegisters) {
        // Goes on only while spills fall: 12 and then 7 earns another attempt, 7 and then 7 does
        // not.
        return spills_[attempt_] < spills_[attempt_ - 1];
    }
    FavourFewerRegisters();
    Next().inlineCalls = false;
    return true;
}

// Gives up one register-hungry transformation at a time, the cheapest to lose first.
bool ScRetryPlanner::PlanForRegisters(const AttemptFacts& facts) {
    if (PlanSwitch(&ScAttemptRow::schedulerAssignsRegisters, false) ||
        PlanSwitch(&ScAttemptRow::hoistLoopInvariants, false)) {
        return true;
    }
    if (PlanSwitch(&ScAttemptRow::favourFewerRegisters, true)) {
        Next().favourFewerInstructions = false;
        return true;
    }
    if (facts.unrolledSize > 0 && facts.loopsUnrolled) {
        // One below the largest unrolled loop rules that loop out: 40 gives a budget of 39, and 1
        // gives 0, which forbids unrolling.
        Next().unrollBudget = facts.unrolledSize - 1;
        return true;
    }
    return (facts.callsInlined && PlanSwitch(&ScAttemptRow::inlineCalls, false)) ||
           PlanSwitch(&ScAttemptRow::relocateInputs, true) || PlanLastFallback();
}

bool ScRetryPlanner::PlanSmallerProgram(const AttemptFacts& facts) {
    if (facts.unrolledSize > 0) {
        Next().unrollBudget = facts.unrolledSize - 1;
        return true;
    }
    return PlanSwitch(&ScAttemptRow::inlineCalls, false);
}

bool ScRetryPlanner::PlanLastFallback() {
    // giveUp_ is cleared only by Begin, so this fallback is planned at most once in a compile.
    if (std::exchange(giveUp_, true)) {
        return false;
    }
    ScAttemptRow& next = Next();
    next.schedulerAssignsRegisters = false;
    next.hoistLoopInvariants = false;
    next.relocateInputs = true;
    next.favourFewerRegisters = true;
    next.favourFewerInstructions = false;
    return true;
}

}  // namespace yub::sc
