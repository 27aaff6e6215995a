/*
 * Checks the parts of the platform layer whose result can be measured against Linux itself:
 * niceness, environment variables, a glibc library and the program's own name. Each test builds
 * its own objects and shares no state with the others. Tests that expect something not to happen
 * wait 20 ms for it, then release the thread and join it, so that none outlives the objects it
 * uses.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace yub::platform {
namespace {

TEST(CriticalSection, IsFreeOnlyWhenLeftAsOftenAsEntered) {
    CriticalSection section;
    auto isFree = [&] {
        // Another thread has to try, because the owner's own TryEnter succeeds however often it
        // has entered.
        bool entered = false;
        std::thread([&] {
            if ((entered = section.TryEnter())) {
                section.Leave();
            }
        }).join();
        return entered;
    };
    section.Enter();
    ASSERT_TRUE(section.TryEnter());
    section.Leave();
    EXPECT_FALSE(isFree());
    section.Leave();
    EXPECT_TRUE(isFree());
}

TEST(OsThread, StartsSuspendedAndTakesItsPriority) {
    // Niceness runs from -20 to 19, so 100 can't be mistaken for one that the thread read.
    static constexpr int kNotRun = 100;
    std::atomic<int> niceness = kNotRun;
    OsThread thread;
    ASSERT_TRUE(thread.Create([](void* out) { *static_cast<std::atomic<int>*>(out) = getpriority(PRIO_PROCESS, 0); },
                              &niceness));
    EXPECT_TRUE(thread.SetPriority(ThreadPriority::Lowest));
    SleepMs(20);
    EXPECT_EQ(niceness, kNotRun);
    thread.Resume();
    thread.Join();
    // Lowest adds 4 to the process's niceness and stops at 19: 0 gives 4, 17 gives 19.
    EXPECT_EQ(niceness, std::min(getpriority(PRIO_PROCESS, 0) + 4, 19));
}

TEST(AutoResetEvent, LetsOneWaitThroughForAnyNumberOfSets) {
    AutoResetEvent event;
    ASSERT_TRUE(event.Create());
    event.Set();
    event.Set();
    event.Wait();
    std::atomic<bool> passed = false;
    std::thread waiter([&] {
        event.Wait();
        passed = true;
    });
    SleepMs(20);
    EXPECT_FALSE(passed);
    event.Set();
    waiter.join();
}

TEST(Process, DescribesItselfInWindowsTerms) {
    char16_t buffer[1024];
    EXPECT_TRUE(ExecutablePath(buffer).value().ends_with(u"\\tests_platform"));
    EXPECT_FALSE(ExecutablePath(std::span(buffer, 5)));
    EXPECT_NE(CommandLine().find("tests_platform\""), std::string_view::npos);
    setenv("YUB_TEST_EMPTY", "", 1);
    EXPECT_TRUE(HasEnvironmentVariable("YUB_TEST_EMPTY"));
    EXPECT_FALSE(HasEnvironmentVariable("YUB_TEST_ABSENT"));
    EXPECT_FALSE(SetProcessPriority(static_cast<PriorityClass>(7)));
}

TEST(DynamicLibrary, FindsExportsAndReportsWhatIsMissing) {
    DynamicLibrary library;
    EXPECT_FALSE(library.Load("no_such_library.dll"));
    ASSERT_TRUE(library.Load("libm.so.6"));
    EXPECT_EQ(library.Find<double (*)(double)>("floor")(2.5), 2.0);
    EXPECT_EQ(library.Find<void (*)()>("NoSuchExport"), nullptr);
}

}  // namespace
}  // namespace yub::platform
