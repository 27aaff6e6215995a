#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <filesystem>
#include <thread>

#include "driver/core/log/logger.h"
#include "driver/core/process_attachment.h"
#include "platform/dynamic_library.h"
#include "platform/trace_session.h"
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

#ifndef _WIN32
// The library is loaded and unloaded many times in one process. Its thread-local data sits in the static block that
// every thread has from the load on, not in a block of its own that each thread allocates when it first touches it:
// such a block outlives the library in the threads that touched it, and the leak checker trips over what is left at
// exit.
TEST(DriverLibrary, KeepsItsThreadLocalDataInTheStaticBlockOfEveryThread) {
    platform::DynamicLibrary driver;
    ASSERT_TRUE(driver.Load("yub12.dll"));
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "yub12.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    size_t moduleId = 0;
    ASSERT_EQ(dlinfo(module, RTLD_DI_TLS_MODID, &moduleId), 0);
    if (moduleId != 0) {
        // A thread that has never called into the library.
        void* data = nullptr;
        std::thread([&] { dlinfo(module, RTLD_DI_TLS_DATA, &data); }).join();
        EXPECT_NE(data, nullptr);
    }
    dlclose(module);
}
// A Windows library's thread-local data always lies in the static block of every thread.
#endif

TEST(DriverLibrary, OnlyAnUnloadEndsTheAttachment) {
    ASSERT_TRUE(HandleDllNotification(DllReason::ProcessAttach, false));
    EXPECT_FALSE(HandleDllNotification(DllReason::ProcessAttach, false));
    EXPECT_TRUE(HandleDllNotification(DllReason::ThreadDetach, false));
    EXPECT_TRUE(HandleDllNotification(DllReason::ProcessDetach, true));
    EXPECT_TRUE(Logger::Get());
    EXPECT_TRUE(HandleDllNotification(DllReason::ProcessDetach, false));
    EXPECT_FALSE(Logger::Get());

    // Nothing of the first attachment stands in the way of the next.
    ASSERT_TRUE(HandleDllNotification(DllReason::ProcessAttach, false));
    EXPECT_TRUE(Logger::Get());
    EXPECT_TRUE(HandleDllNotification(DllReason::ProcessDetach, false));
    EXPECT_FALSE(Logger::Get());
}

}  // namespace
}  // namespace yub
