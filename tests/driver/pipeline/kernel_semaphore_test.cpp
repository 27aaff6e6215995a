#include <gtest/gtest.h>

#include "sim/kmd/kernel_driver.h"

namespace yub {
namespace {

constexpr ddi::SyncObjectHandle kUnknownSemaphore = 0xBAD5EA;

class KernelSemaphoreTest : public testing::Test {
protected:
    KernelSemaphoreTest() {
        for (ddi::ContextHandle* context : {&first_, &second_}) {
            ddi::CreateVirtualContextArgs args{.nodeOrdinal = 0, .gpuMask = 1};
            EXPECT_EQ(kernel_.CreateVirtualContext(args), kOk);
            *context = args.context;
        }
        ddi::CreateSemaphoreArgs semaphore{.maxCount = 1};
        EXPECT_EQ(kernel_.CreateSemaphore(semaphore), kOk);
        semaphore_ = semaphore.semaphore;
        fence_.gpuMask = 1;
        EXPECT_EQ(kernel_.CreateMonitoredFence(fence_), kOk);
    }

    // The fence takes `value` once everything queued on the context before has run.
    void SignalFenceAfter(ddi::ContextHandle context, uint64_t value) {
        ddi::SignalFromGpuArgs signal{};
        signal.count = 1;
        signal.fences = &fence_.fence;
        signal.contextCount = 1;
        signal.contexts = &context;
        signal.values = &value;
        ASSERT_EQ(kernel_.SignalFromGpu(signal), kOk);
    }
    uint64_t FenceValue() const { return *static_cast<const uint64_t*>(fence_.cpuAddress); }

    static ddi::SemaphoreBatch Batch(ddi::ContextHandle context, std::initializer_list<ddi::SyncObjectHandle> list) {
        ddi::SemaphoreBatch batch{.context = context, .count = static_cast<uint32_t>(list.size())};
        std::copy(list.begin(), list.end(), batch.semaphores.begin());
        return batch;
    }

    sim::KernelDriver kernel_;
    ddi::ContextHandle first_ = 0;
    ddi::ContextHandle second_ = 0;
    ddi::SyncObjectHandle semaphore_ = 0;
    ddi::CreateMonitoredFenceArgs fence_{};
};

// A refused signal batch leaves nothing queued: the known semaphore before the unknown one is not signalled, so a
// wait for it on another context still holds that context back.
TEST_F(KernelSemaphoreTest, ARefusedSignalBatchSignalsNothing) {
    EXPECT_EQ(kernel_.SignalSemaphores(Batch(first_, {semaphore_, kUnknownSemaphore})), kInvalidArg);
    ASSERT_EQ(kernel_.WaitForSemaphores(Batch(second_, {semaphore_})), kOk);
    SignalFenceAfter(second_, 1);
    EXPECT_EQ(FenceValue(), 0u);

    ASSERT_EQ(kernel_.SignalSemaphores(Batch(first_, {semaphore_})), kOk);
    EXPECT_EQ(FenceValue(), 1u);
    EXPECT_FALSE(kernel_.Fault().has_value());
}

// A refused wait batch leaves nothing queued either: the context runs on without the semaphore ever being signalled.
TEST_F(KernelSemaphoreTest, ARefusedWaitBatchWaitsForNothing) {
    EXPECT_EQ(kernel_.WaitForSemaphores(Batch(first_, {semaphore_, kUnknownSemaphore})), kInvalidArg);
    SignalFenceAfter(first_, 1);
    EXPECT_EQ(FenceValue(), 1u);

    // A batch of known semaphores does wait.
    ASSERT_EQ(kernel_.WaitForSemaphores(Batch(first_, {semaphore_})), kOk);
    SignalFenceAfter(first_, 2);
    EXPECT_EQ(FenceValue(), 1u);
    ASSERT_EQ(kernel_.SignalSemaphores(Batch(second_, {semaphore_})), kOk);
    EXPECT_EQ(FenceValue(), 2u);
}

}  // namespace
}  // namespace yub
