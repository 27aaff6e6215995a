#pragma once

#include <gtest/gtest.h>

#include "platform/heap_control.h"

namespace yub::test {

// Runs `scenario` with its first heap allocation refused, then its second, and so on until it runs undisturbed.
// The scenario returns whether it succeeded and frees what it made. It must fail exactly when it was refused memory.
template <typename Scenario>
void ExpectCleanAllocationFailures(Scenario scenario) {
    const size_t blocksBefore = platform::TakeHeapCensus().liveBlocks;
    for (uint64_t nth = 0;; ++nth) {
        platform::FailedAllocation failure(nth);
        const bool succeeded = scenario();
        ASSERT_EQ(succeeded, !failure.Happened()) << "with allocation " << nth << " refused";
        ASSERT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore) << "with allocation " << nth << " refused";
        if (succeeded) {
            EXPECT_GT(nth, 0u) << "the scenario allocates nothing";
            return;
        }
    }
}

}  // namespace yub::test
