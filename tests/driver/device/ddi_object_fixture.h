/*
 * Gives tests a device on the simulated runtime whose objects are made through the driver's tables
 * and whose hardware layer is faked. OpenDevice swaps the adapter's factory before it creates the
 * device, and Context, Gpu and HardwareOf reach from a runtime handle down to the fakes. The
 * Create helpers for driver handles append a storage slot to a deque and hand out its address.
 * TearDown destroys the objects through the tables, lists first, and the destructor then drops
 * device and adapter and compares the live heap blocks with the count taken at construction.
 */
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "driver/device/command_list/command_list.h"
#include "driver/device/ddi_device.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/objects/command_signature.h"
#include "driver/pipeline/objects/query_heap.h"
#include "driver/pipeline/pipeline_record.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/heap_control.h"
#include "sim/runtime/command_list.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/device/device_doubles.h"

namespace yub::test {

// The runtime's storage for an object of which the driver keeps only the address.
template <typename Handle>
struct Storage {
    // The handle points into this struct, so a Storage must not move or die while its handle is in
    // use.
    Handle handle() { return Handle{&object}; }

    void* object = nullptr;
};

// A Direct3D 12 device on the simulated runtime, with stand-ins for the hardware layer, and helpers that make its
// objects through the tables as the runtime does.
class DdiObjectTest : public AdapterFixture {
protected:
    static constexpr uint32_t kDirect = ToUnderlying(ddi::QueueFlag::Direct);
    static constexpr uint32_t kCompute = ToUnderlying(ddi::QueueFlag::Compute);
    static constexpr uint32_t kCopy = ToUnderlying(ddi::QueueFlag::Copy);

    void OpenDevice(const sim::AdapterModel& model = sim::kDefaultAdapter) {
        Adapter& adapter = Open(model);
        UniquePtr<FakeFactory> factory = New<FakeFactory>();
        ASSERT_TRUE(factory && factory->Init());
        // Must come before the device is created, since Context() expects that device's hardware
        // to be a FakeDevice.
        adapter.ReplaceFactory(std::move(factory));
        device.emplace(*runtimeAdapter);
        ASSERT_EQ(device->Create(), kOk);
    }

    // If an ASSERT in OpenDevice fails, gtest skips the test body but still runs TearDown, which
    // then finds no objects to destroy and never touches the missing device.
    void SetUp() override { OpenDevice(); }

