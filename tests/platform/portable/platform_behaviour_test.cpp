// What the platform layer does alike on every system: its heaps, locks, condition variables, events, named mutexes,
// threads, processors, registry, libraries and tracing, and the controls that host programs have over them. The
// program runs on Linux and, built for 64-bit Windows, under wine; only the library that is loaded differs.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/cpu.h"
#include "platform/dynamic_library.h"
#include "platform/heap.h"
#include "platform/heap_control.h"
#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/registry.h"
#include "platform/registry_control.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_control.h"
#include "platform/trace_session.h"

namespace yub::platform {
namespace {

constexpr const char* kKey = "SOFTWARE\\YubPlatformTest";

#ifdef _WIN32
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kSystemExport = "GetTickCount";
#else
constexpr const char* kSystemLibrary = "libc.so.6";
constexpr const char* kSystemExport = "getpid";
#endif

// Started with one of these variables set, the program does one thing before any test and stops: it sets a registry
// value and stops without clearing it, or it tries to take the named mutex that the variable names and stops with the
// result.
constexpr const char* kLeaveRegistryVariable = "YUB_PLATFORM_TEST_LEAVES_A_VALUE";
constexpr const char* kTakeMutexVariable = "YUB_PLATFORM_TEST_TAKES_A_MUTEX";

// Initialising this variable is what runs the check: it happens ahead of main, so GoogleTest never
// starts in a child. With neither variable set, the lambda returns false and the program goes on
// to its tests.
[[maybe_unused]] const bool kRunsForAnotherProgram = [] {
    if (std::getenv(kLeaveRegistryVariable)) {
        SetRegistryString(std::string(kKey) + "\\Left", "Name", "behind");
        // _Exit runs no destructors or exit handlers, so nothing in the child gets a chance to
        // clear the value.
        std::_Exit(0);
    }
    if (const char* name = std::getenv(kTakeMutexVariable)) {
        NamedMutex mutex;
        // The exit status carries the Result as a number, which the parent casts back. The mutex
        // is never closed or destroyed here, so only the end of the process gives it up.
        std::_Exit(static_cast<int>(mutex.Create(name)));
    }
    return false;
}();

// Runs this program again with `variable` set to `value`; the result is its exit status.
int RunThisProgramWith(const char* variable, const char* value) {
#ifdef _WIN32
    // The child inherits the environment, so the variable must be set before the spawn and removed
    // after it; left set, it would turn every later child into the same errand.
    _putenv_s(variable, value);
    const char* const arguments[] = {__argv[0], nullptr};
    // _P_WAIT makes the call return the child's exit status, or -1 if it could not be started.
    const intptr_t status = _spawnv(_P_WAIT, __argv[0], arguments);
    // For _putenv_s an empty value removes the variable.
    _putenv_s(variable, "");
    return static_cast<int>(status);
#else
    setenv(variable, value, 1);
    char program[] = "/proc/self/exe";
    char* const arguments[] = {program, nullptr};
    pid_t child = 0;
    // -1 stands for a spawn that failed: its low seven bits are not zero, so WIFEXITED is false
    // and the function returns -1, as it does for a child that a signal ended.
    int status = -1;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environ) == 0) {
        waitpid(child, &status, 0);
    }
    unsetenv(variable);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Runs `routine` on `count` threads, all started before any is joined.
template <size_t count>
void RunOnThreads(OsThread::Routine routine, void* argument) {
    OsThread threads[count];
    for (OsThread& thread : threads) {
        // A failed ASSERT leaves only this helper, not the calling test, so the caller needs an
        // expectation of its own on what the threads did.
        ASSERT_TRUE(thread.Create(routine, argument));
    }
    // Threads are created suspended. Resuming them in a loop of their own lets them overlap;
    // resuming and joining each in turn would run them one after another, without contention.
    for (OsThread& thread : threads) {
        thread.Resume();
    }
    for (OsThread& thread : threads) {
        thread.Join();
    }
}

TEST(PlatformHeap, BlocksAreAlignedAndADestroyedHeapTakesItsBlocksWithIt) {
    Heap* heap = CreateHeap();
    ASSERT_NE(heap, nullptr);
    for (size_t size : {1u, 24u, 4096u}) {
        void* block = AllocateBlock(heap, size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHeapAlignment, 0u);
        std::memset(block, 0xA5, size);
        // Only the 24-byte block is freed by hand; those of 1 and 4096 bytes are left for
        // DestroyHeap to take.
        if (size == 24) {
            FreeBlock(heap, block);
        }
    }
    DestroyHeap(heap);
    // The process heap must still serve requests after another heap has gone.
    void* block = AllocateBlock(ProcessHeap(), 100);
    ASSERT_NE(block, nullptr);
    FreeBlock(ProcessHeap(), block);
}

TEST(PlatformHeap, TheCensusCountsLiveAndAbandonedBlocksAndARefusedRequest) {
    // The census covers the whole process, so each check compares with this starting point instead
    // of with absolute numbers.
    const HeapCensus start = TakeHeapCensus();
    Heap* heap = CreateHeap();
    ASSERT_NE(heap, nullptr);
    void* kept = AllocateBlock(heap, 40);
    void* freed = AllocateBlock(heap, 8);
    void* abandoned = AllocateBlock(heap, 100);
    ASSERT_TRUE(kept && freed && abandoned);
    HeapCensus census = TakeHeapCensus();
    EXPECT_EQ(census.liveBlocks, start.liveBlocks + 3);
    // 40 + 8 + 100 = 148: the bytes asked for are counted, without rounding or headers.
    EXPECT_EQ(census.liveBytes, start.liveBytes + 148);
    EXPECT_EQ(census.requests, start.requests + 3);
    FreeBlock(heap, freed);
    FreeBlock(heap, kept);
    EXPECT_EQ(TakeHeapCensus().liveBytes, start.liveBytes + 100);
    DestroyHeap(heap);
    census = TakeHeapCensus();
    EXPECT_EQ(census.liveBlocks, start.liveBlocks);
    EXPECT_EQ(census.liveBytes, start.liveBytes);
    // Destroying the heap moves its one remaining block, of 100 bytes, from the live count to the
    // abandoned one. The two that were freed first do not appear there.
    EXPECT_EQ(census.abandonedBlocks, start.abandonedBlocks + 1);

    // Blocks beyond what a 32-bit process could have are refused on every system.
    EXPECT_EQ(AllocateBlock(ProcessHeap(), size_t{0x7FFF0001}), nullptr);
    {
        // The argument is the number of requests let through first: with 1, the first succeeds,
        // the second is refused and the third succeeds again, so a single request fails.
        const FailedAllocation failure(1);
        void* first = AllocateBlock(ProcessHeap(), 16);
        EXPECT_FALSE(failure.Happened());
        EXPECT_EQ(AllocateBlock(ProcessHeap(), 16), nullptr);
        EXPECT_TRUE(failure.Happened());
        void* third = AllocateBlock(ProcessHeap(), 16);
        EXPECT_TRUE(first && third);
        FreeBlock(ProcessHeap(), first);
        FreeBlock(ProcessHeap(), third);
    }
    // The refused requests must not have been counted as live blocks.
    EXPECT_EQ(TakeHeapCensus().liveBlocks, start.liveBlocks);
}

TEST(PlatformSync, ACriticalSectionIsRecursiveAndExcludesOtherThreads) {
    struct Shared {
        CriticalSection section;
        int counter = 0;
    } shared;
    shared.section.Enter();
    ASSERT_TRUE(shared.section.TryEnter());
    // One Leave for each successful entry. With one too few, this thread would still own the
    // section and the workers would wait in Enter for ever.
    shared.section.Leave();
    shared.section.Leave();
    RunOnThreads<4>(
        [](void* argument) {
            auto& s = *static_cast<Shared*>(argument);
            for (int i = 0; i < 10000; ++i) {
                s.section.Enter();
                // The increment is split into a read, a pause and a write so that threads which
                // got in together would overwrite each other's counts. Only with exclusion do 4
                // threads of 10000 rounds reach 40000.
                const int seen = s.counter;
                SleepMs(0);
                s.counter = seen + 1;
                s.section.Leave();
            }
        },
        &shared);
    EXPECT_EQ(shared.counter, 40000);
}

TEST(PlatformSync, AConditionVariableWakesItsWaiters) {
    struct Shared {
        CriticalSection section;
        ConditionVariable ready;
        bool go = false;
        std::atomic<int> woken = 0;
    } shared;
    OsThread waiters[3];
    for (OsThread& thread : waiters) {
        ASSERT_TRUE(thread.Create(
            [](void* argument) {
                auto& s = *static_cast<Shared*>(argument);
                s.section.Enter();
                // The flag is tested under the section, so a waiter that arrives after WakeAll
                // sees it and does not sleep, and one that wakes without cause goes back to
                // waiting.
                while (!s.go) {
                    s.ready.Wait(s.section);
                }
                s.section.Leave();
                // Counted after leaving the section, which is why the counter is atomic.
                ++s.woken;
            },
            &shared));
        thread.Resume();
    }
    // The pause gives the waiters time to reach Wait. The test stays right if one is slower, since
    // it then finds the flag set.
    SleepMs(20);
    EXPECT_EQ(shared.woken, 0);
    shared.section.Enter();
    shared.go = true;
    shared.ready.WakeAll();
    shared.section.Leave();
    for (OsThread& thread : waiters) {
        thread.Join();
    }
    EXPECT_EQ(shared.woken, 3);
}

TEST(PlatformSync, AnAutoResetEventLetsOneWaitThroughForAnyNumberOfSets) {
    struct Shared {
        AutoResetEvent event;
        std::atomic<bool> passed = false;
    } shared;
    ASSERT_TRUE(shared.event.Create());
    // With nobody waiting, the two sets leave a single signal. The wait below uses it up, so the
    // thread created next must block.
    shared.event.Set();
    shared.event.Set();
    shared.event.Wait();
    OsThread waiter;
    ASSERT_TRUE(waiter.Create(
        [](void* argument) {
            auto& s = *static_cast<Shared*>(argument);
            s.event.Wait();
            s.passed = true;
        },
        &shared));
    waiter.Resume();
    SleepMs(20);
    EXPECT_FALSE(shared.passed);
    // Without this set the waiter would never return and Join would hang.
    shared.event.Set();
    waiter.Join();
    EXPECT_TRUE(shared.passed);
}

TEST(PlatformSync, ANamedMutexHoldsAcrossProcessesTillItsHolderClosesItOrEnds) {
    using Result = NamedMutex::Result;
#ifdef _WIN32
    const std::string name = "yub-platform-test-" + std::to_string(_getpid());
#else
    // The process id keeps two runs of this program at the same time from meeting on one name.
    const std::string name = "yub-platform-test-" + std::to_string(getpid());
#endif
    auto takeInAnotherProcess = [&] {
        return static_cast<Result>(RunThisProgramWith(kTakeMutexVariable, name.c_str()));
    };
    // The child creates the mutex and ends without closing it. That the name can be created again
    // just below shows that a holder's end frees it.
    EXPECT_EQ(takeInAnotherProcess(), Result::Created);
    NamedMutex mutex;
    ASSERT_EQ(mutex.Create(name.c_str()), Result::Created);
    EXPECT_TRUE(mutex.IsHeld());
    // Ownership belongs to the object, not the process or thread: a second object is turned away
    // even on the thread that holds the mutex.
    EXPECT_EQ(NamedMutex().Create(name.c_str()), Result::AlreadyExists);
    EXPECT_EQ(takeInAnotherProcess(), Result::AlreadyExists);
    mutex.Close();
    EXPECT_FALSE(mutex.IsHeld());
    EXPECT_EQ(takeInAnotherProcess(), Result::Created);
}

TEST(PlatformThread, AThreadWaitsForResumeAndJoinResumesItIfNobodyHas) {
    std::atomic<int> runs = 0;
    OsThread thread;
    ASSERT_TRUE(thread.Create([](void* argument) { ++*static_cast<std::atomic<int>*>(argument); }, &runs));
    EXPECT_TRUE(thread.Exists());
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_TRUE(thread.SetPriority(ThreadPriority::BelowNormal));
    // Time enough for a thread that wrongly ran before its resume to show itself.
    SleepMs(20);
    EXPECT_EQ(runs, 0);
    // Nobody has called Resume, so Join has to do it; otherwise it would wait for a thread that
    // never runs.
    thread.Join();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(thread.Exists());
}

TEST(PlatformThread, ARefusedCreationFailsThatThreadAlone) {
    std::atomic<int> runs = 0;
    const auto count = [](void* argument) { ++*static_cast<std::atomic<int>*>(argument); };
    OsThread threads[3];
    {
        // As with the heap's control, 1 lets one creation through and refuses the next; the third
        // works while the control is still alive.
        const FailedThreadCreation failure(1);
        EXPECT_TRUE(threads[0].Create(count, &runs));
        EXPECT_FALSE(threads[1].Create(count, &runs));
        EXPECT_FALSE(threads[1].Exists());
        EXPECT_TRUE(threads[2].Create(count, &runs));
    }
    // An object whose creation was refused is left empty and can be used again.
    EXPECT_TRUE(threads[1].Create(count, &runs));
    for (OsThread& thread : threads) {
        // None of the three was resumed, so this relies on Join to start them.
        thread.Join();
    }
    EXPECT_EQ(runs, 3);
}

TEST(PlatformProcess, AnAssumedIdentityStandsForTheProgramWhileItLives) {
    char16_t buffer[512];
    const std::optional<std::u16string_view> real = ExecutablePath(buffer);
    ASSERT_TRUE(real);
    // Copied, because the view points into the buffer that the next call overwrites.
    const std::u16string realPath(*real);
    const std::string realLine(CommandLine());
    {
        const AssumedIdentity identity(u"C:\\Games\\stars.exe", "stars.exe -windowed");
        EXPECT_EQ(ExecutablePath(buffer), u"C:\\Games\\stars.exe");
        // The path has 18 characters, so its terminator is at index 18 and it needs a buffer of
        // 19. The array of 18 below is therefore one short and is refused, not given a cut-off
        // path.
        EXPECT_EQ(buffer[18], u'\0');
        EXPECT_EQ(CommandLine(), "stars.exe -windowed");
        char16_t tooSmall[18];
        EXPECT_FALSE(ExecutablePath(tooSmall));
    }
    EXPECT_EQ(ExecutablePath(buffer), realPath);
    EXPECT_EQ(CommandLine(), realLine);
    // The path has backslashes on Linux too.
    EXPECT_NE(realPath.find(u'\\'), std::u16string::npos);
}

TEST(PlatformTrace, ASessionEnablesEveryProviderAndKeepsWhatTheyWrite) {
    constexpr Guid kProvider{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Seen {
        TraceControl control = TraceControl::Disable;
        uint64_t matchAny = 0;
    };
    // Keeps just the latest notice in the Seen that the listener's context points to, so that must
    // outlive the registration.
    const auto note = [](TraceControl control, const TraceFilter& filter, void* context) {
        auto& seen = *static_cast<Seen*>(context);
        seen.control = control;
        seen.matchAny = filter.matchAnyKeywords;
    };
    Seen early, late;
    const TraceListener earlyListener{note, &early}, lateListener{note, &late};
    const size_t providers = CountTraceProviders();
    TraceHandle earlyHandle = 0, lateHandle = 0;
    ASSERT_EQ(RegisterTraceProvider(kProvider, earlyListener, earlyHandle), 0u);
    EXPECT_NE(earlyHandle, 0u);
    EXPECT_EQ(CountTraceProviders(), providers + 1);
    const uint32_t number = 0xC0FFEE;
    const uint8_t byte = 9;
    const TraceField fields[] = {{&number, sizeof number}, {&byte, sizeof byte}};
    const TraceDescriptor descriptor{.id = 5, .level = TraceLevel::Informational, .keywords = 2};
    // No session is open yet: the write reports success, but the event is kept nowhere, as the
    // count of one further down confirms.
    EXPECT_EQ(WriteTraceEvent(earlyHandle, descriptor, fields), 0u);
    {
        // Opening a session enables the providers already registered, and passes them its filter.
        TraceSession session({.matchAnyKeywords = 6});
        EXPECT_EQ(early.control, TraceControl::Enable);
        EXPECT_EQ(early.matchAny, 6u);
        // A provider that registers while a session is open is enabled at once. It shares its Guid
        // with the first, and each registration has its own handle.
        ASSERT_EQ(RegisterTraceProvider(kProvider, lateListener, lateHandle), 0u);
        EXPECT_EQ(late.control, TraceControl::Enable);
        EXPECT_EQ(WriteTraceEvent(lateHandle, descriptor, fields), 0u);
        const TraceField tooMany[kMaxTraceFields + 1] = {};
        // One field above the limit refuses the whole event; it isn't recorded with fewer fields.
        EXPECT_NE(WriteTraceEvent(lateHandle, descriptor, tooMany), 0u);
        const std::vector<RecordedEvent> events = session.TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].provider, kProvider);
        EXPECT_EQ(events[0].descriptor.id, 5u);
        // Values are widened to 64 bits whatever their size, so the sizes, 4 and 1, are checked
        // apart from them.
        EXPECT_EQ(events[0].values, (std::vector<uint64_t>{0xC0FFEE, 9}));
        EXPECT_EQ(events[0].sizes, (std::vector<size_t>{4, 1}));
        // Taking the events empties the session's list.
        EXPECT_TRUE(session.TakeEvents().empty());
    }
    EXPECT_EQ(early.control, TraceControl::Disable);
    EXPECT_EQ(late.control, TraceControl::Disable);
    {
        const FailedTraceRegistration refusal;
        TraceHandle refused = 0;
        EXPECT_NE(RegisterTraceProvider(kProvider, lateListener, refused), 0u);
    }
    EXPECT_EQ(UnregisterTraceProvider(lateHandle), 0u);
    EXPECT_EQ(UnregisterTraceProvider(earlyHandle), 0u);
    // A handle is dead after its first unregistration: a second one fails, and so does a write
    // through it.
    EXPECT_NE(UnregisterTraceProvider(earlyHandle), 0u);
    EXPECT_NE(WriteTraceEvent(earlyHandle, descriptor, fields), 0u);
    EXPECT_EQ(CountTraceProviders(), providers);
}

