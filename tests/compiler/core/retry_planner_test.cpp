/*
 * Feeds the retry planner a chain of compile outcomes and checks which attempt row it picks next,
 * or that it stops. An outcome goes in together with facts about the attempt; the planner then
 * answers whether to try again, and by that time its row already holds the switches of the next
 * attempt. The planner remembers earlier outcomes, so the order of calls within a test matters.
 */
#include "compiler/core/retry_planner.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/bits.h"

namespace yub::sc {
namespace {

constexpr AttemptFacts kVliw{};
constexpr AttemptFacts kMachine{.machinePath = true};

class RetryPlannerTest : public testing::Test {
protected:
    // Taking the retry right after the report pairs each answer with its own status. After true,
    // Row() is the next attempt's; after false there is none.
    bool Retries(ScStatus status, const AttemptFacts& facts) {
        planner.OnError(status, facts);
        return planner.TakeRetry();
    }

    ScRetryPlanner planner;
};

TEST_F(RetryPlannerTest, MachinePathRetriesOnlyWhatASwitchCanMend) {
    // Register assignment is on here, yet OutOfRegisters still ends the machine path; without
    // machinePath the same switch is the first to be given up.
    planner.Row() = {.schedulerAssignsRegisters = true, .directTranslation = true};
    EXPECT_FALSE(Retries(ScStatus::Unsupported, kMachine));
    EXPECT_FALSE(Retries(ScStatus::OutOfRegisters, kMachine));

    ASSERT_TRUE(Retries(ScStatus::DirectTranslationFailed, kMachine));
    EXPECT_FALSE(planner.Row().directTranslation);
    ASSERT_TRUE(Retries(ScStatus::LoopIndexOutsideLoop, kMachine));
    EXPECT_TRUE(planner.Row().inlineCalls);
    // The first retry already cleared directTranslation, so the same error has nothing left to
    // change.
    EXPECT_FALSE(Retries(ScStatus::DirectTranslationFailed, kMachine));
}

TEST_F(RetryPlannerTest, RunningOutOfRegistersGivesUpOneSwitchAtATime) {
    ScAttemptRow expected{.favourFewerInstructions = true,
                          .inlineCalls = true,
                          .schedulerAssignsRegisters = true,
                          .hoistLoopInvariants = true};
    planner.Row() = expected;
    expected.kind = AttemptKind::AfterError;
    // Captures expected by reference, so the changes below add up, and comparing the whole row
    // catches a step that touches a second switch.
    const auto expectNextAttempt = [&] {
        ASSERT_TRUE(Retries(ScStatus::OutOfRegisters, {.callsInlined = true}));
        EXPECT_EQ(planner.Row(), expected) << "attempt " << planner.Attempt();
    };
    expected.schedulerAssignsRegisters = false;
    expectNextAttempt();
    expected.hoistLoopInvariants = false;
    expectNextAttempt();
    expected.favourFewerRegisters = true;
    expected.favourFewerInstructions = false;
    expectNextAttempt();
    expected.inlineCalls = false;
    expectNextAttempt();
    expected.relocateInputs = true;
    expectNextAttempt();
    EXPECT_FALSE(planner.UsedLastFallback());
    // One further attempt runs with an unchanged row; what tells it apart is UsedLastFallback(),
    // which turns true here.
    expectNextAttempt();
    EXPECT_TRUE(planner.UsedLastFallback());
    EXPECT_FALSE(Retries(ScStatus::OutOfRegisters, kVliw));
}

TEST_F(RetryPlannerTest, AFailedImprovementGoesBackForOneLastAttempt) {
    const ScAttemptRow first{.inlineCalls = true, .promoteScratchArrays = true, .unrollBudget = 100};
    planner.Row() = first;
    EXPECT_FALSE(Retries(ScStatus::Ok, kVliw));

    planner.Row().maxSpills = 3;
    ASSERT_TRUE(Retries(ScStatus::Ok, kVliw));
    // The improvement starts from a default row: inlining, scratch promotion and the unroll budget
    // of 100 are dropped, not carried over.
    EXPECT_EQ(planner.Row(), (ScAttemptRow{.kind = AttemptKind::FewerRegisters, .favourFewerRegisters = true}));

    // Unsupported comes from the improved attempt, so it restores the first row instead of ending
    // the compile.
    ASSERT_TRUE(Retries(ScStatus::Unsupported, kVliw));
    EXPECT_EQ(planner.Row(), first);
    // Spilling again must not restart the improvement, or the two rows would alternate.
    planner.Row().maxSpills = 3;
    EXPECT_FALSE(Retries(ScStatus::Ok, kVliw));
}

// Each error gives up, or takes up, the one switch that it names; an error whose switch is already so ends the compile.
TEST(RetryPlanner, AnErrorChangesItsOwnSwitch) {
    const ScAttemptRow hungry{.favourFewerInstructions = true,
                              .inlineCalls = true,
                              .simplify = true,
                              .promoteScratchArrays = true,
                              .hoistLoopInvariants = true,
                              .mergeScalarStores = true,
                              .mergeScalarLoads = true,
                              .unrollBudget = 50};
    // Copied from hungry, so inlineCalls and simplify have to survive a pressure retry.
    ScAttemptRow fewerRegisters = hungry;
    fewerRegisters.kind = AttemptKind::AfterError;
    fewerRegisters.favourFewerRegisters = true;
    fewerRegisters.favourFewerInstructions = fewerRegisters.promoteScratchArrays = false;
    fewerRegisters.hoistLoopInvariants = fewerRegisters.mergeScalarStores = fewerRegisters.mergeScalarLoads = false;
    fewerRegisters.unrollBudget = 0;
    const struct {
        ScStatus status;
        ScAttemptRow row;
        std::optional<ScAttemptRow> next;
    } kCases[] = {
        {ScStatus::OutOfConstantRegisters, {.simplify = true}, ScAttemptRow{.kind = AttemptKind::AfterError}},
        {ScStatus::OutOfConstantRegisters, {}, std::nullopt},
        {ScStatus::LoopIndexOutsideLoop, {}, ScAttemptRow{.kind = AttemptKind::AfterError, .inlineCalls = true}},
        {ScStatus::LoopIndexOutsideLoop, {.inlineCalls = true}, std::nullopt},
        {ScStatus::DirectTranslationFailed, {.directTranslation = true}, ScAttemptRow{.kind = AttemptKind::AfterError}},
        {ScStatus::RegisterPressure, hungry, fewerRegisters},
        {ScStatus::TooManyResources, hungry, std::nullopt},
    };
    for (const auto& c : kCases) {
        // A fresh planner for each case, because a retry taken earlier would influence the next
        // answer.
        ScRetryPlanner planner;
        planner.Row() = c.row;
        planner.OnError(c.status, kVliw);
        ASSERT_EQ(planner.TakeRetry(), c.next.has_value()) << ToUnderlying(c.status);
        if (c.next) {
            EXPECT_EQ(planner.Row(), *c.next) << ToUnderlying(c.status);
        }
    }
}

// Once the pressure estimate has asked for fewer registers, a successful attempt that spilled asks for nothing more.
TEST_F(RetryPlannerTest, APressureRetryIsTheLastForRegisters) {
    planner.Row() = {.inlineCalls = true, .promoteScratchArrays = true};
    ASSERT_TRUE(Retries(ScStatus::RegisterPressure, kVliw));
    EXPECT_TRUE(planner.NoPressureRetry());
    planner.Row().maxSpills = 3;
    // Turned on again so that there is a switch to give up; the refusal then comes from the
    // earlier pressure retry.
    planner.Row().promoteScratchArrays = true;
    EXPECT_FALSE(Retries(ScStatus::Ok, kVliw));
}

TEST_F(RetryPlannerTest, AttemptsAreBounded) {
    int32_t size = 1000;
    // Each retry sets the budget one below the reported size: 1000 gives 999, which is reported
    // next. The size is still far from zero when the planner's own bound ends the loop.
    while (Retries(ScStatus::ProgramTooLarge, {.machinePath = true, .unrolledSize = size})) {
        EXPECT_EQ(planner.Row().unrollBudget, --size);
    }
    EXPECT_EQ(planner.Attempt(), 31u);
}

}  // namespace
}  // namespace yub::sc
