#include <gtest/gtest.h>

#include "driver/core/log/logger.h"
#include "driver/core/process_attachment.h"
#include "platform/dynamic_library.h"
#include "platform/posix/trace_session.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

using platform::CountTraceProviders;
using platform::DllReason;

TEST(DriverLibrary, IsAttachedFromTheFirstLoadToTheLastUnload) {
    platform::DynamicLibrary first, second;
    ASSERT_TRUE(first.Load("yub12.dll") && second.Load("yub12.dll"));
    first.Unload();
    EXPECT_EQ(CountTraceProviders(), 1u);
    second.Unload();
    EXPECT_EQ(CountTraceProviders(), 0u);
}

TEST(DriverLibrary, RefusesToLoadWithoutMemoryAndLeavesNothingBehind) {
    const size_t abandoned = platform::TakeHeapCensus().abandonedBlocks;
    test::ExpectCleanAllocationFailures([] { return platform::DynamicLibrary().Load("yub12.dll"); });
    EXPECT_EQ(platform::TakeHeapCensus().abandonedBlocks, abandoned);
    EXPECT_EQ(CountTraceProviders(), 0u);
}

TEST(DriverLibrary, OnlyAnUnloadEndsTheAttachment) {
    ASSERT_TRUE(HandleDllNotification(DllReason::ProcessAttach, false));
    EXPECT_FALSE(HandleDllNotification(DllReason::ProcessAttach, false));
    EXPECT_TRUE(HandleDllNotification(DllReason::ThreadDetach, false));
    EXPECT_TRUE(HandleDllNotification(DllReason::ProcessDetach, true));
    EXPECT_TRUE(Logger::Get());
    EXPECT_TRUE(HandleDllNotification(DllReason::ProcessDetach, false));
    EXPECT_FALSE(Logger::Get());
}

}  // namespace
}  // namespace yub