TEST(PlatformRegistry, AKeyListsItsSubkeysAndValuesAndRefusesBuffersTooSmall) {
    ClearRegistry();
    const std::string path = kKey;
    const uint32_t number = 7;
    // The length of 3 includes the terminator, which is stored as part of the data.
    SetRegistryValue(path, "Text", RegistryType::String, std::as_bytes(std::span("on", 3)));
    SetRegistryValue(path, "Number", RegistryType::Dword, std::as_bytes(std::span(&number, 1)));
    SetRegistryValue(path + "\\Child", "Inner", RegistryType::String, std::as_bytes(std::span("x", 2)));

    EXPECT_FALSE(RegistryKey("SOFTWARE\\YubPlatformTestAbsent").IsOpen());
    const RegistryKey key(kKey);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.SubkeyCount(), 1u);
    char name[64];
    EXPECT_EQ(key.SubkeyName(0, name), "Child");
    EXPECT_FALSE(key.SubkeyName(1, name));

    std::byte data[64];
    RegistryValue value;
    bool sawText = false, sawNumber = false;
    uint32_t index = 0;
    // The loop assumes no order among the values. Its final index is their number, 2: the subkey's
    // own value is not among them.
    for (; key.ReadValue(index, name, data, value) == RegistryKey::Result::Read; ++index) {
        if (value.name == "Text") {
            sawText = value.type == RegistryType::String && value.data.size() == 3 &&
                      std::memcmp(value.data.data(), "on", 3) == 0;
        } else if (value.name == "Number") {
            uint32_t read = 0;
            std::memcpy(&read, value.data.data(), sizeof read);
            sawNumber = value.type == RegistryType::Dword && value.data.size() == 4 && read == 7;
        }
    }
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(sawText && sawNumber);
    EXPECT_EQ(key.ReadValue(index, name, data, value), RegistryKey::Result::NoMoreValues);
    char shortName[2];
    // Neither "Text" nor "Number" fits in two characters, nor does the data of either in one byte
    // below. Both give Unreadable rather than NoMoreValues, so a caller can tell a value it can't
    // read from the end of the list.
    EXPECT_EQ(key.ReadValue(0, shortName, data, value), RegistryKey::Result::Unreadable);
    EXPECT_EQ(key.ReadValue(0, name, std::span(data, 1), value), RegistryKey::Result::Unreadable);
    ClearRegistry();
}

