/*
 * Opens a simulated adapter for each adapter model, creates devices, queues and descriptor heaps
 * through the driver's device table, and checks that teardown returns what creation took. Two
 * counts carry the checks: live kernel contexts, compared around queue creation and destruction,
 * and live heap blocks, compared around the whole life of the adapter. Each test therefore keeps
 * its adapter and devices in an inner scope and takes the last heap census after that scope has
 * ended.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/heap_control.h"
#include "platform/registry_control.h"
#include "sim/runtime/queue.h"
#include "sim/runtime/runtime.h"

namespace yub {
namespace {

using platform::TakeHeapCensus;

class DeviceThroughRuntime : public testing::TestWithParam<sim::AdapterModel> {
protected:
    DeviceThroughRuntime() { platform::ClearRegistry(); }

    sim::Runtime runtime_;
    // Declared after runtime_, so the count already includes the blocks that the runtime holds;
    // members initialise in order of declaration, and swapping the two would make the runtime
    // itself look like a leak.
    size_t blocksBefore_ = TakeHeapCensus().liveBlocks;
};

// The model's name becomes the suffix of the test name, so it must be unique among the models and
// hold only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(, DeviceThroughRuntime, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DeviceThroughRuntime, CreatesTwoDevicesAndLeavesNothingBehind) {
    {
        sim::RuntimeAdapter adapter(GetParam());
        ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
        // Optionals let the test end each device by hand, the second before the first and both
        // before the adapter closes.
        std::optional<sim::RuntimeDevice> first(std::in_place, adapter), second(std::in_place, adapter);
        ASSERT_EQ(first->Create(), kOk);
        ASSERT_EQ(second->Create(), kOk);
        EXPECT_TRUE(first->TakeErrors().empty());
        EXPECT_TRUE(second->TakeErrors().empty());
        second.reset();
        first.reset();
        adapter.Close();
    }
    EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_);
}

// Each GPU of the adapter takes queues and descriptor heaps of its own, each queue on a kernel context of its own; a
// node beyond the last GPU is refused.
TEST_P(DeviceThroughRuntime, EachGpuTakesQueuesAndHeapsOfItsOwn) {
    using ddi::DeviceTable;
    {
        sim::RuntimeAdapter adapter(GetParam());
        ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
        sim::RuntimeDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        // Taken once the device exists, so that contexts made along with it do not count as the
        // queues'.
        const size_t contextsBefore = adapter.Kernel().LiveContexts();
        std::vector<std::unique_ptr<std::byte[]>> storage;
        // Each object gets a block of its own. When the vector grows it moves the pointers and not
        // the blocks, so handles made earlier stay valid.
        const auto object = [&](size_t bytes) {
            storage.push_back(std::make_unique<std::byte[]>(bytes));
            return storage.back().get();
        };
        std::vector<ddi::QueueHandle> queues;
        std::vector<ddi::DescriptorHeapHandle> heaps;
        const uint32_t gpus = GetParam().gpuCount;
        // Runs one step past the last GPU: with gpuCount 2 the masks are 1, 2 and 4, and 4 names
        // no GPU.
        for (uint32_t gpu = 0; gpu <= gpus; ++gpu) {
            const uint32_t nodeMask = 1u << gpu;
            const bool present = gpu < gpus;
            // A queue that cannot be made is refused with E_FAIL; a descriptor heap passes on the creation's status.
            const HResult expected = present ? kOk : kFail;
            for (const ddi::QueueFlag flags : {ddi::QueueFlag::Direct, ddi::QueueFlag::Compute}) {
                ddi::CreateQueueArgs args = {.queueFlags = ToUnderlying(flags), .nodeMask = nodeMask};
                args.queue = ddi::QueueHandle{object(device.Call(&DeviceTable::calcQueueSize, &args))};
                EXPECT_EQ(device.Call(&DeviceTable::createQueue, &args), expected) << gpu;
                if (expected == kOk) {
                    queues.push_back(args.queue);
                }
            }
            const ddi::DescriptorHeapDesc desc = {
                .type = ddi::DescriptorHeapType::View, .count = 4, .flags = 0, .nodeMask = nodeMask};
            const ddi::DescriptorHeapHandle heap{object(device.Call(&DeviceTable::calcDescriptorHeapSize, &desc))};
            EXPECT_EQ(device.Call(&DeviceTable::createDescriptorHeap, &desc, heap), present ? kOk : kInvalidArg) << gpu;
            if (present) {
                heaps.push_back(heap);
            }
        }
        // One direct and one compute queue for each GPU: 2 GPUs add 4 contexts, and the refused
        // queues must add none.
        EXPECT_EQ(adapter.Kernel().LiveContexts(), contextsBefore + 2 * gpus);
        // The handles point into storage, which is declared after the device and so is freed
        // before it; the objects have to be destroyed while their memory still exists.
        for (const ddi::QueueHandle queue : queues) {
            device.Call(&DeviceTable::destroyQueue, queue);
        }
        for (const ddi::DescriptorHeapHandle heap : heaps) {
            device.Call(&DeviceTable::destroyDescriptorHeap, heap);
        }
        EXPECT_EQ(adapter.Kernel().LiveContexts(), contextsBefore);
        EXPECT_EQ(adapter.Kernel().Fault().value_or(""), "");
    }
    EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_);
}

// A queue that the runtime names gets its GPU context through the core layer's queue callbacks, on the same kernel
// driver, and gives it back there; a refused context fails the queue and leaves no context behind.
TEST_P(DeviceThroughRuntime, RuntimeQueuesGetTheirContextsThroughTheCoreLayer) {
    using ddi::DeviceTable;
    {
        sim::RuntimeAdapter adapter(GetParam());
        ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
        sim::RuntimeDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        const size_t contextsBefore = adapter.Kernel().LiveContexts();
        sim::RuntimeQueue runtimeQueue(device);
        ddi::CreateQueueArgs args = {
            .runtimeQueue = runtimeQueue.Handle(), .queueFlags = ToUnderlying(ddi::QueueFlag::Direct), .nodeMask = 1};
        std::vector<std::byte> storage(device.Call(&DeviceTable::calcQueueSize, &args));
        args.queue = ddi::QueueHandle{storage.data()};
        // An assertion that stops the test, because the destroyQueue below needs a queue that was
        // made.
        ASSERT_EQ(device.Call(&DeviceTable::createQueue, &args), kOk);
        EXPECT_EQ(runtimeQueue.LiveContexts(), 1u);
        EXPECT_EQ(adapter.Kernel().LiveContexts(), contextsBefore + 1);
        device.Call(&DeviceTable::destroyQueue, args.queue);
        EXPECT_EQ(runtimeQueue.LiveContexts(), 0u);
        EXPECT_EQ(adapter.Kernel().LiveContexts(), contextsBefore);

        // The second attempt reuses the arguments and the memory of the queue just destroyed, so
        // the injected failure is what differs from the attempt that succeeded.
        adapter.Faults().FailEvery(sim::Callback::CreateVirtualContext);
        EXPECT_NE(device.Call(&DeviceTable::createQueue, &args), kOk);
        adapter.Faults().Clear();
        // No destroyQueue follows the refused creation, so both counts hold only if the failing
        // call itself leaves no context behind.
        EXPECT_EQ(runtimeQueue.LiveContexts(), 0u);
        EXPECT_EQ(adapter.Kernel().LiveContexts(), contextsBefore);
        EXPECT_EQ(adapter.Kernel().Fault().value_or(""), "");
    }
    EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_);
}

}  // namespace
}  // namespace yub
