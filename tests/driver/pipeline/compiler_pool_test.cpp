/*
 * Checks the pool that lends out shader compilers, the callbacks it gives them, and the pointer
 * stack with its reuse of blocks. Heap censuses taken before and after show that nothing stays
 * allocated, also when an allocation fails halfway through Init.
 */
#include <gtest/gtest.h>

#include "driver/pipeline/hwl/shader_compiler_pool.h"
#include "platform/heap_control.h"

namespace yub {
namespace {

class CompilerPoolTest : public testing::Test {
protected:
    // Runs after the locals of the test body are destroyed, so a pool that leaves a block behind
    // fails here.
    ~CompilerPoolTest() override { EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_); }

private:
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
};

TEST_F(CompilerPoolTest, MakesCompilersOnlyWhileAllAreBusy) {
    ShaderCompilerPool pool;
    // Init already makes one compiler, which is idle until the first Acquire.
    ASSERT_EQ(pool.Init(nullptr, 130, 20), HwlStatus::Ok);
    EXPECT_EQ(pool.LiveCount(), 1u);
    // No compiler is no compiler to keep: a later Acquire would hand it out.
    pool.Release(nullptr);
    EXPECT_EQ(pool.IdleCount(), 1u);
    sc::ScCompiler* first = pool.Acquire();
    // The only idle compiler is out, so this call has to make a second one.
    sc::ScCompiler* second = pool.Acquire();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(pool.LiveCount(), 2u);
    pool.Release(first);
    pool.Release(second);
    EXPECT_EQ(pool.IdleCount(), 2u);
    // The compiler released last is handed out first.
    EXPECT_EQ(pool.Acquire(), second);
    pool.Release(second);
    EXPECT_EQ(pool.LiveCount(), 2u);
}

TEST_F(CompilerPoolTest, FailsCleanlyWithoutMemory) {
    // Each round lets one later allocation fail, until Init needs fewer than nth + 1 of them and
    // succeeds. If it made five, rounds 0 to 4 would fail and round 5 would end the loop.
    for (uint64_t nth = 0;; ++nth) {
        platform::FailedAllocation failure(nth);
        // Declared after the failure, so the pool is destroyed while the failure is still in
        // force.
        ShaderCompilerPool pool;
        const HwlStatus status = pool.Init(nullptr, 130, 20);
        if (!failure.Happened()) {
            EXPECT_EQ(status, HwlStatus::Ok);
            break;
        }
        EXPECT_NE(status, HwlStatus::Ok) << nth;
        EXPECT_EQ(pool.LiveCount(), 0u);
    }
}

TEST_F(CompilerPoolTest, FileCallbacksRefuseWhatTheyCannotDo) {
    ShaderCompilerPool pool;
    ASSERT_EQ(pool.Init(nullptr, 130, 20), HwlStatus::Ok);
    const sc::ScClientCallbacks& client = pool.ClientCallbacks();
    for (uint32_t mode : {6u, 7u, 8u}) {
        EXPECT_EQ(client.openFile(client.handle, "/dev/null", static_cast<sc::ScFileMode>(mode)), nullptr);
    }
    // Without a file or without data a write still reports the full length.
    EXPECT_EQ(client.writeFile(client.handle, nullptr, "x", 1), 1u);
    void* file = client.openFile(client.handle, "/dev/null", sc::ScFileMode::Write);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(client.writeFile(client.handle, file, nullptr, 5), 5u);
    EXPECT_EQ(client.writeFile(client.handle, file, "abc", 3), 3u);
    EXPECT_TRUE(client.closeFile(client.handle, file));
    EXPECT_TRUE(client.closeFile(client.handle, nullptr));

    sc::ScBufferDescriptor descriptor;
    // With no descriptor to fill in, no block is handed out.
    EXPECT_EQ(client.allocateOutput(client.handle, 8, nullptr), nullptr);
    void* block = client.allocateOutput(client.handle, 8, &descriptor);
    EXPECT_EQ(descriptor.data, block);
    EXPECT_EQ(descriptor.size, 8u);
    client.free(client.handle, block);
    EXPECT_EQ(client.query(client.handle, 0, 0), 4u);

    // The compiler takes a null answer for a lack of memory; without the callback it writes no debug output.
    if (client.allocateDebugInfo) {
        block = client.allocateDebugInfo(client.handle, 8, &descriptor);
        EXPECT_NE(block, nullptr) << "a compile that asks for debug information would run out of memory";
        client.free(client.handle, block);
    }
}

TEST(PtrStack, KeepsOneEmptiedBlockForReuse) {
    const size_t blocksBefore = platform::TakeHeapCensus().liveBlocks;
    PtrStack stack;
    void* value = &stack;
    // A pop from the empty stack leaves the caller's value alone.
    EXPECT_EQ(stack.Pop(value), HwlStatus::Unavailable);
    EXPECT_EQ(value, &stack);

    // One value more than a block holds, so a second block is needed. Counting from 1 keeps null
    // out of the values.
    for (uintptr_t i = 1; i <= PtrStack::kBlockSlots + 1; ++i) {
        ASSERT_EQ(stack.Push(reinterpret_cast<void*>(i)), HwlStatus::Ok);
    }
    EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore + 2);
    // This pop empties the second block, which stays as the spare.
    ASSERT_EQ(stack.Pop(value), HwlStatus::Ok);
    EXPECT_EQ(value, reinterpret_cast<void*>(PtrStack::kBlockSlots + 1));
    EXPECT_TRUE(stack.HasSpareBlock());
    const uint64_t requests = platform::TakeHeapCensus().requests;
    ASSERT_EQ(stack.Push(value), HwlStatus::Ok);
    // The push moved into the spare block without a heap request.
    EXPECT_EQ(platform::TakeHeapCensus().requests, requests);

    // Values come back newest first, across the edge of the blocks.
    for (uintptr_t i = PtrStack::kBlockSlots + 1; i >= 1; --i) {
        ASSERT_EQ(stack.Pop(value), HwlStatus::Ok);
        ASSERT_EQ(value, reinterpret_cast<void*>(i));
    }
    EXPECT_TRUE(stack.Empty());
    // Destroy gets a stack that still holds a value, and must free its blocks all the same.
    ASSERT_EQ(stack.Push(value), HwlStatus::Ok);
    stack.Destroy();
    EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore);
}

}  // namespace
}  // namespace yub
