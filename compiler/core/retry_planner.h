#pragma once

#include <array>
#include <cstdint>

#include "compiler/core/status.h"

namespace yub::sc {

enum class AttemptKind : uint32_t { First = 0, AfterError = 1, FewerRegisters = 4, KeepsThreadTotal = 5 };

// The strategy of one attempt at a compile. The stages read these switches rather than the options they start from,
// so that a retry can change them.
struct ScAttemptRow {
    AttemptKind kind = AttemptKind::First;
    bool favourFewerRegisters = false;
    bool favourFewerInstructions = false;
    bool inlineCalls = false;
    bool simplify = false;
    bool relocateInputs = false;
    bool promoteScratchArrays = false;
    bool schedulerAssignsRegisters = false;
    bool hoistLoopInvariants = false;
    bool mergeScalarStores = false;
    bool mergeScalarLoads = false;
    // Writes of shader results merged into burst writes before the VLIW register allocation.
    bool mergeOutputWrites = false;
    // 0 forbids unrolling; after the first attempt it also bounds the size of an unrolled loop.
    int32_t unrollBudget = 0;
    // The most spills that a round of the VLIW register allocation needed.
    int32_t maxSpills = 0;
    bool usesThreadGranule = false;
    uint32_t threadTotal = 0;
    bool fixedClauseLengths = false;
    // The IL is translated straight to machine code; making an IR instruction fails the attempt.
    bool directTranslation = false;

    bool operator==(const ScAttemptRow&) const = default;
};

// What the planner must know of the attempt that is ending.
struct AttemptFacts {
    bool machinePath = false;
    // The size of the largest loop that was unrolled.
    int32_t unrolledSize = 0;
    bool loopsUnrolled = false;
    bool callsInlined = false;
    // A compute program with so few registers that using fewer gains nothing.
    bool registerBudgetTooSmall = false;
};

// Decides whether a compile is run again, and with which switches changed.
class ScRetryPlanner {
public:
    static constexpr uint32_t kMaxAttempts = 32;

    // Forgets the previous compile.
    void Begin() { *this = {}; }

    uint32_t Attempt() const { return attempt_; }
    ScAttemptRow& Row() { return rows_[attempt_]; }
    const ScAttemptRow& Row() const { return rows_[attempt_]; }

    // Plans the next attempt, if one may help. ScStatus::Ok asks whether a successful attempt is worth repeating.
    void OnError(ScStatus status, const AttemptFacts& facts);
    bool WantsRetry() const { return retry_; }
    // Answers WantsRetry and clears it.
    bool TakeRetry();

    // The planner has fallen back on compiling with as few transformations as possible.
    bool UsedLastFallback() const { return giveUp_; }
    // An attempt has already been planned because of register pressure.
    bool NoPressureRetry() const { return noPressureRetry_; }

private:
    ScAttemptRow& Next() { return rows_[attempt_ + 1]; }
    void CopyRow(uint32_t attempt);
    bool RowsDiffer() const;
    void Advance();

    // Each of these changes the next row and answers whether that is worth an attempt.
    bool PlanVariation(ScStatus status, const AttemptFacts& facts);
    bool PlanAfterSuccess(const AttemptFacts& facts);
    bool PlanForRegisters(const AttemptFacts& facts);
    bool PlanSmallerProgram(const AttemptFacts& facts);
    bool PlanLastFallback();
    bool PlanSwitch(bool ScAttemptRow::*member, bool value);
    void FavourFewerRegisters();
    bool SuccessHeuristic(const AttemptFacts& facts) const;

    std::array<ScAttemptRow, kMaxAttempts> rows_{};
    // Of the attempts that succeeded.
    std::array<int32_t, kMaxAttempts> spills_{};
    uint32_t attempt_ = 0;
    bool retry_ = false;
    // The next attempt repeats an earlier one, and is the last.
    bool reverted_ = false;
    bool giveUp_ = false;
    bool noPressureRetry_ = false;
};

}  // namespace yub::sc