TEST(PlatformRegistry, NamesMatchInAnyCaseAndClearingTakesOutWhatWasSet) {
    ClearRegistry();
    SetRegistryString(std::string(kKey) + "\\Deep\\Deeper", "Name", "first");
    // The same key and value in other letters: the data is replaced, while the name keeps the
    // spelling it was first set with.
    SetRegistryString(std::string(kKey) + "\\DEEP\\deeper", "NAME", "second");
    {
        const RegistryKey key("software\\yubplatformtest\\deep\\DEEPER");
        ASSERT_TRUE(key.IsOpen());
        char name[16];
        std::byte data[16];
        RegistryValue value;
        ASSERT_EQ(key.ReadValue(0, name, data, value), RegistryKey::Result::Read);
        EXPECT_EQ(value.name, "Name");
        // Six letters and a terminator make 7: SetRegistryString stores the terminator too.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()),
                  std::string_view("second", 7));
        EXPECT_EQ(key.ReadValue(1, name, data, value), RegistryKey::Result::NoMoreValues);
    }
    ClearRegistry();
    // Only keys two levels further down were set by name, so clearing must also take out the
    // parents made on the way.
    EXPECT_FALSE(RegistryKey(kKey).IsOpen());
}

// Under Windows the registry outlives the program that set it: clearing also takes out what an earlier program left.
TEST(PlatformRegistry, ClearingTakesOutWhatAnEarlierProgramLeftBehind) {
    ClearRegistry();
    ASSERT_EQ(RunThisProgramWith(kLeaveRegistryVariable, "1"), 0);
    // This process has set nothing since its last clear, so the key can't be found from a record
    // of its own calls.
    ClearRegistry();
    EXPECT_FALSE(RegistryKey((std::string(kKey) + "\\Left").c_str()).IsOpen());
}