    // Lists are built on the device and the device on the adapter, so they go in that order. The
    // adapter belongs to the base class and would outlive this body, so it is reset by hand before
    // the blocks are counted.
    ~DdiObjectTest() override {
        lists.clear();
        device.reset();
        runtimeAdapter.reset();
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    // The cast is to a reference, so hardware of another kind throws std::bad_cast instead of
    // giving null.
    FakeDeviceContext& Context() const {
        return dynamic_cast<FakeDevice&>(*DdiDevice::From(device->Handle()).Hardware()).FakeContext();
    }
    FakeGpuDevice& Gpu(uint32_t gpu = 0) const { return Context().Gpu(gpu); }

    template <typename Entry, typename... Args>
    auto Call(Entry ddi::DeviceTable::*entry, Args... args) const {
        return device->Call(entry, args...);
    }
    // These entries come from the adapter's tables, so Call(), which goes through the device, is
    // not the way to them.
    const ddi::QueueTable& Queues() const { return runtimeAdapter->Tables().queue; }

    ddi::CommandAllocatorHandle CreateAllocator(uint32_t queueFlags = kDirect, uint32_t bundle = 0) {
        Storage<ddi::CommandAllocatorHandle>& storage = allocators_.emplace_back();
        const ddi::CreateCommandAllocatorArgs args = {storage.handle(), queueFlags, bundle};
        EXPECT_EQ(Call(&ddi::DeviceTable::createCommandAllocator, &args), kOk);
        return storage.handle();
    }

    sim::RuntimeCommandList& CreateList(ddi::CommandAllocatorHandle allocator, uint32_t queueFlags = kDirect,
                                        ddi::CommandListType type = ddi::CommandListType::Direct, uint32_t nodeMask = 1,
                                        uint32_t flags = 0) {
        // Held by pointer, so the returned reference stays valid while the vector grows, until
        // `lists` is cleared.
        sim::RuntimeCommandList& list = *lists.emplace_back(std::make_unique<sim::RuntimeCommandList>(*device));
        EXPECT_EQ(list.Create(allocator, type, queueFlags, nodeMask, flags), kOk);
        return list;
    }

    ddi::QueueHandle CreateQueue(uint32_t queueFlags = kDirect, uint32_t nodeMask = 1, HResult expected = kOk) {
        // The slot stays even when creation is expected to fail, so TearDown also passes the
        // handles of queues that were never made to destroyQueue.
        Storage<ddi::QueueHandle>& storage = queues_.emplace_back();
        const ddi::CreateQueueArgs args = {.queue = storage.handle(), .queueFlags = queueFlags, .nodeMask = nodeMask};
        EXPECT_EQ(Call(&ddi::DeviceTable::createQueue, &args), expected);
        return storage.handle();
    }

    static FakeHwlCmdList& HardwareOf(const sim::RuntimeCommandList& list) {
        return Fake(*CommandList::From(list.Handle())->HardwareList());
    }

    // A resource through the tables: committed with a heap description, placed in `heap`, reserved otherwise.
    ddi::ResourceHandle CreateResource(const ddi::ResourceDesc& desc, const ddi::HeapDesc* heapDesc = nullptr,
                                       HResult expected = kOk) {
        Storage<ddi::ResourceHandle>& resource = resources_.emplace_back();
        // One entry can make heap and resource together, so both slots are passed each time. The
        // heap's handle is not returned; only DestroyResources uses it again.
        Storage<ddi::HeapHandle>& heap = heaps_.emplace_back();
        EXPECT_EQ(Call(&ddi::DeviceTable::createHeapAndResource, heapDesc, heap.handle(), ddi::RuntimeResourceHandle{},
                       &desc, resource.handle()),
                  expected);
        return resource.handle();
    }

    ddi::HeapHandle CreateHeap(uint64_t size, HResult expected = kOk) {
        return CreateHeap({.size = size,
                           .alignment = 0x10000,
                           .pool = ddi::MemoryPool::Local,
                           .creationNodeMask = 1,
                           .visibleNodeMask = 1},
                          expected);
    }

    ddi::HeapHandle CreateHeap(const ddi::HeapDesc& desc, HResult expected = kOk) {
        Storage<ddi::HeapHandle>& heap = heaps_.emplace_back();
        // The same entry as in CreateResource, but with a null resource description and an empty
        // resource handle, so that only a heap is made.
        EXPECT_EQ(Call(&ddi::DeviceTable::createHeapAndResource, &desc, heap.handle(), ddi::RuntimeResourceHandle{},
                       nullptr, ddi::ResourceHandle{}),
                  expected);
        return heap.handle();
    }

    // Mips come before slices: Texture2D(64, 64, 1, 6) has one mip level and six array slices.
    static ddi::ResourceDesc Texture2D(uint32_t width, uint32_t height, uint16_t mips = 1, uint16_t slices = 1,
                                       ddi::DxgiFormat format = ddi::DxgiFormat{28}) {
        return {.dimension = ddi::ResourceDimension::Texture2D,
                .width = width,
                .height = height,
                .depthOrArraySize = slices,
                .mipLevels = mips,
                .format = format,
                .sampleCount = 1};
    }
    // The size in bytes goes into the width: Buffer(4096) is 4096 wide and 1 high.
    static ddi::ResourceDesc Buffer(uint64_t bytes) {
        return {.dimension = ddi::ResourceDimension::Buffer,
                .width = bytes,
                .height = 1,
                .depthOrArraySize = 1,
                .mipLevels = 1,
                .sampleCount = 1};
    }
    // The heap of a committed resource, as large as the resource.
    static const ddi::HeapDesc* Committed() {
        // Static, so the returned pointer stays valid after the call.
        static const ddi::HeapDesc kDesc = {.size = ~uint64_t{0},
                                            .alignment = ~uint64_t{0},
                                            .pool = ddi::MemoryPool::Local,
                                            .creationNodeMask = 1,
                                            .visibleNodeMask = 1};
        return &kDesc;
    }

    // Resources go before heaps, because a resource may lie in one of them. Slots are set to null
    // but kept, so when a test calls this itself, the second pass from TearDown hands over null
    // objects instead of pointers to destroyed ones.
    void DestroyResources() {
        for (size_t i = 0; i < resources_.size(); ++i) {
            Call(&ddi::DeviceTable::destroyHeapAndResource, ddi::HeapHandle{}, resources_[i].handle());
            resources_[i].object = nullptr;
        }
        for (Storage<ddi::HeapHandle>& heap : heaps_) {
            Call(&ddi::DeviceTable::destroyHeapAndResource, heap.handle(), ddi::ResourceHandle{});
            heap.object = nullptr;
        }
    }

    void TearDown() override {
        // Lists were created on the allocators, so they must go before the allocators are
        // destroyed below.
        lists.clear();
        DestroyResources();
        for (Storage<ddi::QueueHandle>& queue : queues_) {
            Call(&ddi::DeviceTable::destroyQueue, queue.handle());
        }
        for (Storage<ddi::CommandAllocatorHandle>& allocator : allocators_) {
            Call(&ddi::DeviceTable::destroyCommandAllocator, allocator.handle());
        }
    }

    std::optional<sim::RuntimeDevice> device;
    std::vector<std::unique_ptr<sim::RuntimeCommandList>> lists;

private:
    // Taken while the fixture is constructed, before SetUp opens an adapter or device, so whatever
    // those leave behind shows as a difference in the destructor.
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
    // Deques, because emplace_back leaves existing elements where they are. A vector would move
    // them as it grew, and handles already given out would dangle.
    std::deque<Storage<ddi::CommandAllocatorHandle>> allocators_;
    std::deque<Storage<ddi::QueueHandle>> queues_;
    std::deque<Storage<ddi::ResourceHandle>> resources_;
    std::deque<Storage<ddi::HeapHandle>> heaps_;
};

}  // namespace yub::test
