#include <gtest/gtest.h>

#include "driver/pipeline/objects/command_queue.h"
#include "driver/pipeline/objects/descriptor_heap.h"
#include "driver/pipeline/objects/query_heap.h"
#include "tests/driver/device/ddi_object_fixture.h"

namespace yub {
namespace {

using namespace test;
using Runs = std::vector<std::string>;

class QueueTest : public DdiObjectTest {
protected:
    FakeSubmitQueue& SubmitQueueOf(ddi::QueueHandle queue) {
        return static_cast<FakeSubmitQueue&>(ObjectOf<CommandQueue>(queue)->SubmitQueue());
    }

    HResult Execute(ddi::QueueHandle queue, std::initializer_list<sim::RuntimeCommandList*> lists) {
        std::vector<ddi::CommandListHandle> handles;
        for (sim::RuntimeCommandList* list : lists) {
            list->Call(&ddi::CommandListTable::close);
            handles.push_back(list->Handle());
        }
        return Queues().executeCommandLists(queue, static_cast<uint32_t>(handles.size()), handles.data());
    }

    void SetChaining(bool on) { const_cast<HwlDeviceSettings&>(Context().Settings()).chainCommandLists = on; }
};

TEST_F(QueueTest, QueuesCountTheirEnginesWhileTheyLive) {
    // Two copy engines: a third copy queue gets none, and the queue of a GPU that is absent is refused; either way
    // the runtime learns only that there is no queue.
    const ddi::QueueHandle first = CreateQueue(kCopy);
    CreateQueue(kCopy);
    CreateQueue(kCopy, 1, kFail);
    CreateQueue(kDirect, 2, kFail);
    CreateQueue(0, 1, kFail);
    EXPECT_EQ(Gpu().queueEngines, (std::vector<uint32_t>{1, 2}));

    // The first goes, and its engine is free again; the storage is left empty as the runtime leaves it.
    Call(&ddi::DeviceTable::destroyQueue, first);
    StorageOf<CommandQueue>(first) = nullptr;
    const ddi::QueueHandle again = CreateQueue(kCopy);
    EXPECT_EQ(ObjectOf<CommandQueue>(again)->Engine(), 1u);

    // A queue that cannot start goes again.
    Gpu().queueInitResult = kFail;
    CreateQueue(kDirect, 1, kFail);
}

// An object of a node mask lies on the GPU of its lowest bit.
class ThreeGpuTest : public DdiObjectTest {
protected:
    void SetUp() override {
        sim::AdapterModel model = sim::kDefaultAdapter;
        model.gpuCount = 3;
        OpenDevice(model);
    }
};

TEST_F(ThreeGpuTest, ANodeMaskPlacesItsObjectsOnTheGpuOfItsLowestBit) {
    const ddi::QueueHandle queue = CreateQueue(kDirect, 0b100);
    EXPECT_EQ(ObjectOf<CommandQueue>(queue)->Gpu(), 2u);

    Storage<ddi::DescriptorHeapHandle> heap;
    const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::Sampler, .count = 4, .nodeMask = 0b1100};
    ASSERT_EQ(Call(&ddi::DeviceTable::createDescriptorHeap, &heapDesc, heap.handle()), kOk);
    EXPECT_EQ(ObjectOf<DescriptorHeap>(heap.handle())->Gpu(), 2u);
    Call(&ddi::DeviceTable::destroyDescriptorHeap, heap.handle());

    Storage<ddi::QueryHeapHandle> queries;
    const ddi::QueryHeapDesc queryDesc = {.type = 0, .count = 2, .nodeMask = 0b100};
    ASSERT_EQ(Call(&ddi::DeviceTable::createQueryHeap, &queryDesc, queries.handle()), kOk);
    EXPECT_EQ(ObjectOf<QueryHeap>(queries.handle())->Gpu(), 2u);
    Call(&ddi::DeviceTable::destroyQueryHeap, queries.handle());

