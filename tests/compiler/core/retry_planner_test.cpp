#include "compiler/core/retry_planner.h"

#include <gtest/gtest.h>

namespace yub::sc {
namespace {

constexpr AttemptFacts kVliw{};
constexpr AttemptFacts kMachine{.machinePath = true};

class RetryPlannerTest : public testing::Test {
protected:
    bool Retries(ScStatus status, const AttemptFacts& facts) {
        planner.OnError(status, facts);
        return planner.TakeRetry();
    }

    ScRetryPlanner planner;
};

TEST_F(RetryPlannerTest, MachinePathRetriesOnlyWhatASwitchCanMend) {
    planner.Row() = {.schedulerAssignsRegisters = true, .directTranslation = true};
    EXPECT_FALSE(Retries(ScStatus::Unsupported, kMachine));
    EXPECT_FALSE(Retries(ScStatus::OutOfRegisters, kMachine));

    ASSERT_TRUE(Retries(ScStatus::DirectTranslationFailed, kMachine));
    EXPECT_FALSE(planner.Row().directTranslation);
    ASSERT_TRUE(Retries(ScStatus::LoopIndexOutsideLoop, kMachine));
    EXPECT_TRUE(planner.Row().inlineCalls);
    EXPECT_FALSE(Retries(ScStatus::DirectTranslationFailed, kMachine));
}

TEST_F(RetryPlannerTest, RunningOutOfRegistersGivesUpOneSwitchAtATime) {
    ScAttemptRow expected{.favourFewerInstructions = true,
                          .inlineCalls = true,
                          .schedulerAssignsRegisters = true,
                          .hoistLoopInvariants = true};
    planner.Row() = expected;
    expected.kind = AttemptKind::AfterError;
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
    EXPECT_EQ(planner.Row(), (ScAttemptRow{.kind = AttemptKind::FewerRegisters, .favourFewerRegisters = true}));

    ASSERT_TRUE(Retries(ScStatus::Unsupported, kVliw));
    EXPECT_EQ(planner.Row(), first);
    planner.Row().maxSpills = 3;
    EXPECT_FALSE(Retries(ScStatus::Ok, kVliw));
}

TEST_F(RetryPlannerTest, AttemptsAreBounded) {
    int32_t size = 1000;
    while (Retries(ScStatus::ProgramTooLarge, {.machinePath = true, .unrolledSize = size})) {
        EXPECT_EQ(planner.Row().unrollBudget, --size);
    }
    EXPECT_EQ(planner.Attempt(), 31u);
}

}  // namespace
}  // namespace yub::sc
