/*
 * Drives a ShaderCompileContext against a table of fake compiler entries and checks how many
 * compilers it makes, keeps, shares and destroys. The entries reach the fixture's FakeLibrary
 * through a static pointer, keep their counts there, and stay inside a compile while `hold` is
 * set. A test sets the options, then calls Make() and Init(), and compares what the context
 * reports with what the library counted. Tests that need compiles to overlap watch `running`
 * before they release `hold`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "driver/device/compile_options.h"
#include "driver/device/shader_compile_context.h"
#include "platform/heap_control.h"

namespace yub {
namespace {

// A compiler library whose compilers are numbered tokens, and whose compiles wait while they are held.
struct FakeLibrary {
    // The entry lambdas capture nothing, so this pointer is how they find the library. There is
    // one slot: a second FakeLibrary alive at the same time would take it over, and whichever died
    // first would clear it for both.
    static FakeLibrary*& Current() {
        static FakeLibrary* current = nullptr;
        return current;
    }

    FakeLibrary() { Current() = this; }
    // Contexts are locals of the test bodies, so they die before the fixture's library, and their
    // destroy calls still find it.
    ~FakeLibrary() { Current() = nullptr; }

    static CompilerEntries Entries() {
        return {.create = [](const sc::ScClientCallbacks* callbacks, void*, uint32_t version) -> sc::ScCompiler* {
                    FakeLibrary& self = *Current();
                    EXPECT_EQ(version, sc::kScInterfaceVersion);
                    EXPECT_NE(callbacks->handle, nullptr);
                    if (self.failCreate) {
                        return nullptr;
                    }
                    ++self.live;
                    // The token is the count after the increment, so the first compiler is 1 and
                    // none is null, which would read as a failed creation. Nothing here
                    // dereferences it.
                    return reinterpret_cast<sc::ScCompiler*>(static_cast<uintptr_t>(++self.created));
                },
                .destroy =
                    [](sc::ScCompiler*) {
                        --Current()->live;
                        return sc::ScResult::Ok;
                    },
                .compile =
                    [](sc::ScCompiler*, sc::ScCompileInput*, sc::ScCompileOutput*) {
                        FakeLibrary& self = *Current();
                        // Raised before the wait, so a test that reads `running` as 2 knows that
                        // two compiles are inside the library and hold their compilers.
                        ++self.running;
                        while (self.hold) {
                            std::this_thread::yield();
                        }
                        --self.running;
                        return self.result;
                    }};
    }

    // Atomic because compiles on several threads touch these at once. `failCreate` and `result`
    // are plain, and tests change them only while no compile is running.
    std::atomic<int> created = 0;
    std::atomic<int> live = 0;
    std::atomic<int> running = 0;
    std::atomic<bool> hold = false;
    bool failCreate = false;
    sc::ScResult result = sc::ScResult::Ok;
};

class CompileContextTest : public testing::Test {
protected:
    CompileContextTest() { FillCompileContextOptions(options, nullptr, 130, 20); }

    // Init is left to the caller, so that a test can also check that it fails.
    UniquePtr<ShaderCompileContext> Make() {
        auto context = New<ShaderCompileContext>(*device, nullptr, options, FakeLibrary::Entries());
        return context;
    }

    FakeLibrary library;
    // The tests rely on the context using this very object and not a copy: Init is expected to
    // clear `workers.enabled` in it, and a change made after Init is expected to take effect.
    CompileOptions options;
    // The context only hands the device on.
    DeviceBase* device = reinterpret_cast<DeviceBase*>(alignof(std::max_align_t));
};

TEST_F(CompileContextTest, SizesItsPoolByTheOptions) {
    // Three worker threads give a pool of 4, a fixed size is taken as it stands, even 0, and
    // neither gives 1. Init makes one compiler up front unless the pool is empty or `keepNone` is
    // set.
    const struct {
        bool async;
        uint32_t threads;
        bool fixed;
        uint32_t fixedSize;
        bool keepNone;
        uint32_t poolSize;
        int createdAtInit;
    } kCases[] = {
        {true, 3, false, 0, false, 4, 1},
        {false, 0, true, 0, false, 0, 0},
        {false, 0, true, 2, true, 2, 0},
        {false, 0, false, 0, false, 1, 1},
    };
    for (const auto& c : kCases) {
        options.workers = {.enabled = c.async, .threadCount = c.threads};
        options.usesFixedPoolSize = c.fixed;
        options.fixedPoolSize = c.fixedSize;
        options.keepNoIdleCompiler = c.keepNone;
        // `created` only goes up through the loop, so each case measures its own share by the
        // difference.
        const int before = library.created;
        {
            auto context = Make();
            ASSERT_TRUE(context->Init());
            EXPECT_EQ(context->PoolSize(), c.poolSize);
            EXPECT_EQ(library.created - before, c.createdAtInit);
            EXPECT_EQ(context->Workers() != nullptr, c.async);
            EXPECT_EQ(context->ClientCallbacks().chipId, sc::ScChipFromFamily(130, 20));
        }
        // The inner scope has destroyed the context, which must have taken its kept compilers with
        // it.
        EXPECT_EQ(library.live, 0);
    }
}

TEST_F(CompileContextTest, WorkersThatCannotStartTurnAsynchronousCompilingOff) {
    options.workers = {.enabled = true, .threadCount = 0};
    auto context = Make();
    ASSERT_TRUE(context->Init());
    EXPECT_EQ(context->Workers(), nullptr);
    EXPECT_FALSE(options.workers.enabled);
    EXPECT_TRUE(context->Compile(nullptr, nullptr));
}

// A lazily started pool is started by whichever thread gets there first, while others ask whether it runs; every
// thread that finds it finds the one pool, running.
TEST_F(CompileContextTest, ThreadsStartingTheLazyPoolAtOnceShareOnePool) {
    // With `startLazily` set, Init leaves the pool unstarted, so Workers() stays null until
    // EnsureWorkerPool is called.
    options.workers = {.enabled = true, .threadCount = 2, .startLazily = true};
    auto context = Make();
    ASSERT_TRUE(context->Init());
    ASSERT_EQ(context->Workers(), nullptr);
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<WorkerPool*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Releases all eight threads together, to make them meet in the start of the pool.
            start.arrive_and_wait();
            // Half ask until they see it, half start it.
            if (i % 2 == 0) {
                // Ends only because the odd-numbered threads start the pool.
                while (!context->Workers()) {
                    std::this_thread::yield();
                }
            } else {
                context->EnsureWorkerPool();
            }
            // Each thread writes its own element, so no lock is needed, and the joins below make
            // the writes visible to the test.
            seen[i] = context->Workers();
            seen[i]->WaitIdle();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), kThreads);
}

TEST_F(CompileContextTest, PoolOfNoneMakesACompilerForEachCompile) {
    options.usesFixedPoolSize = true;
    options.fixedPoolSize = 0;
    auto context = Make();
    ASSERT_TRUE(context->Init());
    EXPECT_TRUE(context->Compile(nullptr, nullptr));
    EXPECT_TRUE(context->Compile(nullptr, nullptr));
    EXPECT_EQ(library.created, 2);
    EXPECT_EQ(library.live, 0);
}

TEST_F(CompileContextTest, SucceedsOnlyWhenTheCompilerDoes) {
    auto context = Make();
    ASSERT_TRUE(context->Init());
    // Set after Init, so the failure comes from the compile alone. The compiler must go back to
    // the pool even so, as the count below shows.
    library.result = sc::ScResult::InvalidHandle;
    EXPECT_FALSE(context->Compile(nullptr, nullptr));
    library.result = sc::ScResult::Ok;
    EXPECT_TRUE(context->Compile(nullptr, nullptr));
    // One compiler served both.
    EXPECT_EQ(library.created, 1);

    options.compilingDisabled = true;
    EXPECT_EQ(context->AcquireCompiler(), nullptr);
    EXPECT_FALSE(context->Compile(nullptr, nullptr));
}

TEST_F(CompileContextTest, FailsWithoutItsFirstCompiler) {
    library.failCreate = true;
    // Makes Init create the first compiler itself, so the failed creation becomes a failed Init.
    options.keepNoIdleCompiler = false;
    EXPECT_FALSE(Make()->Init());
    // With no compiler kept at the start, a compile finds none and fails.
    options.keepNoIdleCompiler = true;
    auto context = Make();
    ASSERT_TRUE(context->Init());
    EXPECT_FALSE(context->Compile(nullptr, nullptr));
}

TEST_F(CompileContextTest, ACompileWaitsForTheOnlyCompiler) {
    options.usesFixedPoolSize = true;
    options.fixedPoolSize = 1;
    auto context = Make();
    ASSERT_TRUE(context->Init());
    library.hold = true;
    std::thread first([&] { EXPECT_TRUE(context->Compile(nullptr, nullptr)); });
    while (library.running == 0) {
        std::this_thread::yield();
    }
    std::thread second([&] { EXPECT_TRUE(context->Compile(nullptr, nullptr)); });
    // Gives the second thread time to get as far as it can. Were it handed a compiler of its own,
    // `running` would go to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(library.running, 1);
    library.hold = false;
    first.join();
    second.join();
    EXPECT_EQ(library.created, 1);
}

TEST_F(CompileContextTest, TrimKeepsOneIdleCompilerAtMost) {
    options.usesFixedPoolSize = true;
    options.fixedPoolSize = 2;
    options.keepNoIdleCompiler = false;
    auto context = Make();
    ASSERT_TRUE(context->Init());
    // Two compiles at once need two compilers.
    library.hold = true;
    auto compile = [&] { EXPECT_TRUE(context->Compile(nullptr, nullptr)); };
    std::thread first(compile);
    std::thread second(compile);
    // Both must be inside before the release. Otherwise the first could finish and pass its
    // compiler to the second, and only one would ever be made.
    while (library.running < 2) {
        std::this_thread::yield();
    }
    library.hold = false;
    first.join();
    second.join();
    EXPECT_EQ(context->CompilersCreated(), 2u);
    context->TrimCompilers();
    // CompilersCreated() goes down when a compiler is destroyed, unlike the library's `created`,
    // which would still be 2 here.
    EXPECT_EQ(context->CompilersCreated(), 1u);
    EXPECT_EQ(library.live, 1);

    options.keepNoIdleCompiler = true;
    context->TrimCompilers();
    EXPECT_EQ(library.live, 0);
}

// The ring of idle compilers holds 16 before it first grows. A compiler that finds no room when it comes back is
// destroyed and no longer counted, so that a later compile may make another.
TEST_F(CompileContextTest, ACompilerTheRingCannotTakeBackIsDestroyed) {
    constexpr int kCompilers = 17;
    options.usesFixedPoolSize = true;
    options.fixedPoolSize = kCompilers;
    auto context = Make();
    ASSERT_TRUE(context->Init());
    library.hold = true;
    std::vector<std::thread> compiles;
    for (int i = 0; i < kCompilers; ++i) {
        compiles.emplace_back([&] { EXPECT_TRUE(context->Compile(nullptr, nullptr)); });
    }
    while (library.running < kCompilers) {
        std::this_thread::yield();
    }
    {
        // Set up only once all 17 compiles are inside the library, so the failure falls on the
        // ring's growth and not on the making of compilers. Sixteen come back and fill the ring,
        // and the seventeenth needs it to grow.
        const platform::FailedAllocation growth(0);
        library.hold = false;
        for (std::thread& compile : compiles) {
            compile.join();
        }
        // Shows that an allocation really failed, without which the counts below would prove
        // nothing about the full ring.
        EXPECT_TRUE(growth.Happened());
    }
    EXPECT_EQ(library.live, kCompilers - 1);
    EXPECT_EQ(context->CompilersCreated(), kCompilers - 1u);
    EXPECT_TRUE(context->Compile(nullptr, nullptr));
}

TEST_F(CompileContextTest, AllocatesZeroedBlocksFromThePrivateHeap) {
    auto context = Make();
    ASSERT_TRUE(context->Init());
    const sc::ScClientCallbacks& client = context->ClientCallbacks();
    EXPECT_EQ(client.allocate(client.handle, 0), nullptr);
    // The census is compared around the pair of calls: one block more after allocate, and the old
    // count again after free, so the block must come from the counted heap.
    const size_t before = platform::TakeHeapCensus().liveBlocks;
    auto* block = static_cast<uint8_t*>(client.allocate(client.handle, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 64, 0), 64);
    EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, before + 1);
    client.free(client.handle, block);
    EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, before);
    // With a null second argument a write still reports all its 12 bytes as done, while a read
    // reports none.
    EXPECT_EQ(client.writeFile(client.handle, nullptr, block, 12), 12u);
    EXPECT_EQ(client.readFile(client.handle, nullptr, block, 12), 0u);
}

}  // namespace
}  // namespace yub