    // A mask of no GPU of the adapter places nothing.
    CreateQueue(kDirect, 0b1000, kFail);
}

// Node i of the map is i where the settings show GPU i and the adapter has it, else hidden; the bits of the mask come
// round again every 32 nodes.
TEST_F(ThreeGpuTest, TheNodeMapShowsTheGpusThatTheSettingsName) {
    constexpr uint32_t kHidden = 0xFFFFFFFF;
    const_cast<HwlDeviceSettings&>(Context().Settings()).nodeMask = 0b1101;
    std::vector<uint32_t> map(34, 7);
    ASSERT_EQ(Call(&ddi::DeviceTable::queryNodeMap, 34u, map.data()), kOk);
    std::vector<uint32_t> expected(34, kHidden);
    expected[0] = 0;
    expected[2] = 2;
    expected[32] = 32;
    EXPECT_EQ(map, expected) << "GPU 3 is beyond the adapter's three";
}

TEST_F(QueueTest, ChainedListsGoInOneSubmissionAndNeverKeepAnOldLink) {
    const ddi::QueueHandle queue = CreateQueue();
    const ddi::CommandAllocatorHandle allocator = CreateAllocator();
    sim::RuntimeCommandList& a = CreateList(allocator);
    sim::RuntimeCommandList& b = CreateList(CreateAllocator());
    sim::RuntimeCommandList& c = CreateList(CreateAllocator());
    const uint32_t idA = HardwareOf(a).id;
    const uint32_t idB = HardwareOf(b).id;
    const uint32_t idC = HardwareOf(c).id;
    FakeSubmitQueue& submitted = SubmitQueueOf(queue);

    EXPECT_EQ(Execute(queue, {&a, &b, &c}), kOk);
    EXPECT_EQ(submitted.submissions, (Runs{Line(idA, ">", idB, ">", idC)}));
    EXPECT_EQ(HardwareOf(c).Lines("Patch"), (Runs{"Patch 1"}));
    EXPECT_EQ(HardwareOf(b).Lines("Patch"), (Runs{"Patch 2"}));

    // C now comes first: B, which was chained to C, ends the chain and must lose that link.
    submitted.submissions.clear();
    EXPECT_EQ(Execute(queue, {&c, &a, &b}), kOk);
    EXPECT_EQ(submitted.submissions, (Runs{Line(idC, ">", idA, ">", idB)}));

    // A list given twice is not chained to itself; each list runs once, in order.
    submitted.submissions.clear();
    EXPECT_EQ(Execute(queue, {&a, &b, &a}), kOk);
    EXPECT_EQ(submitted.submissions, (Runs{Line(idA), Line(idB), Line(idA)}));

    // Without chaining the earlier links are undone and each list goes by itself; the first failure is reported.
    SetChaining(false);
    EXPECT_EQ(Execute(queue, {&c, &a, &b}), kOk);
    submitted.submissions.clear();
    submitted.failSubmissions = 1;
    EXPECT_EQ(Execute(queue, {&a, &b}), kFail);
    EXPECT_EQ(submitted.submissions, (Runs{Line(idA), Line(idB)}));
    SetChaining(true);
}

TEST_F(QueueTest, ManySubmissionsRunEachOnceInTheirOrder) {
    const ddi::QueueHandle queue = CreateQueue();
    std::vector<sim::RuntimeCommandList*> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(&CreateList(CreateAllocator()));
    }
    FakeSubmitQueue& submitted = SubmitQueueOf(queue);
    uint32_t seed = 7;
    size_t expected = 0;
    Runs order;
    for (int round = 0; round < 400; ++round) {
        seed = seed * 1103515245 + 12345;
        sim::RuntimeCommandList* first = made[(seed >> 8) % 5];
        sim::RuntimeCommandList* second = made[(seed >> 16) % 5];
        const uint32_t count = first == second ? 1 : 2;
        const ddi::CommandListHandle handles[2] = {first->Handle(), second->Handle()};
        ASSERT_EQ(Queues().executeCommandLists(queue, count, handles), kOk);
        order.push_back(count == 1 ? Line(HardwareOf(*first).id)
                                   : Line(HardwareOf(*first).id, ">", HardwareOf(*second).id));
        expected += 1;
    }
    EXPECT_EQ(submitted.submissions.size(), expected);
    EXPECT_EQ(submitted.submissions, order);
}

}  // namespace
}  // namespace yub