TEST(PlatformCpu, CoresAreDisjointAndCoverTheAllowedProcessors) {
    ProcessorMask all = 0;
    for (ProcessorMask core : QueryCoreMasks()) {
        // The union so far must share no bit with the next core: after 0b0011, a mask of 0b1100
        // passes and 0b0110 would not.
        EXPECT_EQ(all & core, 0u);
        all |= core;
    }
    const ProcessorMask allowed = ProcessAffinityMask().value();
    EXPECT_NE(allowed, 0u);
    // No core masks means that the topology can't be read, so there is nothing to compare with the
    // allowed processors.
    if (all == 0) {
        GTEST_SKIP() << "the system hides its topology";
    }
    // Checked in one direction only: cores may include processors that the process is not allowed
    // to use. Allowed 0b0101 within cores 0b1111 leaves 0.
    EXPECT_EQ(allowed & ~all, 0u);
}

TEST(PlatformLibrary, ASystemLibraryGivesItsExportsAndNullForWhatItLacks) {
    DynamicLibrary library;
    EXPECT_FALSE(library.Load("no_such_library.dll"));
    EXPECT_FALSE(library.IsLoaded());
    // The failed load above leaves the object empty, so it can be loaded again.
    ASSERT_TRUE(library.Load(kSystemLibrary));
    // Only the address is tested. The type given here is not the export's real signature, so it
    // must not be called through it.
    EXPECT_NE(library.Find<void (*)()>(kSystemExport), nullptr);
    EXPECT_EQ(library.Find<void (*)()>("NoSuchExport"), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

}  // namespace
}  // namespace yub::platform
