// What the platform layer does alike on every system: its heaps, locks, condition variables, events, threads,
// registry and libraries. The program runs on Linux and, built for 64-bit Windows, under wine; only the set-up of
// the registry and the library that is loaded differ.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "platform/dynamic_library.h"
#include "platform/heap.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/thread.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/registry_control.h"
#endif

namespace yub::platform {
namespace {

constexpr const char* kKey = "SOFTWARE\\YubPlatformTest";

#ifdef _WIN32
void SetValue(const char* path, std::string_view name, RegistryType type, std::span<const std::byte> data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string terminated(name);
    EXPECT_EQ(RegSetValueExA(key, terminated.c_str(), 0, static_cast<DWORD>(type),
                             reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
void ClearKey() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey);
}
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kSystemExport = "GetTickCount";
#else
void SetValue(const char* path, std::string_view name, RegistryType type, std::span<const std::byte> data) {
    SetRegistryValue(path, name, type, data);
}
void ClearKey() {
    ClearRegistry();
}
constexpr const char* kSystemLibrary = "libc.so.6";
constexpr const char* kSystemExport = "getpid";
#endif

// Runs `routine` on `count` threads, all started before any is joined.
template <size_t count>
void RunOnThreads(OsThread::Routine routine, void* argument) {
    OsThread threads[count];
    for (OsThread& thread : threads) {
        ASSERT_TRUE(thread.Create(routine, argument));
    }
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
        if (size == 24) {
            FreeBlock(heap, block);
        }
    }
    DestroyHeap(heap);
    void* block = AllocateBlock(ProcessHeap(), 100);
    ASSERT_NE(block, nullptr);
    FreeBlock(ProcessHeap(), block);
}

TEST(PlatformSync, ACriticalSectionIsRecursiveAndExcludesOtherThreads) {
    struct Shared {
        CriticalSection section;
        int counter = 0;
    } shared;
    shared.section.Enter();
    ASSERT_TRUE(shared.section.TryEnter());
    shared.section.Leave();
    shared.section.Leave();
    RunOnThreads<4>(
        [](void* argument) {
            auto& s = *static_cast<Shared*>(argument);
            for (int i = 0; i < 10000; ++i) {
                s.section.Enter();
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
                while (!s.go) {
                    s.ready.Wait(s.section);
                }
                s.section.Leave();
                ++s.woken;
            },
            &shared));
        thread.Resume();
    }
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
    shared.event.Set();
    waiter.Join();
    EXPECT_TRUE(shared.passed);
}

TEST(PlatformThread, AThreadWaitsForResumeAndJoinResumesItIfNobodyHas) {
    std::atomic<int> runs = 0;
    OsThread thread;
    ASSERT_TRUE(thread.Create([](void* argument) { ++*static_cast<std::atomic<int>*>(argument); }, &runs));
    EXPECT_TRUE(thread.Exists());
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_TRUE(thread.SetPriority(ThreadPriority::BelowNormal));
    SleepMs(20);
    EXPECT_EQ(runs, 0);
    thread.Join();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(thread.Exists());
}

TEST(PlatformRegistry, AKeyListsItsSubkeysAndValuesAndRefusesBuffersTooSmall) {
    ClearKey();
    const std::string path = kKey;
    const uint32_t number = 7;
    SetValue(path.c_str(), "Text", RegistryType::String, std::as_bytes(std::span("on", 3)));
    SetValue(path.c_str(), "Number", RegistryType::Dword, std::as_bytes(std::span(&number, 1)));
    SetValue((path + "\\Child").c_str(), "Inner", RegistryType::String, std::as_bytes(std::span("x", 2)));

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
    EXPECT_EQ(key.ReadValue(0, shortName, data, value), RegistryKey::Result::Unreadable);
    EXPECT_EQ(key.ReadValue(0, name, std::span(data, 1), value), RegistryKey::Result::Unreadable);
    ClearKey();
}

TEST(PlatformLibrary, ASystemLibraryGivesItsExportsAndNullForWhatItLacks) {
    DynamicLibrary library;
    EXPECT_FALSE(library.Load("no_such_library.dll"));
    EXPECT_FALSE(library.IsLoaded());
    ASSERT_TRUE(library.Load(kSystemLibrary));
    EXPECT_NE(library.Find<void (*)()>(kSystemExport), nullptr);
    EXPECT_EQ(library.Find<void (*)()>("NoSuchExport"), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

}  // namespace
}  // namespace yub::platform
